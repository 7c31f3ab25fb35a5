#include "Insight/MetricSnapshot.h"

#include "Insight/RecordJson.h"

namespace tesmar {

MetricSnapshot::MetricSnapshot(std::optional<double> latencyMs, double packetLossPercent,
    std::optional<double> jitterMs, std::optional<double> dnsTimeMs, std::optional<double> httpTimeMs,
    bool gatewayReachable, bool internetReachable)
    : latencyMs(latencyMs), packetLossPercent(packetLossPercent), jitterMs(jitterMs), dnsTimeMs(dnsTimeMs),
      httpTimeMs(httpTimeMs), gatewayReachable(gatewayReachable), internetReachable(internetReachable)
{
}

MetricSnapshot::MetricSnapshot(const NetworkMetric &metric)
    : MetricSnapshot(metric.internetLatencyMs, metric.packetLossPercent, metric.jitterMs, metric.dnsResolutionTimeMs,
          metric.httpResponseTimeMs, metric.gatewayReachable, metric.internetReachable)
{
}

QJsonObject MetricSnapshot::toJson() const
{
    QJsonObject o;
    json::putOptional(o, QStringLiteral("latencyMs"), latencyMs);
    o.insert(QStringLiteral("packetLossPercent"), packetLossPercent);
    json::putOptional(o, QStringLiteral("jitterMs"), jitterMs);
    json::putOptional(o, QStringLiteral("dnsTimeMs"), dnsTimeMs);
    json::putOptional(o, QStringLiteral("httpTimeMs"), httpTimeMs);
    o.insert(QStringLiteral("gatewayReachable"), gatewayReachable);
    o.insert(QStringLiteral("internetReachable"), internetReachable);
    return o;
}

std::optional<MetricSnapshot> MetricSnapshot::fromJson(const QJsonObject &o)
{
    using namespace json;
    MetricSnapshot s;
    const bool ok = optional(readDouble(o, QStringLiteral("latencyMs")), s.latencyMs)
        && required(readDouble(o, QStringLiteral("packetLossPercent")), s.packetLossPercent)
        && optional(readDouble(o, QStringLiteral("jitterMs")), s.jitterMs)
        && optional(readDouble(o, QStringLiteral("dnsTimeMs")), s.dnsTimeMs)
        && optional(readDouble(o, QStringLiteral("httpTimeMs")), s.httpTimeMs)
        && required(readBool(o, QStringLiteral("gatewayReachable")), s.gatewayReachable)
        && required(readBool(o, QStringLiteral("internetReachable")), s.internetReachable);
    if (!ok)
        return std::nullopt;
    return s;
}

} // namespace tesmar
