#include "Models/SpeedTestResult.h"

#include <cmath>

#include "Utilities/JsonFields.h"
#include "Utilities/Uuid.h"

namespace tesmar {

QString SpeedTestResult::formatSpeed(std::optional<double> mbps)
{
    if (!mbps || !std::isfinite(*mbps))
        return QStringLiteral("\u2014");
    if (*mbps >= 1000)
        return QString::number(*mbps / 1000.0, 'f', 1) + QStringLiteral(" Gbps");
    return QString::number(*mbps, 'f', 1) + QStringLiteral(" Mbps");
}

QString SpeedTestResult::downloadSpeedFormatted() const { return formatSpeed(downloadSpeedMbps); }

QString SpeedTestResult::uploadSpeedFormatted() const { return formatSpeed(uploadSpeedMbps); }

QJsonObject SpeedTestResult::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), uuidText(id));
    json::putDate(o, QStringLiteral("timestamp"), timestamp);
    json::putOptional(o, QStringLiteral("downloadSpeedMbps"), downloadSpeedMbps);
    json::putOptional(o, QStringLiteral("uploadSpeedMbps"), uploadSpeedMbps);
    json::putOptional(o, QStringLiteral("latencyMs"), latencyMs);
    json::putOptional(o, QStringLiteral("jitterMs"), jitterMs);
    json::putOptional(o, QStringLiteral("serverName"), serverName);
    json::putOptional(o, QStringLiteral("serverLocation"), serverLocation);
    o.insert(QStringLiteral("testDurationSeconds"), testDurationSeconds);
    o.insert(QStringLiteral("success"), success);
    json::putOptional(o, QStringLiteral("errorMessage"), errorMessage);
    o.insert(QStringLiteral("trigger"), text(trigger));
    return o;
}

std::optional<SpeedTestResult> SpeedTestResult::fromJson(const QJsonObject &o)
{
    using namespace json;
    SpeedTestResult r;
    QString triggerText;
    const bool ok = required(readUuid(o, QStringLiteral("id")), r.id)
        && required(readDate(o, QStringLiteral("timestamp")), r.timestamp)
        && optional(readDouble(o, QStringLiteral("downloadSpeedMbps")), r.downloadSpeedMbps)
        && optional(readDouble(o, QStringLiteral("uploadSpeedMbps")), r.uploadSpeedMbps)
        && optional(readDouble(o, QStringLiteral("latencyMs")), r.latencyMs)
        && optional(readDouble(o, QStringLiteral("jitterMs")), r.jitterMs)
        && optional(readString(o, QStringLiteral("serverName")), r.serverName)
        && optional(readString(o, QStringLiteral("serverLocation")), r.serverLocation)
        && required(readDouble(o, QStringLiteral("testDurationSeconds")), r.testDurationSeconds)
        && required(readBool(o, QStringLiteral("success")), r.success)
        && optional(readString(o, QStringLiteral("errorMessage")), r.errorMessage)
        && required(readString(o, QStringLiteral("trigger")), triggerText);
    if (!ok)
        return std::nullopt;
    const auto trigger = fromText<SpeedTestTrigger>(triggerText);
    if (!trigger)
        return std::nullopt;
    r.trigger = *trigger;
    return r;
}

} // namespace tesmar
