#include "Insight/EvidenceItem.h"

#include "Insight/RecordJson.h"

namespace tesmar {

QJsonObject EvidenceItem::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), uuidText(id));
    o.insert(QStringLiteral("type"), text(type));
    o.insert(QStringLiteral("description"), description);
    o.insert(QStringLiteral("value"), value);
    o.insert(QStringLiteral("weight"), weight);
    return o;
}

std::optional<EvidenceItem> EvidenceItem::fromJson(const QJsonObject &o)
{
    using namespace json;
    EvidenceItem e;
    const bool ok = required(readUuid(o, QStringLiteral("id")), e.id)
        && requiredEnum(o, QStringLiteral("type"), e.type)
        && required(readString(o, QStringLiteral("description")), e.description)
        && required(readString(o, QStringLiteral("value")), e.value)
        && required(readDouble(o, QStringLiteral("weight")), e.weight);
    if (!ok)
        return std::nullopt;
    return e;
}

} // namespace tesmar
