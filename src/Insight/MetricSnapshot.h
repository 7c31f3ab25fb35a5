#pragma once

#include <optional>

#include <QJsonObject>

#include "Models/NetworkMetric.h"

namespace tesmar {

// The measurements at one moment of an incident. Times in milliseconds, loss in percent.
struct MetricSnapshot {
    std::optional<double> latencyMs;
    double packetLossPercent = 0;
    std::optional<double> jitterMs;
    std::optional<double> dnsTimeMs;
    std::optional<double> httpTimeMs;
    bool gatewayReachable = false;
    bool internetReachable = false;

    MetricSnapshot() = default;
    MetricSnapshot(std::optional<double> latencyMs, double packetLossPercent, std::optional<double> jitterMs,
        std::optional<double> dnsTimeMs, std::optional<double> httpTimeMs, bool gatewayReachable,
        bool internetReachable);
    // The sample's internet latency, loss, jitter, DNS resolution time, HTTP response time and the
    // two reachabilities.
    explicit MetricSnapshot(const NetworkMetric &metric);

    bool operator==(const MetricSnapshot &) const = default;

    // {"latencyMs", "packetLossPercent", "jitterMs", "dnsTimeMs", "httpTimeMs", "gatewayReachable",
    // "internetReachable"}; the four times are optional.
    QJsonObject toJson() const;
    static std::optional<MetricSnapshot> fromJson(const QJsonObject &object);
};

} // namespace tesmar
