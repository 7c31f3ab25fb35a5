// The History screen's presenter: the filter and search rule, the rows, the current-connection card
// and the counters, over a stored log and scripted link readings.
#include <gtest/gtest.h>

#include <QDateTime>

#include "Core/Protocols/MockTimeProvider.h"
#include "Platform/UserDefaults.h"
#include "Views/Components/ThemeColors.h"
#include "Views/History/ConnectionHistoryPresenter.h"
#include "support/PinnedLocaleAndZone.h"
#include "support/TestEnvironment.h"

namespace tesmar {
namespace {

using Event = ConnectionHistoryService::ConnectionEvent;
using Type = ConnectionHistoryService::EventType;

Date local(int day, int hour, int minute)
{
    return fromQDateTime(QDateTime(QDate(2024, 6, day), QTime(hour, minute), Qt::LocalTime));
}

Event event(Type type, std::optional<QString> ssid, std::optional<QString> bssid = std::nullopt)
{
    Event e;
    e.id = QUuid::createUuid();
    e.timestamp = local(9, 7, 5);
    e.eventType = type;
    e.ssid = std::move(ssid);
    e.bssid = std::move(bssid);
    return e;
}

QStringList names(const std::vector<const Event *> &events)
{
    QStringList out;
    for (const Event *e : events)
        out << text(e->eventType) + QLatin1Char('/') + e->ssid.value_or(QStringLiteral("-"));
    return out;
}

TEST(ConnectionHistoryFilter, FiltersAndSearchKeepTheStoredOrder)
{
    const std::vector<Event> log{
        event(Type::roamed, QStringLiteral("Home"), QStringLiteral("a0:b1:c2:d3:e4:f5")),
        event(Type::channelChanged, QStringLiteral("Home")),
        event(Type::connected, QStringLiteral("LAPTOP-net"), QStringLiteral("00:11:22:33:44:55")),
        event(Type::disconnected, QStringLiteral("Café Lumière")),
        event(Type::signalDegraded, QStringLiteral("Office")),
        event(Type::signalImproved, std::nullopt),
        event(Type::connected, QStringLiteral("Home")),
    };
    struct Case {
        HistoryFilter filter;
        const char *search;
        QStringList kept;
    };
    const Case cases[] = {
        {HistoryFilter::all, "", {"Roamed to AP/Home", "Channel Changed/Home", "Connected/LAPTOP-net",
                                     "Disconnected/Café Lumière", "Signal Degraded/Office", "Signal Improved/-", "Connected/Home"}},
        {HistoryFilter::connections, "", {"Connected/LAPTOP-net", "Connected/Home"}},
        {HistoryFilter::roaming, "", {"Roamed to AP/Home"}},
        {HistoryFilter::disconnections, "", {"Disconnected/Café Lumière"}},
        // "AP" matches every roam by its type text, and names and BSSIDs with those letters, in any case.
        {HistoryFilter::all, "ap", {"Roamed to AP/Home", "Connected/LAPTOP-net"}},
        {HistoryFilter::all, "AP", {"Roamed to AP/Home", "Connected/LAPTOP-net"}},
        // The filter holds whatever the search matches.
        {HistoryFilter::roaming, "laptop", {}},
        {HistoryFilter::all, "E4:F5", {"Roamed to AP/Home"}},
        {HistoryFilter::all, "lumière", {"Disconnected/Café Lumière"}},
        {HistoryFilter::all, "CAFÉ", {"Disconnected/Café Lumière"}},
        // A search of one space is a search: type texts and names with a space.
        {HistoryFilter::all, " ", {"Roamed to AP/Home", "Channel Changed/Home", "Disconnected/Café Lumière",
                                      "Signal Degraded/Office", "Signal Improved/-"}},
        {HistoryFilter::disconnections, "home", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(text(c.filter).toStdString() + " / '" + c.search + "'");
        EXPECT_EQ(names(ConnectionHistoryPresenter::filteredHistory(log, c.filter, QString::fromUtf8(c.search))), c.kept);
    }
}

TEST(ConnectionHistoryRows, EveryFieldThatIsPresentAndNothingElse)
{
    test::PinnedLocaleAndZone pin;
    Event roam = event(Type::roamed, QStringLiteral("Home"), QStringLiteral("a0:b1:c2:d3:e4:f5"));
    roam.channel = 36;
    roam.channelBand = QStringLiteral("5 GHz");
    roam.signalStrength = -58;
    roam.securityType = QStringLiteral("WPA2");
    roam.details = QStringLiteral("From ...44:55 to ...e4:f5");
    const HistoryRowModel r = ConnectionHistoryPresenter::row(roam);
    EXPECT_EQ(r.id, roam.id);
    EXPECT_EQ(r.icon, QStringLiteral("arrow.triangle.2.circlepath"));
    EXPECT_EQ(r.color, ThemeColors::statusWarning());
    EXPECT_EQ(r.title, QStringLiteral("Roamed to AP"));
    EXPECT_EQ(r.network, QStringLiteral("\u2022 Home"));
    EXPECT_EQ(r.channelText, QStringLiteral("Ch 36 (5 GHz)"));
    EXPECT_EQ(r.signalText, QStringLiteral("-58 dBm"));
    EXPECT_EQ(r.details, QStringLiteral("From ...44:55 to ...e4:f5"));
    EXPECT_EQ(r.time, QStringLiteral("07:05")) << "24-hour clock with a leading zero";
    EXPECT_EQ(r.date, QStringLiteral("Jun 9"));

    // A channel without its band, or neither channel, signal nor details: no such items.
    Event bare = event(Type::disconnected, std::nullopt);
    bare.channel = 6;
    const HistoryRowModel b = ConnectionHistoryPresenter::row(bare);
    EXPECT_FALSE(b.network);
    EXPECT_FALSE(b.channelText);
    EXPECT_FALSE(b.signalText);
    EXPECT_FALSE(b.details);

    struct Look {
        Type type;
        const char *icon;
        NamedColor color;
    };
    const Look looks[] = {{Type::connected, "wifi", ThemeColors::statusGood()},
        {Type::disconnected, "wifi.slash", ThemeColors::statusBad()},
        {Type::channelChanged, "antenna.radiowaves.left.and.right", ThemeColors::statusWarning()},
        {Type::signalDegraded, "wifi.exclamationmark", ThemeColors::statusBad()},
        {Type::signalImproved, "wifi", ThemeColors::statusGood()}};
    for (const Look &l : looks) {
        const HistoryRowModel row = ConnectionHistoryPresenter::row(event(l.type, std::nullopt));
        EXPECT_EQ(row.icon, QString::fromLatin1(l.icon)) << text(l.type).toStdString();
        EXPECT_EQ(row.color, l.color) << text(l.type).toStdString();
        EXPECT_EQ(row.title, text(l.type));
    }
}

TEST(ConnectionHistoryCard, TheCurrentConnectionAndWhyThereIsNone)
{
    Event e = event(Type::connected, QStringLiteral("Home"), QStringLiteral("a0:b1:c2:d3:e4:f5"));
    e.channel = 36;
    e.channelBand = QStringLiteral("5 GHz");
    e.securityType = QStringLiteral("WPA2");
    e.signalStrength = -52;
    CurrentConnectionModel c = ConnectionHistoryPresenter::currentConnection(e);
    EXPECT_EQ(c.name, QStringLiteral("Home"));
    EXPECT_EQ(c.tag, QStringLiteral("Connected"));
    EXPECT_EQ(c.details, (std::vector<QString>{QStringLiteral("Ch 36 \u2022 5 GHz"), QStringLiteral("WPA2"), QStringLiteral("-52 dBm")}));
    EXPECT_EQ(c.bssid, QStringLiteral("a0:b1:c2:d3:e4:f5"));

    // A channel without its band shows no channel text; the rest stays.
    Event partial = event(Type::connected, std::nullopt);
    partial.channel = 36;
    partial.signalStrength = -70;
    c = ConnectionHistoryPresenter::currentConnection(partial);
    EXPECT_EQ(c.name, QStringLiteral("Unknown Network"));
    EXPECT_EQ(c.details, (std::vector<QString>{QStringLiteral("-70 dBm")}));
    EXPECT_FALSE(c.bssid);

    EXPECT_FALSE(ConnectionHistoryPresenter::linkStatus(WiFiLinkState::unread));
    EXPECT_FALSE(ConnectionHistoryPresenter::linkStatus(WiFiLinkState::connected));
    EXPECT_TRUE(ConnectionHistoryPresenter::linkStatus(WiFiLinkState::noInterface)->text.contains(QStringLiteral("no Wi-Fi interface")));
    EXPECT_TRUE(ConnectionHistoryPresenter::linkStatus(WiFiLinkState::unavailable)->text.contains(QStringLiteral("not available")));
    EXPECT_EQ(ConnectionHistoryPresenter::linkStatus(WiFiLinkState::notConnected)->text,
        QStringLiteral("Not connected to a Wi-Fi network."));
}

TEST(ConnectionHistoryScreenModel, CountersDescribeTheWholeLogWhateverTheFilter)
{
    test::ScratchDir dir;
    const QString file = dir.file(QStringLiteral("Tesmar.conf"));
    UserDefaults(file).setData(ConnectionHistoryService::storageKey,
        ConnectionHistoryService::encodeHistory({event(Type::roamed, QStringLiteral("Home")),
            event(Type::disconnected, QStringLiteral("Cafe")), event(Type::channelChanged, QStringLiteral("Office")),
            event(Type::connected, QStringLiteral("Home"))}));
    ConnectionHistoryService::Config config;
    config.userDefaultsFile = file;
    MockTimeProvider clock;
    ConnectionHistoryService service(config, clock);

    for (HistoryFilter filter : allCases<HistoryFilter>()) {
        const ConnectionHistoryModel m = ConnectionHistoryPresenter::present(service, filter, QStringLiteral("zzz"));
        EXPECT_EQ(m.header.title, QStringLiteral("Connection History"));
        EXPECT_EQ(m.header.subtitle, QStringLiteral("WiFi connection and roaming log"));
        EXPECT_EQ(m.header.stats[0].value, QStringLiteral("1"));
        EXPECT_EQ(m.header.stats[0].label, QStringLiteral("Roams"));
        EXPECT_EQ(m.header.stats[1].value, QStringLiteral("1"));
        EXPECT_EQ(m.header.stats[1].label, QStringLiteral("Disconnects"));
        EXPECT_EQ(m.header.stats[2].value, QStringLiteral("3"));
        EXPECT_EQ(m.header.stats[2].label, QStringLiteral("Networks"));
        EXPECT_TRUE(m.rows.empty());
        EXPECT_EQ(m.empty.title, QStringLiteral("No connection history"));
        EXPECT_EQ(m.empty.detail, QStringLiteral("Connection events will appear here as they occur"));
        EXPECT_EQ(m.empty.icon, QStringLiteral("clock.arrow.circlepath"));
        EXPECT_EQ(m.filter, filter);
    }
    const ConnectionHistoryModel all = ConnectionHistoryPresenter::present(service, HistoryFilter::all, QString());
    EXPECT_EQ(all.rows.size(), 4u);
    EXPECT_EQ(all.searchPlaceholder, QStringLiteral("Search..."));
    EXPECT_EQ(all.clearToolTip, QStringLiteral("Clear History"));
    EXPECT_FALSE(all.current);
    EXPECT_FALSE(all.linkStatus) << "nothing is said before the first check";

    const std::tuple<HistoryFilter, const char *, const char *> chips[] = {
        {HistoryFilter::all, "All Events", "list.bullet"}, {HistoryFilter::connections, "Connections", "wifi"},
        {HistoryFilter::roaming, "Roaming", "arrow.triangle.2.circlepath"},
        {HistoryFilter::disconnections, "Disconnections", "wifi.slash"}};
    for (const auto &[filter, label, symbol] : chips) {
        EXPECT_EQ(text(filter), QString::fromLatin1(label));
        EXPECT_EQ(icon(filter), QString::fromLatin1(symbol));
        EXPECT_EQ(fromText<HistoryFilter>(QString::fromLatin1(label)), filter);
    }
    EXPECT_FALSE(fromText<HistoryFilter>(QStringLiteral("roaming")));
}

} // namespace
} // namespace tesmar
