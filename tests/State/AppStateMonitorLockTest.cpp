// Two Tesmars of one user on one history, as two sessions run them: only the one that holds the
// store's monitor lock measures and writes. The other shows what that one saves, ends none of its
// events, prunes and clears nothing, and monitors once that one has ended, from a status of its
// own. A lock file removed or replaced under them never makes two monitors.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "Core/Protocols/MockTimeProvider.h"
#include "Platform/MonitorLock.h"
#include "Services/DatabaseService.h"
#include "Services/StoreTestSupport.h"
#include "Utilities/Uuid.h"
#include "State/AppState.h"
#include "State/SingleMonitor.h"
#include "support/AppStateFakes.h"
#include "support/EventLoopWait.h"
#include "support/FileLocks.h"
#include "support/TestEnvironment.h"
#include "State/StoredSettings.h"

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

// Keeps the title of every notification posted.
class TitleLog : public NotificationPosting {
public:
    explicit TitleLog(std::vector<QString> &titles) : titles_(titles) {}
    using NotificationPosting::post;
    void post(const UserNotification &n) override { titles_.push_back(n.title); }

private:
    std::vector<QString> &titles_;
};

class OneStoreTwoTesmars : public ::testing::Test {
protected:
    struct Tesmar {
        std::unique_ptr<AppState> state;
        FakeHealthCheck *check = nullptr;
        std::vector<QString> posted; // the titles of its notifications
    };

    void SetUp() override { StoredSettings::remove(); }
    void TearDown() override
    {
        third.state.reset();
        second.state.reset();
        first.state.reset();
        StoredSettings::remove();
    }

    QString storePath() const { return dir.file(QStringLiteral("metrics.db")); }

    // A Tesmar on `store` (the shared one by default; the standard file in the data folder for
    // `standardStore`); `loop`: its own loop runs, at once and then every interval, whenever it
    // monitors. It looks at its lock every `lockMs`.
    void launch(Tesmar &t, bool loop, const QString &store = {}, int lockMs = 50)
    {
        AppState::Dependencies d;
        d.clock = &clock;
        d.settings = AppSettings{};
        const QString path = store.isEmpty() ? storePath() : store;
        if (path == standardStore)
            d.makeStore = [](TimeProviding &c) { return std::make_unique<DatabaseService>(c); };
        else
            d.makeStore = [path](TimeProviding &c) { return std::make_unique<DatabaseService>(path, c); };
        d.makeNetworkMonitor = [](TimeProviding &) { return std::unique_ptr<NetworkMonitorService>(); };
        d.makeHealthCheck = [&t](const AppSettings &s, TimeProviding &c) {
            auto fake = std::make_unique<FakeHealthCheck>(s, c);
            t.check = fake.get();
            return fake;
        };
        d.makeSpeedTest = [](const AppSettings &, TimeProviding &) { return std::unique_ptr<SpeedTestService>(); };
        d.makeNotifier = [&t] { return std::make_unique<TitleLog>(t.posted); };
        d.interfaceLink = testInterfaceLink;
        d.startLoop = loop;
        d.firstPruneDelayMs = 600'000;
        // Quicker than the app's second, so the tests wait less; what happens is the same.
        d.monitorLockRetryMs = lockMs;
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

    // `t` sees the router go: a healthy sample, then two without the router make a drop (the one
    // event listed).
    void startOutage(Tesmar &t)
    {
        tick(t);
        clock.advance(2);
        tick(t, routerGone);
        clock.advance(2);
        tick(t, routerGone);
        ASSERT_EQ(t.state->recentEvents().size(), 1u);
        flushStore(*t.state);
    }

    qint64 storedSamples()
    {
        RawDb raw(storePath());
        return raw.integer("SELECT COUNT(*) FROM health_checks");
    }

    // The end of the stored event `id`, as another program reads it ("NULL" while open).
    std::string storedEnd(const QUuid &id)
    {
        RawDb raw(storePath());
        return raw.value("SELECT end_time FROM events WHERE id = '" + uuidText(id).toStdString() + "'");
    }

    std::vector<NetworkEvent> storedEvents()
    {
        DatabaseService reader(storePath(), clock);
        reader.initialize();
        return reader.loadRecentEvents(100);
    }

    // Waits until `watcher` shows the newest sample `monitor` listed: it has read the store since.
    ::testing::AssertionResult shows(AppState &watcher, AppState &monitor)
    {
        flushStore(monitor);
        const NetworkMetric newest = monitor.recentMetrics().back();
        if (waitUntil([&] { return watcher.latestMetric() == newest; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the newest sample is not shown";
    }

    static inline const QString standardStore = QStringLiteral("(standard)");

    ScratchDir dir;
    MockTimeProvider clock{dateFromSecondsSince1970(1'700'000'000.0)};
    Tesmar first, second, third;
};

TEST_F(OneStoreTwoTesmars, TheSecondShowsTheHistoryWithoutMonitoringAndTakesOverOnceTheFirstEnds)
{
    launch(first, false);
    EXPECT_FALSE(first.state->monitoredElsewhere());
    ASSERT_NO_FATAL_FAILURE(startOutage(first));
    const NetworkEvent drop = first.state->recentEvents().front();
    ASSERT_FALSE(drop.endTime);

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
    // Neither holds the file between its writes or its readings: no log or index of theirs stays
    // beside it, to be read with a backup put in its place.
    EXPECT_TRUE(waitUntil([&] {
        return !QFile::exists(storePath() + QStringLiteral("-wal")) && !QFile::exists(storePath() + QStringLiteral("-shm"));
    })) << "a connection stays open";

    // History deleted there (another program's delete here, a prune or a clear of the first) is
    // told, for what counts the store: once, and not for what is only added.
    int deleted = 0;
    QObject counting;
    QObject::connect(&watcher, &AppState::storedHistoryDeleted, &counting, [&] { ++deleted; });
    {
        RawDb raw(storePath());
        ASSERT_EQ(raw.exec("DELETE FROM health_checks WHERE timestamp = (SELECT MIN(timestamp) FROM health_checks)"), "");
    }
    ASSERT_TRUE(waitUntil([&] { return deleted == 1; }));
    ASSERT_TRUE(waitUntil([&] { return watcher.recentMetrics().size() == 3u; }));
    clock.advance(2);
    tick(first, routerGone);
    ASSERT_TRUE(shows(watcher, *first.state));
    EXPECT_EQ(deleted, 1);

    // Neither clears nor prunes what the first monitors.
    std::optional<bool> cleared;
    watcher.clearAllData([&](bool ok) { cleared = ok; });
    ASSERT_TRUE(waitUntil([&] { return cleared.has_value(); }));
    EXPECT_FALSE(*cleared);
    watcher.pruneData();
    flushStore(watcher);
    EXPECT_EQ(storedSamples(), 4) << "only the first's samples (one deleted by another program)";
    ASSERT_EQ(storedEvents().size(), 1u);
    EXPECT_FALSE(storedEvents()[0].endTime) << "the first's drop is left open while it follows it";
    EXPECT_EQ(watcher.recentEvents().size(), 1u);

    // The first ends: the second takes over, ends the drop the first left open at its last sample
    // once its lock has stood, and monitors.
    const Date lastOfFirst = clock.now();
    first.state.reset();
    ASSERT_TRUE(waitUntil([&] { return !watcher.monitoredElsewhere(); }));
    EXPECT_FALSE(watcher.storeStatus().monitoredElsewhere);
    ASSERT_EQ(watcher.recentEvents().size(), 1u);
    ASSERT_TRUE(waitUntil([&] { return watcher.recentEvents().front().endTime.has_value(); }));
    EXPECT_EQ(watcher.recentEvents().front().endTime, lastOfFirst);
    ASSERT_EQ(storedEvents().size(), 1u);
    EXPECT_EQ(storedEvents()[0].endTime, lastOfFirst);
    EXPECT_FALSE(watcher.latestMetric()) << "no check of its own yet";
    EXPECT_EQ(watcher.currentStatus(), NetworkStatus::unknown) << "the status is its own, not the last one read";

    ASSERT_TRUE(waitUntil([&] { return second.check->started >= 1; })) << "its loop has started";
    clock.advance(2);
    second.check->deliver(healthySample(clock.now()));
    flushStore(watcher);
    EXPECT_EQ(storedSamples(), 5);
    EXPECT_EQ(watcher.recentMetrics().size(), 5u);
    EXPECT_EQ(watcher.currentStatus(), NetworkStatus::excellent);
}

// The first session's Tesmar told the user of an outage (its packet loss, then its drop) and ends
// while the outage goes on: the second takes over and tells of neither again, but of the outage's
// end, and of the next outage. An outage that the second sees end before it begins again is a new
// one, told anew.
TEST_F(OneStoreTwoTesmars, ATakeoverDuringAnOutageDoesNotTellItAgain)
{
    // The router gone, as a real check finds it: the router's probe and the internet's lost.
    const auto outage = [](NetworkMetric &m) {
        routerGone(m);
        m.packetLossPercent = 50;
    };
    const QString loss = QStringLiteral("Packet Loss Dip");
    const QString drop = QStringLiteral("Local Network Drop");
    const QString restored = QStringLiteral("Connection Restored");
    const struct {
        const char *name;
        bool firstSampleHealthy; // the second's first check finds the router back
        std::vector<QString> toldDuringTheOutage;
    } cases[] = {
        {"the outage goes on", false, {}},
        // The loss in the window of its first sample is the outage told of; the drop is new.
        {"the outage ended, and another began", true, {drop}},
    };
    int run = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString store = dir.file(QStringLiteral("history-%1.db").arg(++run));
        launch(first, false, store);
        tick(first);
        for (int i = 0; i < 2; ++i) {
            clock.advance(2);
            tick(first, outage);
        }
        ASSERT_EQ(first.posted, (std::vector<QString>{loss, drop})) << "told in the first session";
        flushStore(*first.state);
        launch(second, true, store);
        ASSERT_TRUE(second.state->monitoredElsewhere());

        first.state.reset();
        ASSERT_TRUE(waitUntil([&] { return second.check && second.check->started >= 1; })) << "the second took over";
        // Its loop's checks, or ones started here, one after another.
        const auto judge = [&](bool healthy) {
            clock.advance(2);
            if (second.check->pending.empty())
                second.state->performHealthCheck();
            second.check->deliver(healthySample(clock.now(), healthy ? nullptr : std::function<void(NetworkMetric &)>(outage)));
        };
        judge(c.firstSampleHealthy);
        for (int i = 0; i < 3; ++i)
            judge(false);
        ASSERT_EQ(second.state->recentEvents().front().eventType, EventType::wifiDrop);
        ASSERT_FALSE(second.state->recentEvents().front().endTime) << "the second follows a drop of its own";
        EXPECT_EQ(second.posted, c.toldDuringTheOutage);

        // Its end is told; the next outage, once the cooldowns of the drops are over, is told.
        second.posted.clear();
        judge(true);
        EXPECT_EQ(second.posted, std::vector<QString>{restored});
        while (!second.check->pending.empty())
            judge(true);
        clock.advance(600);
        judge(true);
        judge(false);
        judge(false);
        EXPECT_EQ(second.posted, (std::vector<QString>{restored, drop})) << "the loss within its cooldown";

        second.state.reset();
        second.posted.clear();
        first.posted.clear();
    }
}

// The lock's file is removed while the first monitors an outage and the second waits (a user
// tidying the data folder): the first locks a new file at the path, the second goes on waiting,
// and the outage stays one open drop of the first's.
TEST_F(OneStoreTwoTesmars, ALockFileRemovedLeavesTheMonitorAlone)
{
    launch(first, false);
    ASSERT_NO_FATAL_FAILURE(startOutage(first));
    const QUuid drop = first.state->recentEvents().front().id;
    launch(second, true);
    AppState &watcher = *second.state;
    ASSERT_TRUE(watcher.monitoredElsewhere());

    const QString lock = MonitorLock::pathFor(storePath());
    ASSERT_TRUE(QFile::remove(lock));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(lock); })) << "the monitor locks a file at the path again";
    // The second has read the store twice since, trying the lock on the way.
    for (int i = 0; i < 2; ++i) {
        clock.advance(2);
        tick(first, routerGone);
        ASSERT_TRUE(shows(watcher, *first.state));
    }
    EXPECT_TRUE(watcher.monitoredElsewhere());
    EXPECT_FALSE(first.state->monitoredElsewhere());
    EXPECT_EQ(second.check->started, 0) << "no check of its own";
    EXPECT_EQ(storedSamples(), 5);
    ASSERT_EQ(storedEvents().size(), 1u);
    EXPECT_EQ(storedEvents()[0].id, drop);
    EXPECT_FALSE(storedEvents()[0].endTime) << "the outage is still the first's one drop";

    // The lock at the path is the first's: it ends, and the second takes over.
    first.state.reset();
    ASSERT_TRUE(waitUntil([&] { return !watcher.monitoredElsewhere(); }));
}

// A Tesmar that starts after the lock's file was removed, before the monitor has looked, locks a
// new file: the one that monitored stops at its next look, and the new one monitors once it has
// (till then that one holds the store file). The one that stopped stores none of the samples under
// way, ends none of its events (the new one ended them as left open), and takes over again once
// that one ends.
TEST_F(OneStoreTwoTesmars, AMonitorWhoseLockFileAnotherTookStopsWithoutEndingAnything)
{
    launch(first, false);
    AppState &stopped = *first.state;
    ASSERT_NO_FATAL_FAILURE(startOutage(first));
    const Date lastOfFirst = clock.now();
    clock.advance(2);
    stopped.performHealthCheck(); // under way when its lock goes
    ASSERT_EQ(first.check->pending.size(), 1u);

    int status = 0;
    QObject counting;
    QObject::connect(&stopped, &AppState::storeStatusChanged, &counting, [&] { ++status; });
    ASSERT_TRUE(QFile::remove(MonitorLock::pathFor(storePath())));
    launch(third, false);
    ASSERT_TRUE(waitUntil([&] { return stopped.monitoredElsewhere(); }));
    ASSERT_TRUE(waitUntil([&] { return !third.state->monitoredElsewhere(); }));
    EXPECT_TRUE(stopped.storeStatus().monitoredElsewhere);
    EXPECT_GE(status, 1);

    first.check->deliver(healthySample(clock.now(), routerGone));
    stopped.performHealthCheck();
    EXPECT_EQ(first.check->started, 4) << "no check after it stopped";
    clock.advance(2);
    tick(third, routerGone);
    ASSERT_TRUE(shows(stopped, *third.state));
    flushStore(stopped);
    EXPECT_EQ(storedSamples(), 4) << "three of the first's, none under way when it stopped, one of the new monitor's";
    ASSERT_EQ(storedEvents().size(), 1u);
    ASSERT_TRUE(waitUntil([&] { return storedEvents()[0].endTime.has_value(); }));
    EXPECT_EQ(storedEvents()[0].endTime, lastOfFirst) << "ended once, by the new monitor, as left open";

    third.state.reset();
    ASSERT_TRUE(waitUntil([&] { return !stopped.monitoredElsewhere(); }));
    EXPECT_EQ(stopped.currentStatus(), NetworkStatus::unknown);
    clock.advance(2);
    tick(first);
    flushStore(stopped);
    EXPECT_EQ(storedSamples(), 5);
}

// A lock file put in place of the monitor's (a copy renamed over it) just as a third Tesmar starts:
// the newcomer locks it, the one that monitored stops at its next look, and the newcomer monitors
// from then on. It ends the events left open only once its lock has stood: never the drop the other
// still follows.
TEST_F(OneStoreTwoTesmars, ANewcomerOnALockFilePutInPlaceEndsNoEventTheMonitorStillFollows)
{
    // Every Tesmar looks at its lock at the same pace, as the app's all do.
    constexpr int lockMs = 200;
    launch(first, false, {}, lockMs);
    AppState &stopped = *first.state;
    ASSERT_NO_FATAL_FAILURE(startOutage(first));
    const NetworkEvent drop = stopped.recentEvents().front();
    const Date lastOfFirst = clock.now();

    std::optional<std::string> endWhenStopped;
    QObject watching;
    QObject::connect(&stopped, &AppState::storeStatusChanged, &watching, [&] {
        if (stopped.monitoredElsewhere() && !endWhenStopped)
            endWhenStopped = storedEnd(drop.id);
    });
    const QString lock = MonitorLock::pathFor(storePath());
    ASSERT_TRUE(QFile::copy(lock, lock + QStringLiteral(".copy")));
    ASSERT_EQ(std::rename(QFile::encodeName(lock + QStringLiteral(".copy")).constData(), QFile::encodeName(lock).constData()), 0);
    clock.advance(2);
    launch(third, false, {}, lockMs);
    ASSERT_TRUE(waitUntil([&] { return stopped.monitoredElsewhere(); }));
    ASSERT_TRUE(waitUntil([&] { return !third.state->monitoredElsewhere(); }));
    ASSERT_TRUE(endWhenStopped);
    EXPECT_EQ(*endWhenStopped, "NULL") << "the newcomer ended the drop while the other still followed it";

    ASSERT_TRUE(waitUntil([&] { return storedEnd(drop.id) != "NULL"; }));
    ASSERT_EQ(storedEvents().size(), 1u);
    EXPECT_EQ(storedEvents()[0].endTime, lastOfFirst) << "ended at the last sample of the one that followed it";
    ASSERT_TRUE(waitUntil([&] { return !third.state->recentEvents().empty() && third.state->recentEvents().front().endTime; }));
    EXPECT_EQ(third.state->recentEvents().front().endTime, lastOfFirst) << "and listed so";
}

// Two homes whose metrics.db is one store: the second's a link to the first's, or the same file by
// another name (a hard link, beside which the second has a lock file of its own). One monitor,
// however the store is reached; the other takes over once it ends.
TEST_F(OneStoreTwoTesmars, AStoreReachedThroughALinkOrByAnotherNameHasOneMonitor)
{
    const struct {
        const char *name;
        int (*make)(const char *target, const char *link);
        // Reads through the first's name, whose log it shares (a hard link has a log of its own).
        bool sharesTheLog;
    } ways[] = {
        {"a link", &::symlink, true},
        {"another name", &::link, false},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.name);
        launch(first, false);
        tick(first);
        flushStore(*first.state);
        // The store file made by the first's start is locked at its next look.
        ASSERT_TRUE(waitUntil([&] { return openFileLockAt(storePath(), MonitorLock::storeByte()); }));
        ScratchDir otherHome;
        const QString linked = otherHome.file(QStringLiteral("metrics.db"));
        ASSERT_EQ(way.make(QFile::encodeName(storePath()).constData(), QFile::encodeName(linked).constData()), 0);
        launch(second, true, linked);
        EXPECT_TRUE(second.state->monitoredElsewhere()) << "two monitors on one store";
        EXPECT_EQ(second.check->started, 0);
        if (way.sharesTheLog) {
            EXPECT_FALSE(QFile::exists(otherHome.file(QStringLiteral("metrics.db.monitor.lock")))) << "a lock of the link's own";
            ASSERT_TRUE(shows(*second.state, *first.state));
        }

        first.state.reset();
        ASSERT_TRUE(waitUntil([&] { return !second.state->monitoredElsewhere(); }));
        ASSERT_TRUE(waitUntil([&] { return second.check->started >= 1; }));
        // What the second records is the history's when the first starts again. (Two names of one
        // file within one process are not how SQLite is used: what another name's Tesmar records is
        // read by a process of its own, StoreNamesTest.)
        if (way.sharesTheLog) {
            clock.advance(2);
            second.check->deliver(healthySample(clock.now()));
            flushStore(*second.state);
            const NetworkMetric recorded = second.state->recentMetrics().back();
            second.state.reset();
            launch(first, false);
            ASSERT_FALSE(first.state->recentMetrics().empty());
            EXPECT_EQ(first.state->recentMetrics().back(), recorded) << "the sample the second recorded is not there";
            first.state.reset();
        }
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(storePath() + QLatin1String(suffix));
    }
}

// A Tesmar that cannot lock at all (something that is no file of the user's at the lock's path, as
// a read-only or renamed folder leaves none to make) monitors, as at a start, and says why: also
// one that waited for a Tesmar that ended while its lock file could not be made again.
TEST_F(OneStoreTwoTesmars, ATesmarThatCannotLockMonitorsAtStartAndWhenTheOneItWaitedForEnds)
{
    const QString lock = MonitorLock::pathFor(storePath());
    for (const bool waited : {false, true}) {
        SCOPED_TRACE(waited ? "waited for another" : "at start");
        if (waited) {
            launch(first, false);
            launch(second, true);
            ASSERT_TRUE(second.state->monitoredElsewhere());
            // Its lock's file goes, and a folder takes its place: the first keeps the lock it has.
            ASSERT_TRUE(QFile::remove(lock));
            ASSERT_TRUE(QDir().mkdir(lock));
            for (int i = 0; i < 2; ++i) {
                clock.advance(2);
                tick(first);
                ASSERT_TRUE(shows(*second.state, *first.state));
            }
            EXPECT_TRUE(second.state->monitoredElsewhere()) << "the first still monitors";
            testing::internal::CaptureStdout();
            first.state.reset();
        } else {
            ASSERT_TRUE(QDir().mkdir(lock));
            testing::internal::CaptureStdout();
            launch(second, true);
            // From its start: there is no other Tesmar to show the history of.
            EXPECT_FALSE(second.state->monitoredElsewhere());
        }
        const bool monitors = waitUntil([&] { return !second.state->monitoredElsewhere(); });
        const std::string said = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(monitors) << "it waits for ever";
        if (!waited) {
            EXPECT_EQ(said.find("is monitoring the history"), std::string::npos) << "it waited: " << said;
        }
        EXPECT_NE(said.find(waited ? "monitors from now on without it" : "monitoring without it"), std::string::npos) << said;
        EXPECT_NE(said.find("Is a directory"), std::string::npos) << "why it cannot lock: " << said;
        ASSERT_TRUE(waitUntil([&] { return second.check->started >= 1; })) << "its loop runs";
        const qint64 before = storedSamples();
        clock.advance(2);
        second.check->deliver(healthySample(clock.now()));
        flushStore(*second.state);
        EXPECT_EQ(storedSamples(), before + 1);
        second.state.reset();
        first.state.reset();
        ASSERT_TRUE(QDir().rmdir(lock));
    }
}

// The data folder renamed away (a user tidying up): the Tesmar that monitors begins a new history
// in the folder, made again as a start makes it, and locks there; a Tesmar that waited for one that
// ended before it looked takes over as a start would, in the folder made again, with the lock.
TEST_F(OneStoreTwoTesmars, AStoresFolderRenamedAwayIsMadeAgainAsAStartMakesIt)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Tesmar");
    const QString store = folder + QStringLiteral("/metrics.db");
    const QString away = folder + QStringLiteral(".old");
    const auto renameAway = [&] {
        QDir(away).removeRecursively();
        return std::rename(QFile::encodeName(folder).constData(), QFile::encodeName(away).constData()) == 0;
    };
    const auto samplesThere = [&] { return QFile::exists(store) ? RawDb(store).integer("SELECT COUNT(*) FROM health_checks") : 0; };

    // The monitoring one.
    launch(first, false, standardStore);
    tick(first);
    flushStore(*first.state);
    ASSERT_TRUE(renameAway());
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(store) && QFile::exists(MonitorLock::pathFor(store)); }));
    clock.advance(2);
    tick(first);
    flushStore(*first.state);
    EXPECT_EQ(samplesThere(), 1);
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0) << "private, as a start makes it";

    // One that waits for a monitor that ends before it has looked (its looks a minute apart).
    first.state.reset();
    launch(first, false, standardStore, 60'000);
    launch(second, true, standardStore);
    ASSERT_TRUE(second.state->monitoredElsewhere());
    ASSERT_TRUE(renameAway());
    first.state.reset();
    ASSERT_TRUE(waitUntil([&] { return !second.state->monitoredElsewhere(); }));
    EXPECT_TRUE(QFile::exists(MonitorLock::pathFor(store)));
    launch(third, false, standardStore);
    EXPECT_TRUE(third.state->monitoredElsewhere()) << "the one that took over holds the lock";
    third.state.reset();
    ASSERT_TRUE(waitUntil([&] { return second.check->started >= 1; }));
    clock.advance(2);
    second.check->deliver(healthySample(clock.now()));
    flushStore(*second.state);
    EXPECT_EQ(samplesThere(), 1) << "recorded in the folder made again";
}

// A home folder shared by two computers: the Tesmar that waits names the computer the other
// monitors on, as that one's lock file names it; its own computer goes unnamed.
TEST_F(OneStoreTwoTesmars, AMonitorOnAnotherComputerIsNamed)
{
    for (const QString &computer : {QStringLiteral("study-pc"), MonitorLock::thisComputer()}) {
        SCOPED_TRACE(computer.toStdString());
        const int fd = ::open(QFile::encodeName(MonitorLock::pathFor(storePath())).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        const QByteArray note = "4242\n" + computer.toLatin1() + "\n";
        ASSERT_EQ(::ftruncate(fd, 0), 0);
        ASSERT_EQ(::pwrite(fd, note.constData(), static_cast<size_t>(note.size()), 0), note.size());
        launch(second, false);
        EXPECT_TRUE(second.state->storeStatus().monitoredElsewhere);
        EXPECT_EQ(second.state->storeStatus().monitoredOn, computer == MonitorLock::thisComputer() ? QString() : computer);
        ::close(fd);
        ASSERT_TRUE(waitUntil([&] { return !second.state->monitoredElsewhere(); }));
        EXPECT_TRUE(second.state->storeStatus().monitoredOn.isEmpty());
        second.state.reset();
    }
}

// While the store's thread waits on another program's lock (a write of this Tesmar's, here a
// speed test, waits for it), the readings that fall due every few seconds do not pile up behind it:
// one at a time.
TEST_F(OneStoreTwoTesmars, ReadingsOfTheHistoryDoNotQueueBehindOneUnderWay)
{
    launch(first, false);
    tick(first);
    flushStore(*first.state);
    launch(second, false);
    AppState &watcher = *second.state;
    ASSERT_TRUE(watcher.monitoredElsewhere());
    int readings = 0;
    int due = 0;
    QObject counting;
    QObject::connect(&watcher, &AppState::recentDataLoaded, &counting, [&] { ++readings; });
    {
        RawDb raw(storePath());
        ASSERT_EQ(raw.exec("BEGIN IMMEDIATE"), "");
        SpeedTestResult result;
        result.id = QUuid::createUuid();
        result.timestamp = clock.now();
        watcher.storeWriter()->saveSpeedTest(result);
        // Ten readings fall due while the store is held.
        auto *monitor = watcher.findChild<SingleMonitor *>();
        ASSERT_NE(monitor, nullptr);
        QObject::connect(monitor, &SingleMonitor::refreshDue, &counting, [&] { ++due; });
        ASSERT_TRUE(waitUntil([&] { return due >= 10; }));
        EXPECT_LE(readings, 1) << "one reading may have begun before the write";
        EXPECT_EQ(raw.exec("COMMIT"), "");
    }
    bool idle = false;
    watcher.storeWriter()->whenIdle([&] { idle = true; });
    ASSERT_TRUE(waitUntil([&] { return idle; }));
    EXPECT_LE(readings, 2) << "readings were queued behind the one held up";
}

} // namespace
} // namespace tesmar::test
