#include "Insight/CauseAttribution.h"

#include "Insight/RecordJson.h"

namespace tesmar {

QJsonObject CauseAttribution::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), uuidText(id));
    o.insert(QStringLiteral("cause"), text(cause));
    o.insert(QStringLiteral("confidencePercent"), confidencePercent);
    o.insert(QStringLiteral("evidence"), json::arrayOf(evidence, [](const EvidenceItem &e) { return e.toJson(); }));
    json::putOptional(o, QStringLiteral("suggestedAction"), suggestedAction);
    return o;
}

std::optional<CauseAttribution> CauseAttribution::fromJson(const QJsonObject &o)
{
    using namespace json;
    CauseAttribution a;
    const bool ok = required(readUuid(o, QStringLiteral("id")), a.id)
        && requiredEnum(o, QStringLiteral("cause"), a.cause)
        && requiredInt(readInteger(o, QStringLiteral("confidencePercent")), a.confidencePercent)
        && requiredList(o, QStringLiteral("evidence"), a.evidence, recordElement<EvidenceItem>)
        && optional(readString(o, QStringLiteral("suggestedAction")), a.suggestedAction);
    if (!ok)
        return std::nullopt;
    return a;
}

} // namespace tesmar
