#include "Models/NetworkMetric.h"

#include "Utilities/JsonFields.h"
#include "Utilities/Uuid.h"

namespace tesmar {

double NetworkMetric::latencyMs() const
{
    if (gatewayLatencyMs && internetLatencyMs)
        return (*gatewayLatencyMs + *internetLatencyMs) / 2.0;
    if (internetLatencyMs)
        return *internetLatencyMs;
    if (gatewayLatencyMs)
        return *gatewayLatencyMs;
    return 0;
}

QString NetworkMetric::statusDescription() const
{
    if (!localNetworkReachable())
        return QStringLiteral("Wi-Fi disconnected");
    if (!internetReachable)
        return QStringLiteral("No internet");
    if (!dnsSuccess)
        return QStringLiteral("DNS failure");
    if (httpSuccess)
        return QStringLiteral("Connected");
    return QStringLiteral("HTTP failure");
}

QJsonObject NetworkMetric::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), uuidText(id));
    json::putDate(o, QStringLiteral("timestamp"), timestamp);
    o.insert(QStringLiteral("gatewayReachable"), gatewayReachable);
    o.insert(QStringLiteral("internetReachable"), internetReachable);
    json::putOptional(o, QStringLiteral("gatewayLatencyMs"), gatewayLatencyMs);
    json::putOptional(o, QStringLiteral("internetLatencyMs"), internetLatencyMs);
    o.insert(QStringLiteral("packetLossPercent"), packetLossPercent);
    json::putOptional(o, QStringLiteral("jitterMs"), jitterMs);
    json::putOptional(o, QStringLiteral("httpStatusCode"), httpStatusCode);
    json::putOptional(o, QStringLiteral("httpResponseTimeMs"), httpResponseTimeMs);
    o.insert(QStringLiteral("httpSuccess"), httpSuccess);
    json::putOptional(o, QStringLiteral("dnsResolutionTimeMs"), dnsResolutionTimeMs);
    o.insert(QStringLiteral("dnsSuccess"), dnsSuccess);
    json::putOptional(o, QStringLiteral("ssid"), ssid);
    json::putOptional(o, QStringLiteral("interfaceName"), interfaceName);
    json::putOptional(o, QStringLiteral("localIP"), localIP);
    json::putOptional(o, QStringLiteral("gatewayIP"), gatewayIP);
    return o;
}

std::optional<NetworkMetric> NetworkMetric::fromJson(const QJsonObject &o)
{
    using namespace json;
    NetworkMetric m;
    const bool ok = required(readUuid(o, QStringLiteral("id")), m.id)
        && required(readDate(o, QStringLiteral("timestamp")), m.timestamp)
        && required(readBool(o, QStringLiteral("gatewayReachable")), m.gatewayReachable)
        && required(readBool(o, QStringLiteral("internetReachable")), m.internetReachable)
        && optional(readDouble(o, QStringLiteral("gatewayLatencyMs")), m.gatewayLatencyMs)
        && optional(readDouble(o, QStringLiteral("internetLatencyMs")), m.internetLatencyMs)
        && required(readDouble(o, QStringLiteral("packetLossPercent")), m.packetLossPercent)
        && optional(readDouble(o, QStringLiteral("jitterMs")), m.jitterMs)
        && optionalInt<int>(readInteger(o, QStringLiteral("httpStatusCode")), m.httpStatusCode)
        && optional(readDouble(o, QStringLiteral("httpResponseTimeMs")), m.httpResponseTimeMs)
        && required(readBool(o, QStringLiteral("httpSuccess")), m.httpSuccess)
        && optional(readDouble(o, QStringLiteral("dnsResolutionTimeMs")), m.dnsResolutionTimeMs)
        && required(readBool(o, QStringLiteral("dnsSuccess")), m.dnsSuccess)
        && optional(readString(o, QStringLiteral("ssid")), m.ssid)
        && optional(readString(o, QStringLiteral("interfaceName")), m.interfaceName)
        && optional(readString(o, QStringLiteral("localIP")), m.localIP)
        && optional(readString(o, QStringLiteral("gatewayIP")), m.gatewayIP);
    if (!ok)
        return std::nullopt;
    return m;
}

} // namespace tesmar
