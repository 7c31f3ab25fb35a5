#include "Insight/IncidentAnalysis.h"

#include "Insight/RecordJson.h"

namespace tesmar {

namespace {

template <typename T> QJsonArray records(const std::vector<T> &values)
{
    return json::arrayOf(values, [](const T &value) { return value.toJson(); });
}

} // namespace

QJsonObject IncidentAnalysis::toJson() const
{
    QJsonObject o;
    json::putDate(o, QStringLiteral("timestamp"), timestamp);
    o.insert(QStringLiteral("evidenceItems"), records(evidenceItems));
    o.insert(QStringLiteral("blameTimeline"), records(blameTimeline));
    o.insert(QStringLiteral("suggestedActions"), records(suggestedActions));
    o.insert(QStringLiteral("affectedMetrics"), records(affectedMetrics));
    return o;
}

std::optional<IncidentAnalysis> IncidentAnalysis::fromJson(const QJsonObject &o)
{
    using namespace json;
    IncidentAnalysis a;
    const bool ok = required(readDate(o, QStringLiteral("timestamp")), a.timestamp)
        && requiredList(o, QStringLiteral("evidenceItems"), a.evidenceItems, recordElement<EvidenceItem>)
        && requiredList(o, QStringLiteral("blameTimeline"), a.blameTimeline, recordElement<BlameTimelineEntry>)
        && requiredList(o, QStringLiteral("suggestedActions"), a.suggestedActions, recordElement<SuggestedAction>)
        && requiredList(o, QStringLiteral("affectedMetrics"), a.affectedMetrics, recordElement<AffectedMetric>);
    if (!ok)
        return std::nullopt;
    return a;
}

} // namespace tesmar
