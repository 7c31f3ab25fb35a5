#include "Views/Dashboard/EventTimelinePresenter.h"

#include <algorithm>

#include "Views/Dashboard/EventRowPresenter.h"

namespace tesmar {

QString text(EventTimelinePresenter::EventFilter filter)
{
    using F = EventTimelinePresenter::EventFilter;
    switch (filter) {
    case F::all: return QStringLiteral("All");
    case F::drops: return QStringLiteral("Drops");
    case F::dips: return QStringLiteral("Dips");
    case F::critical: return QStringLiteral("Critical");
    }
    return {};
}

bool EventTimelinePresenter::matches(EventFilter filter, const NetworkEvent &event)
{
    switch (filter) {
    case EventFilter::all: return true;
    case EventFilter::drops: return isDrop(event.eventType);
    case EventFilter::dips: return !isDrop(event.eventType);
    case EventFilter::critical: return event.severity >= Severity::severe;
    }
    return false;
}

std::vector<NetworkEvent> EventTimelinePresenter::filteredEvents(const std::vector<NetworkEvent> &events,
    EventFilter filter, const QString &searchText, const EventLinks &links)
{
    const auto found = [&searchText](const QString &text) { return text.contains(searchText, Qt::CaseInsensitive); };
    std::vector<NetworkEvent> result;
    for (const NetworkEvent &event : events) {
        if (!matches(filter, event))
            continue;
        if (!searchText.isEmpty()) {
            const LinkWording::Link link = links.of(event);
            if (!found(text(event.eventType)) && !found(LinkWording::eventTitle(event.eventType, link))
                && !found(event.details) && !found(LinkWording::eventDetails(event, link))
                && !found(text(event.likelyCause)) && !found(LinkWording::causeText(event.likelyCause, link)))
                continue;
        }
        result.push_back(event);
    }
    return result;
}

QString EventTimelinePresenter::emptyStateMessage(EventFilter filter, const QString &searchText)
{
    if (searchText.isEmpty() && filter == EventFilter::all)
        return QStringLiteral("Your network has been running smoothly.\nNo issues have been detected.");
    return QStringLiteral("No events match your current filters.\nTry adjusting your search or filter criteria.");
}

QString EventTimelinePresenter::countText(std::size_t count)
{
    return QString::number(count) + QStringLiteral(" events");
}

void EventTimelinePresenter::toggleSelection(const NetworkEvent &event)
{
    if (selectedEvent_ && selectedEvent_->id == event.id) {
        selectedEvent_.reset();
    } else {
        selectedEvent_ = event;
        selectedLink_ = links_.of(event);
    }
}

void EventTimelinePresenter::dataCleared(const std::vector<NetworkEvent> &listed)
{
    if (selectedEvent_
        && std::none_of(listed.begin(), listed.end(), [&](const NetworkEvent &e) { return e.id == selectedEvent_->id; }))
        selectedEvent_.reset();
}

EventTimelineModel EventTimelinePresenter::present(const std::vector<NetworkEvent> &events) const
{
    EventTimelineModel model;
    model.title = QStringLiteral("Event Timeline");
    model.searchPlaceholder = QStringLiteral("Search events...");
    for (const EventFilter filter : EnumCases<EventFilter>::values)
        model.chips.push_back({text(filter), filter == selectedFilter_});

    const std::vector<NetworkEvent> shown = filteredEvents(events, selectedFilter_, searchText_, links_);
    model.countText = countText(shown.size());
    model.showsEmptyState = shown.empty();
    if (model.showsEmptyState) {
        model.emptyIcon = QStringLiteral("checkmark.seal");
        model.emptyTitle = QStringLiteral("No Events");
        model.emptyMessage = emptyStateMessage(selectedFilter_, searchText_);
    }
    model.rows.reserve(shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const bool selected = selectedEvent_ && selectedEvent_->id == shown[i].id;
        model.rows.push_back(EventRowPresenter::timeline(shown[i], links_.of(shown[i]), selected, i + 1 < shown.size()));
    }
    if (selectedEvent_)
        model.detail = EventDetailPresenter::present(*selectedEvent_, selectedLink_);
    return model;
}

} // namespace tesmar
