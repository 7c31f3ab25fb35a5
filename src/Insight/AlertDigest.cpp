#include "Insight/AlertDigest.h"

#include "Insight/RecordJson.h"

namespace tesmar {

QString text(AlertDigest::DigestType type)
{
    switch (type) {
    case AlertDigest::DigestType::daily: return QStringLiteral("Daily");
    case AlertDigest::DigestType::weekly: return QStringLiteral("Weekly");
    }
    return {};
}

QString text(AlertDigest::DigestTrend trend)
{
    switch (trend) {
    case AlertDigest::DigestTrend::improving: return QStringLiteral("Improving");
    case AlertDigest::DigestTrend::stable: return QStringLiteral("Stable");
    case AlertDigest::DigestTrend::degrading: return QStringLiteral("Degrading");
    }
    return {};
}

QJsonObject AlertDigest::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), uuidText(id));
    json::putDate(o, QStringLiteral("periodStart"), periodStart);
    json::putDate(o, QStringLiteral("periodEnd"), periodEnd);
    o.insert(QStringLiteral("digestType"), text(digestType));
    json::putDate(o, QStringLiteral("generatedAt"), generatedAt);
    o.insert(QStringLiteral("totalIncidents"), totalIncidents);
    o.insert(QStringLiteral("totalEvents"), totalEvents);
    o.insert(QStringLiteral("dropsCount"), dropsCount);
    o.insert(QStringLiteral("dipsCount"), dipsCount);
    o.insert(QStringLiteral("totalDowntimeSeconds"), totalDowntimeSeconds);
    o.insert(QStringLiteral("longestIncidentSeconds"), longestIncidentSeconds);
    o.insert(QStringLiteral("causeDistribution"), json::flatMap(causeDistribution));
    if (topCause)
        o.insert(QStringLiteral("topCause"), text(*topCause));
    o.insert(QStringLiteral("severityDistribution"), json::flatMap(severityDistribution));
    o.insert(QStringLiteral("worstPeriods"), json::arrayOf(worstPeriods, [](const DigestPeriod &p) { return p.toJson(); }));
    o.insert(QStringLiteral("significantEvents"),
        json::arrayOf(significantEvents, [](const DigestEvent &e) { return e.toJson(); }));
    o.insert(QStringLiteral("trend"), text(trend));
    json::putOptional(o, QStringLiteral("comparedToPrevious"), comparedToPrevious);
    return o;
}

std::optional<AlertDigest> AlertDigest::fromJson(const QJsonObject &o)
{
    using namespace json;
    AlertDigest d;
    const bool ok = required(readUuid(o, QStringLiteral("id")), d.id)
        && required(readDate(o, QStringLiteral("periodStart")), d.periodStart)
        && required(readDate(o, QStringLiteral("periodEnd")), d.periodEnd)
        && requiredEnum(o, QStringLiteral("digestType"), d.digestType)
        && required(readDate(o, QStringLiteral("generatedAt")), d.generatedAt)
        && requiredInt(readInteger(o, QStringLiteral("totalIncidents")), d.totalIncidents)
        && requiredInt(readInteger(o, QStringLiteral("totalEvents")), d.totalEvents)
        && requiredInt(readInteger(o, QStringLiteral("dropsCount")), d.dropsCount)
        && requiredInt(readInteger(o, QStringLiteral("dipsCount")), d.dipsCount)
        && required(readDouble(o, QStringLiteral("totalDowntimeSeconds")), d.totalDowntimeSeconds)
        && required(readDouble(o, QStringLiteral("longestIncidentSeconds")), d.longestIncidentSeconds)
        && requiredFlatMap(o, QStringLiteral("causeDistribution"), d.causeDistribution)
        && optionalEnum(o, QStringLiteral("topCause"), d.topCause)
        && requiredFlatMap(o, QStringLiteral("severityDistribution"), d.severityDistribution)
        && requiredList(o, QStringLiteral("worstPeriods"), d.worstPeriods, recordElement<DigestPeriod>)
        && requiredList(o, QStringLiteral("significantEvents"), d.significantEvents, recordElement<DigestEvent>)
        && requiredEnum(o, QStringLiteral("trend"), d.trend)
        && optional(readDouble(o, QStringLiteral("comparedToPrevious")), d.comparedToPrevious);
    if (!ok)
        return std::nullopt;
    return d;
}

} // namespace tesmar
