#include "Insight/PathSnapshot.h"

#include "Insight/RecordJson.h"

namespace tesmar {

QJsonObject PathSnapshot::toJson() const
{
    QJsonObject o;
    json::putDate(o, QStringLiteral("timestamp"), timestamp);
    o.insert(QStringLiteral("destination"), destination);
    o.insert(QStringLiteral("signature"), signature);
    o.insert(QStringLiteral("hopCount"), hopCount);
    o.insert(QStringLiteral("completedSuccessfully"), completedSuccessfully);
    json::putOptional(o, QStringLiteral("totalLatencyMs"), totalLatencyMs);
    return o;
}

std::optional<PathSnapshot> PathSnapshot::fromJson(const QJsonObject &o)
{
    using namespace json;
    PathSnapshot s;
    const bool ok = required(readDate(o, QStringLiteral("timestamp")), s.timestamp)
        && required(readString(o, QStringLiteral("destination")), s.destination)
        && required(readString(o, QStringLiteral("signature")), s.signature)
        && requiredInt(readInteger(o, QStringLiteral("hopCount")), s.hopCount)
        && required(readBool(o, QStringLiteral("completedSuccessfully")), s.completedSuccessfully)
        && optional(readDouble(o, QStringLiteral("totalLatencyMs")), s.totalLatencyMs);
    if (!ok)
        return std::nullopt;
    return s;
}

} // namespace tesmar
