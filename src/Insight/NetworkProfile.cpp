#include "Insight/NetworkProfile.h"

#include "Insight/RecordJson.h"

namespace tesmar {

namespace {

QJsonArray strings(const std::vector<QString> &values)
{
    return json::arrayOf(values, [](const QString &s) { return QJsonValue(s); });
}

} // namespace

QJsonObject NetworkProfile::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), uuidText(id));
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("icon"), icon);
    o.insert(QStringLiteral("isActive"), isActive);
    o.insert(QStringLiteral("autoSwitchEnabled"), autoSwitchEnabled);
    o.insert(QStringLiteral("matchingSSIDs"), strings(matchingSSIDs));
    o.insert(QStringLiteral("matchingNetworkFingerprints"), strings(matchingNetworkFingerprints));
    o.insert(QStringLiteral("latencyThresholdMultiplier"), latencyThresholdMultiplier);
    o.insert(QStringLiteral("packetLossThresholdMultiplier"), packetLossThresholdMultiplier);
    o.insert(QStringLiteral("dropThresholdMultiplier"), dropThresholdMultiplier);
    o.insert(QStringLiteral("enableAutoSpeedTest"), enableAutoSpeedTest);
    o.insert(QStringLiteral("enableNotifications"), enableNotifications);
    o.insert(QStringLiteral("enableAutoTraceroute"), enableAutoTraceroute);
    o.insert(QStringLiteral("travelModeEnabled"), travelModeEnabled);
    json::putOptional(o, QStringLiteral("annotationNotes"), annotationNotes);
    json::putDate(o, QStringLiteral("createdAt"), createdAt);
    json::putOptionalDate(o, QStringLiteral("lastUsed"), lastUsed);
    return o;
}

std::optional<NetworkProfile> NetworkProfile::fromJson(const QJsonObject &o)
{
    using namespace json;
    NetworkProfile p;
    const bool ok = required(readUuid(o, QStringLiteral("id")), p.id)
        && required(readString(o, QStringLiteral("name")), p.name)
        && required(readString(o, QStringLiteral("icon")), p.icon)
        && required(readBool(o, QStringLiteral("isActive")), p.isActive)
        && required(readBool(o, QStringLiteral("autoSwitchEnabled")), p.autoSwitchEnabled)
        && requiredList(o, QStringLiteral("matchingSSIDs"), p.matchingSSIDs, stringElement)
        && requiredList(o, QStringLiteral("matchingNetworkFingerprints"), p.matchingNetworkFingerprints, stringElement)
        && required(readDouble(o, QStringLiteral("latencyThresholdMultiplier")), p.latencyThresholdMultiplier)
        && required(readDouble(o, QStringLiteral("packetLossThresholdMultiplier")), p.packetLossThresholdMultiplier)
        && required(readDouble(o, QStringLiteral("dropThresholdMultiplier")), p.dropThresholdMultiplier)
        && required(readBool(o, QStringLiteral("enableAutoSpeedTest")), p.enableAutoSpeedTest)
        && required(readBool(o, QStringLiteral("enableNotifications")), p.enableNotifications)
        && required(readBool(o, QStringLiteral("enableAutoTraceroute")), p.enableAutoTraceroute)
        && required(readBool(o, QStringLiteral("travelModeEnabled")), p.travelModeEnabled)
        && optional(readString(o, QStringLiteral("annotationNotes")), p.annotationNotes)
        && required(readDate(o, QStringLiteral("createdAt")), p.createdAt)
        && optional(readDate(o, QStringLiteral("lastUsed")), p.lastUsed);
    if (!ok)
        return std::nullopt;
    return p;
}

} // namespace tesmar
