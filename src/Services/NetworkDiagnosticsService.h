#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUuid>

#include "Core/Protocols/SystemTimeProvider.h"
#include "Platform/NameResolver.h"
#include "Utilities/Date.h"
#include "Platform/NetworkInfo.h"

namespace tesmar {

// The two on-demand tools of the Diagnostics screen and the report built from their results:
//
//  - a traceroute: TCP probes to port 80 of the target's IPv4 address with the time-to-live set to
//    each hop number in turn (TracerouteProber); every router on the way answers with an ICMP
//    time-exceeded, the target by accepting or refusing the connection. Hops are published in order,
//    each with its reverse-lookup name and what the probe heard (HopOutcome).
//  - a TCP port scan of one host: a connection attempt of 1 s per port, at most 20 at a time.
//
// Each run keeps the host it measured (tracerouteHost, portScanHost), so what is shown and reported
// never depends on what a host field holds later. A run that cannot measure anything (a host that
// does not resolve, no route at all) says why (tracerouteError, portScanError) instead of
// publishing results that look like answers.
//
// Lives on the main thread; every published change is made there. The traceroute runs on a
// thread of its own; the port scan runs asynchronously on the main thread's event loop (non-blocking
// connects); name lookups run on the lookup pool. Nothing blocks the main thread. A run request
// while the same tool runs is ignored; a cancel only asks the run to stop at its next step.
class NetworkDiagnosticsService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<tesmar::NetworkDiagnosticsService::TracerouteHop> tracerouteResults READ tracerouteResults NOTIFY
            tracerouteResultsChanged)
    Q_PROPERTY(QList<tesmar::NetworkDiagnosticsService::PortScanResult> portScanResults READ portScanResults NOTIFY
            portScanResultsChanged)
    Q_PROPERTY(bool isRunningTraceroute READ isRunningTraceroute NOTIFY isRunningTracerouteChanged)
    Q_PROPERTY(bool isRunningPortScan READ isRunningPortScan NOTIFY isRunningPortScanChanged)
    Q_PROPERTY(int tracerouteProgress READ tracerouteProgress NOTIFY tracerouteProgressChanged)
    Q_PROPERTY(double portScanProgress READ portScanProgress NOTIFY portScanProgressChanged)
    Q_PROPERTY(QString tracerouteHost READ tracerouteHost NOTIFY tracerouteHostChanged)
    Q_PROPERTY(QString portScanHost READ portScanHost NOTIFY portScanHostChanged)

public:
    // What a hop's probe heard.
    enum class HopOutcome {
        router,      // a router on the way: its time-to-live ran out there (ICMP time exceeded)
        destination, // the target itself: it accepted or refused the connection
        unreachable, // a router reported the target unreachable; the route ends there
        timeout,     // nobody answered within the time-out
    };

    // One hop of a traceroute.
    struct TracerouteHop {
        QUuid id;
        int hopNumber = 0;               // from 1
        std::optional<QString> ipAddress; // dotted IPv4 of whoever answered; absent when nobody did
        std::optional<QString> hostname;  // reverse-lookup name of ipAddress; absent when none
        std::optional<double> latencyMs;  // absent when nobody answered
        bool isTimeout = false;           // no answer within the time-out (outcome timeout)
        HopOutcome outcome = HopOutcome::router;

        bool operator==(const TracerouteHop &) const = default;
    };

    // One probed port.
    struct PortScanResult {
        QUuid id;
        int port = 0;
        bool isOpen = false;                   // a connection was made within the time-out
        QString serviceName;                   // wellKnownPorts() entry, or "Unknown"
        std::optional<double> responseTimeMs;  // start of the attempt to the connection; open ports only

        bool operator==(const PortScanResult &) const = default;
    };

    // A snapshot of the results with the computer's network information, in two written forms.
    // Rendering is a pure function of the record; any thread may call it.
    struct DiagnosticsReport {
        Date timestamp;
        std::optional<NetworkInfo> networkInfo;
        QList<TracerouteHop> tracerouteResults;
        QList<PortScanResult> portScanResults;
        // The host each tool measured (absent when it has not run) and why it measured nothing.
        std::optional<QString> tracerouteTarget;
        std::optional<QString> tracerouteError;
        std::optional<QString> portScanTarget;
        std::optional<QString> portScanError;

        // Headings, a network section and two tables, each section naming its target. Text that
        // comes from the network, the system or the user (host names, interface names, addresses)
        // is escaped, so it can never break a table or turn into markup or links.
        QString toMarkdown() const;
        // Pretty-printed JSON with snake_case keys; "{}" when it cannot be produced. A time that
        // was not measured (a hop that timed out) is null, never 0.
        QString toJSON() const;

        bool operator==(const DiagnosticsReport &) const = default;
    };

    struct Config {
        quint16 traceroutePort = 80;
        std::chrono::milliseconds hopTimeout{2000};
        std::chrono::milliseconds portTimeout{1000};
        int maxConcurrentPorts = 20;
        int maxHopsInFlight = 16;
        // Reverse lookup of a numeric address (runs on the lookup pool). Default: the system
        // resolver (getnameinfo, name required).
        std::function<std::optional<QString>(const QString &address)> reverseLookup;
        // How long a hop waits for its name: a silent DNS server (10 s a lookup at the resolver's
        // default options) does not hold the hops back. A name not known by then is left out.
        std::chrono::milliseconds namesDeadline{2000};
        // The network information of a report. Default: NetworkUtils::getNetworkInfo().
        std::function<std::optional<NetworkInfo>()> networkInfo;
    };

    explicit NetworkDiagnosticsService(QObject *parent = nullptr);
    explicit NetworkDiagnosticsService(Config config, TimeProviding &clock = SystemTimeProvider::shared(),
        QObject *parent = nullptr);
    ~NetworkDiagnosticsService() override;

    // --- traceroute ------------------------------------------------------------------------------

    // Ignored while a traceroute runs. Otherwise, before returning: isRunningTraceroute true,
    // tracerouteResults empty, tracerouteProgress 0; then, in the background, the host is resolved
    // (IPv4) and hops 1..maxHops probed, several at a time: each hop waits up to 2 s for an answer,
    // less once a farther hop has answered (see TracerouteProber::Options::nearFactor); reverse
    // lookups run alongside. For each hop tracerouteProgress first becomes its number,
    // later the hop is appended. The run ends after the target answered, a router reported it
    // unreachable, there is no route, maxHops, or a cancel; then isRunningTraceroute turns false.
    // tracerouteHost is `host` from the start; tracerouteError is cleared at the start and set when
    // the host does not resolve ("Could not resolve …") or a probe cannot be sent at all (no
    // route); then no hop stands for it. maxHops below 1 gives no hop; above 255 is cut.
    void runTraceroute(const QString &host, int maxHops = 30);
    // Starts no further hop; the hop being probed is still appended. Returns at once.
    void cancelTraceroute();

    // --- port scan -------------------------------------------------------------------------------

    // Ignored while a scan runs. Otherwise, before returning: isRunningPortScan true,
    // portScanResults empty, portScanProgress 0. `ports` absent: defaultPorts(); an empty list scans
    // nothing. Entries outside 1–65535 are left out (never probed, no result); repeated ports are
    // probed once per entry. portScanProgress is the share of finished probes. At the end the
    // results are published sorted by port (stable), then isRunningPortScan turns false.
    // portScanHost is `host` from the start; portScanError is cleared at the start and set when the
    // host does not resolve: then no port is probed and there are no results.
    void runPortScan(const QString &host, const std::optional<QList<qint64>> &ports = std::nullopt);
    // Starts no further probe; probes under way finish and their results are published as above.
    void cancelPortScan();

    // --- report ----------------------------------------------------------------------------------

    // Now, the network information, the current hops and the open ports of the current results,
    // each with the host it was measured on and the run's failure, if any.
    DiagnosticsReport generateDiagnosticsReport() const;

    // --- state -----------------------------------------------------------------------------------

    const QList<TracerouteHop> &tracerouteResults() const { return tracerouteResults_; }
    const QList<PortScanResult> &portScanResults() const { return portScanResults_; }
    bool isRunningTraceroute() const { return isRunningTraceroute_; }
    bool isRunningPortScan() const { return isRunningPortScan_; }
    int tracerouteProgress() const { return tracerouteProgress_; }
    double portScanProgress() const { return portScanProgress_; }
    bool shouldCancelTraceroute() const { return shouldCancelTraceroute_; }
    bool shouldCancelPortScan() const { return shouldCancelPortScan_; }
    // The host of the current or last run as it was given; empty before the first run.
    const QString &tracerouteHost() const { return tracerouteHost_; }
    const QString &portScanHost() const { return portScanHost_; }
    // Why the current or last run measured nothing; absent while it runs and when it measured.
    const std::optional<QString> &tracerouteError() const { return tracerouteError_; }
    const std::optional<QString> &portScanError() const { return portScanError_; }

    const Config &config() const { return config_; }

    // --- tables ----------------------------------------------------------------------------------

    // 35 well-known TCP ports and their service names.
    static const QMap<int, QString> &wellKnownPorts();
    // The wellKnownPorts() entry, or "Unknown".
    static QString serviceName(int port);
    // 21, 22, 23, 25, 53, 80, 110, 143, 443, 445, 548, 587, 993, 995, 3306, 3389, 5432, 5900, 8080, 8443.
    static const QList<int> &defaultPorts();
    // The entries a scan would probe: those within 1–65535, in order, repeats kept. (The list is
    // 64-bit so that a number typed by the user is never cut down into the range of a port.)
    static QList<int> probedPorts(const QList<qint64> &ports);

    // "Could not resolve “host”: <the resolver's reason>", or a request for a host when there is none.
    static QString resolveFailureText(const QString &host, const QString &reason);

    // The system's reverse lookup of a numeric address: the name, or nothing when there is none or
    // the text is not a numeric address (which is then never sent to a resolver). Blocks.
    static std::optional<QString> systemReverseLookup(const QString &address);

signals:
    void tracerouteResultsChanged();
    void portScanResultsChanged();
    void isRunningTracerouteChanged();
    void isRunningPortScanChanged();
    void tracerouteProgressChanged();
    void portScanProgressChanged();
    void tracerouteHostChanged();
    void portScanHostChanged();
    void tracerouteErrorChanged();
    void portScanErrorChanged();

private:
    struct TraceRun;
    struct PendingHop;
    struct PortScan;

    void onHopProbing(quint64 run, int hopNumber);
    void onHopProbed(quint64 run, int hopNumber, const std::optional<QString> &address,
        std::optional<double> latencyMs, HopOutcome outcome);
    void onTraceFailed(quint64 run, const QString &error);
    void onHopNamed(quint64 run, size_t index, std::optional<QString> name);
    void onTraceEnded(quint64 run);
    void flushHops();
    void showProbingHop();

    void onPortScanResolved(quint64 scan, NameResolver::Answer answer);
    void startPortProbes();
    void probePort(size_t index, size_t addressIndex, std::chrono::steady_clock::time_point start);
    void onPortProbed(size_t index, bool isOpen, std::optional<double> responseTimeMs);
    void finishPortScanIfDone();

    void setTracerouteProgress(int value);
    void setPortScanProgress(double value);
    void setTracerouteError(std::optional<QString> error);
    void setPortScanError(std::optional<QString> error);

    Config config_;
    TimeProviding &clock_;

    QList<TracerouteHop> tracerouteResults_;
    QList<PortScanResult> portScanResults_;
    bool isRunningTraceroute_ = false;
    bool isRunningPortScan_ = false;
    int tracerouteProgress_ = 0;
    double portScanProgress_ = 0.0;
    bool shouldCancelTraceroute_ = false;
    bool shouldCancelPortScan_ = false;
    QString tracerouteHost_;
    QString portScanHost_;
    std::optional<QString> tracerouteError_;
    std::optional<QString> portScanError_;
    bool tracerouteStarted_ = false; // a traceroute has started since the service was made
    bool portScanFinished_ = false;  // a port scan has ended since the service was made

    quint64 traceCounter_ = 0; // tells the events of the current traceroute from older ones
    quint64 scanCounter_ = 0;
    std::shared_ptr<TraceRun> traceRun_;
    std::vector<PendingHop> pendingHops_;
    bool traceEnded_ = false;
    int latestProbing_ = 0;
    std::unique_ptr<PortScan> portScan_;
};

} // namespace tesmar

namespace tesmar {
// "router", "destination", "unreachable", "timeout": the stored text of the JSON report.
QString text(NetworkDiagnosticsService::HopOutcome outcome);
} // namespace tesmar

Q_DECLARE_METATYPE(tesmar::NetworkDiagnosticsService::TracerouteHop)
Q_DECLARE_METATYPE(tesmar::NetworkDiagnosticsService::PortScanResult)
