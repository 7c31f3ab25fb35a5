#pragma once

#include <QString>
#include <QUuid>

#include "Utilities/NamedColor.h"

namespace tesmar {

// What one event row shows, in one of its two layouts: the compact row of the overview's recent
// events (icon tile, cause under the type, relative time) and the row of the event timeline (icon
// on a circle, details under the type, a "LIVE" badge while the event lasts, the start time, a
// severity dot). Texts are final; the widget draws every one of them as plain text.
struct EventRowModel {
    enum class Layout { overview, timeline };

    Layout layout = Layout::timeline;
    QUuid id;
    QString icon;             // the event type's symbol, in the link's words
    NamedColor severityColor; // the severity's colour
    QString title;            // the event type's text in the link's words, "Internet Drop"
    QString subtitle;         // overview: the cause, "ISP"; timeline: the details on one line
    bool live = false;        // timeline: the "LIVE" badge (the event has no end yet)
    QString timeText;         // overview: "5m ago"; timeline: "14:03:27"
    QString durationText;     // "Ongoing", "45s", "2m 5s"
    NamedColor durationColor; // the severity's colour while ongoing, else the secondary text colour
    bool showsTimer = false;  // timeline: a timer symbol before the duration
    bool selected = false;    // timeline: the row of the event whose details are open
    bool showsDivider = false; // timeline: a rule under every row but the last

    bool operator==(const EventRowModel &) const = default;

    // The tinted backgrounds: the icon's (severity at 12 % on the overview's tile, 15 % on the
    // timeline's circle) and the row's own (purple at 3 % on the overview, 5 % when selected).
    NamedColor iconBackground() const;
    NamedColor rowBackground() const;
};

} // namespace tesmar
