// Two Tesmars of one user on one history, as two sessions run them: only the one that holds the
// store's monitor lock measures and writes. The other shows what that one saves, ends none of its
// events, prunes and clears nothing, and monitors once that one has ended.

#include <gtest/gtest.h>

#include <memory>

#include <QDir>

#include "Core/Protocols/MockTimeProvider.h"
#include "Platform/MonitorLock.h"
#include "Services/DatabaseService.h"
#include "Services/StoreTestSupport.h"
#include "State/AppState.h"
#include "support/AppStateFakes.h"
#include "support/EventLoopWait.h"
#include "support/TestEnvironment.h"

namespace tesmar::test {
namespace {

// The router is gone: two such samples 2 s apart make a drop.
void routerGone(NetworkMetric &m)
{
    m.gatewayReachable = false;
    m.internetReachable = false;
    m.httpSuccess = false;
    m.gatewayLatencyMs.reset();
    m.internetLatencyMs.reset();
}

class OneStoreTwoTesmars : public ::testing::Test {
protected:
    struct Tesmar {
        std::unique_ptr<AppState> state;
        FakeHealthCheck *check = nullptr;
    };

    void SetUp() override { AppSettings::reset(); }
    void TearDown() override
    {
        third.state.reset();
        second.state.reset();
        first.state.reset();
        AppSettings::reset();
    }

    QString storePath() const { return dir.file(QStringLiteral("metrics.db")); }

    // A Tesmar on `store` (the shared one by default); `loop`: its own loop runs, at once and then
    // every interval, whenever it monitors.
    void launch(Tesmar &t, bool loop, const QString &store = {})
    {
        AppState::Dependencies d;
        d.clock = &clock;
        d.settings = AppSettings{};
        const QString path = store.isEmpty() ? storePath() : store;
        d.makeStore = [path](TimeProviding &c) { return std::make_unique<DatabaseService>(path, c); };
        d.makeNetworkMonitor = [](TimeProviding &) { return std::unique_ptr<NetworkMonitorService>(); };
        d.makeHealthCheck = [&t](const AppSettings &s, TimeProviding &c) {
            auto fake = std::make_unique<FakeHealthCheck>(s, c);
            t.check = fake.get();
            return fake;
        };
        d.makeSpeedTest = [](const AppSettings &, TimeProviding &) { return std::unique_ptr<SpeedTestService>(); };
        d.makeNotifier = [] { return std::make_unique<SilentNotifier>(); };
        d.interfaceLink = testInterfaceLink;
        d.startLoop = loop;
        d.firstPruneDelayMs = 600'000;
        // Quicker than the app's second, so the tests wait less; what happens is the same.
        d.monitorLockRetryMs = 50;
        d.storedHistoryRefreshMs = 50;
        t.state = std::make_unique<AppState>(std::move(d));
        waitForHistory(*t.state);
    }

    void tick(Tesmar &t, void (*change)(NetworkMetric &) = nullptr)
    {
        t.state->performHealthCheck();
        ASSERT_FALSE(t.check->pending.empty());
        std::function<void(NetworkMetric &)> changed;
        if (change)
            changed = change;
        t.check->deliver(healthySample(clock.now(), changed));
    }

    qint64 storedSamples()
    {
        RawDb raw(storePath());
        return raw.integer("SELECT COUNT(*) FROM health_checks");
    }

    std::vector<NetworkEvent> storedEvents()
    {
        DatabaseService reader(storePath(), clock);
        reader.initialize();
        return reader.loadRecentEvents(100);
    }

    ScratchDir dir;
    MockTimeProvider clock{dateFromSecondsSince1970(1'700'000'000.0)};
    Tesmar first, second, third;
};

TEST_F(OneStoreTwoTesmars, TheSecondShowsTheHistoryWithoutMonitoringAndTakesOverOnceTheFirstEnds)
{
    launch(first, false);
    EXPECT_FALSE(first.state->monitoredElsewhere());
    tick(first);
    clock.advance(2);
    tick(first, routerGone);
    clock.advance(2);
    tick(first, routerGone);
    ASSERT_EQ(first.state->recentEvents().size(), 1u);
    const NetworkEvent drop = first.state->recentEvents().front();
    ASSERT_FALSE(drop.endTime);
    flushStore(*first.state);

    // The outage goes on when the second session's Tesmar starts, with its loop.
    launch(second, true);
    AppState &watcher = *second.state;
    EXPECT_TRUE(watcher.monitoredElsewhere());
    EXPECT_TRUE(watcher.storeStatus().monitoredElsewhere);
    EXPECT_EQ(second.check->started, 0) << "no check of its own";
    watcher.performHealthCheck();
    EXPECT_EQ(second.check->started, 0);
    // It shows what the first saved: its samples (the newest as the last check), its open drop.
    EXPECT_EQ(watcher.recentMetrics().size(), 3u);
    ASSERT_TRUE(watcher.latestMetric());
    EXPECT_EQ(*watcher.latestMetric(), first.state->recentMetrics().back());
    EXPECT_EQ(watcher.currentStatus(), NetworkStatus::offline);
    ASSERT_EQ(watcher.recentEvents().size(), 1u);
    EXPECT_EQ(watcher.recentEvents().front().id, drop.id);
    EXPECT_FALSE(watcher.recentEvents().front().endTime) << "the drop it read is still under way";

    // What the first saves next shows there too.
    clock.advance(2);
    tick(first, routerGone);
    flushStore(*first.state);
    ASSERT_TRUE(waitUntil([&] { return watcher.recentMetrics().size() == 4u; }));
    EXPECT_EQ(*watcher.latestMetric(), first.state->recentMetrics().back());

    // Neither clears nor prunes what the first monitors.
    std::optional<bool> cleared;
    watcher.clearAllData([&](bool ok) { cleared = ok; });
    ASSERT_TRUE(waitUntil([&] { return cleared.has_value(); }));
    EXPECT_FALSE(*cleared);
    watcher.pruneData();
    flushStore(watcher);
    EXPECT_EQ(storedSamples(), 4) << "only the first's samples";
    ASSERT_EQ(storedEvents().size(), 1u);
    EXPECT_FALSE(storedEvents()[0].endTime) << "the first's drop is left open while it follows it";
    EXPECT_EQ(watcher.recentEvents().size(), 1u);

    // The first ends: the second takes over, ends the drop the first left open at its last sample,
    // and monitors.
    const Date lastOfFirst = clock.now();
    first.state.reset();
    ASSERT_TRUE(waitUntil([&] { return !watcher.monitoredElsewhere(); }));
    EXPECT_FALSE(watcher.storeStatus().monitoredElsewhere);
    ASSERT_EQ(watcher.recentEvents().size(), 1u);
    EXPECT_EQ(watcher.recentEvents().front().endTime, lastOfFirst);
    ASSERT_EQ(storedEvents().size(), 1u);
    EXPECT_EQ(storedEvents()[0].endTime, lastOfFirst);
    EXPECT_FALSE(watcher.latestMetric()) << "no check of its own yet";

    ASSERT_TRUE(waitUntil([&] { return second.check->started >= 1; })) << "its loop has started";
    clock.advance(2);
    second.check->deliver(healthySample(clock.now()));
    flushStore(watcher);
    EXPECT_EQ(storedSamples(), 5);
    EXPECT_EQ(watcher.recentMetrics().size(), 5u);
}

// A paused Tesmar is still the one that monitors its history: another session's does not start
// measuring behind the user's pause. A Tesmar on another history monitors that one.
TEST_F(OneStoreTwoTesmars, APausedMonitorKeepsItsHistoryAndAnotherHistoryHasItsOwnMonitor)
{
    launch(first, false);
    first.state->setMonitoring(false);
    launch(second, true);
    EXPECT_TRUE(second.state->monitoredElsewhere());
    EXPECT_EQ(second.check->started, 0);

    ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("other"))));
    launch(third, true, dir.file(QStringLiteral("other/metrics.db")));
    EXPECT_FALSE(third.state->monitoredElsewhere());
    EXPECT_TRUE(waitUntil([&] { return third.check->started >= 1; }));
}

// When no lock can be had for the history (here a folder stands in the lock's place), every Tesmar
// monitors as it would alone: a guard that cannot be had never stops monitoring.
TEST_F(OneStoreTwoTesmars, WithoutALockToBeHadEachMonitorsAsBefore)
{
    ASSERT_TRUE(QDir().mkdir(MonitorLock::pathFor(storePath())));
    launch(first, false);
    launch(second, false);
    EXPECT_FALSE(first.state->monitoredElsewhere());
    EXPECT_FALSE(second.state->monitoredElsewhere());
    tick(first);
    tick(second);
    flushStore(*first.state);
    flushStore(*second.state);
    EXPECT_EQ(storedSamples(), 2);
}

} // namespace
} // namespace tesmar::test
