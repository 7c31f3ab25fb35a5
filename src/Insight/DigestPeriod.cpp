#include "Insight/DigestPeriod.h"

#include "Insight/RecordJson.h"

namespace tesmar {

QJsonObject DigestPeriod::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), uuidText(id));
    json::putDate(o, QStringLiteral("start"), start);
    json::putDate(o, QStringLiteral("end"), end);
    o.insert(QStringLiteral("incidentCount"), incidentCount);
    o.insert(QStringLiteral("description"), description);
    return o;
}

std::optional<DigestPeriod> DigestPeriod::fromJson(const QJsonObject &o)
{
    using namespace json;
    DigestPeriod p;
    const bool ok = required(readUuid(o, QStringLiteral("id")), p.id)
        && required(readDate(o, QStringLiteral("start")), p.start)
        && required(readDate(o, QStringLiteral("end")), p.end)
        && requiredInt(readInteger(o, QStringLiteral("incidentCount")), p.incidentCount)
        && required(readString(o, QStringLiteral("description")), p.description);
    if (!ok)
        return std::nullopt;
    return p;
}

} // namespace tesmar
