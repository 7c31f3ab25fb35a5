#include "Services/NetworkDiagnosticsService.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMetaObject>
#include <QTimer>

#include "Platform/BackgroundTask.h"
#include "Platform/TcpConnector.h"
#include "Platform/TracerouteProber.h"
#include "Platform/NetworkUtils.h"
#include "Utilities/Uuid.h"

namespace tesmar {

namespace {

using SteadyClock = std::chrono::steady_clock;

double millisecondsBetween(SteadyClock::time_point from, SteadyClock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// ---- report rendering --------------------------------------------------------------------------

// Text from the network or the system as one line of inert Markdown: line breaks and other control
// characters become spaces (they would end a table row), and every character that can start
// markup, a link, an HTML tag, an entity or a cell boundary is backslash-escaped.
QString markdownText(const QString &text)
{
    static const QString special = QStringLiteral("\\`*_[]<>|~&");
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || u == 0x85 || u == 0x2028 || u == 0x2029) {
            out += QLatin1Char(' ');
            continue;
        }
        if (special.contains(c))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

QString milliseconds(std::optional<double> ms)
{
    if (!ms || !std::isfinite(*ms))
        return QStringLiteral("N/A");
    return QString::number(*ms, 'f', 1) + QStringLiteral(" ms");
}

QString tableRow(const QStringList &cells)
{
    return QStringLiteral("| ") + cells.join(QStringLiteral(" | ")) + QStringLiteral(" |");
}

// The locale's long date and long time, in the local time zone.
QString longDateTime(Date date)
{
    const double seconds = secondsSince1970(date);
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e13)
        return QStringLiteral("\u2014");
    return QLocale().toString(toQDateTime(date), QLocale::LongFormat);
}

// ISO 8601 in UTC with whole seconds: "2026-03-01T09:15:00Z".
QString isoSeconds(Date date)
{
    const double seconds = secondsSince1970(date);
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e13)
        return QString();
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(seconds)), Qt::UTC).toString(Qt::ISODate);
}

// A measured time, or null when there is none: an absent time is never written as 0.
QJsonValue jsonMilliseconds(std::optional<double> value)
{
    if (value && std::isfinite(*value))
        return *value;
    return QJsonValue(QJsonValue::Null);
}

QJsonValue jsonText(const std::optional<QString> &value)
{
    if (value)
        return *value;
    return QJsonValue(QJsonValue::Null);
}

// ---- traceroute plumbing -----------------------------------------------------------------------

std::optional<QString> hostAddress(const TracerouteProber::Probe &probe)
{
    if (probe.address.isEmpty())
        return std::nullopt;
    return probe.address;
}

NetworkDiagnosticsService::HopOutcome hopOutcome(TracerouteProber::Outcome outcome)
{
    using HopOutcome = NetworkDiagnosticsService::HopOutcome;
    switch (outcome) {
    case TracerouteProber::Outcome::timeExceeded:
        return HopOutcome::router;
    case TracerouteProber::Outcome::reached:
        return HopOutcome::destination;
    case TracerouteProber::Outcome::unreachable:
        return HopOutcome::unreachable;
    case TracerouteProber::Outcome::timedOut:
    case TracerouteProber::Outcome::failed:
        break;
    }
    return HopOutcome::timeout;
}

// "“host”" with the user's text as it was typed.
QString quoted(const QString &host) { return QStringLiteral("\u201c") + host + QStringLiteral("\u201d"); }

} // namespace

// Shared by the service and the thread of one traceroute. The thread posts to the receiver only
// under the mutex and only while the receiver exists; the receiver, a child of the service, clears
// the pointer in its destructor. Posted calls belong to the receiver, so they are dropped when the
// service (and with it the receiver) goes away first.
struct NetworkDiagnosticsService::TraceRun {
    TracerouteProber::Cancellation cancellation;
    std::mutex mutex;
    QObject *receiver = nullptr;

    void post(std::function<void()> onMainThread)
    {
        std::lock_guard lock(mutex);
        if (receiver)
            QMetaObject::invokeMethod(receiver, std::move(onMainThread), Qt::QueuedConnection);
    }
};

namespace {

class TraceReceiver final : public QObject {
public:
    TraceReceiver(std::shared_ptr<void> keep, std::mutex &mutex, QObject *&slot, QObject *parent)
        : QObject(parent), keep_(std::move(keep)), mutex_(mutex), slot_(slot)
    {
        std::lock_guard lock(mutex_);
        slot_ = this;
    }
    ~TraceReceiver() override
    {
        std::lock_guard lock(mutex_);
        slot_ = nullptr;
    }

private:
    std::shared_ptr<void> keep_; // keeps the mutex and the slot alive
    std::mutex &mutex_;
    QObject *&slot_;
};

} // namespace

// A hop that was probed and may still wait for its name.
struct NetworkDiagnosticsService::PendingHop {
    TracerouteHop hop;
    bool named = false;
};

struct NetworkDiagnosticsService::PortScan {
    quint64 id = 0;
    QList<int> ports;
    std::vector<NameResolver::Address> addresses;
    bool resolved = false;
    qsizetype next = 0;
    int inFlight = 0;
    qsizetype completed = 0;
    QList<PortScanResult> results;
};

NetworkDiagnosticsService::NetworkDiagnosticsService(QObject *parent)
    : NetworkDiagnosticsService(Config{}, SystemTimeProvider::shared(), parent)
{
}

NetworkDiagnosticsService::NetworkDiagnosticsService(Config config, TimeProviding &clock, QObject *parent)
    : QObject(parent), config_(std::move(config)), clock_(clock)
{
    if (!config_.reverseLookup)
        config_.reverseLookup = &NetworkDiagnosticsService::systemReverseLookup;
    if (!config_.networkInfo)
        config_.networkInfo = [] { return NetworkUtils::getNetworkInfo(); };
    // Well before a trace: its answers then carry the kernel's arrival times.
    TracerouteProber::prepareArrivalTimes();
}

NetworkDiagnosticsService::~NetworkDiagnosticsService()
{
    if (traceRun_)
        traceRun_->cancellation.cancel();
}

// ---- traceroute --------------------------------------------------------------------------------

void NetworkDiagnosticsService::runTraceroute(const QString &host, int maxHops)
{
    if (isRunningTraceroute_)
        return;
    isRunningTraceroute_ = true;
    shouldCancelTraceroute_ = false;
    const bool hadResults = !tracerouteResults_.isEmpty();
    tracerouteResults_.clear();
    pendingHops_.clear();
    traceEnded_ = false;
    latestProbing_ = 0;
    const bool hostChanged = !tracerouteStarted_ || tracerouteHost_ != host;
    tracerouteHost_ = host;
    tracerouteStarted_ = true;
    const quint64 run = ++traceCounter_;

    traceRun_ = std::make_shared<TraceRun>();
    new TraceReceiver(traceRun_, traceRun_->mutex, traceRun_->receiver, this);

    emit isRunningTracerouteChanged();
    if (hostChanged)
        emit tracerouteHostChanged();
    setTracerouteError(std::nullopt);
    if (hadResults)
        emit tracerouteResultsChanged();
    setTracerouteProgress(0);

    TracerouteProber::Options options;
    options.port = config_.traceroutePort;
    options.maxHops = std::min(maxHops, 255);
    options.timeout = config_.hopTimeout;
    options.maxInFlight = config_.maxHopsInFlight;

    // The thread touches nothing of the service: it posts to the run's receiver, on the main thread.
    auto work = [this, shared = traceRun_, host, options, run] {
        TraceRun &state = *shared;
        // A blank host is never handed to the resolver.
        const NameResolver::Answer answer =
            host.trimmed().isEmpty() ? NameResolver::numeric(QString()) : NameResolver::lookup(host, AF_INET);
        if (!answer.ok()) {
            if (!state.cancellation.isCancelled()) {
                state.post([this, run, error = resolveFailureText(host, answer.errorText())] {
                    onTraceFailed(run, error);
                });
            }
        } else if (options.maxHops >= 1 && !state.cancellation.isCancelled()) {
            TracerouteProber::Observer observer;
            observer.probing = [this, &state, run](int ttl) { state.post([this, run, ttl] { onHopProbing(run, ttl); }); };
            observer.hop = [this, &state, run, host](const TracerouteProber::Probe &probe) {
                if (probe.outcome == TracerouteProber::Outcome::failed) {
                    // Nothing was sent or heard: a local failure, not a hop of the route.
                    const QString reason = qt_error_string(probe.error ? probe.error : EIO);
                    state.post([this, run, error = QStringLiteral("Could not trace the route to %1: %2").arg(quoted(host), reason)] {
                        onTraceFailed(run, error);
                    });
                    return;
                }
                state.post([this, run, ttl = probe.ttl, address = hostAddress(probe), latency = probe.latencyMs,
                               outcome = hopOutcome(probe.outcome)] { onHopProbed(run, ttl, address, latency, outcome); });
            };
            TracerouteProber::trace(answer.addresses.front(), options, observer, &state.cancellation);
        }
        state.post([this, run] { onTraceEnded(run); });
    };
    try {
        std::thread(std::move(work)).detach();
    } catch (const std::system_error &error) {
        std::printf("[NetworkDiagnostics] Traceroute thread failed to start: %s\n", error.what());
        std::fflush(stdout);
        traceRun_->post([this, run] {
            onTraceFailed(run, QStringLiteral("Could not start the traceroute."));
            onTraceEnded(run);
        });
    }
}

void NetworkDiagnosticsService::cancelTraceroute()
{
    shouldCancelTraceroute_ = true;
    if (traceRun_)
        traceRun_->cancellation.cancel();
}

void NetworkDiagnosticsService::onHopProbing(quint64 run, int hopNumber)
{
    if (run != traceCounter_)
        return;
    latestProbing_ = std::max(latestProbing_, hopNumber);
    showProbingHop();
}

// The hop shown as being probed is never ahead of the hops published: hop n is announced after
// hop n - 1 appeared, even while an earlier hop still waits for its name.
void NetworkDiagnosticsService::showProbingHop()
{
    const int next = static_cast<int>(std::min<qsizetype>(tracerouteResults_.size() + 1, 256));
    const int shown = std::min(latestProbing_, next);
    if (shown > tracerouteProgress_)
        setTracerouteProgress(shown);
}

void NetworkDiagnosticsService::onHopProbed(quint64 run, int hopNumber, const std::optional<QString> &address,
    std::optional<double> latencyMs, HopOutcome outcome)
{
    if (run != traceCounter_)
        return;
    PendingHop pending;
    pending.hop.id = newUuid();
    pending.hop.hopNumber = hopNumber;
    pending.hop.ipAddress = address;
    pending.hop.latencyMs = latencyMs;
    pending.hop.outcome = outcome;
    pending.hop.isTimeout = outcome == HopOutcome::timeout;
    pending.named = !address.has_value();
    pendingHops_.push_back(std::move(pending));
    if (address) {
        const size_t index = pendingHops_.size() - 1;
        // A lookup not begun by the deadline never reaches the resolver.
        auto late = std::make_shared<std::atomic<bool>>(false);
        BackgroundTask::run(
            this,
            [lookup = config_.reverseLookup, text = *address, late] {
                return *late ? std::nullopt : lookup(text);
            },
            [this, run, index](std::optional<QString> name) { onHopNamed(run, index, std::move(name)); },
            BackgroundTask::hopNamePool());
        QTimer::singleShot(config_.namesDeadline, this, [this, run, index, late] {
            *late = true;
            onHopNamed(run, index, std::nullopt);
        });
    }
    flushHops();
}

void NetworkDiagnosticsService::onTraceFailed(quint64 run, const QString &error)
{
    if (run != traceCounter_)
        return;
    setTracerouteError(error);
}

void NetworkDiagnosticsService::onHopNamed(quint64 run, size_t index, std::optional<QString> name)
{
    // The first of the lookup and its deadline names the hop.
    if (run != traceCounter_ || index >= pendingHops_.size() || pendingHops_[index].named)
        return;
    PendingHop &pending = pendingHops_[index];
    if (name && !name->isEmpty() && name != pending.hop.ipAddress)
        pending.hop.hostname = std::move(name);
    pending.named = true;
    flushHops();
}

void NetworkDiagnosticsService::onTraceEnded(quint64 run)
{
    if (run != traceCounter_)
        return;
    traceEnded_ = true;
    flushHops();
}

// Publishes the hops whose names are known, strictly in hop order; ends the run after the last.
void NetworkDiagnosticsService::flushHops()
{
    while (tracerouteResults_.size() < static_cast<qsizetype>(pendingHops_.size())
        && pendingHops_[static_cast<size_t>(tracerouteResults_.size())].named) {
        tracerouteResults_.append(pendingHops_[static_cast<size_t>(tracerouteResults_.size())].hop);
        emit tracerouteResultsChanged();
        showProbingHop();
    }
    if (!traceEnded_ || !isRunningTraceroute_ || tracerouteResults_.size() < static_cast<qsizetype>(pendingHops_.size()))
        return;
    if (traceRun_) {
        std::unique_lock lock(traceRun_->mutex);
        QObject *receiver = traceRun_->receiver;
        lock.unlock();
        if (receiver)
            receiver->deleteLater();
    }
    traceRun_.reset();
    pendingHops_.clear();
    isRunningTraceroute_ = false;
    emit isRunningTracerouteChanged();
}

// ---- port scan ---------------------------------------------------------------------------------

void NetworkDiagnosticsService::runPortScan(const QString &host, const std::optional<QList<qint64>> &ports)
{
    if (isRunningPortScan_)
        return;
    isRunningPortScan_ = true;
    shouldCancelPortScan_ = false;
    const bool hadResults = !portScanResults_.isEmpty();
    portScanResults_.clear();
    const bool hostChanged = portScanHost_ != host;
    portScanHost_ = host;

    auto scan = std::make_unique<PortScan>();
    scan->id = ++scanCounter_;
    scan->ports = ports ? probedPorts(*ports) : defaultPorts();
    const quint64 id = scan->id;
    portScan_ = std::move(scan);

    emit isRunningPortScanChanged();
    if (hostChanged)
        emit portScanHostChanged();
    setPortScanError(std::nullopt);
    if (hadResults)
        emit portScanResultsChanged();
    setPortScanProgress(0.0);

    // Resolve once; every port then goes to the same addresses. A numeric address (and a blank
    // host, which has none) needs no lookup.
    NameResolver::Answer numeric = NameResolver::numeric(host);
    if (numeric.ok() || host.trimmed().isEmpty()) {
        QMetaObject::invokeMethod(
            this, [this, id, answer = std::move(numeric)]() mutable { onPortScanResolved(id, std::move(answer)); },
            Qt::QueuedConnection);
        return;
    }
    BackgroundTask::run(
        this, [host] { return NameResolver::lookup(host); },
        [this, id](NameResolver::Answer answer) { onPortScanResolved(id, std::move(answer)); },
        BackgroundTask::lookupPool());
}

void NetworkDiagnosticsService::cancelPortScan() { shouldCancelPortScan_ = true; }

void NetworkDiagnosticsService::onPortScanResolved(quint64 id, NameResolver::Answer answer)
{
    if (!portScan_ || portScan_->id != id)
        return;
    PortScan &scan = *portScan_;
    scan.resolved = true;
    if (!answer.ok()) {
        // Nothing to connect to: no port is probed, and none is reported as closed.
        if (!shouldCancelPortScan_)
            setPortScanError(resolveFailureText(portScanHost_, answer.errorText()));
        scan.next = scan.ports.size();
    }
    scan.addresses = std::move(answer.addresses);
    startPortProbes();
}

void NetworkDiagnosticsService::startPortProbes()
{
    if (!portScan_)
        return;
    PortScan &scan = *portScan_;
    const int limit = std::max(config_.maxConcurrentPorts, 1);
    while (!shouldCancelPortScan_ && scan.next < scan.ports.size() && scan.inFlight < limit) {
        const qsizetype index = scan.next++;
        ++scan.inFlight;
        probePort(static_cast<size_t>(index), 0, SteadyClock::now());
    }
    finishPortScanIfDone();
}

// One port: the resolved addresses in turn until one accepts, within the port's time-out.
void NetworkDiagnosticsService::probePort(size_t index, size_t addressIndex, SteadyClock::time_point start)
{
    PortScan &scan = *portScan_;
    const auto attemptStart = SteadyClock::now();
    const auto used = std::chrono::duration_cast<std::chrono::milliseconds>(attemptStart - start);
    const auto remaining = std::max(config_.portTimeout - used, std::chrono::milliseconds(0));
    const auto port = static_cast<quint16>(scan.ports[static_cast<qsizetype>(index)]);
    TcpConnector::connect(scan.addresses[addressIndex], port, remaining, this,
        [this, id = scan.id, index, addressIndex, start, attemptStart](const TcpConnector::Result &result) {
            if (!portScan_ || portScan_->id != id)
                return;
            if (result.outcome == TcpConnector::Outcome::connected) {
                onPortProbed(index, true, millisecondsBetween(start, attemptStart) + result.elapsedMs);
                return;
            }
            const bool timeLeft = SteadyClock::now() - start < config_.portTimeout;
            if (addressIndex + 1 < portScan_->addresses.size() && timeLeft) {
                probePort(index, addressIndex + 1, start);
                return;
            }
            onPortProbed(index, false, std::nullopt);
        });
}

void NetworkDiagnosticsService::onPortProbed(size_t index, bool isOpen, std::optional<double> responseTimeMs)
{
    PortScan &scan = *portScan_;
    PortScanResult result;
    result.id = newUuid();
    result.port = scan.ports[static_cast<qsizetype>(index)];
    result.isOpen = isOpen;
    result.serviceName = serviceName(result.port);
    if (isOpen && responseTimeMs && std::isfinite(*responseTimeMs))
        result.responseTimeMs = std::max(*responseTimeMs, 0.0);
    scan.results.append(result);
    --scan.inFlight;
    ++scan.completed;
    setPortScanProgress(static_cast<double>(scan.completed) / static_cast<double>(scan.ports.size()));
    startPortProbes();
}

void NetworkDiagnosticsService::finishPortScanIfDone()
{
    if (!portScan_)
        return;
    PortScan &scan = *portScan_;
    if (!scan.resolved || scan.inFlight > 0)
        return;
    if (scan.next < scan.ports.size() && !shouldCancelPortScan_)
        return;
    QList<PortScanResult> results = std::move(scan.results);
    std::stable_sort(results.begin(), results.end(),
        [](const PortScanResult &a, const PortScanResult &b) { return a.port < b.port; });
    portScan_.reset();
    portScanResults_ = std::move(results);
    portScanFinished_ = true;
    emit portScanResultsChanged();
    isRunningPortScan_ = false;
    emit isRunningPortScanChanged();
}

// ---- state -------------------------------------------------------------------------------------

void NetworkDiagnosticsService::setTracerouteProgress(int value)
{
    if (tracerouteProgress_ == value)
        return;
    tracerouteProgress_ = value;
    emit tracerouteProgressChanged();
}

void NetworkDiagnosticsService::setPortScanProgress(double value)
{
    if (portScanProgress_ == value)
        return;
    portScanProgress_ = value;
    emit portScanProgressChanged();
}

void NetworkDiagnosticsService::setTracerouteError(std::optional<QString> error)
{
    if (tracerouteError_ == error)
        return;
    tracerouteError_ = std::move(error);
    emit tracerouteErrorChanged();
}

void NetworkDiagnosticsService::setPortScanError(std::optional<QString> error)
{
    if (portScanError_ == error)
        return;
    portScanError_ = std::move(error);
    emit portScanErrorChanged();
}

// ---- report ------------------------------------------------------------------------------------

NetworkDiagnosticsService::DiagnosticsReport NetworkDiagnosticsService::generateDiagnosticsReport() const
{
    DiagnosticsReport report;
    report.networkInfo = config_.networkInfo();
    report.timestamp = clock_.now();
    report.tracerouteResults = tracerouteResults_;
    if (tracerouteStarted_)
        report.tracerouteTarget = tracerouteHost_;
    report.tracerouteError = tracerouteError_;
    // A scan under way has published nothing yet: the report holds the last finished one, if any.
    if (!isRunningPortScan_) {
        for (const PortScanResult &result : portScanResults_)
            if (result.isOpen)
                report.portScanResults.append(result);
        if (portScanFinished_)
            report.portScanTarget = portScanHost_;
        report.portScanError = portScanError_;
    }
    return report;
}

QString NetworkDiagnosticsService::DiagnosticsReport::toMarkdown() const
{
    QString md = QStringLiteral("# Network Diagnostics Report\nGenerated: ") + longDateTime(timestamp)
        + QStringLiteral("\n\n## Network Information");
    if (networkInfo) {
        const auto value = [](const std::optional<QString> &text, const QString &absent) {
            return text ? markdownText(*text) : absent;
        };
        const QString unknown = QStringLiteral("Unknown");
        md += QStringLiteral("\n- **Interface**: ") + value(networkInfo->interfaceName, unknown);
        md += QStringLiteral("\n- **Local IP**: ") + value(networkInfo->localIP, unknown);
        md += QStringLiteral("\n- **Gateway**: ") + value(networkInfo->gatewayIP, unknown);
        md += QStringLiteral("\n- **SSID**: ") + value(networkInfo->ssid, QStringLiteral("N/A"));
        md += QLatin1Char('\n');
    }
    const auto targetLine = [](const std::optional<QString> &target) {
        return QStringLiteral("Target: ") + (target->isEmpty() ? QStringLiteral("(none)") : markdownText(*target));
    };
    if (!tracerouteResults.isEmpty() || tracerouteError) {
        QStringList blocks;
        if (tracerouteTarget)
            blocks << targetLine(tracerouteTarget);
        if (!tracerouteResults.isEmpty()) {
            QString table = QStringLiteral("| Hop | IP Address | Hostname | Latency |\n"
                                           "|-----|------------|----------|---------|");
            for (const TracerouteHop &hop : tracerouteResults) {
                table += QLatin1Char('\n');
                table += tableRow({QString::number(hop.hopNumber),
                    hop.ipAddress ? markdownText(*hop.ipAddress) : QStringLiteral("*"),
                    hop.hostname ? markdownText(*hop.hostname) : QStringLiteral("-"), milliseconds(hop.latencyMs)});
            }
            blocks << table;
            const TracerouteHop &last = tracerouteResults.constLast();
            if (!last.isTimeout && last.outcome == HopOutcome::unreachable) {
                blocks << QStringLiteral("Hop %1 (%2) reported the target unreachable.")
                              .arg(last.hopNumber)
                              .arg(last.ipAddress ? markdownText(*last.ipAddress) : QStringLiteral("*"));
            }
        }
        if (tracerouteError)
            blocks << markdownText(*tracerouteError);
        md += QStringLiteral("\n## Traceroute Results\n\n") + blocks.join(QStringLiteral("\n\n"));
    }
    if (!portScanResults.isEmpty() || portScanError) {
        QStringList blocks;
        if (portScanTarget)
            blocks << targetLine(portScanTarget);
        if (!portScanResults.isEmpty()) {
            QString table = QStringLiteral("| Port | Service | Response Time |\n"
                                           "|------|---------|---------------|");
            for (const PortScanResult &result : portScanResults) {
                table += QLatin1Char('\n');
                table += tableRow({QString::number(result.port), markdownText(result.serviceName),
                    milliseconds(result.responseTimeMs)});
            }
            blocks << table;
        }
        if (portScanError)
            blocks << markdownText(*portScanError);
        md += QStringLiteral("\n\n## Open Ports\n\n") + blocks.join(QStringLiteral("\n\n"));
    }
    return md;
}

QString NetworkDiagnosticsService::DiagnosticsReport::toJSON() const
{
    const auto text = [](const std::optional<QString> &value) { return value.value_or(QString()); };
    QJsonObject info;
    info.insert(QStringLiteral("interface"), networkInfo ? text(networkInfo->interfaceName) : QString());
    info.insert(QStringLiteral("local_ip"), networkInfo ? text(networkInfo->localIP) : QString());
    info.insert(QStringLiteral("gateway"), networkInfo ? text(networkInfo->gatewayIP) : QString());
    info.insert(QStringLiteral("ssid"), networkInfo ? text(networkInfo->ssid) : QString());

    QJsonArray hops;
    for (const TracerouteHop &hop : tracerouteResults) {
        QJsonObject object;
        object.insert(QStringLiteral("hop"), hop.hopNumber);
        object.insert(QStringLiteral("ip"), text(hop.ipAddress));
        object.insert(QStringLiteral("hostname"), text(hop.hostname));
        object.insert(QStringLiteral("latency_ms"), jsonMilliseconds(hop.latencyMs));
        object.insert(QStringLiteral("outcome"), tesmar::text(hop.isTimeout ? HopOutcome::timeout : hop.outcome));
        hops.append(object);
    }
    QJsonArray ports;
    for (const PortScanResult &result : portScanResults) {
        QJsonObject object;
        object.insert(QStringLiteral("port"), result.port);
        object.insert(QStringLiteral("service"), result.serviceName);
        object.insert(QStringLiteral("response_ms"), jsonMilliseconds(result.responseTimeMs));
        ports.append(object);
    }

    QJsonObject root;
    root.insert(QStringLiteral("timestamp"), isoSeconds(timestamp));
    root.insert(QStringLiteral("network_info"), info);
    root.insert(QStringLiteral("traceroute_target"), jsonText(tracerouteTarget));
    root.insert(QStringLiteral("traceroute_error"), jsonText(tracerouteError));
    root.insert(QStringLiteral("traceroute"), hops);
    root.insert(QStringLiteral("port_scan_target"), jsonText(portScanTarget));
    root.insert(QStringLiteral("port_scan_error"), jsonText(portScanError));
    root.insert(QStringLiteral("open_ports"), ports);
    const QByteArray json = QJsonDocument(root).toJson(QJsonDocument::Indented);
    if (json.isEmpty())
        return QStringLiteral("{}");
    return QString::fromUtf8(json);
}

// ---- tables ------------------------------------------------------------------------------------

const QMap<int, QString> &NetworkDiagnosticsService::wellKnownPorts()
{
    static const QMap<int, QString> table{
        {20, QStringLiteral("FTP Data")},
        {21, QStringLiteral("FTP Control")},
        {22, QStringLiteral("SSH")},
        {23, QStringLiteral("Telnet")},
        {25, QStringLiteral("SMTP")},
        {53, QStringLiteral("DNS")},
        {67, QStringLiteral("DHCP Server")},
        {68, QStringLiteral("DHCP Client")},
        {80, QStringLiteral("HTTP")},
        {110, QStringLiteral("POP3")},
        {119, QStringLiteral("NNTP")},
        {123, QStringLiteral("NTP")},
        {143, QStringLiteral("IMAP")},
        {161, QStringLiteral("SNMP")},
        {194, QStringLiteral("IRC")},
        {443, QStringLiteral("HTTPS")},
        {445, QStringLiteral("SMB")},
        {465, QStringLiteral("SMTPS")},
        {548, QStringLiteral("AFP")},
        {587, QStringLiteral("SMTP Submission")},
        {631, QStringLiteral("IPP (Printing)")},
        {993, QStringLiteral("IMAPS")},
        {995, QStringLiteral("POP3S")},
        {1433, QStringLiteral("MSSQL")},
        {1521, QStringLiteral("Oracle")},
        {3306, QStringLiteral("MySQL")},
        {3389, QStringLiteral("RDP")},
        {5432, QStringLiteral("PostgreSQL")},
        {5900, QStringLiteral("VNC")},
        {5901, QStringLiteral("VNC-1")},
        {6379, QStringLiteral("Redis")},
        {8080, QStringLiteral("HTTP Alt")},
        {8443, QStringLiteral("HTTPS Alt")},
        {9000, QStringLiteral("PHP-FPM")},
        {27017, QStringLiteral("MongoDB")},
    };
    return table;
}

QString NetworkDiagnosticsService::serviceName(int port)
{
    return wellKnownPorts().value(port, QStringLiteral("Unknown"));
}

const QList<int> &NetworkDiagnosticsService::defaultPorts()
{
    static const QList<int> ports{21, 22, 23, 25, 53, 80, 110, 143, 443, 445, 548, 587, 993, 995, 3306, 3389, 5432,
        5900, 8080, 8443};
    return ports;
}

QList<int> NetworkDiagnosticsService::probedPorts(const QList<qint64> &ports)
{
    QList<int> valid;
    valid.reserve(ports.size());
    for (const qint64 port : ports)
        if (port >= 1 && port <= 65535)
            valid.append(static_cast<int>(port));
    return valid;
}

QString NetworkDiagnosticsService::resolveFailureText(const QString &host, const QString &reason)
{
    if (host.trimmed().isEmpty())
        return QStringLiteral("Enter a host name or IP address.");
    if (reason.isEmpty())
        return QStringLiteral("Could not resolve %1.").arg(quoted(host));
    return QStringLiteral("Could not resolve %1: %2").arg(quoted(host), reason);
}

std::optional<QString> NetworkDiagnosticsService::systemReverseLookup(const QString &address)
{
    const NameResolver::Answer answer = NameResolver::numeric(address);
    if (!answer.ok())
        return std::nullopt;
    const NameResolver::Address &first = answer.addresses.front();
    char name[NI_MAXHOST] = {};
    if (::getnameinfo(first.sockAddr(), first.length, name, sizeof name, nullptr, 0, NI_NAMEREQD) != 0)
        return std::nullopt;
    const QString text = QString::fromUtf8(name);
    if (text.isEmpty() || text == address)
        return std::nullopt;
    return text;
}

QString text(NetworkDiagnosticsService::HopOutcome outcome)
{
    switch (outcome) {
    case NetworkDiagnosticsService::HopOutcome::router:
        return QStringLiteral("router");
    case NetworkDiagnosticsService::HopOutcome::destination:
        return QStringLiteral("destination");
    case NetworkDiagnosticsService::HopOutcome::unreachable:
        return QStringLiteral("unreachable");
    case NetworkDiagnosticsService::HopOutcome::timeout:
        return QStringLiteral("timeout");
    }
    return QStringLiteral("timeout");
}

} // namespace tesmar
