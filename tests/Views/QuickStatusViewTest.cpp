#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>

#include "Services/StoreTestSupport.h"
#include "Views/Components/HistoryNoticeView.h"
#include "Views/Components/InlineMetricView.h"
#include "Views/MenuBar/QuickStatusView.h"
#include "support/AppStateFakes.h"
#include "support/EventLoopWait.h"
#include "State/StoredSettings.h"

using namespace tesmar;

namespace {

class QuickStatusViewTest : public testing::Test {
protected:
    void SetUp() override { StoredSettings::remove(); }
    void TearDown() override
    {
        view.reset();
        state.reset();
        StoredSettings::remove();
    }

    void build()
    {
        state = std::make_unique<AppState>(fakes.dependencies());
        view = std::make_unique<QuickStatusView>(*state, fakes.clock);
        view->show();
    }

    template <typename T = QWidget> T *child(const char *name) const
    {
        T *found = view->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString labelText(const char *name) const
    {
        QLabel *label = child<QLabel>(name);
        return label ? label->text() : QString();
    }
    // The view draws once per tick, after the state has finished changing.
    void settle() { test::spin(10); }

    test::AppStateFakes fakes;
    std::unique_ptr<AppState> state;
    std::unique_ptr<QuickStatusView> view;
};

} // namespace

TEST_F(QuickStatusViewTest, FollowsTheStateFromCheckingToFiguresAndEvents)
{
    build();
    EXPECT_EQ(labelText("statusLabel"), QStringLiteral("Unknown"));
    EXPECT_FALSE(child("statusSubtitle")->isVisible());
    EXPECT_TRUE(child("checkingRow")->isVisible());
    EXPECT_FALSE(child("tileCard")->isVisible());
    EXPECT_FALSE(child("detailsToggle")->isVisible());
    EXPECT_FALSE(child("eventCard")->isVisible());

    AppSettings s;
    s.latencyDipWindowSeconds = 0;
    state->setSettings(s);
    fakes.tick(*state, [](NetworkMetric &m) { m.internetLatencyMs = 596; });
    settle();
    EXPECT_EQ(labelText("statusLabel"), QStringLiteral("Poor"));
    EXPECT_EQ(labelText("statusSubtitle"), QStringLiteral("Connected"));
    EXPECT_FALSE(child("checkingRow")->isVisible());
    EXPECT_TRUE(child("tileCard")->isVisible());
    EXPECT_EQ(labelText("tileValue0"), QStringLiteral("596 ms"));
    EXPECT_EQ(labelText("tileLabel1"), QStringLiteral("Packet Loss"));
    ASSERT_FALSE(state->recentEvents().empty());
    EXPECT_TRUE(child("eventCard")->isVisible());
    EXPECT_EQ(labelText("eventTitle"), text(state->recentEvents().front().eventType));
    EXPECT_EQ(child("ongoingChip")->isVisible(), state->recentEvents().front().isOngoing());
}

TEST_F(QuickStatusViewTest, DetailsToggleOpensAndClosesTheDetailsPanel)
{
    build();
    fakes.tick(*state);
    settle();
    auto *toggle = child<QAbstractButton>("detailsToggle");
    ASSERT_TRUE(toggle);
    EXPECT_FALSE(child("detailsPanel")->isVisible());
    EXPECT_EQ(labelText("detailsToggleLabel"), QStringLiteral("Show details"));

    toggle->click();
    EXPECT_TRUE(view->detailsShown());
    EXPECT_TRUE(child("detailsPanel")->isVisible());
    EXPECT_EQ(labelText("detailsToggleLabel"), QStringLiteral("Hide details"));
    const auto rows = child("detailsPanel")->findChildren<InlineMetricView *>(QStringLiteral("detailRow"));
    ASSERT_EQ(rows.size(), 3) << "gateway, gateway latency, DNS time";
    EXPECT_EQ(rows[0]->label(), QStringLiteral("Gateway"));
    EXPECT_EQ(rows[0]->value(), QStringLiteral("10.231.1.1"));
    EXPECT_EQ(rows[0]->icon(), QStringLiteral("wifi.router"));

    toggle->click();
    EXPECT_FALSE(child("detailsPanel")->isVisible());
}

TEST_F(QuickStatusViewTest, SpeedTestButtonStartsATestAndWaitsWhileItRuns)
{
    test::LoopbackHttpServer server;
    test::AppStateFakes::prepareSpeedServer(server);
    fakes.speedServer = &server;
    build();
    auto *button = child<QAbstractButton>("speedTestButton");
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(child("speedTestSpinner")->isVisible());

    button->click();
    EXPECT_TRUE(state->isSpeedTestRunning()) << "the button reaches AppState::runSpeedTest";
    settle();
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(child("speedTestSpinner")->isVisible());

    ASSERT_TRUE(test::waitUntil([&] { return !state->isSpeedTestRunning(); }));
    settle();
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(child("speedTestSpinner")->isVisible());
    EXPECT_EQ(server.requestCount("/trace"), 5) << "one test";
}

TEST_F(QuickStatusViewTest, WindowAndQuitButtonsAskTheirOwners)
{
    build();
    int dashboard = 0, settings = 0, quit = 0;
    QObject::connect(view.get(), &QuickStatusView::openDashboardRequested, [&] { ++dashboard; });
    QObject::connect(view.get(), &QuickStatusView::openSettingsRequested, [&] { ++settings; });
    QObject::connect(view.get(), &QuickStatusView::quitRequested, [&] { ++quit; });
    child<QAbstractButton>("openDashboardButton")->click();
    child<QAbstractButton>("settingsButton")->click();
    child<QAbstractButton>("quitButton")->click();
    EXPECT_EQ(dashboard, 1);
    EXPECT_EQ(settings, 1);
    EXPECT_EQ(quit, 1);
}

TEST_F(QuickStatusViewTest, ANoticeSaysSoWhileTheHistoryIsNotBeingSaved)
{
    {
        test::RawDb foreign(fakes.dir.file(QStringLiteral("metrics.db")));
        ASSERT_EQ(foreign.exec("CREATE TABLE notes (text TEXT);"), "");
    }
    build();
    test::waitForHistory(*state);
    settle();
    auto *notice = child<HistoryNoticeView>("historyNotice");
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->titleText(), QStringLiteral("History is not being saved"));
    EXPECT_EQ(notice->detailText(), QStringLiteral("The history file belongs to another program."));
    fakes.tick(*state);
    ASSERT_TRUE(test::waitUntil([&] { return notice->detailText().contains(QStringLiteral("1 record waits")); }));
}

TEST_F(QuickStatusViewTest, NoNoticeWhileTheHistoryIsSaved)
{
    build();
    test::waitForHistory(*state);
    fakes.tick(*state);
    settle();
    EXPECT_FALSE(child("historyNotice")->isVisible());
}

TEST_F(QuickStatusViewTest, SaysWhenMonitoringIsPausedAndComesBackLive)
{
    build();
    fakes.tick(*state);
    settle();
    EXPECT_EQ(labelText("statusLabel"), QStringLiteral("Excellent"));
    state->setMonitoring(false);
    settle();
    EXPECT_EQ(labelText("statusLabel"), QStringLiteral("Monitoring Paused"));
    EXPECT_TRUE(labelText("statusSubtitle").startsWith(QStringLiteral("Last check at ")));
    state->setMonitoring(true);
    settle();
    EXPECT_EQ(labelText("statusLabel"), QStringLiteral("Excellent"));
}
