#pragma once

#include <array>
#include <optional>
#include <vector>

#include <QString>

#include "Models/EventLinks.h"
#include "Models/LinkWording.h"
#include "Models/NetworkEvent.h"
#include "Utilities/Date.h"
#include "Utilities/EnumText.h"
#include "Views/Dashboard/EventDetailPresenter.h"
#include "Views/Dashboard/EventRowModel.h"

namespace tesmar {

// What the event timeline shows: the header with its count, the search field and the four filter
// chips, then either the empty card or the rows, and the detail panel of the selected event.
struct EventTimelineModel {
    struct Chip {
        QString label;
        bool selected = false;
        bool operator==(const Chip &) const = default;
    };

    QString title;      // "Event Timeline"
    QString countText;  // "3 events" (always the plural word)
    QString searchPlaceholder;
    std::vector<Chip> chips; // All, Drops, Dips, Critical
    bool showsEmptyState = false;
    QString emptyIcon;  // "checkmark.seal"
    QString emptyTitle; // "No Events"
    QString emptyMessage;
    std::vector<EventRowModel> rows;
    std::optional<EventDetailModel> detail;

    bool operator==(const EventTimelineModel &) const = default;
};

// The timeline's own state (filter, search text, selected event) and the rules that turn the
// application's recent events into the model. No widget, no clock: tests drive it directly.
class EventTimelinePresenter {
public:
    enum class EventFilter { all, drops, dips, critical };

    // Whether an event passes a filter: Drops are the three drop types, Dips every other type
    // (restorations included), Critical every event of severity "severe" or above.
    static bool matches(EventFilter filter, const NetworkEvent &event);
    // The events in their own order that pass the filter and contain the search text, ignoring
    // case, in the type's text, the details or the cause's text: as stored, or as shown in the
    // words of the event's link (`links`). The search text is used as typed.
    static std::vector<NetworkEvent> filteredEvents(const std::vector<NetworkEvent> &events, EventFilter filter,
        const QString &searchText, const EventLinks &links = {});
    static QString emptyStateMessage(EventFilter filter, const QString &searchText);
    static QString countText(std::size_t count);

    EventFilter selectedFilter() const { return selectedFilter_; }
    const QString &searchText() const { return searchText_; }
    const std::optional<NetworkEvent> &selectedEvent() const { return selectedEvent_; }

    void selectFilter(EventFilter filter) { selectedFilter_ = filter; }
    void setSearchText(const QString &text) { searchText_ = text; }
    // Tapping a row: opens its details, or closes them when that event is the one shown. The panel
    // keeps the copy taken here, and its link, whatever happens to the list afterwards, until its
    // event is deleted.
    void toggleSelection(const NetworkEvent &event);
    void clearSelection() { selectedEvent_.reset(); }
    // The link each event happened on (AppState::eventLinks()), which its row and details speak of.
    void setEventLinks(EventLinks links) { links_ = std::move(links); }
    // The stored data has been cleared: the details close unless their event is still listed (it
    // came after the clear).
    void dataCleared(const std::vector<NetworkEvent> &listed);

    EventTimelineModel present(const std::vector<NetworkEvent> &events) const;

private:
    EventFilter selectedFilter_ = EventFilter::all;
    QString searchText_;
    std::optional<NetworkEvent> selectedEvent_;
    LinkWording::Link selectedLink_ = LinkWording::Link::unknown;
    EventLinks links_;
};

// "All", "Drops", "Dips", "Critical": the chips' labels.
QString text(EventTimelinePresenter::EventFilter filter);

template <> struct EnumCases<EventTimelinePresenter::EventFilter> {
    using F = EventTimelinePresenter::EventFilter;
    static constexpr std::array values{F::all, F::drops, F::dips, F::critical};
};

} // namespace tesmar
