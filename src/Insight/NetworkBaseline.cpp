#include "Insight/NetworkBaseline.h"

#include "Insight/RecordJson.h"

namespace tesmar {

namespace {

QJsonArray numbers(const std::vector<double> &values)
{
    return json::arrayOf(values, [](double v) { return QJsonValue(v); });
}

} // namespace

QJsonObject NetworkBaseline::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), uuidText(id));
    o.insert(QStringLiteral("networkId"), networkId);
    json::putDate(o, QStringLiteral("createdAt"), createdAt);
    json::putDate(o, QStringLiteral("lastUpdatedAt"), lastUpdatedAt);
    o.insert(QStringLiteral("sampleCount"), sampleCount);
    o.insert(QStringLiteral("avgLatencyMs"), avgLatencyMs);
    o.insert(QStringLiteral("minLatencyMs"), minLatencyMs);
    o.insert(QStringLiteral("maxLatencyMs"), maxLatencyMs);
    o.insert(QStringLiteral("latencyStdDev"), latencyStdDev);
    o.insert(QStringLiteral("latencyP95"), latencyP95);
    o.insert(QStringLiteral("avgPacketLossPercent"), avgPacketLossPercent);
    o.insert(QStringLiteral("maxPacketLossPercent"), maxPacketLossPercent);
    o.insert(QStringLiteral("avgJitterMs"), avgJitterMs);
    o.insert(QStringLiteral("maxJitterMs"), maxJitterMs);
    o.insert(QStringLiteral("avgHttpResponseMs"), avgHttpResponseMs);
    o.insert(QStringLiteral("httpSuccessRate"), httpSuccessRate);
    o.insert(QStringLiteral("avgDnsTimeMs"), avgDnsTimeMs);
    o.insert(QStringLiteral("dnsSuccessRate"), dnsSuccessRate);
    o.insert(QStringLiteral("uptimePercent"), uptimePercent);
    o.insert(QStringLiteral("hourlyLatencyAvg"), numbers(hourlyLatencyAvg));
    o.insert(QStringLiteral("hourlyPacketLossAvg"), numbers(hourlyPacketLossAvg));
    o.insert(QStringLiteral("weekdayLatencyAvg"), numbers(weekdayLatencyAvg));
    return o;
}

std::optional<NetworkBaseline> NetworkBaseline::fromJson(const QJsonObject &o)
{
    using namespace json;
    NetworkBaseline b;
    auto number = [&o](const char *key, double &out) { return required(readDouble(o, QLatin1String(key)), out); };
    const bool ok = required(readUuid(o, QStringLiteral("id")), b.id)
        && required(readString(o, QStringLiteral("networkId")), b.networkId)
        && required(readDate(o, QStringLiteral("createdAt")), b.createdAt)
        && required(readDate(o, QStringLiteral("lastUpdatedAt")), b.lastUpdatedAt)
        && requiredInt(readInteger(o, QStringLiteral("sampleCount")), b.sampleCount)
        && number("avgLatencyMs", b.avgLatencyMs) && number("minLatencyMs", b.minLatencyMs)
        && number("maxLatencyMs", b.maxLatencyMs) && number("latencyStdDev", b.latencyStdDev)
        && number("latencyP95", b.latencyP95) && number("avgPacketLossPercent", b.avgPacketLossPercent)
        && number("maxPacketLossPercent", b.maxPacketLossPercent) && number("avgJitterMs", b.avgJitterMs)
        && number("maxJitterMs", b.maxJitterMs) && number("avgHttpResponseMs", b.avgHttpResponseMs)
        && number("httpSuccessRate", b.httpSuccessRate) && number("avgDnsTimeMs", b.avgDnsTimeMs)
        && number("dnsSuccessRate", b.dnsSuccessRate) && number("uptimePercent", b.uptimePercent)
        && requiredList(o, QStringLiteral("hourlyLatencyAvg"), b.hourlyLatencyAvg, doubleElement)
        && requiredList(o, QStringLiteral("hourlyPacketLossAvg"), b.hourlyPacketLossAvg, doubleElement)
        && requiredList(o, QStringLiteral("weekdayLatencyAvg"), b.weekdayLatencyAvg, doubleElement);
    if (!ok)
        return std::nullopt;
    return b;
}

} // namespace tesmar
