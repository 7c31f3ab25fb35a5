#pragma once

#include "Models/LinkWording.h"
#include "Models/NetworkEvent.h"
#include "Utilities/Date.h"
#include "Views/Dashboard/EventRowModel.h"

namespace tesmar {

// Builds the rows that list events: the overview's recent events and the event timeline. Each row
// speaks in the words of the link its event happened on (`link`, LinkWording): its type, symbol,
// cause and details.
class EventRowPresenter {
public:
    EventRowPresenter() = delete;

    // Type, cause, the time since the start ("Just now", "5m ago") and the duration.
    static EventRowModel overview(const NetworkEvent &event, Date now, LinkWording::Link link);
    // Type, details on one line, "LIVE" while ongoing, the start as "HH:mm:ss" and the duration.
    static EventRowModel timeline(const NetworkEvent &event, LinkWording::Link link, bool selected = false,
        bool showsDivider = false);

    // Stored details on one line: line breaks and tabs become single spaces.
    static QString singleLine(const QString &text);
};

} // namespace tesmar
