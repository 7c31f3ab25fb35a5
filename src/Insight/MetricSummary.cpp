#include "Insight/MetricSummary.h"

#include <algorithm>
#include <cmath>

namespace tesmar {

void MetricSummary::Figures::add(std::optional<double> value)
{
    if (!value || !std::isfinite(*value))
        return;
    ++count;
    sum += *value;
    minimum = minimum ? std::min(*minimum, *value) : *value;
    maximum = maximum ? std::max(*maximum, *value) : *value;
}

std::optional<double> MetricSummary::Figures::average() const
{
    if (count == 0)
        return std::nullopt;
    return sum / static_cast<double>(count);
}

MetricSummary MetricSummary::of(const std::vector<NetworkMetric> &metrics)
{
    MetricSummary summary;
    summary.latencyPoints_.reserve(metrics.size());
    for (const NetworkMetric &m : metrics)
        summary.add(m);
    return summary;
}

void MetricSummary::add(const NetworkMetric &m)
{
    count(m.timestamp, m.gatewayReachable, m.internetReachable, m.dnsSuccess, m.httpSuccess, m.internetLatencyMs,
        m.packetLossPercent, m.httpResponseTimeMs, m.dnsResolutionTimeMs);
    lastSsid_ = m.ssid;
    lastLocalIP_ = m.localIP;
    lastGatewayIP_ = m.gatewayIP;
}

void MetricSummary::add(const DatabaseService::MetricFigures &f)
{
    count(f.timestamp, f.gatewayReachable, f.internetReachable, f.dnsSuccess, f.httpSuccess, f.internetLatencyMs,
        f.packetLossPercent, f.httpResponseTimeMs, f.dnsResolutionTimeMs);
}

void MetricSummary::setLastNetwork(const DatabaseService::MetricNetwork &network)
{
    lastSsid_ = network.ssid;
    lastLocalIP_ = network.localIP;
    lastGatewayIP_ = network.gatewayIP;
}

void MetricSummary::count(Date timestamp, bool gatewayReachable, bool internetReachable, bool dnsSuccess,
    bool httpSuccess, std::optional<double> internetLatencyMs, double packetLossPercent,
    std::optional<double> httpResponseTimeMs, std::optional<double> dnsResolutionTimeMs)
{
    ++sampleCount_;
    gatewayReachable_ += gatewayReachable ? 1 : 0;
    internetReachable_ += internetReachable ? 1 : 0;
    dnsSuccess_ += dnsSuccess ? 1 : 0;
    httpSuccess_ += httpSuccess ? 1 : 0;
    latency_.add(internetLatencyMs);
    packetLoss_.add(packetLossPercent);
    httpResponse_.add(httpResponseTimeMs);
    dnsResolution_.add(dnsResolutionTimeMs);
    if (!first_)
        first_ = timestamp;
    last_ = timestamp;
    if (keepsPoints_) {
        const bool hasLatency = internetLatencyMs && std::isfinite(*internetLatencyMs);
        latencyPoints_.push_back({timestamp, hasLatency ? *internetLatencyMs : 0.0});
    }
}

std::optional<double> MetricSummary::uptimePercent() const
{
    if (sampleCount_ == 0)
        return std::nullopt;
    return 100.0 * static_cast<double>(internetReachable_) / static_cast<double>(sampleCount_);
}

} // namespace tesmar
