#include "Insight/SuggestedAction.h"

#include "Insight/RecordJson.h"

namespace tesmar {

QJsonObject SuggestedAction::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), uuidText(id));
    o.insert(QStringLiteral("priority"), priority);
    o.insert(QStringLiteral("action"), action);
    o.insert(QStringLiteral("reason"), reason);
    json::putOptional(o, QStringLiteral("learnMoreTopic"), learnMoreTopic);
    return o;
}

std::optional<SuggestedAction> SuggestedAction::fromJson(const QJsonObject &o)
{
    using namespace json;
    SuggestedAction a;
    const bool ok = required(readUuid(o, QStringLiteral("id")), a.id)
        && requiredInt(readInteger(o, QStringLiteral("priority")), a.priority)
        && required(readString(o, QStringLiteral("action")), a.action)
        && required(readString(o, QStringLiteral("reason")), a.reason)
        && optional(readString(o, QStringLiteral("learnMoreTopic")), a.learnMoreTopic);
    if (!ok)
        return std::nullopt;
    return a;
}

} // namespace tesmar
