#include "Insight/BlameTimelineEntry.h"

#include "Insight/RecordJson.h"

namespace tesmar {

QJsonObject BlameTimelineEntry::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), uuidText(id));
    json::putDate(o, QStringLiteral("timestamp"), timestamp);
    o.insert(QStringLiteral("weakestLink"), text(weakestLink));
    o.insert(QStringLiteral("confidence"), confidence);
    o.insert(QStringLiteral("metricSnapshot"), metricSnapshot.toJson());
    return o;
}

std::optional<BlameTimelineEntry> BlameTimelineEntry::fromJson(const QJsonObject &o)
{
    using namespace json;
    BlameTimelineEntry e;
    const bool ok = required(readUuid(o, QStringLiteral("id")), e.id)
        && required(readDate(o, QStringLiteral("timestamp")), e.timestamp)
        && requiredEnum(o, QStringLiteral("weakestLink"), e.weakestLink)
        && requiredInt(readInteger(o, QStringLiteral("confidence")), e.confidence)
        && requiredRecord(o, QStringLiteral("metricSnapshot"), e.metricSnapshot);
    if (!ok)
        return std::nullopt;
    return e;
}

} // namespace tesmar
