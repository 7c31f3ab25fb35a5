// The dashboard's frame, status card, overview, statistics insights and metrics chart, without widgets.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include <QDateTime>
#include <QSet>

#include "Utilities/DateFormatters.h"
#include "Utilities/Uuid.h"
#include "Views/Components/ColorCatalogue.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Dashboard/ChartHistory.h"
#include "Views/Dashboard/DashboardPresenter.h"
#include "Views/Dashboard/MetricsChartPresenter.h"
#include "Views/Dashboard/OverviewPresenter.h"
#include "Views/Dashboard/StatisticsPresenter.h"
#include "Views/Dashboard/StatusCardPresenter.h"
#include "support/QtPrinters.h"

namespace tesmar {

inline void PrintTo(const NamedColor &c, std::ostream *os) { *os << c.name.toStdString() << '@' << c.opacity; }

namespace {

using Status = AppState::NetworkStatus;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double kNow = 1'700'000'000.0;
const QString emDash = QStringLiteral("\u2014");

NetworkMetric metric(double at = kNow, const std::function<void(NetworkMetric &)> &change = {})
{
    NetworkMetric m;
    m.id = newUuid();
    m.timestamp = dateFromSecondsSince1970(at);
    m.gatewayReachable = true;
    m.internetReachable = true;
    m.gatewayLatencyMs = 4;
    m.internetLatencyMs = 20;
    m.httpResponseTimeMs = 100;
    m.httpSuccess = true;
    m.dnsResolutionTimeMs = 5;
    m.dnsSuccess = true;
    if (change)
        change(m);
    return m;
}

NetworkEvent event(EventType type, bool ongoing = false)
{
    NetworkEvent e;
    e.id = newUuid();
    e.startTime = dateFromSecondsSince1970(kNow - 600);
    if (!ongoing)
        e.endTime = dateFromSecondsSince1970(kNow - 480);
    e.eventType = type;
    e.severity = Severity::severe;
    e.likelyCause = LikelyCause::isp;
    return e;
}

// MARK: - Tabs and frame

TEST(DashboardTab, TextsAreExactAndCaseSensitive)
{
    EXPECT_EQ(fromText<DashboardTab>(QStringLiteral("WiFi")), DashboardTab::wifiAnalyzer);
    EXPECT_EQ(fromText<DashboardTab>(QStringLiteral("Speed Test")), DashboardTab::speedTest);
    EXPECT_EQ(fromText<DashboardTab>(QStringLiteral("speedTest")), std::nullopt);
    EXPECT_EQ(fromText<DashboardTab>(QStringLiteral("overview")), std::nullopt);
    EXPECT_EQ(fromText<TabCategory>(QStringLiteral("Tools")), TabCategory::tools);
    EXPECT_EQ(fromText<TabCategory>(QStringLiteral("TOOLS")), std::nullopt);
    for (DashboardTab tab : allCases<DashboardTab>())
        EXPECT_EQ(isToolTab(tab), category(tab) != TabCategory::monitoring) << text(tab).toStdString();
}

TEST(DashboardPresenter, SidebarListsTheTabsUnderTheirHeadingsAndMarksTheSelectedOne)
{
    const auto sections = DashboardPresenter::sidebar(DashboardTab::devices);
    std::vector<std::pair<QString, QStringList>> listed;
    int selected = 0;
    for (const auto &section : sections) {
        QStringList titles;
        for (const auto &button : section.buttons) {
            titles << button.title;
            if (button.selected) {
                ++selected;
                EXPECT_EQ(button.tab, DashboardTab::devices);
                EXPECT_EQ(button.color, ThemeColors::primaryPurple());
                EXPECT_EQ(button.background, ThemeColors::primaryPurple(0.12));
            } else {
                EXPECT_EQ(button.color, ThemeColors::textSecondary());
                EXPECT_EQ(button.background, ThemeColors::clear());
            }
        }
        listed.emplace_back(section.heading, titles);
    }
    const std::vector<std::pair<QString, QStringList>> expected{
        {QStringLiteral("MONITORING"), {"Overview", "Timeline", "Speed Test", "Statistics"}},
        {QStringLiteral("NETWORK"), {"WiFi", "Bandwidth", "Devices"}},
        {QStringLiteral("TOOLS"), {"Diagnostics", "History"}},
    };
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(selected, 1);
}

TEST(DashboardPresenter, TitleBarAndFooterFollowTheStateAndTheSelectedTab)
{
    const DashboardFrameModel before = DashboardPresenter::present(DashboardTab::overview, Status::unknown, std::nullopt);
    EXPECT_EQ(before.title, "Overview");
    EXPECT_EQ(before.lastUpdated, std::nullopt);
    EXPECT_EQ(before.footerText, "Unknown");
    EXPECT_EQ(before.footerColor, ThemeColors::textSecondary());

    const NetworkMetric m = metric(kNow);
    const DashboardFrameModel after = DashboardPresenter::present(DashboardTab::speedTest, Status::fair, m);
    EXPECT_EQ(after.title, "Speed Test");
    EXPECT_EQ(after.lastUpdated, QStringLiteral("Last updated: ") + DateFormatters::shortTime(m.timestamp));
    EXPECT_EQ(after.footerText, "Fair");
    EXPECT_EQ(after.footerColor, ThemeColors::statusWarning());

    // Paused: no status of the connection, and the last update keeps its time.
    const DashboardFrameModel paused
        = DashboardPresenter::present(DashboardTab::overview, Status::excellent, m, StoreWriter::Status::fine(), false);
    EXPECT_EQ(paused.footerText, "Monitoring Paused");
    EXPECT_EQ(paused.status, Status::unknown);
    EXPECT_EQ(paused.footerColor, ThemeColors::textSecondary());
    EXPECT_EQ(paused.lastUpdated, after.lastUpdated);
}

// MARK: - Status card

TEST(StatusCardPresenter, TitlesAndGradientsByStatus)
{
    const struct {
        Status status;
        const char *title;
        const char *gradientStart;
    } cases[] = {
        {Status::excellent, "All Systems Nominal", "StatusCardGoodStart"},
        {Status::good, "All Systems Nominal", "StatusCardGoodStart"},
        {Status::fair, "Performance Degraded", "StatusCardFairStart"},
        {Status::poor, "Connection Lost", "StatusCardBadStart"},
        {Status::offline, "Connection Lost", "StatusCardBadStart"},
        {Status::unknown, "Analyzing Network...", "GradientHeroStart"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(StatusCardPresenter::statusTitle(c.status), c.title);
        const ColorGradient gradient = StatusCardPresenter::statusGradient(c.status);
        ASSERT_EQ(gradient.stops.size(), 3u);
        EXPECT_EQ(gradient.stops.front().name, c.gradientStart);
        for (const NamedColor &stop : gradient.stops)
            EXPECT_TRUE(ColorCatalogue::shared().contains(stop.name)) << stop.name.toStdString();
    }
}

TEST(StatusCardPresenter, SubtitleNamesWhatPassesTheUsersThresholds)
{
    AppSettings s; // latency 120 ms, loss 3 %, HTTP 2000 ms
    const struct {
        Status status;
        std::optional<NetworkMetric> latest;
        const char *expected;
    } cases[] = {
        {Status::good, metric(), "Your network is performing well. No issues detected."},
        {Status::unknown, std::nullopt, "Running initial network checks..."},
        {Status::poor, std::nullopt, "Unable to reach the internet."},
        // Graded poor while gateway and internet answer: what is slow, as when degraded.
        {Status::poor, metric(), "Network performance is below optimal levels."},
        {Status::poor, metric(kNow, [](NetworkMetric &m) { m.internetLatencyMs = 420; }),
            "High latency detected. Connection may feel slow."},
        {Status::offline, metric(kNow, [](NetworkMetric &m) { m.gatewayReachable = false; m.internetReachable = false; }),
            "Cannot reach your router. Check Wi-Fi connection."},
        {Status::offline, metric(kNow, [](NetworkMetric &m) { m.internetReachable = false; }),
            "Router connected but no internet access."},
        {Status::fair, std::nullopt, "Network performance is below optimal levels."},
        {Status::fair, metric(kNow, [](NetworkMetric &m) { m.gatewayLatencyMs = 100; m.internetLatencyMs = 142; }),
            "High latency detected. Connection may feel slow."},
        // A latency equal to its threshold does not count; the loss test decides.
        {Status::fair, metric(kNow, [](NetworkMetric &m) { m.gatewayLatencyMs = 120; m.internetLatencyMs = 120; m.packetLossPercent = 3.5; }),
            "Packet loss detected. Some data may be lost."},
        // No latency at all counts as 0.
        {Status::fair, metric(kNow, [](NetworkMetric &m) { m.gatewayLatencyMs.reset(); m.internetLatencyMs.reset(); m.httpResponseTimeMs = 2400; }),
            "Slow HTTP responses. Web browsing may be affected."},
        {Status::fair, metric(kNow, [](NetworkMetric &m) { m.packetLossPercent = 3; m.httpResponseTimeMs.reset(); }),
            "Network performance is below optimal levels."},
        // Unreadable figures never match.
        {Status::fair, metric(kNow, [](NetworkMetric &m) { m.internetLatencyMs = nan; m.gatewayLatencyMs = nan; m.packetLossPercent = nan; m.httpResponseTimeMs = nan; }),
            "Network performance is below optimal levels."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StatusCardPresenter::statusSubtitle(c.status, c.latest, s, LinkWording::Link::wifi), c.expected) << c.expected;
}

// "Connection Lost" only when the gateway or the internet does not answer; a poor connection that
// still answers is degraded, with the degraded sentences.
TEST(StatusCardPresenter, APoorConnectionThatAnswersIsDegradedNotLost)
{
    AppSettings s;
    const auto withGateway = [](NetworkMetric &m) { m.gatewayIP = QStringLiteral("192.168.1.1"); };
    const struct {
        const char *name;
        Status status;
        NetworkMetric latest;
        const char *title;
        const char *subtitle;
    } cases[] = {
        {"slow", Status::poor, metric(kNow, [&](NetworkMetric &m) { withGateway(m); m.gatewayLatencyMs = 300; m.internetLatencyMs = 480; }),
            "Performance Degraded", "High latency detected. Connection may feel slow."},
        {"lossy", Status::poor, metric(kNow, [&](NetworkMetric &m) { withGateway(m); m.packetLossPercent = 50; }),
            "Performance Degraded", "Packet loss detected. Some data may be lost."},
        // A point-to-point link (its interface known, no gateway) has no gateway to fail.
        {"no gateway", Status::poor, metric(kNow, [](NetworkMetric &m) { m.interfaceName = QStringLiteral("wg0"); m.gatewayReachable = false; m.gatewayLatencyMs.reset(); m.internetLatencyMs = 600; }),
            "Performance Degraded", "High latency detected. Connection may feel slow."},
        {"no gateway, internet silent", Status::offline, metric(kNow, [](NetworkMetric &m) { m.interfaceName = QStringLiteral("wg0"); m.gatewayReachable = false; m.internetReachable = false; }),
            "Connection Lost", "Unable to reach the internet."},
        // No default route at all: the local network counts as not answering.
        {"no route", Status::poor, metric(kNow, [](NetworkMetric &m) { m.gatewayReachable = false; m.internetLatencyMs = 600; }),
            "Connection Lost", "Cannot reach your router. Check Wi-Fi connection."},
        {"gateway silent", Status::poor, metric(kNow, [&](NetworkMetric &m) { withGateway(m); m.gatewayReachable = false; m.packetLossPercent = 50; }),
            "Connection Lost", "Cannot reach your router. Check Wi-Fi connection."},
        {"internet silent", Status::offline, metric(kNow, [&](NetworkMetric &m) { withGateway(m); m.internetReachable = false; }),
            "Connection Lost", "Router connected but no internet access."},
        {"nothing answers", Status::offline, metric(kNow, [](NetworkMetric &m) { m.gatewayReachable = false; m.internetReachable = false; }),
            "Connection Lost", "Cannot reach your router. Check Wi-Fi connection."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StatusCardPresenter::Input input;
        input.status = c.status;
        input.latestMetric = c.latest;
        input.recentMetrics = {c.latest};
        input.settings = s;
        input.link = LinkWording::Link::wifi;
        const StatusCardModel model = StatusCardPresenter::present(input, false, dateFromSecondsSince1970(kNow));
        EXPECT_EQ(model.title, c.title);
        EXPECT_EQ(model.subtitle, c.subtitle);
    }
}

TEST(StatusCardPresenter, UptimeCountsTheNewestHundredSamples)
{
    std::vector<NetworkMetric> metrics;
    for (int i = 0; i < 150; ++i) // the 50 oldest are down, then 3 of the newest 100
        metrics.push_back(metric(kNow - 300 + i, [&](NetworkMetric &m) { m.internetReachable = i >= 50 && i % 33 != 0; }));
    EXPECT_EQ(StatusCardPresenter::uptimeString(metrics), "97%");

    std::vector<NetworkMetric> three{metric(), metric(), metric(kNow, [](NetworkMetric &m) { m.internetReachable = false; })};
    EXPECT_EQ(StatusCardPresenter::uptimeString(three), "67%");
    EXPECT_EQ(StatusCardPresenter::uptimeString({}), emDash);
}

TEST(StatusCardPresenter, FiguresAndDetailsOnlyWithASample)
{
    StatusCardPresenter::Input input;
    input.status = Status::unknown;
    const StatusCardModel empty = StatusCardPresenter::present(input, true, dateFromSecondsSince1970(kNow));
    EXPECT_EQ(empty.title, "Analyzing Network...");
    EXPECT_TRUE(empty.figures.empty());
    EXPECT_TRUE(empty.probes.empty());
    EXPECT_EQ(empty.note, std::nullopt);
    EXPECT_EQ(empty.toggleText, "Less");
    EXPECT_EQ(empty.toggleSymbol, "chevron.up");

    input.status = Status::good;
    input.latestMetric = metric(kNow, [](NetworkMetric &m) {
        m.internetLatencyMs.reset();
        m.dnsSuccess = false;
        m.gatewayIP = QStringLiteral("192.168.1.1");
        m.ssid = QStringLiteral("Home <b>Net</b>");
    });
    input.recentMetrics = {*input.latestMetric};
    const StatusCardModel collapsed = StatusCardPresenter::present(input, false, dateFromSecondsSince1970(kNow));
    EXPECT_EQ(collapsed.toggleText, "More");
    EXPECT_EQ(collapsed.networkName, QStringLiteral("Home <b>Net</b>"));
    ASSERT_EQ(collapsed.figures.size(), 2u);
    EXPECT_EQ(collapsed.figures[0].value, emDash); // no internet latency
    EXPECT_EQ(collapsed.figures[1].value, "100%");
    EXPECT_TRUE(collapsed.probes.empty());

    const StatusCardModel expanded = StatusCardPresenter::present(input, true, dateFromSecondsSince1970(kNow));
    ASSERT_EQ(expanded.probes.size(), 4u);
    EXPECT_EQ(expanded.probes[0].value, "Connected");
    EXPECT_EQ(expanded.probes[2].value, "Failed");
    EXPECT_EQ(expanded.probes[3].value, "OK");
    // Only the gateway address: no local address or interface item.
    ASSERT_EQ(expanded.addresses.size(), 1u);
    EXPECT_EQ(expanded.addresses[0].label, "Gateway IP");
    ASSERT_TRUE(expanded.note.has_value());
    EXPECT_FALSE(expanded.note->contains(QStringLiteral("App Store")));
}

// MARK: - Overview

TEST(OverviewPresenter, ColourRulesAgainstTheDefaultThresholds)
{
    const AppSettings s;
    const struct {
        std::optional<double> value;
        NamedColor latency, http, dns;
    } cases[] = {
        {std::nullopt, ThemeColors::textSecondary(), ThemeColors::textSecondary(), ThemeColors::textSecondary()},
        {nan, ThemeColors::textSecondary(), ThemeColors::textSecondary(), ThemeColors::textSecondary()},
        {49.9, ThemeColors::statusGood(), ThemeColors::statusGood(), ThemeColors::statusGood()},
        {50, ThemeColors::statusGood(), ThemeColors::statusGood(), ThemeColors::statusWarning()},
        {59.9, ThemeColors::statusGood(), ThemeColors::statusGood(), ThemeColors::statusWarning()},
        {60, ThemeColors::statusWarning(), ThemeColors::statusGood(), ThemeColors::statusWarning()},
        {119.9, ThemeColors::statusWarning(), ThemeColors::statusGood(), ThemeColors::statusWarning()},
        {120, ThemeColors::statusBad(), ThemeColors::statusGood(), ThemeColors::statusWarning()},
        {150, ThemeColors::statusBad(), ThemeColors::statusGood(), ThemeColors::statusBad()},
        {499, ThemeColors::statusBad(), ThemeColors::statusGood(), ThemeColors::statusBad()},
        {500, ThemeColors::statusBad(), ThemeColors::statusWarning(), ThemeColors::statusBad()},
        {2000, ThemeColors::statusBad(), ThemeColors::statusBad(), ThemeColors::statusBad()},
        {inf, ThemeColors::statusBad(), ThemeColors::statusBad(), ThemeColors::statusBad()},
    };
    for (const auto &c : cases) {
        const std::string at = c.value ? std::to_string(*c.value) : "absent";
        EXPECT_EQ(OverviewPresenter::latencyColor(c.value, s), c.latency) << at;
        EXPECT_EQ(OverviewPresenter::httpColor(c.value, s), c.http) << at;
        EXPECT_EQ(OverviewPresenter::dnsColor(c.value), c.dns) << at;
    }
    EXPECT_EQ(OverviewPresenter::packetLossColor(0, s), ThemeColors::statusGood());
    EXPECT_EQ(OverviewPresenter::packetLossColor(0.1, s), ThemeColors::statusWarning());
    EXPECT_EQ(OverviewPresenter::packetLossColor(3.0, s), ThemeColors::statusBad());
    EXPECT_EQ(OverviewPresenter::packetLossColor(nan, s), ThemeColors::textSecondary());

    AppSettings strict;
    strict.latencyThreshold = 40;
    EXPECT_EQ(OverviewPresenter::latencyColor(25, strict), ThemeColors::statusWarning());
}

TEST(OverviewPresenter, WholeMillisecondsTruncateAndNeverOverflow)
{
    const struct {
        std::optional<double> value;
        QString expected;
    } cases[] = {{12.9, "12"}, {0.4, "0"}, {-0.5, "0"}, {1999.99, "1999"}, {std::nullopt, emDash}, {nan, emDash},
        {inf, emDash}, {-inf, emDash}, {1e300, emDash}, {9.3e18, emDash}};
    for (const auto &c : cases)
        EXPECT_EQ(OverviewPresenter::wholeMilliseconds(c.value), c.expected);
}

TEST(OverviewPresenter, CardsSparklinesScoreRowAndEvents)
{
    OverviewPresenter::Input input;
    // 25 samples; three of the newest 20 have no internet latency.
    for (int i = 0; i < 25; ++i)
        input.recentMetrics.push_back(metric(kNow - 50 + 2 * i, [i](NetworkMetric &m) {
            if (i == 7 || i == 15 || i == 24)
                m.internetLatencyMs.reset();
            m.httpResponseTimeMs = i == 10 ? std::optional<double>(nan) : std::optional<double>(100 + i);
        }));
    input.latestMetric = metric(kNow, [](NetworkMetric &m) { m.internetLatencyMs = 12.9; m.packetLossPercent = 0; m.dnsResolutionTimeMs.reset(); });
    for (EventType type : {EventType::internetDrop, EventType::latencyDip, EventType::dnsDrop, EventType::httpDip, EventType::wifiDrop})
        input.recentEvents.push_back(event(type, type == EventType::internetDrop));
    input.statistics.networkQualityScore = DatabaseService::NetworkQualityScore{0, 0, 0, 0, 0};
    input.statistics.uptimeStats = DatabaseService::UptimeStats{};

    OverviewModel model = OverviewPresenter::present(input, dateFromSecondsSince1970(kNow));
    EXPECT_FALSE(model.showsScoreRow()); // an overall score of 0 hides the row, uptime and all
    ASSERT_EQ(model.metricCards.size(), 4u);
    EXPECT_EQ(model.metricCards[0].value, "12");
    EXPECT_EQ(model.metricCards[0].sparklineData.size(), 17u);
    EXPECT_EQ(model.metricCards[1].value, "0.0");
    EXPECT_EQ(model.metricCards[1].unit, "%");
    EXPECT_EQ(model.metricCards[1].color, ThemeColors::statusGood());
    EXPECT_EQ(model.metricCards[2].sparklineData.size(), 19u); // the unreadable time is skipped too
    EXPECT_EQ(model.metricCards[3].value, emDash);
    EXPECT_EQ(model.metricCards[3].color, ThemeColors::textSecondary());
    EXPECT_TRUE(model.metricCards[3].sparklineData.empty());
    EXPECT_TRUE(model.showsChart);
    ASSERT_EQ(model.events.size(), 3u);
    EXPECT_EQ(model.events[0].title, "Internet Drop");
    EXPECT_EQ(model.events[0].durationText, "Ongoing");
    EXPECT_EQ(model.events[0].durationColor, color(Severity::severe));
    EXPECT_EQ(model.events[1].durationColor, ThemeColors::textSecondary());
    EXPECT_EQ(model.events[2].title, "DNS Drop");

    input.statistics.networkQualityScore->overallScore = 1;
    input.statistics.uptimeStats.reset();
    model = OverviewPresenter::present(input, dateFromSecondsSince1970(kNow));
    EXPECT_TRUE(model.showsScoreRow());
    EXPECT_EQ(model.uptime, std::nullopt);

    const OverviewModel empty = OverviewPresenter::present(OverviewPresenter::Input{}, dateFromSecondsSince1970(kNow));
    EXPECT_TRUE(empty.metricCards.empty());
    EXPECT_FALSE(empty.showsChart);
    EXPECT_FALSE(empty.showsEvents());
}

// Each recent event speaks of the link it happened on, whatever the link in use now: the type, its
// symbol and the cause of a router lost on a wired link are the local network's; neutral words for
// an event whose link is not known.
TEST(OverviewPresenter, RecentEventsSpeakOfTheLinkEachHappenedOn)
{
    using Link = LinkWording::Link;
    const struct {
        const char *name;
        std::optional<Link> link; // none: not known
        const char *title, *icon, *cause;
    } cases[] = {
        {"wired", Link::wired, "Local Network Drop", "network.slash", "Local Network"},
        {"wi-fi", Link::wifi, "Wi-Fi Drop", "wifi.slash", "Wi-Fi Link"},
        {"not known", std::nullopt, "Local Network Drop", "network.slash", "Local Network"},
    };
    OverviewPresenter::Input input;
    for (const auto &c : cases) {
        NetworkEvent drop = event(EventType::wifiDrop);
        drop.likelyCause = LikelyCause::wifiLink;
        input.recentEvents.push_back(drop);
        if (c.link)
            input.eventLinks.set(drop.id, *c.link);
    }
    const OverviewModel model = OverviewPresenter::present(input, dateFromSecondsSince1970(kNow));
    ASSERT_EQ(model.events.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(model.events[i].title, QString::fromUtf8(cases[i].title));
        EXPECT_EQ(model.events[i].icon, QString::fromUtf8(cases[i].icon));
        EXPECT_EQ(model.events[i].subtitle, QString::fromUtf8(cases[i].cause));
    }
}

TEST(OverviewPresenter, AFailedProbeShowsFailedNotItsTimeToFailure)
{
    OverviewPresenter::Input input;
    // The newest samples: HTTP fails after 11 ms in two of them, answers in 300 ms in the others.
    for (int i = 0; i < 6; ++i)
        input.recentMetrics.push_back(metric(kNow - 12 + 2 * i, [i](NetworkMetric &m) {
            m.httpSuccess = i % 3 != 0;
            m.httpResponseTimeMs = m.httpSuccess ? 300 : 11;
        }));
    input.latestMetric = metric(kNow, [](NetworkMetric &m) {
        m.httpSuccess = false;
        m.httpResponseTimeMs = 11;
        m.dnsSuccess = false;
        m.dnsResolutionTimeMs = 5;
    });
    const OverviewModel model = OverviewPresenter::present(input, dateFromSecondsSince1970(kNow));
    ASSERT_EQ(model.metricCards.size(), 4u);
    for (const std::size_t card : {2u, 3u}) {
        SCOPED_TRACE(model.metricCards[card].title.toStdString());
        EXPECT_EQ(model.metricCards[card].value, "Failed");
        EXPECT_EQ(model.metricCards[card].unit, QString());
        EXPECT_EQ(model.metricCards[card].color, ThemeColors::statusBad());
    }
    EXPECT_EQ(model.metricCards[2].sparklineData, (std::vector<double>{300, 300, 300, 300}))
        << "times to failure are no response times";

    input.latestMetric = metric(kNow);
    const OverviewModel fine = OverviewPresenter::present(input, dateFromSecondsSince1970(kNow));
    EXPECT_EQ(fine.metricCards[2].value, "100");
    EXPECT_EQ(fine.metricCards[2].unit, "ms");
    EXPECT_EQ(fine.metricCards[3].value, "5");
    EXPECT_EQ(fine.metricCards[3].color, ThemeColors::statusGood());
}

// MARK: - Status card: the link, the problem under way, a pause

namespace {

const auto noRouter = [](NetworkMetric &m) {
    m.gatewayIP = QStringLiteral("192.168.1.1");
    m.gatewayReachable = false;
    m.internetReachable = false;
    m.dnsSuccess = false;
    m.httpSuccess = false;
};

NetworkEvent ongoing(EventType type) { return event(type, true); }

} // namespace

TEST(StatusCardPresenter, TheRouterIsSpokenOfInTheWordsOfTheLinkInUse)
{
    using Link = LinkWording::Link;
    const struct {
        Link link;
        const char *subtitle;
    } cases[] = {
        {Link::wifi, "Cannot reach your router. Check Wi-Fi connection."},
        {Link::wired, "Cannot reach your router. Check the network cable."},
        {Link::cellular, "Cannot reach your router. Check your network connection."},
        {Link::unknown, "Cannot reach your router. Check your network connection."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(text(c.link).toStdString());
        StatusCardPresenter::Input input;
        input.status = Status::offline;
        input.latestMetric = metric(kNow, noRouter);
        input.link = c.link;
        input.problem = ongoing(EventType::wifiDrop);
        const StatusCardModel model = StatusCardPresenter::present(input, false, dateFromSecondsSince1970(kNow));
        EXPECT_EQ(model.title, "Connection Lost");
        EXPECT_EQ(model.subtitle, c.subtitle);

        // Sentences that do not speak of the link read the same on every link.
        input.latestMetric = metric(kNow, [](NetworkMetric &m) { m.gatewayIP = QStringLiteral("192.168.1.1"); m.internetReachable = false; });
        input.problem = ongoing(EventType::internetDrop);
        EXPECT_EQ(StatusCardPresenter::present(input, false, dateFromSecondsSince1970(kNow)).subtitle,
            "Router connected but no internet access.");
    }
}

// The card never reads "All Systems Nominal" while an event is under way: the status shown agrees
// with the worst problem, and the sentence names it when the newest sample does not show it.
TEST(StatusCardPresenter, TheStatusAgreesWithTheProblemUnderWay)
{
    const AppSettings s;
    const auto httpFails = [](NetworkMetric &m) { m.gatewayIP = QStringLiteral("192.168.1.1"); m.httpSuccess = false; m.httpResponseTimeMs = 11; };
    const struct {
        const char *name;
        Status graded;
        NetworkMetric latest;
        std::optional<NetworkEvent> problem;
        Status shown;
        const char *title, *subtitle;
    } cases[] = {
        {"HTTP alone fails: the probes grade good", Status::good, metric(kNow, httpFails), ongoing(EventType::internetDrop),
            Status::poor, "Connection Lost", "Router connected but no internet access."},
        {"names do not resolve", Status::excellent, metric(kNow, [](NetworkMetric &m) { m.dnsSuccess = false; }),
            ongoing(EventType::dnsDrop), Status::poor, "Connection Lost", "DNS resolution failing. Websites may not load."},
        {"a drop the sample shows", Status::offline, metric(kNow, noRouter), ongoing(EventType::wifiDrop), Status::offline,
            "Connection Lost", "Cannot reach your router. Check the network cable."},
        {"a dip over a window the newest sample is clear of", Status::good, metric(), ongoing(EventType::packetLossDip),
            Status::fair, "Performance Degraded", "Packet loss detected. Some data may be lost."},
        {"a latency dip", Status::excellent, metric(), ongoing(EventType::latencyDip), Status::fair,
            "Performance Degraded", "High latency detected. Connection may feel slow."},
        {"a dip whose figure the sample shows", Status::fair,
            metric(kNow, [](NetworkMetric &m) { m.httpResponseTimeMs = 2500; }), ongoing(EventType::latencyDip),
            Status::fair, "Performance Degraded", "Slow HTTP responses. Web browsing may be affected."},
        {"nothing under way", Status::good, metric(), std::nullopt, Status::good, "All Systems Nominal",
            "Your network is performing well. No issues detected."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StatusCardPresenter::Input input;
        input.status = c.graded;
        input.latestMetric = c.latest;
        input.recentMetrics = {c.latest};
        input.settings = s;
        input.link = LinkWording::Link::wired;
        input.problem = c.problem;
        const StatusCardModel model = StatusCardPresenter::present(input, false, dateFromSecondsSince1970(kNow));
        EXPECT_EQ(model.status, c.shown);
        EXPECT_EQ(model.title, c.title);
        EXPECT_EQ(model.subtitle, c.subtitle);
        EXPECT_EQ(model.gradient, StatusCardPresenter::statusGradient(c.shown));
    }
}

TEST(StatusCardPresenter, APausedMonitorSaysSoWithTheTimeOfTheLastCheck)
{
    StatusCardPresenter::Input input;
    input.status = Status::good;
    input.latestMetric = metric(kNow - 44);
    input.recentMetrics = {*input.latestMetric};
    input.problem = ongoing(EventType::internetDrop);
    input.isMonitoring = false;
    const Date now = dateFromSecondsSince1970(kNow);
    const QString lastCheck = DateFormatters::timeOnly(dateFromSecondsSince1970(kNow - 44));

    StatusCardModel model = StatusCardPresenter::present(input, false, now);
    EXPECT_EQ(model.title, "Monitoring Paused");
    EXPECT_EQ(model.subtitle, QStringLiteral("No checks run while monitoring is paused. Last check at ") + lastCheck + '.');
    EXPECT_EQ(model.status, Status::unknown);
    EXPECT_EQ(model.gradient, StatusCardPresenter::statusGradient(Status::unknown));
    // Still the same an hour on: the time of the check, not its age when the pause began.
    EXPECT_EQ(StatusCardPresenter::present(input, false, addSeconds(now, 3600)).subtitle, model.subtitle);

    // Without a sample of this run, the newest stored one was the last check.
    input.latestMetric.reset();
    EXPECT_EQ(StatusCardPresenter::present(input, false, now).subtitle, model.subtitle);
    input.recentMetrics.clear();
    EXPECT_EQ(StatusCardPresenter::present(input, false, now).subtitle, "No checks run while monitoring is paused.");

    // Resumed: the live status again.
    input.isMonitoring = true;
    input.latestMetric = metric(kNow);
    model = StatusCardPresenter::present(input, false, now);
    EXPECT_EQ(model.title, "Connection Lost");
    EXPECT_EQ(model.status, Status::poor);
}

// MARK: - Statistics insights

TEST(StatisticsPresenter, InsightRules)
{
    auto latency = [](double average) {
        DatabaseService::LatencyStats l;
        l.average = average;
        l.sampleCount = 10;
        return l;
    };
    auto uptime = [](double percent) {
        DatabaseService::UptimeStats u;
        u.uptimePercentage = percent;
        return u;
    };
    const std::vector<NetworkEvent> none;
    const std::vector<NetworkEvent> dipsOnly{event(EventType::latencyDip), event(EventType::connectionRestored)};
    const std::vector<NetworkEvent> oneDrop{event(EventType::latencyDip), event(EventType::internetDrop, true)};

    const struct {
        std::optional<DatabaseService::LatencyStats> latency;
        std::optional<DatabaseService::UptimeStats> uptime;
        const std::vector<NetworkEvent> *events;
        std::vector<QString> expected;
    } cases[] = {
        {latency(49.9), uptime(99.0), &none,
            {"Your average latency (49.9 ms) is excellent for most activities.", "Your connection uptime (99.0%) is excellent.",
                "No network events detected recently. Your connection is stable."}},
        {latency(50), uptime(98.9), &dipsOnly,
            {"Your average latency (50.0 ms) may impact real-time applications.",
                "Your connection has experienced some downtime. Consider checking your router."}},
        {std::nullopt, uptime(100), &oneDrop,
            {"Your connection uptime (100.0%) is excellent.", "1 connection drop(s) detected. Check your network equipment."}},
        {std::nullopt, std::nullopt, &none, {"No network events detected recently. Your connection is stable."}},
    };
    for (const auto &c : cases) {
        DashboardStatistics statistics;
        statistics.latencyStats = c.latency;
        statistics.uptimeStats = c.uptime;
        std::vector<QString> texts;
        for (const auto &insight : StatisticsPresenter::insights(statistics, *c.events))
            texts.push_back(insight.text);
        EXPECT_EQ(texts, c.expected);
    }

    DashboardStatistics statistics;
    statistics.latencyStats = latency(12);
    const auto lines = StatisticsPresenter::insights(statistics, oneDrop);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].icon, "checkmark.circle.fill");
    EXPECT_EQ(lines[0].color, ThemeColors::statusGood());
    EXPECT_EQ(lines[1].icon, "exclamationmark.triangle.fill");
    EXPECT_EQ(lines[1].color, ThemeColors::statusBad());

    // A score of 0 is still shown on this tab.
    statistics.networkQualityScore = DatabaseService::NetworkQualityScore{};
    const StatisticsModel model = StatisticsPresenter::present(statistics, none);
    EXPECT_TRUE(model.showsScore);
    EXPECT_TRUE(model.showsLatency);
    EXPECT_FALSE(model.showsUptime);
}

// MARK: - Metrics chart

TEST(MetricsChartPresenter, EnumerationsAndWindows)
{
    EXPECT_EQ(fromText<ChartTimeRange>(QStringLiteral("15m")), ChartTimeRange::fifteenMinutes);
    EXPECT_EQ(fromText<ChartTimeRange>(QStringLiteral("15M")), std::nullopt);
    EXPECT_EQ(fromText<ChartMetricType>(QStringLiteral("HTTP Time")), ChartMetricType::httpTime);
    const std::vector<double> expected{300, 900, 3600, 21600};
    std::vector<double> windows;
    for (ChartTimeRange r : allCases<ChartTimeRange>())
        windows.push_back(seconds(r));
    EXPECT_EQ(windows, expected);
    EXPECT_EQ(unit(ChartMetricType::packetLoss), "%");
    EXPECT_EQ(color(ChartMetricType::dnsTime), ThemeColors::accentOrange());
}

TEST(MetricsChartPresenter, TheWindowKeepsSamplesFromTheCutOffOn)
{
    const std::vector<NetworkMetric> metrics{metric(kNow - 300.001), metric(kNow - 300), metric(kNow - 10)};
    const auto kept = MetricsChartPresenter::filteredMetrics(metrics, ChartTimeRange::fiveMinutes, dateFromSecondsSince1970(kNow));
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0], &metrics[1]);

    // The window only filters what it is given: an hour of samples is the same at 1h and 6h.
    std::vector<NetworkMetric> hour;
    for (int i = 0; i < 1800; ++i)
        hour.push_back(metric(kNow - 3598 + 2 * i));
    const Date now = dateFromSecondsSince1970(kNow);
    EXPECT_EQ(MetricsChartPresenter::present(hour, ChartMetricType::latency, ChartTimeRange::oneHour, now).points.size(), 1800u);
    EXPECT_EQ(MetricsChartPresenter::present(hour, ChartMetricType::latency, ChartTimeRange::sixHours, now),
        MetricsChartPresenter::present(hour, ChartMetricType::latency, ChartTimeRange::oneHour, now));
    // Every 2 s over the last five minutes, both ends included.
    EXPECT_EQ(MetricsChartPresenter::present(hour, ChartMetricType::latency, ChartTimeRange::fiveMinutes, now).points.size(), 151u);
}

// Found in use: the 6h chart a few minutes after start-up labelled its time axis
// "06:13 06:13 06:13 06:14 06:14 06:14".
TEST(MetricsChartPresenter, TimeLabelsAreDistinctWhateverTheSamplesSpan)
{
    const struct {
        const char *name;
        ChartTimeRange range;
        double spanSeconds; // of the samples, ending now
    } cases[] = {
        {"six hours, three minutes of samples", ChartTimeRange::sixHours, 180},
        {"six hours, five hours of samples", ChartTimeRange::sixHours, 5 * 3600},
        {"one hour, ten seconds of samples", ChartTimeRange::oneHour, 10},
        {"fifteen minutes, three seconds of samples", ChartTimeRange::fifteenMinutes, 3},
        {"fifteen minutes, a full window", ChartTimeRange::fifteenMinutes, 900},
        {"five minutes, a full window", ChartTimeRange::fiveMinutes, 300},
    };
    const Date now = dateFromSecondsSince1970(kNow);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<NetworkMetric> samples;
        for (double t = kNow - c.spanSeconds; t <= kNow; t += std::max(1.0, c.spanSeconds / 200))
            samples.push_back(metric(t));
        const MetricsChartModel m = MetricsChartPresenter::present(samples, ChartMetricType::latency, c.range, now);
        ASSERT_GE(m.xTickCount, 2);
        // The labels as the axis places them: evenly from the first to the last time drawn.
        QStringList labels;
        for (int i = 0; i < m.xTickCount; ++i) {
            const double t = m.xDrawn.first + (m.xDrawn.second - m.xDrawn.first) * i / (m.xTickCount - 1);
            labels << QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(t * 1000))).toString(m.xFormat);
        }
        EXPECT_EQ(QSet<QString>(labels.begin(), labels.end()).size(), labels.size()) << labels.join(QLatin1Char(' ')).toStdString();
        EXPECT_GE(m.xTickCount, c.spanSeconds >= 5 ? 6 : 2) << "as many labels as the span allows";
    }
}

TEST(MetricsChartPresenter, VerticalDomain)
{
    const struct {
        std::vector<double> values;
        double lower, upper;
    } cases[] = {
        {{}, 0, 100},
        {{5, 25}, 3, 27},
        {{1, 21}, 0, 23},
        {{0, 0, 0}, 0, 0},
        {{42}, 42, 42},
        {{-5, -1}, 0, 0}, // never an upper bound under the lower one
    };
    for (const auto &c : cases) {
        const auto [lower, upper] = MetricsChartPresenter::yAxisDomain(c.values);
        EXPECT_DOUBLE_EQ(lower, c.lower);
        EXPECT_DOUBLE_EQ(upper, c.upper);
    }
    const auto [lower, upper] = MetricsChartPresenter::yAxisDomain({-1e308, 1e308});
    EXPECT_TRUE(std::isfinite(lower) && std::isfinite(upper));
}

TEST(MetricsChartPresenter, AxisLabelsTruncateAndTicksAreWhole)
{
    EXPECT_EQ(MetricsChartPresenter::yAxisLabel(12.7), "12");
    EXPECT_EQ(MetricsChartPresenter::yAxisLabel(0.4), "0");
    EXPECT_EQ(MetricsChartPresenter::yAxisLabel(-3.9), "-3");
    for (double absurd : {nan, inf, -inf, 1e300, -9.3e18})
        EXPECT_EQ(MetricsChartPresenter::yAxisLabel(absurd), QString());

    EXPECT_EQ(MetricsChartPresenter::axisTicks(0, 100), (std::vector<double>{0, 20, 40, 60, 80, 100}));
    EXPECT_EQ(MetricsChartPresenter::axisTicks(3, 27), (std::vector<double>{5, 10, 15, 20, 25}));
    EXPECT_EQ(MetricsChartPresenter::axisTicks(0, 0.5), (std::vector<double>{0}));
    EXPECT_TRUE(MetricsChartPresenter::axisTicks(nan, 10).empty());
    EXPECT_LE(MetricsChartPresenter::axisTicks(0, 1e12).size(), 12u);
}

TEST(MetricsChartPresenter, MissingAndUnreadableValuesAreSkipped)
{
    const Date now = dateFromSecondsSince1970(kNow);
    const std::vector<NetworkMetric> metrics{
        metric(kNow - 40, [](NetworkMetric &m) { m.httpResponseTimeMs = 120; m.packetLossPercent = 0; }),
        metric(kNow - 30, [](NetworkMetric &m) { m.httpResponseTimeMs.reset(); m.packetLossPercent = 0; }),
        metric(kNow - 20, [](NetworkMetric &m) { m.httpResponseTimeMs = nan; m.packetLossPercent = 0; }),
        metric(kNow - 10, [](NetworkMetric &m) { m.httpResponseTimeMs = 180; m.packetLossPercent = 0; }),
    };
    const MetricsChartModel http = MetricsChartPresenter::present(metrics, ChartMetricType::httpTime, ChartTimeRange::fiveMinutes, now);
    ASSERT_EQ(http.points.size(), 2u);
    EXPECT_EQ(http.points[1], (MetricsChartModel::Point{kNow - 10, 180}));
    EXPECT_EQ(http.yDomain, (std::pair<double, double>{114, 186}));
    EXPECT_EQ(http.xDrawn, (std::pair<double, double>{kNow - 40, kNow - 10}));

    // Packet loss is always there: every sample is plotted; all equal values are drawn in a band.
    const MetricsChartModel loss = MetricsChartPresenter::present(metrics, ChartMetricType::packetLoss, ChartTimeRange::fiveMinutes, now);
    EXPECT_EQ(loss.points.size(), 4u);
    EXPECT_EQ(loss.yDomain, (std::pair<double, double>{0, 0}));
    EXPECT_LT(loss.yDrawn.first, loss.yDrawn.second);

    // Nothing in the window: the 0…100 range over the window itself.
    const MetricsChartModel none = MetricsChartPresenter::present({}, ChartMetricType::latency, ChartTimeRange::oneHour, now);
    EXPECT_TRUE(none.points.empty());
    EXPECT_EQ(none.yDomain, (std::pair<double, double>{0, 100}));
    EXPECT_EQ(none.xDrawn, (std::pair<double, double>{kNow - 3600, kNow}));

    EXPECT_EQ(MetricsChartPresenter::valueCaption(ChartMetricType::packetLoss, 1.5), "Packet Loss: 1.5 %");
    EXPECT_EQ(MetricsChartPresenter::valueCaption(ChartMetricType::latency, std::nullopt), QString());
    EXPECT_EQ(MetricsChartPresenter::nearestPoint(http.points, kNow), std::optional<std::size_t>(1));
    EXPECT_EQ(MetricsChartPresenter::nearestPoint({}, kNow), std::nullopt);
}

// A failed HTTP or DNS probe took time to fail, but that is no response time: the chart leaves the
// sample out of that series (the line joins its neighbours), as the HTTP sparkline does.
TEST(MetricsChartPresenter, FailedProbesAreNoTimesMeasured)
{
    const Date now = dateFromSecondsSince1970(kNow);
    const std::vector<NetworkMetric> metrics{
        metric(kNow - 30, [](NetworkMetric &m) { m.httpResponseTimeMs = 300; m.dnsResolutionTimeMs = 40; }),
        metric(kNow - 20, [](NetworkMetric &m) {
            m.httpSuccess = false;
            m.httpResponseTimeMs = 11;
            m.dnsSuccess = false;
            m.dnsResolutionTimeMs = 2;
        }),
        metric(kNow - 10, [](NetworkMetric &m) { m.httpResponseTimeMs = 320; m.dnsResolutionTimeMs = 50; }),
    };
    using P = MetricsChartModel::Point;
    const struct {
        ChartMetricType type;
        std::vector<P> points;
    } cases[] = {
        {ChartMetricType::httpTime, {{kNow - 30, 300}, {kNow - 10, 320}}},
        {ChartMetricType::dnsTime, {{kNow - 30, 40}, {kNow - 10, 50}}},
        // The failed sample's other figures are measurements all the same.
        {ChartMetricType::latency, {{kNow - 30, 20}, {kNow - 20, 20}, {kNow - 10, 20}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(text(c.type).toStdString());
        const MetricsChartModel model = MetricsChartPresenter::present(metrics, c.type, ChartTimeRange::fiveMinutes, now);
        EXPECT_EQ(model.points, c.points);
    }

    // The sparkline of the HTTP card and the chart agree on which samples have a time.
    std::vector<double> chartTimes;
    for (const P &p : MetricsChartPresenter::present(metrics, ChartMetricType::httpTime, ChartTimeRange::fiveMinutes, now).points)
        chartTimes.push_back(p.value);
    EXPECT_EQ(OverviewPresenter::recentHTTPTimes(metrics), chartTimes);
}

TEST(MetricsChartPresenter, TheAreaOutlineKeepsTheHighestPointOfEachPixelColumn)
{
    std::vector<MetricsChartModel::Point> points;
    for (int i = 0; i < 1800; ++i)
        points.push_back({kNow - 3598 + 2.0 * i, static_cast<double>((i * 37) % 101)});
    const double lower = points.front().time;
    const double upper = points.back().time;
    const auto outline = MetricsChartPresenter::areaOutline(points, lower, upper, 600);
    ASSERT_LE(outline.size(), 602u);
    ASSERT_GE(outline.size(), 500u);
    EXPECT_EQ(outline.front(), points.front());
    EXPECT_EQ(outline.back(), points.back());
    // Every point lies on or under the outline's point of its column.
    std::map<long long, double> top;
    for (const auto &p : outline)
        top[static_cast<long long>((p.time - lower) / (upper - lower) * 600)] = p.value;
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
        const auto column = static_cast<long long>((points[i].time - lower) / (upper - lower) * 600);
        ASSERT_TRUE(top.count(column)) << i;
        EXPECT_LE(points[i].value, top[column]) << i;
    }
    // Fewer points than columns, or no width: as given.
    EXPECT_EQ(MetricsChartPresenter::areaOutline(points, lower, upper, 4000), points);
    EXPECT_EQ(MetricsChartPresenter::areaOutline(points, lower, upper, 0), points);
    EXPECT_EQ(MetricsChartPresenter::areaOutline(points, upper, lower, 600), points);
}

// The chart's pointer stays still while the samples slide under it: the caption is for the sample
// drawn under the pointer now, not for the one that was there.
TEST(MetricsChartPresenter, TheHoveredSampleIsTheOneUnderThePointer)
{
    std::vector<NetworkMetric> samples;
    for (int i = 0; i < 100; ++i)
        samples.push_back(metric(kNow - 198 + 2 * i));
    const MetricsChartModel before =
        MetricsChartPresenter::present(samples, ChartMetricType::latency, ChartTimeRange::fiveMinutes, dateFromSecondsSince1970(kNow));
    const auto atMiddle = MetricsChartPresenter::hoveredPoint(before, 0.5);
    ASSERT_TRUE(atMiddle.has_value());
    EXPECT_EQ(before.points[*atMiddle].time, kNow - 100);

    // Two seconds later one sample more: the middle of the plot is one sample further on.
    samples.push_back(metric(kNow + 2));
    const MetricsChartModel after = MetricsChartPresenter::present(
        samples, ChartMetricType::latency, ChartTimeRange::fiveMinutes, dateFromSecondsSince1970(kNow + 2));
    const auto stillMiddle = MetricsChartPresenter::hoveredPoint(after, 0.5);
    ASSERT_TRUE(stillMiddle.has_value());
    EXPECT_EQ(after.points[*stillMiddle].time, kNow - 98);

    for (const std::optional<double> outside : {std::optional<double>(), std::optional<double>(-0.01), std::optional<double>(1.01),
             std::optional<double>(std::nan(""))})
        EXPECT_EQ(MetricsChartPresenter::hoveredPoint(after, outside), std::nullopt);
    EXPECT_EQ(MetricsChartPresenter::hoveredPoint(MetricsChartModel{}, 0.5), std::nullopt);
}

// The state keeps an hour; "6h" takes the older five hours from the store.
TEST(ChartHistory, AWindowBeyondMemoryJoinsTheStoredSamplesToTheRecentOnes)
{
    ChartHistory history(3600);
    EXPECT_FALSE(history.needsStore(ChartTimeRange::oneHour));
    EXPECT_TRUE(history.needsStore(ChartTimeRange::sixHours));

    std::vector<NetworkMetric> recent;
    for (int i = 0; i < 1800; ++i)
        recent.push_back(metric(kNow - 3598 + 2 * i));
    // The store holds a sample a minute for six hours, and (written meanwhile) the recent ones too.
    std::vector<NetworkMetric> stored;
    for (int i = 0; i < 360; ++i)
        stored.push_back(metric(kNow - 21600 + 60 * i));
    stored.insert(stored.end(), recent.begin(), recent.end());

    EXPECT_EQ(history.samples(ChartTimeRange::sixHours, recent).size(), recent.size()) << "nothing read yet";
    ASSERT_TRUE(history.wantsLoad(ChartTimeRange::sixHours, recent));
    EXPECT_FALSE(history.wantsLoad(ChartTimeRange::oneHour, recent));
    const ChartHistory::Request request = history.beginLoad(ChartTimeRange::sixHours, dateFromSecondsSince1970(kNow));
    EXPECT_EQ(request.seconds, 21600);
    ASSERT_TRUE(history.finishLoad(request.ticket, stored));

    const std::vector<NetworkMetric> six = history.samples(ChartTimeRange::sixHours, recent);
    ASSERT_EQ(six.size(), 301u + 1800u); // the stored samples before the first recent one, then the recent ones
    EXPECT_EQ(six.front().timestamp, dateFromSecondsSince1970(kNow - 21600));
    EXPECT_EQ(six[300].timestamp, dateFromSecondsSince1970(kNow - 3600));
    EXPECT_EQ(six[301].id, recent.front().id);
    for (std::size_t i = 1; i < six.size(); ++i)
        ASSERT_LT(six[i - 1].timestamp, six[i].timestamp) << i;
    // The chart draws all six hours; the hour stays the hour.
    const Date now = dateFromSecondsSince1970(kNow);
    const MetricsChartModel sixHours = MetricsChartPresenter::present(six, ChartMetricType::latency, ChartTimeRange::sixHours, now);
    EXPECT_EQ(sixHours.points.size(), 2101u);
    EXPECT_EQ(sixHours.xDrawn.first, kNow - 21600);
    EXPECT_EQ(history.samples(ChartTimeRange::oneHour, recent).size(), 1800u);
}

TEST(ChartHistory, ReadsAgainOnlyWhenNeededAndDropsOvertakenAnswers)
{
    ChartHistory history(3600);
    std::vector<NetworkMetric> recent{metric(kNow - 3000), metric(kNow)};

    // One read at a time.
    const auto first = history.beginLoad(ChartTimeRange::sixHours, dateFromSecondsSince1970(kNow));
    EXPECT_FALSE(history.wantsLoad(ChartTimeRange::sixHours, recent));
    // Cleared meanwhile: the answer of the read before is dropped.
    history.reset();
    EXPECT_FALSE(history.finishLoad(first.ticket, {metric(kNow - 20000)}));
    EXPECT_FALSE(history.hasStored());

    const auto second = history.beginLoad(ChartTimeRange::sixHours, dateFromSecondsSince1970(kNow));
    const auto third = history.beginLoad(ChartTimeRange::sixHours, dateFromSecondsSince1970(kNow + 2));
    EXPECT_FALSE(history.finishLoad(second.ticket, {metric(kNow - 20000)})) << "overtaken by the third";
    ASSERT_TRUE(history.finishLoad(third.ticket, {metric(kNow - 20000), metric(kNow - 10000)}));
    EXPECT_EQ(history.samples(ChartTimeRange::sixHours, recent).size(), 4u);

    // What was read still joins memory: no new read.
    EXPECT_FALSE(history.wantsLoad(ChartTimeRange::sixHours, recent));
    // An hour on, memory starts after the moment of the read: reading again closes the gap.
    const std::vector<NetworkMetric> later{metric(kNow + 3000), metric(kNow + 3600)};
    EXPECT_TRUE(history.wantsLoad(ChartTimeRange::sixHours, later));
}

} // namespace
} // namespace tesmar
