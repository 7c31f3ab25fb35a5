#include "Insight/NetworkIncident.h"

#include "Insight/RecordJson.h"

namespace tesmar {

namespace {

QJsonArray uuids(const std::vector<QUuid> &ids)
{
    return json::arrayOf(ids, [](const QUuid &id) { return QJsonValue(uuidText(id)); });
}

} // namespace

std::optional<double> NetworkIncident::duration() const
{
    if (!endTime)
        return std::nullopt;
    return secondsBetween(startTime, *endTime);
}

QJsonObject NetworkIncident::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), uuidText(id));
    json::putDate(o, QStringLiteral("startTime"), startTime);
    json::putOptionalDate(o, QStringLiteral("endTime"), endTime);
    o.insert(QStringLiteral("primaryCause"), text(primaryCause));
    o.insert(QStringLiteral("confidence"), confidence);
    o.insert(QStringLiteral("severity"), text(severity));
    o.insert(QStringLiteral("eventIds"), uuids(eventIds));
    o.insert(QStringLiteral("contributingFactors"),
        json::arrayOf(contributingFactors, [](NetworkIssueCause c) { return QJsonValue(text(c)); }));
    if (analysis)
        o.insert(QStringLiteral("analysis"), analysis->toJson());
    o.insert(QStringLiteral("linkedTracerouteIds"), uuids(linkedTracerouteIds));
    o.insert(QStringLiteral("linkedSpeedTestIds"), uuids(linkedSpeedTestIds));
    o.insert(QStringLiteral("narrativeTitle"), narrativeTitle);
    o.insert(QStringLiteral("narrativeDescription"), narrativeDescription);
    o.insert(QStringLiteral("elifDescription"), elifDescription);
    o.insert(QStringLiteral("isResolved"), isResolved);
    json::putOptionalDate(o, QStringLiteral("resolutionTime"), resolutionTime);
    json::putOptional(o, QStringLiteral("typicalDuration"), typicalDuration);
    return o;
}

std::optional<NetworkIncident> NetworkIncident::fromJson(const QJsonObject &o)
{
    using namespace json;
    NetworkIncident i;
    const bool ok = required(readUuid(o, QStringLiteral("id")), i.id)
        && required(readDate(o, QStringLiteral("startTime")), i.startTime)
        && optional(readDate(o, QStringLiteral("endTime")), i.endTime)
        && requiredEnum(o, QStringLiteral("primaryCause"), i.primaryCause)
        && requiredInt(readInteger(o, QStringLiteral("confidence")), i.confidence)
        && requiredEnum(o, QStringLiteral("severity"), i.severity)
        && requiredList(o, QStringLiteral("eventIds"), i.eventIds, uuidElement)
        && requiredList(o, QStringLiteral("contributingFactors"), i.contributingFactors, enumValue<NetworkIssueCause>)
        && optionalRecord(o, QStringLiteral("analysis"), i.analysis)
        && requiredList(o, QStringLiteral("linkedTracerouteIds"), i.linkedTracerouteIds, uuidElement)
        && requiredList(o, QStringLiteral("linkedSpeedTestIds"), i.linkedSpeedTestIds, uuidElement)
        && required(readString(o, QStringLiteral("narrativeTitle")), i.narrativeTitle)
        && required(readString(o, QStringLiteral("narrativeDescription")), i.narrativeDescription)
        && required(readString(o, QStringLiteral("elifDescription")), i.elifDescription)
        && required(readBool(o, QStringLiteral("isResolved")), i.isResolved)
        && optional(readDate(o, QStringLiteral("resolutionTime")), i.resolutionTime)
        && optional(readDouble(o, QStringLiteral("typicalDuration")), i.typicalDuration);
    if (!ok)
        return std::nullopt;
    return i;
}

} // namespace tesmar
