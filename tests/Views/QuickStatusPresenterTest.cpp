#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Views/Components/ThemeColors.h"
#include "Views/MenuBar/QuickStatusPresenter.h"
#include "support/AppStateFakes.h"

using namespace tesmar;
using S = AppState::NetworkStatus;

namespace {

const Date now = dateFromSecondsSince1970(1'700'000'000.0);

QuickStatusPresenter::Input withSample(const std::function<void(NetworkMetric &)> &change = {})
{
    QuickStatusPresenter::Input input;
    input.status = S::good;
    input.latestMetric = test::healthySample(now, change);
    return input;
}

NetworkEvent event(double ageSeconds, bool ongoing, Severity severity = Severity::severe)
{
    NetworkEvent e;
    e.id = QUuid::createUuid();
    e.startTime = addSeconds(now, -ageSeconds);
    if (!ongoing)
        e.endTime = addSeconds(now, -ageSeconds + 30);
    e.eventType = EventType::internetDrop;
    e.severity = severity;
    return e;
}

} // namespace

TEST(QuickStatusColours, LatencyHttpAndLossBoundsAreExclusive)
{
    const NamedColor good = ThemeColors::statusGood(), warning = ThemeColors::statusWarning(),
                     bad = ThemeColors::statusBad(), none = ThemeColors::textSecondary();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::optional<double> value;
        NamedColor latency, http;
    };
    const Case cases[] = {
        {std::nullopt, none, none},
        {nan, none, none},
        {0, good, good},
        {49.9, good, good},
        {50, warning, good},
        {119.9, warning, good},
        {120, bad, good},
        {499, bad, good},
        {500, bad, warning},
        {1999, bad, warning},
        {2000, bad, bad},
    };
    for (const Case &c : cases) {
        const QString at = c.value ? QString::number(*c.value) : QStringLiteral("absent");
        EXPECT_EQ(QuickStatusPresenter::latencyColor(c.value), c.latency) << "latency " << at.toStdString();
        EXPECT_EQ(QuickStatusPresenter::httpColor(c.value), c.http) << "http " << at.toStdString();
    }

    const std::pair<double, NamedColor> loss[] = {
        {0, good}, {0.1, warning}, {2.99, warning}, {3, bad}, {100, bad}, {nan, none}};
    for (const auto &[percent, expected] : loss)
        EXPECT_EQ(QuickStatusPresenter::packetLossColor(percent), expected) << percent;
}

TEST(QuickStatusPresenter, BeforeTheFirstSampleOnlyTheStatusAndTheSpinner)
{
    const QuickStatusModel model = QuickStatusPresenter::present({}, /*showDetails=*/true, now);
    EXPECT_EQ(model.statusText, QStringLiteral("Unknown"));
    EXPECT_FALSE(model.statusSubtitle);
    EXPECT_TRUE(model.checking);
    EXPECT_TRUE(model.tiles.empty());
    EXPECT_TRUE(model.detailsToggleText.isEmpty()) << "no toggle without a sample";
    EXPECT_TRUE(model.details.empty()) << "no details without a sample, even when asked for";
    EXPECT_FALSE(model.event);
}

TEST(QuickStatusPresenter, TilesShowTheNewestFiguresInTheirColours)
{
    const QuickStatusModel model = QuickStatusPresenter::present(withSample([](NetworkMetric &m) {
        m.internetLatencyMs = 130.7;
        m.packetLossPercent = 0.5;
        m.httpResponseTimeMs.reset();
    }),
        false, now);
    ASSERT_EQ(model.tiles.size(), 3u);
    EXPECT_EQ(model.tiles[0], (QuickStatusModel::Tile{QStringLiteral("Latency"), QStringLiteral("130 ms"), ThemeColors::statusBad()}));
    EXPECT_EQ(model.tiles[1],
        (QuickStatusModel::Tile{QStringLiteral("Packet Loss"), QStringLiteral("0.5%"), ThemeColors::statusWarning()}));
    EXPECT_EQ(model.tiles[2], (QuickStatusModel::Tile{QStringLiteral("HTTP"), QStringLiteral("\u2014"), ThemeColors::textSecondary()}));
    EXPECT_FALSE(model.checking);
    EXPECT_EQ(model.detailsToggleText, QStringLiteral("Show details"));
    EXPECT_EQ(model.detailsToggleSymbol, QStringLiteral("chevron.down"));
}

TEST(QuickStatusPresenter, SubtitleNamesTheFirstFailingLayer)
{
    struct Case {
        std::function<void(NetworkMetric &)> change;
        const char *expected;
    };
    const Case cases[] = {
        {[](NetworkMetric &m) {
             m.gatewayReachable = false;
             m.internetReachable = false;
             m.dnsSuccess = false;
             m.httpSuccess = false;
         },
            "Wi-Fi disconnected"},
        {[](NetworkMetric &m) {
             m.internetReachable = false;
             m.dnsSuccess = false;
         },
            "No internet"},
        {[](NetworkMetric &m) { m.dnsSuccess = false; }, "DNS failure"},
        {[](NetworkMetric &m) { m.httpSuccess = false; }, "HTTP failure"},
        {[](NetworkMetric &) {}, "Connected"},
        // A poor connection that answers is not lost: slow or lossy.
        {[](NetworkMetric &m) { m.internetLatencyMs = 900; m.packetLossPercent = 50; }, "Connected"},
        // A point-to-point link (its interface known, no gateway) has no router to lose.
        {[](NetworkMetric &m) {
             m.interfaceName = QStringLiteral("wg0");
             m.gatewayIP.reset();
             m.gatewayReachable = false;
             m.gatewayLatencyMs.reset();
         },
            "Connected"},
        {[](NetworkMetric &m) {
             m.interfaceName = QStringLiteral("wg0");
             m.gatewayIP.reset();
             m.gatewayReachable = false;
             m.internetReachable = false;
         },
            "No internet"},
        // No default route at all: nothing local answers.
        {[](NetworkMetric &m) {
             m.interfaceName.reset();
             m.gatewayIP.reset();
             m.gatewayReachable = false;
             m.internetReachable = true;
         },
            "Wi-Fi disconnected"},
    };
    for (const Case &c : cases) {
        const QuickStatusModel model = QuickStatusPresenter::present(withSample(c.change), false, now);
        ASSERT_TRUE(model.statusSubtitle);
        EXPECT_EQ(*model.statusSubtitle, QString::fromUtf8(c.expected));
    }
}

TEST(QuickStatusPresenter, DetailsListOnlyWhatTheSampleHas)
{
    using Row = QuickStatusModel::DetailRow;
    const QuickStatusModel bare = QuickStatusPresenter::present(withSample([](NetworkMetric &m) {
        m.gatewayIP.reset();
        m.gatewayLatencyMs.reset();
        m.jitterMs.reset();
        m.ssid.reset();
    }),
        true, now);
    EXPECT_EQ(bare.detailsToggleText, QStringLiteral("Hide details"));
    EXPECT_EQ(bare.detailsToggleSymbol, QStringLiteral("chevron.up"));
    const std::vector<Row> three{
        {QStringLiteral("Gateway"), QStringLiteral("\u2014"), QStringLiteral("wifi.router")},
        {QStringLiteral("Gateway Latency"), QStringLiteral("\u2014"), std::nullopt},
        {QStringLiteral("DNS Time"), QStringLiteral("5.0 ms"), std::nullopt},
    };
    EXPECT_EQ(bare.details, three);

    const QuickStatusModel full = QuickStatusPresenter::present(withSample([](NetworkMetric &m) {
        m.jitterMs = 2.34;
        m.ssid = QStringLiteral("<b>Home</b>");
    }),
        true, now);
    ASSERT_EQ(full.details.size(), 5u);
    EXPECT_EQ(full.details[0].value, QStringLiteral("10.231.1.1"));
    EXPECT_EQ(full.details[3], (Row{QStringLiteral("Jitter"), QStringLiteral("2.3 ms"), std::nullopt}));
    EXPECT_EQ(full.details[4], (Row{QStringLiteral("Network"), QStringLiteral("<b>Home</b>"), QStringLiteral("wifi")}))
        << "network names are shown verbatim";

    EXPECT_TRUE(QuickStatusPresenter::present(withSample(), false, now).details.empty()) << "hidden until asked for";
}

TEST(QuickStatusPresenter, EventCardShowsTheNewestEventAndOngoingOnlyWhileItLasts)
{
    QuickStatusPresenter::Input input = withSample();
    EXPECT_FALSE(QuickStatusPresenter::present(input, false, now).event);

    input.newestEvent = event(14 * 60, /*ongoing=*/true, Severity::critical);
    const auto ongoing = QuickStatusPresenter::present(input, false, now).event;
    ASSERT_TRUE(ongoing);
    EXPECT_EQ(ongoing->title, QStringLiteral("Internet Drop"));
    EXPECT_EQ(ongoing->icon, icon(EventType::internetDrop));
    EXPECT_EQ(ongoing->timeText, QStringLiteral("14m ago"));
    EXPECT_EQ(ongoing->color, color(Severity::critical));
    EXPECT_TRUE(ongoing->ongoing);

    input.newestEvent = event(20, /*ongoing=*/false);
    const auto ended = QuickStatusPresenter::present(input, false, now).event;
    ASSERT_TRUE(ended);
    EXPECT_FALSE(ended->ongoing);
    EXPECT_EQ(ended->timeText, QStringLiteral("Just now"));
}

TEST(QuickStatusPresenter, SpeedTestButtonFollowsTheRunningFlag)
{
    QuickStatusPresenter::Input input;
    QuickStatusModel idle = QuickStatusPresenter::present(input, false, now);
    EXPECT_TRUE(idle.speedTestEnabled);
    EXPECT_FALSE(idle.speedTestSpinner);
    EXPECT_EQ(idle.speedTestColor, ThemeColors::primaryPurple());

    input.isSpeedTestRunning = true;
    QuickStatusModel running = QuickStatusPresenter::present(input, false, now);
    EXPECT_FALSE(running.speedTestEnabled);
    EXPECT_TRUE(running.speedTestSpinner);
    EXPECT_EQ(running.speedTestColor, ThemeColors::textSecondary());
}

TEST(QuickStatusPresenter, ReadsTheNewestEventAndFlagsFromTheState)
{
    test::AppStateFakes fakes;
    AppState state(fakes.dependencies());
    EXPECT_EQ(QuickStatusPresenter::inputFrom(state).status, S::unknown);
    EXPECT_FALSE(QuickStatusPresenter::inputFrom(state).latestMetric);

    fakes.tick(state, [](NetworkMetric &m) { m.internetReachable = false; });
    const QuickStatusPresenter::Input input = QuickStatusPresenter::inputFrom(state);
    EXPECT_EQ(input.status, S::offline);
    ASSERT_TRUE(input.latestMetric);
    EXPECT_EQ(*input.latestMetric, *state.latestMetric());
}
