#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <QString>

#include "Models/EventLinks.h"
#include "Models/LinkWording.h"
#include "Models/NetworkEvent.h"
#include "Services/DataExporter.h"

// Small pieces of report text shared by the report generator's builders.
namespace tesmar::reporttext {

// Text from outside as inert Markdown inline text.
inline QString escaped(const QString &text) { return DataExporter::markdownEscaped(text); }

// A fixed-point number with "." and no grouping, whatever the locale.
inline QString fixed(double value, int decimals) { return QString::number(value, 'f', decimals); }

// A figure with its unit, or "No data" when there is none.
inline QString figure(const std::optional<double> &value, int decimals, const QString &unit)
{
    if (!value)
        return QStringLiteral("No data");
    return fixed(*value, decimals) + unit;
}

// (drops, dips): drops are the drop types; every other event, a restoration included, is a dip.
inline std::pair<qint64, qint64> dropsAndDips(const std::vector<NetworkEvent> &events)
{
    qint64 drops = 0;
    for (const NetworkEvent &e : events)
        drops += isDrop(e.eventType) ? 1 : 0;
    return {drops, static_cast<qint64>(events.size()) - drops};
}

// An event's type and details in the words of the link it happened on when `links` are given,
// else as stored.
inline QString eventTitle(const NetworkEvent &e, const EventLinks *links)
{
    return links ? LinkWording::eventTitle(e.eventType, links->of(e)) : text(e.eventType);
}
inline QString eventDetails(const NetworkEvent &e, const EventLinks *links)
{
    return links ? LinkWording::eventDetails(e, links->of(e)) : e.details;
}

} // namespace tesmar::reporttext
