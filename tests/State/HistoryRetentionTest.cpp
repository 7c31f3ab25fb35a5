// How long the history is kept: a retention stored outside this Tesmar's window deletes only once
// it has stood (the value then in force decides), one confirmed in its window at once; a store made
// again by a takeover bears the first run's mark as a fresh start's does. Time is the fake clock's.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>

#include "Core/Protocols/MockTimeProvider.h"
#include "Platform/UserDefaults.h"
#include "Services/DatabaseService.h"
#include "Services/StoreTestSupport.h"
#include "State/AppState.h"
#include "State/HistoryRetention.h"
#include "State/StoredSettings.h"
#include "support/AppStateFakes.h"
#include "support/EventLoopWait.h"
#include "support/TestEnvironment.h"

namespace tesmar::test {
namespace {

class HistoryRetentionTest : public ::testing::Test {
protected:
    void SetUp() override { StoredSettings::remove(); }
    void TearDown() override
    {
        waiting.reset();
        state.reset();
        StoredSettings::remove();
    }

    QString storePath() const { return dir.file(QStringLiteral("metrics.db")); }

    // A Tesmar on the store that loads the settings as stored, as the app does; it looks at them
    // only when asked (takeUpStoredSettings()), and prunes as the app does once it monitors.
    std::unique_ptr<AppState> launch(int standMs = HistoryRetention::defaultStandMs)
    {
        AppState::Dependencies d;
        d.clock = &clock;
        d.makeStore = [this](TimeProviding &c) { return std::make_unique<DatabaseService>(storePath(), c); };
        d.makeNetworkMonitor = [](TimeProviding &) { return std::unique_ptr<NetworkMonitorService>(); };
        d.makeHealthCheck = [this](const AppSettings &s, TimeProviding &c) {
            auto fake = std::make_unique<FakeHealthCheck>(s, c);
            healthCheck = fake.get();
            return fake;
        };
        d.makeSpeedTest = [](const AppSettings &, TimeProviding &) { return std::unique_ptr<SpeedTestService>(); };
        d.makeNotifier = [] { return std::make_unique<SilentNotifier>(); };
        d.startLoop = false;
        d.firstPruneDelayMs = 600'000;
        d.storedSettingsCheckMs = 0;
        d.retentionStandMs = standMs;
        d.monitorLockRetryMs = 50;
        d.storedHistoryRefreshMs = 50;
        auto launched = std::make_unique<AppState>(std::move(d));
        waitForHistory(*launched);
        return launched;
    }

    // Fifty samples ten days old and one of now.
    void plant()
    {
        DatabaseService store(storePath(), clock);
        ASSERT_TRUE(store.initialize());
        for (int i = 0; i < 50; ++i)
            ASSERT_TRUE(store.saveMetric(healthySample(addSeconds(clock.now(), -10 * 86400.0 - i))));
        ASSERT_TRUE(store.saveMetric(healthySample(clock.now())));
    }

    // `count` samples six hours apart, the newest `newestAgo` seconds before the clock's now.
    void plantEverySixHours(int count, double newestAgo)
    {
        DatabaseService store(storePath(), clock);
        ASSERT_TRUE(store.initialize());
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(store.saveMetric(healthySample(addSeconds(clock.now(), -newestAgo - i * 6 * 3600.0))));
    }

    void removeStore()
    {
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(storePath() + QLatin1String(suffix));
    }

    // A sample of the monitoring loop, stamped by the clock as it reads now.
    void tick()
    {
        state->performHealthCheck();
        ASSERT_NE(healthCheck, nullptr);
        healthCheck->deliver(healthySample(clock.now()));
    }

    qint64 storedSamples()
    {
        if (state)
            flushStore(*state);
        return RawDb(storePath()).integer("SELECT COUNT(*) FROM health_checks");
    }

    // The settings file as an editor that saves as one types leaves it: the stored document with
    // the retention written as `typed` ("" leaves no number, and no document that can be read).
    static void typeRetention(const QString &typed)
    {
        QByteArray document = QJsonDocument(AppSettings().toJson()).toJson(QJsonDocument::Compact);
        document.replace("\"dataRetentionDays\":7", "\"dataRetentionDays\":" + typed.toUtf8());
        ASSERT_TRUE(UserDefaults().setData(QStringLiteral("AppSettings"), document));
    }

    ScratchDir dir;
    MockTimeProvider clock{dateFromSecondsSince1970(1'700'000'000.0)};
    std::unique_ptr<AppState> state;
    std::unique_ptr<AppState> waiting;
    FakeHealthCheck *healthCheck = nullptr;
};

// Found in use: raising the retention from 30 to 365 days by hand, in an editor that saves as one
// types ("", "3", "36", "365", 0.8 s apart), deleted every sample older than 3 days in 2 tries of
// 6; a retention of 3 days that stood for 4 s before it was raised to 365 deleted 50 samples ten
// days old. A value seen in one look was acted on at once, for good.
TEST_F(HistoryRetentionTest, ARetentionShortenedOutsideTheWindowDeletesOnlyOnceItHasStood)
{
    plant();
    typeRetention(QStringLiteral("30"));
    state = launch();
    ASSERT_EQ(state->retentionInForce().days, 30);

    // The editor's saves, each seen by a look.
    for (const char *typed : {"", "3", "36", "365"}) {
        SCOPED_TRACE(typed);
        typeRetention(QLatin1String(typed));
        state->takeUpStoredSettings();
        EXPECT_EQ(storedSamples(), 51);
        clock.advance(0.8);
    }
    EXPECT_FALSE(state->retentionInForce().days) << "the unreadable save kept everything; 365 waits to stand";
    clock.advance(61);
    state->takeUpStoredSettings();
    EXPECT_EQ(state->retentionInForce().days, 365);
    EXPECT_EQ(storedSamples(), 51);

    // Three days for 4 s, then 365 again: 365 deletes no more than the year in force, and is in
    // force at once; the three days never are.
    typeRetention(QStringLiteral("3"));
    state->takeUpStoredSettings();
    clock.advance(4);
    state->pruneData(); // a daily prune meanwhile prunes by the year
    EXPECT_EQ(state->retentionInForce().days, 365);
    typeRetention(QStringLiteral("365"));
    state->takeUpStoredSettings();
    EXPECT_FALSE(state->historyRetention().waiting());
    clock.advance(120);
    state->takeUpStoredSettings();
    EXPECT_EQ(storedSamples(), 51);

    // Shortened, then changed again while it waits: the wait begins again, and the value stored
    // when it ends decides.
    typeRetention(QStringLiteral("3"));
    state->takeUpStoredSettings();
    clock.advance(30);
    typeRetention(QStringLiteral("5"));
    state->takeUpStoredSettings();
    clock.advance(59);
    state->takeUpStoredSettings();
    EXPECT_EQ(state->retentionInForce().days, 365) << "5 days has stood 59 s";
    EXPECT_EQ(storedSamples(), 51);
    clock.advance(2);
    state->takeUpStoredSettings();
    EXPECT_EQ(state->retentionInForce().days, 5);
    EXPECT_EQ(storedSamples(), 1) << "pruned at once by the retention that stood";
}

// The wait ends by itself: the settings are read again then, and what they hold decides.
TEST_F(HistoryRetentionTest, TheWaitEndsByItselfWithTheRetentionStoredThen)
{
    plant();
    typeRetention(QStringLiteral("30"));
    state = launch(/*standMs=*/50);
    typeRetention(QStringLiteral("3"));
    state->takeUpStoredSettings();
    ASSERT_TRUE(state->historyRetention().waiting());
    // Changed again without a look: the wake-up reads it, and its wait begins then.
    typeRetention(QStringLiteral("4"));
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return state->historyRetention().waiting() && state->historyRetention().waiting()->retention.days == 4; }));
    EXPECT_EQ(state->retentionInForce().days, 30);
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return state->retentionInForce().days == 4; }));
    EXPECT_TRUE(waitUntil([&] { return storedSamples() == 1; }));
}

// Found in use: started with the wall clock ten days ahead (a virtual machine resumed with a skewed
// host clock) and 7 days chosen, the first prune deleted every sample, those of the minute before
// included. Until the clock has run a day without being set, the retention counts from the newest
// record stored before pruning started: a clock far ahead deletes nothing the history's own newest
// moment keeps, and a start after a real absence prunes by the clock from the daily prune on. A
// clock behind prunes by itself, as it deletes less.
TEST_F(HistoryRetentionTest, AClockAheadOfTheHistoryDeletesNothingUntilItHasRunADay)
{
    struct Case {
        const char *name;
        double clockAhead; // at the start
        qint64 keptAtStart;   // of the 37 planted
        qint64 keptAfterADay;
        const char *said;
    };
    const Case cases[] = {
        {"clock right", 0, 29, 24, nullptr},
        {"clock ten days ahead, or ten days away", 10 * 86400.0, 29, 0,
            "which reads 10.1 days later: the 29 records older than 7 days by the clock are kept until the clock has run a "
            "day without being set"},
        {"clock three days behind", -3 * 86400.0, 37, 36, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        removeStore();
        clock.set(dateFromSecondsSince1970(1'700'000'000.0));
        plantEverySixHours(37, 3 * 3600.0); // 3 h to 9 days 3 h old: 8 more than a week
        typeRetention(QStringLiteral("7"));
        clock.set(addSeconds(clock.now(), c.clockAhead));
        state = launch();
        clock.advance(2);
        tick(); // the loop's first sample, stamped by this clock
        testing::internal::CaptureStdout();
        state->pruneData();
        flushStore(*state);
        state->pruneData(); // said once
        const qint64 keptAtStart = storedSamples() - 1;
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(keptAtStart, c.keptAtStart);
        const std::string kept = "[Tesmar] History is pruned from the newest record stored before Tesmar started monitoring (";
        EXPECT_EQ(log.find(kept) != std::string::npos, c.said != nullptr) << log;
        EXPECT_EQ(log.find(kept), log.rfind(kept)) << "said once: " << log;
        if (c.said) {
            EXPECT_NE(log.find(c.said), std::string::npos) << log;
        }

        // The daily prune, the clock not set meanwhile.
        clock.advance(86400);
        tick();
        state->pruneData();
        EXPECT_EQ(storedSamples() - 2, c.keptAfterADay);
        state.reset();
    }
}

// Found in use: a clock set two days ahead during the retention's minute of standing deleted
// six-day-old samples under a 7-day retention: the minute was over by the wall clock, and the
// prune counted from the new setting. The minute is measured by the uptime, and a prune counts from
// the newest record stored before the clock was set, until it has run a day without being set.
TEST_F(HistoryRetentionTest, AClockSetWhileARetentionStandsNeitherEndsTheWaitNorPrunesByTheNewSetting)
{
    for (const double set : {2 * 86400.0, -2 * 86400.0}) {
        SCOPED_TRACE(set);
        removeStore();
        clock.set(dateFromSecondsSince1970(1'700'000'000.0));
        plantEverySixHours(27, 0); // up to six and a half days old
        typeRetention(QStringLiteral("30"));
        state = launch();
        clock.advance(2);
        tick();

        typeRetention(QStringLiteral("7"));
        state->takeUpStoredSettings();
        ASSERT_TRUE(state->historyRetention().waiting());
        clock.advance(10);
        clock.set(addSeconds(clock.now(), set));
        tick(); // the loop goes on, its samples stamped by the clock as set
        state->takeUpStoredSettings();
        EXPECT_EQ(state->retentionInForce().days, 30) << "stood 10 s";
        clock.advance(49);
        state->takeUpStoredSettings();
        EXPECT_EQ(state->retentionInForce().days, 30) << "stood 59 s";
        clock.advance(2);
        testing::internal::CaptureStdout();
        state->takeUpStoredSettings();
        const qint64 kept = storedSamples();
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(state->retentionInForce().days, 7);
        EXPECT_EQ(kept, 27 + 2) << "nothing six and a half days old is older than a week";
        EXPECT_EQ(log.find("[Tesmar] History is pruned from the newest record stored before the clock was set (") != std::string::npos,
            set > 0)
            << log;
        state.reset();
    }
}

// Found in use: a retention shortened in the settings file was logged "Now in force" with the other
// members changed, a minute before it was. The log calls it in force when it is: at once when it
// deletes no more, once it has stood when it deletes more.
TEST_F(HistoryRetentionTest, TheLogCallsARetentionInForceWhenItIs)
{
    plant();
    typeRetention(QStringLiteral("30"));
    state = launch();
    const std::string file = UserDefaults::standardFilePath().toStdString();
    const auto said = [&](const std::function<void()> &step) {
        testing::internal::CaptureStdout();
        step();
        QCoreApplication::processEvents();
        return testing::internal::GetCapturedStdout();
    };

    AppSettings shorter;
    shorter.healthCheckInterval = 5;
    shorter.dataRetentionDays = 7;
    std::string log = said([&] {
        ASSERT_TRUE(StoredSettings::storeAll(shorter));
        state->takeUpStoredSettings();
    });
    EXPECT_NE(log.find("[Settings] Now in force, as stored in " + file + ": healthCheckInterval\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[Tesmar] The data retention stored in " + file + " is now 7 days: it deletes history once it has "
                       "stood for 60 s\n"),
        std::string::npos)
        << log;

    log = said([&] {
        clock.advance(61);
        state->takeUpStoredSettings();
    });
    EXPECT_NE(log.find("[Tesmar] The data retention of 7 days stored in " + file + " has stood for 60 s: it is in force now\n"),
        std::string::npos)
        << log;
    EXPECT_EQ(state->retentionInForce().days, 7);

    AppSettings longer = shorter;
    longer.dataRetentionDays = 365;
    log = said([&] {
        ASSERT_TRUE(StoredSettings::storeAll(longer));
        state->takeUpStoredSettings();
    });
    EXPECT_NE(log.find("[Settings] Now in force, as stored in " + file + ": dataRetentionDays\n"), std::string::npos) << log;
    EXPECT_EQ(state->retentionInForce().days, 365);
}

// A retention confirmed in the window of the Tesmar that monitors deletes at once; one confirmed in
// the window of a Tesmar that waits (another session's) is stored and deleted by the monitoring one
// once it has stood there, as for any retention stored elsewhere.
TEST_F(HistoryRetentionTest, AConfirmedRetentionDeletesAtOnceWhereTheHistoryIsMonitored)
{
    plant();
    typeRetention(QStringLiteral("30"));
    state = launch();
    waiting = launch();
    ASSERT_TRUE(waiting->monitoredElsewhere());

    // Confirmed in the waiting session's window.
    AppSettings week;
    ASSERT_TRUE(StoredSettings::store(week, {QStringLiteral("dataRetentionDays")}));
    waiting->takeUpStoredSettings(false);
    waiting->historyRetention().takeConfirmed(7);
    EXPECT_EQ(waiting->retentionInForce().days, 7);
    state->takeUpStoredSettings();
    EXPECT_EQ(storedSamples(), 51);
    clock.advance(61);
    state->takeUpStoredSettings();
    EXPECT_EQ(storedSamples(), 1);

    // Confirmed in the monitoring Tesmar's window: at once.
    plant();
    AppSettings day;
    day.dataRetentionDays = 1;
    ASSERT_TRUE(StoredSettings::store(day, {QStringLiteral("dataRetentionDays")}));
    state->takeUpStoredSettings(false);
    state->historyRetention().takeConfirmed(1);
    EXPECT_EQ(state->retentionInForce().days, 1);
    EXPECT_EQ(storedSamples(), 2);
}

// Found in use: a store made again at a takeover (the history deleted while the other Tesmar ran)
// bore no mark, so the default retention the first run stored, which stands for a choice for the
// history recorded under it, never pruned it. It bears that mark, as a fresh start's store does.
TEST_F(HistoryRetentionTest, AStoreMadeAgainByATakeoverBearsTheFirstRunsMark)
{
    state = launch(); // a new history: the settings and the store bear one mark
    ASSERT_TRUE(waitUntil([&] { return !state->storedSettings().isSaving(); }));
    const std::optional<qint64> mark = StoredSettings::read().firstRunHistory;
    ASSERT_TRUE(mark);
    ASSERT_TRUE(waitUntil([&] { return RawDb(storePath()).integer("PRAGMA user_version") == *mark; }));
    waiting = launch();
    ASSERT_TRUE(waiting->monitoredElsewhere());

    // The history deleted, then the monitoring Tesmar ends: the one that waited makes it again.
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(storePath() + QLatin1String(suffix));
    state.reset();
    ASSERT_TRUE(waitUntil([&] { return !waiting->monitoredElsewhere(); }));
    flushStore(*waiting);
    EXPECT_EQ(RawDb(storePath()).integer("PRAGMA user_version"), *mark);
    EXPECT_EQ(waiting->retentionInForce().reason, RetentionInForce::Reason::firstRunDefault);
    EXPECT_EQ(waiting->retentionInForce().days, 7);
}

} // namespace
} // namespace tesmar::test
