#include "Insight/RootCauseAnalysis.h"

#include "Insight/RecordJson.h"

namespace tesmar {

std::vector<CauseAttribution> RootCauseAnalysis::allCauses() const
{
    std::vector<CauseAttribution> causes;
    causes.reserve(contributingFactors.size() + 1);
    causes.push_back(primaryCause);
    causes.insert(causes.end(), contributingFactors.begin(), contributingFactors.end());
    return causes;
}

QJsonObject RootCauseAnalysis::toJson() const
{
    QJsonObject o;
    json::putDate(o, QStringLiteral("timestamp"), timestamp);
    o.insert(QStringLiteral("primaryCause"), primaryCause.toJson());
    o.insert(QStringLiteral("contributingFactors"),
        json::arrayOf(contributingFactors, [](const CauseAttribution &a) { return a.toJson(); }));
    o.insert(QStringLiteral("confidence"), text(confidence));
    o.insert(QStringLiteral("evidenceSummary"), evidenceSummary);
    o.insert(QStringLiteral("narrativeExplanation"), narrativeExplanation);
    o.insert(QStringLiteral("elifExplanation"), elifExplanation);
    return o;
}

std::optional<RootCauseAnalysis> RootCauseAnalysis::fromJson(const QJsonObject &o)
{
    using namespace json;
    RootCauseAnalysis r;
    const bool ok = required(readDate(o, QStringLiteral("timestamp")), r.timestamp)
        && requiredRecord(o, QStringLiteral("primaryCause"), r.primaryCause)
        && requiredList(o, QStringLiteral("contributingFactors"), r.contributingFactors, recordElement<CauseAttribution>)
        && requiredEnum(o, QStringLiteral("confidence"), r.confidence)
        && required(readString(o, QStringLiteral("evidenceSummary")), r.evidenceSummary)
        && required(readString(o, QStringLiteral("narrativeExplanation")), r.narrativeExplanation)
        && required(readString(o, QStringLiteral("elifExplanation")), r.elifExplanation);
    if (!ok)
        return std::nullopt;
    return r;
}

} // namespace tesmar
