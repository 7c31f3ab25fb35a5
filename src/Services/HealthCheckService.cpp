#include "Services/HealthCheckService.h"

#include <cmath>
#include <memory>

#include <QUuid>

#include "Services/DNSService.h"
#include "Services/HTTPService.h"
#include "Services/PingService.h"
#include "Platform/NetworkUtils.h"

namespace tesmar {

// The results of one check. Written by the probes' completions, all on this object's thread.
struct HealthCheckService::Check {
    std::optional<NetworkInfo> info;
    std::optional<PingResult> gateway;
    std::optional<PingResult> internet;
    std::optional<HTTPResult> http;
    std::optional<DNSResult> dns;
    int pending = 0;
    std::function<void(const NetworkMetric &)> done;
};

HealthCheckService::HealthCheckService(AppSettings settings, TimeProviding &clock, QObject *parent)
    : QObject(parent), settings_(std::move(settings)), clock_(clock), pingService_(new PingService(this)),
      dnsService_(new DNSService(this)), httpService_(new HTTPService(this))
{
}

HealthCheckService::~HealthCheckService() = default;

void HealthCheckService::setNetworkInfoProvider(NetworkInfoProvider provider)
{
    networkInfoProvider_ = std::move(provider);
}

void HealthCheckService::runHealthCheck(std::function<void(const NetworkMetric &)> done)
{
    const AppSettings current = AppSettings::load();
    auto check = std::make_shared<Check>();
    check->done = std::move(done);
    check->info = networkInfoProvider_ ? networkInfoProvider_() : NetworkUtils::getNetworkInfo();

    // Held until every probe has been started, so that no completion can finish the check early.
    check->pending = 1;
    // The probes report on this thread and only while their services (our children) exist, so a
    // completion never runs after this object is gone.
    const auto landed = [this, check] {
        if (--check->pending == 0)
            complete(*check);
    };

    if (check->info && check->info->gatewayIP) {
        ++check->pending;
        pingService_->ping(*check->info->gatewayIP, gatewayTimeout, [check, landed](const PingResult &result) {
            check->gateway = result;
            landed();
        });
    }

    const QString pingTarget = current.pingTarget.isEmpty() ? AppSettings::defaultPingTarget() : current.pingTarget;
    ++check->pending;
    pingService_->ping(pingTarget, internetTimeout, [check, landed](const PingResult &result) {
        check->internet = result;
        landed();
    });

    ++check->pending;
    httpService_->fetch(current.httpTarget, httpTimeout, [check, landed](const HTTPResult &result) {
        check->http = result;
        landed();
    });

    ++check->pending;
    dnsService_->resolve(current.dnsTarget, 0, [check, landed](const DNSResult &result) {
        check->dns = result;
        landed();
    });

    landed();
}

void HealthCheckService::complete(Check &check)
{
    const std::optional<double> jitter = calculateJitter(lastMetrics_);
    const double loss = calculatePacketLoss(check.gateway, check.internet);
    const PingResult internet = check.internet.value_or(PingResult{});
    const HTTPResult http = check.http.value_or(HTTPResult{});
    const DNSResult dns = check.dns.value_or(DNSResult{});

    NetworkMetric metric;
    metric.id = QUuid::createUuid();
    metric.timestamp = clock_.now();
    metric.gatewayReachable = check.gateway && check.gateway->success;
    metric.internetReachable = internet.success;
    metric.gatewayLatencyMs = check.gateway ? check.gateway->latencyMs : std::nullopt;
    metric.internetLatencyMs = internet.latencyMs;
    metric.packetLossPercent = loss;
    metric.jitterMs = jitter;
    metric.httpStatusCode = http.statusCode;
    metric.httpResponseTimeMs = http.responseTimeMs;
    metric.httpSuccess = http.success;
    metric.dnsResolutionTimeMs = dns.resolutionTimeMs;
    metric.dnsSuccess = dns.success;
    if (check.info) {
        metric.ssid = check.info->ssid;
        metric.interfaceName = check.info->interfaceName;
        metric.localIP = check.info->localIP;
        metric.gatewayIP = check.info->gatewayIP;
    }

    lastMetrics_.push_back(metric);
    while (lastMetrics_.size() > historyLimit)
        lastMetrics_.pop_front();

    const auto done = std::move(check.done);
    check.done = nullptr;
    if (done)
        done(metric);
}

std::optional<double> HealthCheckService::calculateJitter(const std::deque<NetworkMetric> &history)
{
    if (history.size() < 2)
        return std::nullopt;
    double sum = 0;
    std::size_t count = 0;
    for (const NetworkMetric &metric : history) {
        if (metric.internetLatencyMs && std::isfinite(*metric.internetLatencyMs)) {
            sum += *metric.internetLatencyMs;
            ++count;
        }
    }
    if (count < 2)
        return std::nullopt;
    const double mean = sum / static_cast<double>(count);
    double squares = 0;
    for (const NetworkMetric &metric : history) {
        if (metric.internetLatencyMs && std::isfinite(*metric.internetLatencyMs)) {
            const double d = *metric.internetLatencyMs - mean;
            squares += d * d;
        }
    }
    return std::sqrt(squares / static_cast<double>(count));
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
