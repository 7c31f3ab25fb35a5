#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Models/CurrentProblem.h"
#include "Utilities/DateFormatters.h"
#include "Views/Components/HistoryNoticePresenter.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Dashboard/DashboardPresenter.h"
#include "Views/MenuBar/QuickStatusPresenter.h"
#include "support/AppStateFakes.h"
#include "support/QtPrinters.h"

using namespace tesmar;
using S = AppState::NetworkStatus;

namespace {

const Date now = dateFromSecondsSince1970(1'700'000'000.0);

QuickStatusPresenter::Input withSample(const std::function<void(NetworkMetric &)> &change = {})
{
    QuickStatusPresenter::Input input;
    input.status = S::good;
    input.latestMetric = test::healthySample(now, change);
    input.link = LinkWording::Link::wifi;
    return input;
}

NetworkEvent event(double ageSeconds, bool ongoing, Severity severity = Severity::severe,
    EventType type = EventType::internetDrop)
{
    NetworkEvent e;
    e.id = QUuid::createUuid();
    e.startTime = addSeconds(now, -ageSeconds);
    if (!ongoing)
        e.endTime = addSeconds(now, -ageSeconds + 30);
    e.eventType = type;
    e.severity = severity;
    return e;
}

using Link = LinkWording::Link;
using Type = NetworkMonitorService::ConnectionType;

const auto withoutRouter = [](NetworkMetric &m) {
    m.gatewayReachable = false;
    m.internetReachable = false;
    m.dnsSuccess = false;
    m.httpSuccess = false;
};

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

TEST(HistoryNotice, SaysWhyTheHistoryIsNotBeingSavedAndWhatWaits)
{
    using Status = StoreWriter::Status;
    const struct {
        const char *name;
        Status status;
        std::optional<QString> detail; // nothing: no notice
    } cases[] = {
        {"before the store is opened", Status{}, std::nullopt},
        {"saving", Status::fine(), std::nullopt},
        {"read-only", Status{.ready = true, .open = true, .problem = StoreProblem::readOnly},
            QStringLiteral("The history file is read-only.")},
        {"disk full, writes waiting",
            Status{.ready = true, .open = true, .problem = StoreProblem::diskFull, .waiting = 12},
            QStringLiteral("The disk is full. 12 records wait to be saved.")},
        {"one waiting, some given up",
            Status{.ready = true, .open = true, .problem = StoreProblem::busy, .waiting = 1, .dropped = 40},
            QStringLiteral("The history is locked by another program. 1 record waits to be saved. 40 older samples "
                           "could not be kept.")},
        {"another program's file", Status{.ready = true, .problem = StoreProblem::foreign},
            QStringLiteral("The history file belongs to another program.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto notice = HistoryNoticePresenter::present(c.status);
        ASSERT_EQ(notice.has_value(), c.detail.has_value());
        if (!notice)
            continue;
        EXPECT_EQ(notice->title, QStringLiteral("History is not being saved"));
        EXPECT_EQ(notice->detail, *c.detail);
        EXPECT_EQ(notice->icon, QStringLiteral("exclamationmark.triangle.fill"));
        EXPECT_EQ(notice->color, ThemeColors::statusWarning());

        // The popover and the dashboard say the same.
        QuickStatusPresenter::Input input;
        input.store = c.status;
        EXPECT_EQ(QuickStatusPresenter::present(input, false, systemNow()).historyNotice, notice);
        EXPECT_EQ(DashboardPresenter::present(DashboardTab::overview, S::good, std::nullopt, c.status).historyNotice, notice);
    }
}

// While another session's Tesmar monitors the history, the popover and the dashboard say so, not
// that anything is wrong, and name the computer it runs on when that is another; a history that
// cannot be read at all is still told as such.
TEST(HistoryNotice, AnotherSessionsMonitorIsToldAsSuch)
{
    using Status = StoreWriter::Status;
    Status elsewhere = Status::fine();
    elsewhere.monitoredElsewhere = true;
    Status readOnlyElsewhere{.ready = true, .open = true, .problem = StoreProblem::readOnly};
    readOnlyElsewhere.monitoredElsewhere = true;
    Status unreadableElsewhere{.ready = true, .problem = StoreProblem::cannotOpen};
    unreadableElsewhere.monitoredElsewhere = true;
    Status beforeOpening;
    beforeOpening.monitoredElsewhere = true;

    for (const Status &status : {elsewhere, readOnlyElsewhere}) {
        const auto notice = HistoryNoticePresenter::present(status);
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->title, QStringLiteral("Monitoring in another session"));
        EXPECT_EQ(notice->detail, QStringLiteral("Another Tesmar of yours is monitoring this computer and saving the "
                                                 "history shown here. This one takes over when that one ends."));
        EXPECT_EQ(notice->icon, QStringLiteral("info.circle.fill"));
        EXPECT_EQ(notice->color, ThemeColors::primaryPurple());
        QuickStatusPresenter::Input input;
        input.store = status;
        EXPECT_EQ(QuickStatusPresenter::present(input, false, systemNow()).historyNotice, notice);
        EXPECT_EQ(DashboardPresenter::present(DashboardTab::overview, S::good, std::nullopt, status).historyNotice, notice);
    }
    // A home folder shared by two computers: the computer is named, not "this computer".
    Status otherComputer = elsewhere;
    otherComputer.monitoredOn = QStringLiteral("study-pc");
    const auto named = HistoryNoticePresenter::present(otherComputer);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->title, QStringLiteral("Monitoring on another computer"));
    EXPECT_EQ(named->detail, QStringLiteral("Another Tesmar of yours is monitoring the computer \u201cstudy-pc\u201d and saving "
                                            "the history shown here. This one takes over when that one ends."));

    const auto unreadable = HistoryNoticePresenter::present(unreadableElsewhere);
    ASSERT_TRUE(unreadable);
    EXPECT_EQ(unreadable->detail, QStringLiteral("The history file cannot be opened."));
    EXPECT_FALSE(HistoryNoticePresenter::present(beforeOpening));
}

// What the popover says about the local link is true of the link: the live status speaks of the
// link in use, the event card and the tool tip of the link the event happened on. Wi-Fi only on
// Wi-Fi.
TEST(QuickStatusPresenter, StatusTextsSpeakOfTheLinkInUse)
{
    const struct {
        Link link;
        const char *subtitle;  // the router gone
        const char *dropTitle; // the event card of a router loss
        const char *dropIcon;
    } cases[] = {
        {Link::wifi, "Wi-Fi disconnected", "Wi-Fi Drop", "wifi.slash"},
        {Link::wired, "Router unreachable", "Local Network Drop", "network.slash"},
        {Link::cellular, "Router unreachable", "Local Network Drop", "network.slash"},
        {Link::unknown, "Router unreachable", "Local Network Drop", "network.slash"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(text(c.link).toStdString());
        QuickStatusPresenter::Input input = withSample(withoutRouter);
        input.status = S::offline;
        input.link = c.link;
        input.problem = event(30, true, Severity::critical, EventType::wifiDrop);
        input.problemLink = c.link;
        const QuickStatusModel model = QuickStatusPresenter::present(input, false, now);
        EXPECT_EQ(model.statusSubtitle, QString::fromLatin1(c.subtitle));
        ASSERT_TRUE(model.event);
        EXPECT_EQ(model.event->title, QString::fromLatin1(c.dropTitle));
        EXPECT_EQ(model.event->icon, QString::fromLatin1(c.dropIcon));
        EXPECT_TRUE(QuickStatusPresenter::trayStatus(input, now).toolTip.contains(QString::fromLatin1(c.dropTitle)));

        // The newest event, no longer under way, happened on a wired link, whatever the link now.
        input.newestEvent = event(300, false, Severity::critical, EventType::wifiDrop);
        input.newestEventLink = Link::wired;
        input.problem.reset();
        const QuickStatusModel newest = QuickStatusPresenter::present(input, false, now);
        ASSERT_TRUE(newest.event);
        EXPECT_EQ(newest.event->title, QStringLiteral("Local Network Drop"));
        EXPECT_EQ(newest.event->icon, QStringLiteral("network.slash"));

        // What does not speak of the link is the same on every link.
        input = withSample([](NetworkMetric &m) { m.internetReachable = false; });
        input.link = c.link;
        input.problem = event(30, true);
        const QuickStatusModel internet = QuickStatusPresenter::present(input, false, now);
        EXPECT_EQ(internet.statusSubtitle, QStringLiteral("No internet"));
        EXPECT_EQ(internet.event->title, QStringLiteral("Internet Drop"));
    }
}

// The card shows the worst event under way: drops before dips, then the newest; a finished event
// or a restoration is no problem. Without a problem, the newest event.
TEST(CurrentProblem, DropsBeforeDipsThenTheNewest)
{
    const NetworkEvent oldDrop = event(300, true, Severity::critical, EventType::wifiDrop);
    const NetworkEvent newDrop = event(60, true, Severity::severe, EventType::internetDrop);
    const NetworkEvent lossDip = event(20, true, Severity::moderate, EventType::packetLossDip);
    const NetworkEvent latencyDip = event(200, true, Severity::minor, EventType::latencyDip);
    const NetworkEvent endedDrop = event(10, false, Severity::critical, EventType::dnsDrop);
    NetworkEvent restored = event(5, false, Severity::moderate, EventType::connectionRestored);
    restored.endTime = restored.startTime;
    const struct {
        const char *name;
        std::vector<NetworkEvent> events; // newest first
        std::optional<NetworkEvent> worst;
        S shownForGood;                   // the status shown beside it when the probes grade good
    } cases[] = {
        {"the dip a drop brings with it", {lossDip, newDrop}, newDrop, S::poor},
        {"two drops: the newer", {lossDip, newDrop, latencyDip, oldDrop}, newDrop, S::poor},
        {"dips only: the newer", {lossDip, latencyDip}, lossDip, S::fair},
        {"an ended drop is no problem", {restored, endedDrop, latencyDip}, latencyDip, S::fair},
        {"nothing under way", {restored, endedDrop}, std::nullopt, S::good},
        {"no events", {}, std::nullopt, S::good},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<NetworkEvent> worst = CurrentProblem::worstOngoing(c.events);
        EXPECT_EQ(worst.has_value(), c.worst.has_value());
        if (worst && c.worst) {
            EXPECT_EQ(worst->id, c.worst->id);
        }
        EXPECT_EQ(CurrentProblem::agreeingStatus(S::good, worst), c.shownForGood);

        QuickStatusPresenter::Input input = withSample();
        if (!c.events.empty())
            input.newestEvent = c.events.front();
        input.problem = worst;
        const QuickStatusModel model = QuickStatusPresenter::present(input, false, now);
        EXPECT_EQ(model.status, c.shownForGood);
        EXPECT_EQ(model.statusText, text(c.shownForGood));
        if (c.events.empty()) {
            EXPECT_FALSE(model.event);
            continue;
        }
        ASSERT_TRUE(model.event);
        const NetworkEvent &shown = c.worst ? *c.worst : c.events.front();
        EXPECT_EQ(model.event->title, text(shown.eventType));
        EXPECT_EQ(model.event->ongoing, shown.isOngoing());
    }

    // A worse grade stands: a drop never makes an offline connection look better.
    EXPECT_EQ(CurrentProblem::agreeingStatus(S::offline, newDrop), S::offline);
    EXPECT_EQ(CurrentProblem::agreeingStatus(S::poor, lossDip), S::poor);
    EXPECT_EQ(CurrentProblem::agreeingStatus(S::unknown, lossDip), S::fair);
}

// A probe that failed is shown failed, in red: the time it took to fail is not a response time.
TEST(QuickStatusPresenter, FailedProbesShowAsFailedNotAsTheirTimeToFailure)
{
    const QuickStatusModel model = QuickStatusPresenter::present(withSample([](NetworkMetric &m) {
        m.httpSuccess = false;
        m.httpResponseTimeMs = 11;
        m.dnsSuccess = false;
        m.dnsResolutionTimeMs = 5;
    }),
        true, now);
    ASSERT_EQ(model.tiles.size(), 3u);
    EXPECT_EQ(model.tiles[2], (QuickStatusModel::Tile{QStringLiteral("HTTP"), QStringLiteral("Failed"), ThemeColors::statusBad()}));
    ASSERT_GE(model.details.size(), 3u);
    EXPECT_EQ(model.details[2].value, QStringLiteral("Failed"));

    const QuickStatusModel fine = QuickStatusPresenter::present(withSample(), true, now);
    EXPECT_EQ(fine.tiles[2].value, QStringLiteral("80 ms"));
    EXPECT_EQ(fine.details[2].value, QStringLiteral("5.0 ms"));
}

// While monitoring is paused the popover and the tray say so and name the last check by its time,
// which stays true however long the pause; resuming returns to the live status.
TEST(QuickStatusPresenter, APausedMonitorSaysSoWithTheTimeOfTheLastCheck)
{
    const struct {
        const char *name;
        std::optional<Date> lastCheck;
        QString text;
    } cases[] = {
        {"today", addSeconds(now, -30), QStringLiteral("Last check at ") + DateFormatters::timeOnly(addSeconds(now, -30))},
        {"days ago", addSeconds(now, -3 * 86400),
            QStringLiteral("Last check ") + DateFormatters::shortDateTime(addSeconds(now, -3 * 86400))},
        {"never", std::nullopt, QStringLiteral("No checks yet")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QuickStatusPresenter::Input input = withSample();
        input.status = S::excellent;
        input.problem = event(60, true);
        input.lastCheck = c.lastCheck;
        input.isMonitoring = false;
        const QuickStatusModel paused = QuickStatusPresenter::present(input, false, addSeconds(now, 3600));
        EXPECT_EQ(paused.status, S::unknown);
        EXPECT_EQ(paused.statusText, QStringLiteral("Monitoring Paused"));
        EXPECT_EQ(paused.statusSubtitle, c.text);
        EXPECT_EQ(paused.tiles.size(), 3u) << "the last check's figures stay";

        const QuickStatusPresenter::TrayStatus tray = QuickStatusPresenter::trayStatus(input, addSeconds(now, 3600));
        EXPECT_EQ(tray.status, S::unknown);
        EXPECT_EQ(tray.description, QStringLiteral("Monitoring Paused"));
        EXPECT_EQ(tray.toolTip, QStringLiteral("Tesmar: Monitoring Paused\n") + c.text);

        input.isMonitoring = true;
        const QuickStatusModel live = QuickStatusPresenter::present(input, false, now);
        EXPECT_EQ(live.statusText, QStringLiteral("Poor")) << "the drop under way";
        EXPECT_EQ(live.statusSubtitle, QStringLiteral("Connected"));
        const QuickStatusPresenter::TrayStatus liveTray = QuickStatusPresenter::trayStatus(input, now);
        EXPECT_EQ(liveTray.status, S::poor);
        EXPECT_EQ(liveTray.toolTip, QStringLiteral("Tesmar: Poor\nInternet Drop \u00b7 Ongoing\nLatency 16 ms \u00b7 Packet loss 0%"));
    }
}

TEST(QuickStatusPresenter, ReadsThePauseTheProblemAndTheLinkFromTheState)
{
    test::AppStateFakes fakes;
    AppState::Dependencies d = fakes.dependencies();
    d.makeNetworkMonitor = [](TimeProviding &c) {
        return std::make_unique<test::ScriptedNetworkMonitor>(c, test::ScriptedNetworkMonitor::usable(Type::wired));
    };
    AppState state(std::move(d));
    for (int i = 0; i < 2; ++i) {
        fakes.tick(state, withoutRouter);
        fakes.clock.advance(2);
    }
    const Date lastCheck = state.latestMetric()->timestamp;
    QuickStatusPresenter::Input input = QuickStatusPresenter::inputFrom(state);
    EXPECT_EQ(input.link, Link::wired);
    ASSERT_TRUE(input.problem);
    EXPECT_EQ(input.problem->eventType, EventType::wifiDrop);
    EXPECT_EQ(input.problemLink, Link::wired) << "detected on the wired link";
    EXPECT_EQ(input.newestEventLink, Link::wired);
    EXPECT_TRUE(input.isMonitoring);
    EXPECT_EQ(input.lastCheck, lastCheck);
    EXPECT_EQ(QuickStatusPresenter::present(input, false, fakes.clock.now()).event->title, QStringLiteral("Local Network Drop"));

    state.setMonitoring(false);
    fakes.clock.advance(44);
    input = QuickStatusPresenter::inputFrom(state);
    EXPECT_FALSE(input.isMonitoring);
    EXPECT_EQ(QuickStatusPresenter::present(input, false, fakes.clock.now()).statusSubtitle,
        QStringLiteral("Last check at ") + DateFormatters::timeOnly(lastCheck));
    state.setMonitoring(true);
    EXPECT_TRUE(QuickStatusPresenter::inputFrom(state).isMonitoring);
}
