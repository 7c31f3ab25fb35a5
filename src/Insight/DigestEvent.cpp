#include "Insight/DigestEvent.h"

#include "Insight/RecordJson.h"

namespace tesmar {

QJsonObject DigestEvent::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), uuidText(id));
    json::putDate(o, QStringLiteral("timestamp"), timestamp);
    o.insert(QStringLiteral("title"), title);
    o.insert(QStringLiteral("severity"), text(severity));
    o.insert(QStringLiteral("cause"), text(cause));
    return o;
}

std::optional<DigestEvent> DigestEvent::fromJson(const QJsonObject &o)
{
    using namespace json;
    DigestEvent e;
    const bool ok = required(readUuid(o, QStringLiteral("id")), e.id)
        && required(readDate(o, QStringLiteral("timestamp")), e.timestamp)
        && required(readString(o, QStringLiteral("title")), e.title)
        && requiredEnum(o, QStringLiteral("severity"), e.severity)
        && requiredEnum(o, QStringLiteral("cause"), e.cause);
    if (!ok)
        return std::nullopt;
    return e;
}

} // namespace tesmar
