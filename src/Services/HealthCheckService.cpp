#include "Services/HealthCheckService.h"

#include <netdb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include <QNetworkReply>
#include <QTimer>
#include <QUuid>

#include "Services/DNSService.h"
#include "Services/HTTPService.h"
#include "Services/PingService.h"
#include "Platform/NameLookup.h"
#include "Platform/NetworkUtils.h"

namespace tesmar {

// The results of one check. Written by the probes' completions, all on this object's thread.
struct HealthCheckService::Check {
    quint64 order = 0; // its place among the checks started
    Date startedAt;
    std::chrono::steady_clock::time_point startedSteady;
    std::optional<NetworkInfo> info;
    bool gatewayProbed = false;
    std::optional<PingResult> gateway;
    std::optional<PingResult> internet;
    std::optional<HTTPResult> http;
    std::optional<DNSResult> dns;
    int pending = 0;
    bool completed = false;
    std::function<void(const NetworkMetric &)> done;
};

HealthCheckService::HealthCheckService(AppSettings settings, TimeProviding &clock, QObject *parent,
    NameLookup *lookups)
    : QObject(parent), settings_(std::move(settings)), clock_(clock), pingService_(new PingService(this)),
      dnsService_(new DNSService(this, lookups)), httpService_(new HTTPService(this, lookups))
{
}

HealthCheckService::~HealthCheckService() = default;

void HealthCheckService::setNetworkInfoProvider(NetworkInfoProvider provider)
{
    networkInfoProvider_ = std::move(provider);
}

void HealthCheckService::setRouteProvider(RouteProvider provider) { routeProvider_ = std::move(provider); }

void HealthCheckService::setNeighbourProvider(NeighbourProvider provider) { neighbourProvider_ = std::move(provider); }

void HealthCheckService::runHealthCheck(std::function<void(const NetworkMetric &)> done)
{
    auto check = std::make_shared<Check>();
    check->order = ++checksStarted_;
    check->startedAt = clock_.now();
    check->startedSteady = std::chrono::steady_clock::now();
    check->done = std::move(done);
    check->info = networkInfoProvider_ ? networkInfoProvider_() : NetworkUtils::getNetworkInfo();

    // Held until every probe has been started, so that no completion can finish the check early.
    check->pending = 1;
    // The probes report on this thread and only while their services (our children) exist, so a
    // completion never runs after this object is gone. Results after the deadline are dropped.
    const auto landed = [this, check] {
        if (--check->pending == 0)
            complete(check);
    };

    // A gateway that keeps silent may still show itself by an ICMP error for either probe's
    // packets, and the internet probe by the way it went, asked as it connects.
    TcpConnector::Watching gatewayWatch;
    TcpConnector::Watching internetWatch;
    if (check->info && check->info->gatewayIP) {
        check->gatewayProbed = true;
        gatewayWatch.icmpErrors = true;
        internetWatch.icmpErrors = true;
        internetWatch.route = true;
        internetWatch.routeOf = routeProvider_;
        ++check->pending;
        pingService_->ping(
            *check->info->gatewayIP, gatewayTimeout,
            [check, landed](const PingResult &result) {
                if (!check->completed)
                    check->gateway = result;
                landed();
            },
            gatewayWatch);
    }

    const QString pingTarget = settings_.pingTarget.isEmpty() ? AppSettings::defaultPingTarget() : settings_.pingTarget;
    ++check->pending;
    pingService_->ping(
        pingTarget, internetTimeout,
        [check, landed](const PingResult &result) {
            if (!check->completed)
                check->internet = result;
            landed();
        },
        internetWatch);

    ++check->pending;
    httpService_->fetch(settings_.httpTarget, httpTimeout, [check, landed](const HTTPResult &result) {
        if (!check->completed)
            check->http = result;
        landed();
    });

    ++check->pending;
    dnsService_->resolve(settings_.dnsTarget, dnsTimeout, [check, landed](const DNSResult &result) {
        if (!check->completed)
            check->dns = result;
        landed();
    });

    // Whatever the probes do, the sample comes by the deadline.
    QTimer::singleShot(PingService::timeoutFromSeconds(checkDeadline), Qt::PreciseTimer, this,
        [this, check] { complete(check); });

    landed();
}

void HealthCheckService::complete(const std::shared_ptr<Check> &checkPointer)
{
    Check &check = *checkPointer;
    if (check.completed)
        return;
    check.completed = true;

    // Probes still out at the deadline failed: no answer in time.
    const double elapsedMs
        = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - check.startedSteady).count();
    if (check.gatewayProbed && !check.gateway)
        check.gateway = PingResult{};
    if (!check.http) {
        HTTPResult timedOut;
        timedOut.responseTimeMs = elapsedMs;
        timedOut.error = ProbeError{QStringLiteral("HTTP"), static_cast<int>(QNetworkReply::TimeoutError),
            QStringLiteral("The request timed out.")};
        check.http = timedOut;
    }
    if (!check.dns) {
        DNSResult timedOut;
        timedOut.resolutionTimeMs = elapsedMs;
        timedOut.error = ProbeError{QStringLiteral("DNS"), EAI_AGAIN, NameLookup::timedOutText()};
        check.dns = timedOut;
    }

    const PingResult internet = check.internet.value_or(PingResult{});
    const HTTPResult &http = *check.http;
    const DNSResult &dns = *check.dns;

    // The gateway kept silent, but something of its own answered: it is there. Its probe then
    // measured nothing and lost nothing.
    std::optional<PingResult> gateway = check.gateway;
    const bool there = gateway && gatewayThere(check, *gateway, internet) && !gateway->success;
    if (there)
        gateway.reset();

    // The window: the samples of the checks that started before this one.
    const auto place = std::lower_bound(lastMetricsOrder_.begin(), lastMetricsOrder_.end(), check.order);
    const auto before = static_cast<std::size_t>(place - lastMetricsOrder_.begin());
    const std::optional<double> jitter = calculateJitter(lastMetrics_, before);
    const double loss = calculatePacketLoss(gateway, internet);

    NetworkMetric metric;
    metric.id = QUuid::createUuid();
    metric.timestamp = check.startedAt;
    metric.gatewayReachable = there || (gateway && gateway->success);
    metric.internetReachable = internet.success;
    metric.gatewayLatencyMs = gateway ? gateway->latencyMs : std::nullopt;
    metric.internetLatencyMs = internet.latencyMs;
    metric.packetLossPercent = loss;
    metric.jitterMs = jitter;
    metric.httpStatusCode = http.statusCode;
    metric.httpResponseTimeMs = http.responseTimeMs;
    metric.httpSuccess = http.success;
    metric.dnsResolutionTimeMs = dns.resolutionTimeMs;
    // Names failed in this check when the resolver failed either lookup: the DNS probe's, or the
    // HTTP probe's of its host. A host that the resolver says has no address is the site's failure.
    metric.dnsSuccess = dns.success && !http.resolverFailed();
    if (check.info) {
        metric.ssid = check.info->ssid;
        metric.interfaceName = check.info->interfaceName;
        metric.localIP = check.info->localIP;
        metric.gatewayIP = check.info->gatewayIP;
    }

    // Kept in the order the checks started, whatever order they finish in and whatever their dates.
    lastMetrics_.insert(lastMetrics_.begin() + static_cast<std::ptrdiff_t>(before), metric);
    lastMetricsOrder_.insert(lastMetricsOrder_.begin() + static_cast<std::ptrdiff_t>(before), check.order);
    while (lastMetrics_.size() > historyLimit) {
        lastMetrics_.pop_front();
        lastMetricsOrder_.pop_front();
    }

    const auto done = std::move(check.done);
    check.done = nullptr;
    if (done)
        done(metric);
}

bool HealthCheckService::gatewayThere(const Check &check, const PingResult &gateway, const PingResult &internet)
{
    if (!check.info || !check.info->gatewayIP)
        return false;
    const NetworkInfo &info = *check.info;
    GatewayPresence::Check seen;
    seen.gateway = *info.gatewayIP;
    seen.interfaceName = info.interfaceName.value_or(QString());
    seen.startedAt = check.startedSteady;
    seen.answered = gateway.success;
    seen.crossed = internet.success && trafficCrossesGateway(internet, info);
    const auto fromGateway = [&](const PingResult &probe) {
        return probe.icmpErrorFrom && *probe.icmpErrorFrom == seen.gateway;
    };
    seen.sentIcmpError = fromGateway(gateway) || fromGateway(internet);
    seen.internetAnswered = internet.success;
    if (!GatewayPresence::answeredItself(seen) && !seen.interfaceName.isEmpty()) {
        seen.neighbour = neighbourProvider_ ? neighbourProvider_(seen.gateway, seen.interfaceName)
                                            : NeighbourTable::lookup(seen.gateway, seen.interfaceName);
        seen.readAt = std::chrono::steady_clock::now();
    }
    return presence_.judge(seen);
}

bool HealthCheckService::trafficCrossesGateway(const PingResult &probe, const NetworkInfo &info)
{
    // The route asked as the probe connected, with the connection's own facts: the route of its
    // destination alone could be one that policy rules by port, source or mark never gave it, and
    // one asked later may have moved since.
    const std::optional<RouteLookup::Route> &route = probe.route;
    return route && info.interfaceName && route->gateway == info.gatewayIP && route->interfaceName == *info.interfaceName;
}

std::optional<double> HealthCheckService::calculateJitter(const std::deque<NetworkMetric> &history,
    std::optional<std::size_t> count)
{
    // The window: the last `historyLimit` of the first `count` samples.
    const auto end = history.begin() + static_cast<std::ptrdiff_t>(std::min(count.value_or(history.size()), history.size()));
    const auto taken = std::min<std::ptrdiff_t>(end - history.begin(), static_cast<std::ptrdiff_t>(historyLimit));
    const auto begin = end - taken;
    if (taken < 2)
        return std::nullopt;

    std::vector<double> latencies;
    for (auto it = begin; it != end; ++it) {
        if (it->internetLatencyMs && std::isfinite(*it->internetLatencyMs))
            latencies.push_back(*it->internetLatencyMs);
    }
    if (latencies.size() < 2)
        return std::nullopt;
    double sum = 0;
    for (double latency : latencies)
        sum += latency;
    const double mean = sum / static_cast<double>(latencies.size());
    double squares = 0;
    for (double latency : latencies)
        squares += (latency - mean) * (latency - mean);
    return std::sqrt(squares / static_cast<double>(latencies.size()));
}

double HealthCheckService::calculatePacketLoss(const std::optional<PingResult> &gateway,
    const std::optional<PingResult> &internet)
{
    int attempted = 0;
    int failed = 0;
    for (const auto *result : {&gateway, &internet}) {
        if (!*result)
            continue;
        ++attempted;
        if (!(*result)->success)
            ++failed;
    }
    if (attempted == 0)
        return 0;
    return static_cast<double>(failed) / static_cast<double>(attempted) * 100.0;
}

} // namespace tesmar
