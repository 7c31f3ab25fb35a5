// The event timeline's filters, search, empty states, rows and the detail panel, without widgets.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Utilities/DateFormatters.h"
#include "Utilities/Uuid.h"
#include "Views/Dashboard/EventDetailPresenter.h"
#include "Views/Dashboard/EventRowPresenter.h"
#include "Views/Dashboard/EventTimelinePresenter.h"
#include "support/QtPrinters.h"

namespace tesmar {
namespace {

using Filter = EventTimelinePresenter::EventFilter;
constexpr double kNow = 1'700'000'000.0;

NetworkEvent event(EventType type, Severity severity, LikelyCause cause, QString details, bool ongoing = false)
{
    NetworkEvent e;
    e.id = newUuid();
    e.startTime = dateFromSecondsSince1970(kNow - 300);
    if (!ongoing)
        e.endTime = dateFromSecondsSince1970(kNow - 300 + 125);
    e.eventType = type;
    e.severity = severity;
    e.likelyCause = cause;
    e.details = std::move(details);
    return e;
}

// Newest first, as the application keeps them: one of every type, with a spread of severities.
std::vector<NetworkEvent> sampleEvents()
{
    return {
        event(EventType::internetDrop, Severity::critical, LikelyCause::isp, QStringLiteral("Internet unreachable")),
        event(EventType::wifiDrop, Severity::severe, LikelyCause::wifiLink, QStringLiteral("Router not responding")),
        event(EventType::dnsDrop, Severity::moderate, LikelyCause::dns, QStringLiteral("Name lookups failing")),
        event(EventType::latencyDip, Severity::severe, LikelyCause::localNetwork, QStringLiteral("Latency 250 ms")),
        event(EventType::packetLossDip, Severity::minor, LikelyCause::unknown, QStringLiteral("Loss  4%")),
        event(EventType::httpDip, Severity::critical, LikelyCause::remoteSite, QStringLiteral("HTTP 503 from server")),
        event(EventType::connectionRestored, Severity::minor, LikelyCause::unknown, QStringLiteral("Back online")),
    };
}

std::vector<EventType> typesOf(const std::vector<NetworkEvent> &events)
{
    std::vector<EventType> types;
    for (const auto &e : events)
        types.push_back(e.eventType);
    return types;
}

TEST(EventTimelineFilter, EachChipKeepsItsEventsInListOrder)
{
    using T = EventType;
    const struct {
        Filter filter;
        std::vector<EventType> expected;
    } cases[] = {
        {Filter::all, {T::internetDrop, T::wifiDrop, T::dnsDrop, T::latencyDip, T::packetLossDip, T::httpDip, T::connectionRestored}},
        {Filter::drops, {T::internetDrop, T::wifiDrop, T::dnsDrop}},
        // Restorations count as dips.
        {Filter::dips, {T::latencyDip, T::packetLossDip, T::httpDip, T::connectionRestored}},
        // Severe as well as critical.
        {Filter::critical, {T::internetDrop, T::wifiDrop, T::latencyDip, T::httpDip}},
    };
    const auto events = sampleEvents();
    for (const auto &c : cases) {
        SCOPED_TRACE(text(c.filter).toStdString());
        EXPECT_EQ(typesOf(EventTimelinePresenter::filteredEvents(events, c.filter, QString())), c.expected);
    }
}

TEST(EventTimelineFilter, LabelsRoundTripExactly)
{
    EXPECT_EQ(fromText<Filter>(QStringLiteral("Drops")), Filter::drops);
    EXPECT_EQ(fromText<Filter>(QStringLiteral("Critical")), Filter::critical);
    EXPECT_EQ(fromText<Filter>(QStringLiteral("drops")), std::nullopt);
    EXPECT_EQ(fromText<Filter>(QStringLiteral("critical")), std::nullopt);
}

TEST(EventTimelineSearch, MatchesTypeDetailsOrCauseIgnoringCaseAndNothingElse)
{
    using T = EventType;
    const struct {
        const char *search;
        Filter filter;
        std::vector<EventType> expected;
    } cases[] = {
        // The DNS Drop by its type and its cause "DNS Server"; nothing else mentions dns.
        {"dns", Filter::all, {T::dnsDrop}},
        {"DnS", Filter::all, {T::dnsDrop}},
        // Details: "Router not responding".
        {"router", Filter::all, {T::wifiDrop}},
        // Cause text: "Remote Site".
        {"remote site", Filter::all, {T::httpDip}},
        // The severity is not searched.
        {"critical", Filter::all, {}},
        // Blanks are searched as typed, not trimmed away: only the details with two spaces in a row.
        {"  ", Filter::all, {T::packetLossDip}},
        // Combined with a chip.
        {"drop", Filter::critical, {T::internetDrop, T::wifiDrop}},
        {"ms", Filter::drops, {}},
    };
    const auto events = sampleEvents();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.search);
        EXPECT_EQ(typesOf(EventTimelinePresenter::filteredEvents(events, c.filter, QString::fromUtf8(c.search))), c.expected);
    }
}

TEST(EventTimelineModel, EmptyStatesSayWhyTheListIsEmpty)
{
    const QString smooth = QStringLiteral("Your network has been running smoothly.\nNo issues have been detected.");
    const QString noMatch = QStringLiteral("No events match your current filters.\nTry adjusting your search or filter criteria.");

    EventTimelinePresenter presenter;
    EventTimelineModel model = presenter.present({});
    EXPECT_EQ(model.countText, QStringLiteral("0 events"));
    EXPECT_TRUE(model.showsEmptyState);
    EXPECT_EQ(model.emptyTitle, QStringLiteral("No Events"));
    EXPECT_EQ(model.emptyIcon, QStringLiteral("checkmark.seal"));
    EXPECT_EQ(model.emptyMessage, smooth);

    // A filter that hides every event.
    presenter.selectFilter(Filter::drops);
    model = presenter.present({event(EventType::latencyDip, Severity::minor, LikelyCause::isp, QString())});
    EXPECT_TRUE(model.showsEmptyState);
    EXPECT_EQ(model.emptyMessage, noMatch);

    // A search that matches nothing, whatever the filter.
    presenter.selectFilter(Filter::all);
    presenter.setSearchText(QStringLiteral("zzz"));
    model = presenter.present(sampleEvents());
    EXPECT_TRUE(model.showsEmptyState);
    EXPECT_EQ(model.emptyMessage, noMatch);
    EXPECT_TRUE(model.rows.empty());
}

TEST(EventTimelineModel, HeaderChipsAndRowDividers)
{
    EventTimelinePresenter presenter;
    presenter.setSearchText(QStringLiteral("back online"));
    EventTimelineModel model = presenter.present(sampleEvents());
    // Always the plural word.
    EXPECT_EQ(model.countText, QStringLiteral("1 events"));
    ASSERT_EQ(model.rows.size(), 1u);
    EXPECT_FALSE(model.rows[0].showsDivider);
    EXPECT_FALSE(model.showsEmptyState);

    presenter.setSearchText(QString());
    presenter.selectFilter(Filter::dips);
    model = presenter.present(sampleEvents());
    EXPECT_EQ(model.title, QStringLiteral("Event Timeline"));
    EXPECT_EQ(model.searchPlaceholder, QStringLiteral("Search events..."));
    EXPECT_EQ(model.chips, (std::vector<EventTimelineModel::Chip>{{QStringLiteral("All"), false},
                               {QStringLiteral("Drops"), false}, {QStringLiteral("Dips"), true},
                               {QStringLiteral("Critical"), false}}));
    ASSERT_EQ(model.rows.size(), 4u);
    for (std::size_t i = 0; i < model.rows.size(); ++i)
        EXPECT_EQ(model.rows[i].showsDivider, i + 1 < model.rows.size()) << i;
}

TEST(EventTimelineModel, SelectionTogglesAndKeepsItsCopy)
{
    auto events = sampleEvents();
    EventTimelinePresenter presenter;
    EventLinks links;
    links.set(events[1].id, LinkWording::Link::wifi);
    presenter.setEventLinks(links);

    presenter.toggleSelection(events[1]);
    EventTimelineModel model = presenter.present(events);
    ASSERT_TRUE(model.detail.has_value());
    EXPECT_EQ(model.detail->title, QStringLiteral("Wi-Fi Drop"));
    EXPECT_TRUE(model.rows[1].selected);
    EXPECT_EQ(model.rows[1].rowBackground(), (NamedColor{QStringLiteral("PrimaryPurple"), 0.05}));
    EXPECT_FALSE(model.rows[0].selected);
    EXPECT_EQ(model.rows[0].rowBackground().name, QStringLiteral("Clear"));

    // Another row switches the panel; the same row again closes it.
    presenter.toggleSelection(events[3]);
    EXPECT_EQ(presenter.present(events).detail->title, QStringLiteral("Latency Dip"));
    presenter.toggleSelection(events[3]);
    EXPECT_FALSE(presenter.present(events).detail.has_value());

    // A filter that hides the selected event keeps the panel open with no row tinted.
    presenter.toggleSelection(events[0]);
    presenter.selectFilter(Filter::dips);
    model = presenter.present(events);
    ASSERT_TRUE(model.detail.has_value());
    EXPECT_EQ(model.detail->title, QStringLiteral("Internet Drop"));
    for (const auto &row : model.rows)
        EXPECT_FALSE(row.selected);

    // The list changing underneath (the event ended since, or pushed out) leaves the copy as it was.
    const NetworkEvent copy = events[0];
    events[0].details = QStringLiteral("changed later");
    EXPECT_EQ(*presenter.selectedEvent(), copy);
    EXPECT_TRUE(presenter.present({}).detail.has_value());
    presenter.clearSelection();
    EXPECT_FALSE(presenter.present(events).detail.has_value());

    // A clear of the stored data closes the details of an event it deleted, not of one that came
    // after it and is still listed.
    presenter.toggleSelection(events[2]);
    presenter.dataCleared({events[2]});
    EXPECT_TRUE(presenter.present({events[2]}).detail.has_value());
    presenter.dataCleared({});
    EXPECT_FALSE(presenter.present({}).detail.has_value());
}

TEST(EventRows, TimelineRowFollowsTheEventsState)
{
    const NetworkEvent ongoing = event(EventType::internetDrop, Severity::critical, LikelyCause::isp,
        QStringLiteral("Internet unreachable\nsince the router rebooted"), true);
    const EventRowModel live = EventRowPresenter::timeline(ongoing, LinkWording::Link::wifi);
    EXPECT_EQ(live.title, QStringLiteral("Internet Drop"));
    EXPECT_EQ(live.icon, QStringLiteral("globe.badge.chevron.backward"));
    EXPECT_TRUE(live.live);
    EXPECT_EQ(live.durationText, QStringLiteral("Ongoing"));
    EXPECT_EQ(live.durationColor, (NamedColor{QStringLiteral("StatusBad"), 1.0}));
    EXPECT_EQ(live.timeText, DateFormatters::timeOnly(ongoing.startTime));
    // Details stay on one line.
    EXPECT_EQ(live.subtitle, QStringLiteral("Internet unreachable since the router rebooted"));
    EXPECT_EQ(live.iconBackground(), (NamedColor{QStringLiteral("StatusBad"), 0.15}));

    const NetworkEvent ended = event(EventType::packetLossDip, Severity::minor, LikelyCause::unknown, QStringLiteral("Loss 4%"));
    const EventRowModel done = EventRowPresenter::timeline(ended, LinkWording::Link::wifi);
    EXPECT_FALSE(done.live);
    EXPECT_EQ(done.durationText, QStringLiteral("2m 5s"));
    EXPECT_EQ(done.durationColor.name, QStringLiteral("TextSecondary"));
    EXPECT_DOUBLE_EQ(done.severityColor.opacity, 0.7);
}

TEST(EventRows, OverviewRowShowsCauseAndTimeSinceStart)
{
    const NetworkEvent e = event(EventType::dnsDrop, Severity::moderate, LikelyCause::dns, QStringLiteral("x"), true);
    const EventRowModel row = EventRowPresenter::overview(e, dateFromSecondsSince1970(kNow), LinkWording::Link::wifi);
    EXPECT_EQ(row.layout, EventRowModel::Layout::overview);
    EXPECT_EQ(row.title, QStringLiteral("DNS Drop"));
    EXPECT_EQ(row.subtitle, QStringLiteral("DNS Server"));
    EXPECT_EQ(row.timeText, QStringLiteral("5m ago"));
    EXPECT_EQ(row.durationText, QStringLiteral("Ongoing"));
    EXPECT_EQ(row.durationColor, (NamedColor{QStringLiteral("StatusWarning"), 1.0}));
    EXPECT_EQ(row.iconBackground(), (NamedColor{QStringLiteral("StatusWarning"), 0.12}));
    EXPECT_EQ(row.rowBackground(), (NamedColor{QStringLiteral("PrimaryPurple"), 0.03}));
}

TEST(EventDetail, RowsForOngoingAndEndedEvents)
{
    NetworkEvent ongoing = event(EventType::latencyDip, Severity::minor, LikelyCause::wifiLink, QString(), true);
    ongoing.triggerValue = 250;
    EventDetailModel model = EventDetailPresenter::present(ongoing, LinkWording::Link::wifi);
    ASSERT_EQ(model.rows.size(), 2u);
    EXPECT_EQ(model.rows[0], (EventDetailModel::Row{QStringLiteral("Started"), DateFormatters::readable(ongoing.startTime)}));
    EXPECT_EQ(model.rows[1], (EventDetailModel::Row{QStringLiteral("Duration"), QStringLiteral("Ongoing")}));
    EXPECT_EQ(model.severityText, QStringLiteral("Minor"));
    EXPECT_EQ(model.severityColor, (NamedColor{QStringLiteral("StatusWarning"), 0.7}));
    EXPECT_NEAR(model.causeTint.opacity, 0.7 * 0.08, 1e-12);
    EXPECT_EQ(model.causeTint.name, QStringLiteral("StatusWarning"));

    NetworkEvent ended = ongoing;
    ended.endTime = dateFromSecondsSince1970(kNow - 300 + 3725);
    ended.thresholdValue = 120;
    model = EventDetailPresenter::present(ended, LinkWording::Link::wifi);
    const std::vector<EventDetailModel::Row> expected{
        {QStringLiteral("Started"), DateFormatters::readable(ended.startTime)},
        {QStringLiteral("Ended"), DateFormatters::readable(*ended.endTime)},
        {QStringLiteral("Duration"), QStringLiteral("1h 2m")},
        {QStringLiteral("Trigger Value"), QStringLiteral("250.0 (threshold: 120.0)")},
    };
    EXPECT_EQ(model.rows, expected);
}

TEST(EventDetail, TriggerValueNeedsTwoReadableNumbers)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(EventDetailPresenter::triggerValueText(250.0, 120.0), QStringLiteral("250.0 (threshold: 120.0)"));
    EXPECT_EQ(EventDetailPresenter::triggerValueText(0.05, 3.0), QStringLiteral("0.1 (threshold: 3.0)"));
    EXPECT_EQ(EventDetailPresenter::triggerValueText(1e300, 2.0)->left(4), QStringLiteral("1000"));
    EXPECT_EQ(EventDetailPresenter::triggerValueText(250.0, std::nullopt), std::nullopt);
    EXPECT_EQ(EventDetailPresenter::triggerValueText(std::nullopt, 120.0), std::nullopt);
    EXPECT_EQ(EventDetailPresenter::triggerValueText(nan, 120.0), std::nullopt);
    EXPECT_EQ(EventDetailPresenter::triggerValueText(250.0, inf), std::nullopt);
}

TEST(EventDetail, EveryCauseExplainsItselfAndGivesAdvice)
{
    const struct {
        LikelyCause cause;
        const char *text;
        const char *description;
    } cases[] = {
        {LikelyCause::wifiLink, "Wi-Fi Link", "Issue with Wi-Fi connection to router"},
        {LikelyCause::localNetwork, "Local Network", "Issue within local network"},
        {LikelyCause::isp, "ISP", "Issue with internet service provider"},
        {LikelyCause::dns, "DNS Server", "Issue with DNS resolution"},
        {LikelyCause::remoteSite, "Remote Site", "Issue with remote server"},
        {LikelyCause::unknown, "Unknown", "Unable to determine cause"},
    };
    for (const auto &c : cases) {
        const EventDetailModel model = EventDetailPresenter::present(
            event(EventType::httpDip, Severity::severe, c.cause, QString()), LinkWording::Link::wifi);
        EXPECT_EQ(model.causeText, QString::fromUtf8(c.text));
        EXPECT_EQ(model.causeHeading, QStringLiteral("Likely Cause"));
        EXPECT_EQ(model.causeDescription, QString::fromUtf8(c.description));
        EXPECT_FALSE(model.causeSuggestion.isEmpty());
    }
    EXPECT_EQ(EventDetailPresenter::present(
                  event(EventType::httpDip, Severity::severe, LikelyCause::unknown, QString()), LinkWording::Link::wifi)
                  .causeSuggestion,
        QStringLiteral("Monitor the situation and gather more data"));
}

// An event speaks of the link it happened on: a router lost on a wired link is a local network
// drop, with the cable in its advice; on a link not known, neutral words. The type, its symbol, the
// cause and the router-loss details follow the link in the panel and in both kinds of rows; other
// types, causes and details read as stored.
TEST(EventDetail, AnEventSpeaksOfTheLinkItHappenedOn)
{
    using Link = LinkWording::Link;
    const struct {
        Link link;
        const char *title, *icon, *details, *cause, *description, *suggestion;
    } cases[] = {
        {Link::wifi, "Wi-Fi Drop", "wifi.slash", "Wi-Fi connection to router lost", "Wi-Fi Link",
            "Issue with Wi-Fi connection to router", "Try moving closer to your router or checking for interference"},
        {Link::wired, "Local Network Drop", "network.slash", "Wired connection to router lost", "Local Network",
            "Issue with the wired connection to router", "Check the network cable and your router"},
        {Link::cellular, "Local Network Drop", "network.slash", "Connection to router lost", "Local Network",
            "Issue within local network", "Check your router and network equipment"},
        {Link::unknown, "Local Network Drop", "network.slash", "Connection to router lost", "Local Network",
            "Issue within local network", "Check your router and network equipment"},
    };
    // Stored before details followed the link: the Wi-Fi words whatever the link was.
    const NetworkEvent drop = event(EventType::wifiDrop, Severity::critical, LikelyCause::wifiLink,
        QStringLiteral("Wi-Fi connection to router lost"), true);
    const NetworkEvent isp = event(EventType::internetDrop, Severity::severe, LikelyCause::isp,
        QStringLiteral("Internet unreachable"), true);
    const Date now = dateFromSecondsSince1970(kNow);
    for (const auto &c : cases) {
        SCOPED_TRACE(text(c.link).toStdString());
        const EventDetailModel model = EventDetailPresenter::present(drop, c.link);
        EXPECT_EQ(model.title, QString::fromUtf8(c.title));
        EXPECT_EQ(model.icon, QString::fromUtf8(c.icon));
        EXPECT_EQ(model.causeText, QString::fromUtf8(c.cause));
        EXPECT_EQ(model.causeDescription, QString::fromUtf8(c.description));
        EXPECT_EQ(model.causeSuggestion, QString::fromUtf8(c.suggestion));

        const EventRowModel row = EventRowPresenter::timeline(drop, c.link);
        EXPECT_EQ(row.title, QString::fromUtf8(c.title));
        EXPECT_EQ(row.icon, QString::fromUtf8(c.icon));
        EXPECT_EQ(row.subtitle, QString::fromUtf8(c.details));
        const EventRowModel overview = EventRowPresenter::overview(drop, now, c.link);
        EXPECT_EQ(overview.title, QString::fromUtf8(c.title));
        EXPECT_EQ(overview.icon, QString::fromUtf8(c.icon));
        EXPECT_EQ(overview.subtitle, QString::fromUtf8(c.cause));

        // Details written in the link's words, and any other text, read as stored.
        NetworkEvent worded = drop;
        worded.details = QStringLiteral("Wired connection to router lost");
        EXPECT_EQ(EventRowPresenter::timeline(worded, c.link).subtitle, worded.details);
        // A dip blamed on the link: its cause follows the link, its type and symbol do not.
        const NetworkEvent dip = event(EventType::packetLossDip, Severity::moderate, LikelyCause::wifiLink,
            QStringLiteral("Packet loss exceeded 3% over 30 seconds"));
        const EventRowModel dipRow = EventRowPresenter::overview(dip, now, c.link);
        EXPECT_EQ(dipRow.title, QStringLiteral("Packet Loss Dip"));
        EXPECT_EQ(dipRow.icon, icon(EventType::packetLossDip));
        EXPECT_EQ(dipRow.subtitle, QString::fromUtf8(c.cause));
        EXPECT_EQ(EventRowPresenter::timeline(dip, c.link).subtitle, dip.details);

        const EventDetailModel other = EventDetailPresenter::present(isp, c.link);
        EXPECT_EQ(other.title, QStringLiteral("Internet Drop"));
        EXPECT_EQ(other.icon, icon(EventType::internetDrop));
        EXPECT_EQ(other.causeText, QStringLiteral("ISP"));
        EXPECT_EQ(other.causeSuggestion, QStringLiteral("Contact your internet service provider if issue persists"));
        EXPECT_EQ(EventRowPresenter::timeline(isp, c.link).subtitle, isp.details);
    }
}

// The timeline tells each event in the words of its own link: a wired drop and a Wi-Fi drop side by
// side, and one whose link is not known. Its panel keeps the link of the event it shows, and the
// search finds an event by the words shown as well as by the stored ones.
TEST(EventTimelineModel, EachEventSpeaksOfItsOwnLink)
{
    using Link = LinkWording::Link;
    const QString legacy = QStringLiteral("Wi-Fi connection to router lost");
    const NetworkEvent wired = event(EventType::wifiDrop, Severity::critical, LikelyCause::wifiLink, legacy);
    const NetworkEvent wifi = event(EventType::wifiDrop, Severity::critical, LikelyCause::wifiLink, legacy);
    const NetworkEvent unknown = event(EventType::wifiDrop, Severity::critical, LikelyCause::wifiLink, legacy);
    const std::vector<NetworkEvent> events{wired, wifi, unknown};
    EventLinks links;
    links.set(wired.id, Link::wired);
    links.set(wifi.id, Link::wifi);

    EventTimelinePresenter presenter;
    presenter.setEventLinks(links);
    presenter.toggleSelection(wired);
    EventTimelineModel model = presenter.present(events);
    ASSERT_EQ(model.rows.size(), 3u);
    EXPECT_EQ(model.rows[0].title, QStringLiteral("Local Network Drop"));
    EXPECT_EQ(model.rows[0].subtitle, QStringLiteral("Wired connection to router lost"));
    EXPECT_EQ(model.rows[1].title, QStringLiteral("Wi-Fi Drop"));
    EXPECT_EQ(model.rows[1].icon, QStringLiteral("wifi.slash"));
    EXPECT_EQ(model.rows[1].subtitle, legacy);
    EXPECT_EQ(model.rows[2].title, QStringLiteral("Local Network Drop"));
    EXPECT_EQ(model.rows[2].subtitle, QStringLiteral("Connection to router lost"));
    ASSERT_TRUE(model.detail);
    EXPECT_EQ(model.detail->title, QStringLiteral("Local Network Drop"));
    EXPECT_EQ(model.detail->icon, QStringLiteral("network.slash"));
    EXPECT_EQ(model.detail->causeSuggestion, QStringLiteral("Check the network cable and your router"));

    // The list moves on without the event: its panel still speaks of its link.
    presenter.setEventLinks({});
    model = presenter.present({});
    ASSERT_TRUE(model.detail);
    EXPECT_EQ(model.detail->title, QStringLiteral("Local Network Drop"));
    EXPECT_EQ(model.detail->causeSuggestion, QStringLiteral("Check the network cable and your router"));

    const struct {
        const char *search;
        std::vector<QUuid> expected;
    } searches[] = {
        {"local network", {wired.id, unknown.id}},
        {"wired", {wired.id}},
        {"cable", {}}, // the advice is not searched
        // The stored texts still find every one of them.
        {"wi-fi", {wired.id, wifi.id, unknown.id}},
    };
    for (const auto &c : searches) {
        SCOPED_TRACE(c.search);
        std::vector<QUuid> found;
        for (const NetworkEvent &e : EventTimelinePresenter::filteredEvents(events, Filter::all, QString::fromUtf8(c.search), links))
            found.push_back(e.id);
        EXPECT_EQ(found, c.expected);
    }
}

} // namespace
} // namespace tesmar
