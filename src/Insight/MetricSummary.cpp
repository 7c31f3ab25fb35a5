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
    ++sampleCount_;
    gatewayReachable_ += m.gatewayReachable ? 1 : 0;
    internetReachable_ += m.internetReachable ? 1 : 0;
    dnsSuccess_ += m.dnsSuccess ? 1 : 0;
    httpSuccess_ += m.httpSuccess ? 1 : 0;
    latency_.add(m.internetLatencyMs);
    packetLoss_.add(m.packetLossPercent);
    httpResponse_.add(m.httpResponseTimeMs);
    dnsResolution_.add(m.dnsResolutionTimeMs);
    if (!first_)
        first_ = m.timestamp;
    last_ = m.timestamp;
    lastSsid_ = m.ssid;
    lastLocalIP_ = m.localIP;
    lastGatewayIP_ = m.gatewayIP;
    const bool hasLatency = m.internetLatencyMs && std::isfinite(*m.internetLatencyMs);
    latencyPoints_.push_back({m.timestamp, hasLatency ? *m.internetLatencyMs : 0.0});
}

std::optional<double> MetricSummary::uptimePercent() const
{
    if (sampleCount_ == 0)
        return std::nullopt;
    return 100.0 * static_cast<double>(internetReachable_) / static_cast<double>(sampleCount_);
}

} // namespace tesmar
