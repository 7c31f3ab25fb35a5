// While Tesmar monitors, its history is the file at the store's path. A backup put in its place (as
// rsync renames its copy over the file) is shown and recorded into from the next look on, said once;
// a store deleted begins a new history there as a first start does, marked as a first run's store.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include <QFile>
#include <QObject>

#include "Core/Protocols/MockTimeProvider.h"
#include "Models/AppSettings.h"
#include "Services/DatabaseService.h"
#include "Services/StoreTestSupport.h"
#include "State/AppState.h"
#include "State/StoredSettings.h"
#include "support/AppStateFakes.h"
#include "support/EventLoopWait.h"
#include "support/TestEnvironment.h"

namespace tesmar::test {
namespace {

std::size_t occurrences(const std::string &text, const std::string &part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class StoreFileFollowing : public ::testing::Test {
protected:
    void SetUp() override { StoredSettings::remove(); }
    void TearDown() override
    {
        state.reset();
        StoredSettings::remove();
    }

    QString storePath() const { return fakes.dir.file(QStringLiteral("metrics.db")); }

    // `storedSettings`: the settings are the stored ones (a first start stores them, with the
    // store's mark), as in the app; otherwise the test's own.
    void launch(bool storedSettings = false)
    {
        AppState::Dependencies d = fakes.dependencies();
        if (storedSettings)
            d.settings.reset();
        // Quicker than the app's second, so the tests wait less; what happens is the same.
        d.monitorLockRetryMs = 50;
        state = std::make_unique<AppState>(std::move(d));
        waitForHistory(*state);
        QObject::connect(state.get(), &AppState::storedHistoryDeleted, &counting, [this] { ++recounts; });
    }

    qint64 storedSamples() { return RawDb(storePath()).integer("SELECT COUNT(*) FROM health_checks"); }

    AppStateFakes fakes;
    std::unique_ptr<AppState> state;
    QObject counting;
    int recounts = 0;
};

TEST_F(StoreFileFollowing, ABackupPutInPlaceIsShownAndRecordedInto)
{
    launch();
    for (int i = 0; i < 3; ++i) {
        fakes.tick(*state);
        fakes.clock.advance(2);
    }
    flushStore(*state);
    ASSERT_EQ(storedSamples(), 3);

    // A backup of the last half hour: ten samples, an outage it recorded as still under way.
    const QString backup = fakes.dir.file(QStringLiteral("backup.db"));
    const double now = secondsSince1970(fakes.clock.now());
    NetworkEvent leftOpen;
    leftOpen.id = QUuid::createUuid();
    leftOpen.startTime = dateFromSecondsSince1970(now - 1790);
    leftOpen.eventType = EventType::internetDrop;
    leftOpen.severity = Severity::critical;
    leftOpen.details = QStringLiteral("Internet unreachable");
    {
        DatabaseService seed(backup, fakes.clock);
        ASSERT_TRUE(seed.initialize());
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(seed.saveMetric(makeMetric(now - 1800 + 2 * i)));
        ASSERT_TRUE(seed.saveEvent(leftOpen));
    }

    testing::internal::CaptureStdout();
    ASSERT_EQ(std::rename(QFile::encodeName(backup).constData(), QFile::encodeName(storePath()).constData()), 0);
    const bool shown = waitUntil([&] { return state->recentMetrics().size() == 10u; });
    // Its outage, left open by the Tesmar that recorded it, ends at its last sample.
    const bool ended = waitUntil([&] { return !state->recentEvents().empty() && state->recentEvents().front().endTime; });
    fakes.tick(*state);
    flushStore(*state);
    const std::string said = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(shown) << "the backup's history is not shown";
    ASSERT_TRUE(ended);
    EXPECT_EQ(state->recentEvents().front().id, leftOpen.id);
    EXPECT_EQ(state->recentEvents().front().endTime, dateFromSecondsSince1970(now - 1800 + 18));
    EXPECT_EQ(occurrences(said, "was replaced while Tesmar ran"), 1u) << said;
    EXPECT_EQ(storedSamples(), 11) << "the backup's samples and the one taken since";
    EXPECT_EQ(state->recentMetrics().size(), 11u);
    EXPECT_GE(recounts, 1) << "the Data page counts the history anew";
    EXPECT_TRUE(state->storeStatus().saving);

    // Having shown it, the monitor follows the next backup put in place as it followed this one.
    const QString another = fakes.dir.file(QStringLiteral("another.db"));
    {
        DatabaseService seed(another, fakes.clock);
        ASSERT_TRUE(seed.initialize());
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(seed.saveMetric(makeMetric(now - 600 + 2 * i)));
    }
    testing::internal::CaptureStdout();
    ASSERT_EQ(std::rename(QFile::encodeName(another).constData(), QFile::encodeName(storePath()).constData()), 0);
    const bool shownAgain = waitUntil([&] { return state->recentMetrics().size() == 4u; });
    fakes.tick(*state);
    flushStore(*state);
    const std::string saidAgain = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(shownAgain) << "the second backup's history is not shown";
    EXPECT_EQ(occurrences(saidAgain, "was replaced while Tesmar ran"), 1u) << saidAgain;
    EXPECT_EQ(storedSamples(), 5);
}

TEST_F(StoreFileFollowing, AStoreDeletedBeginsANewHistoryMarkedAsAFirstStartsWouldBe)
{
    launch(true);
    fakes.tick(*state);
    flushStore(*state);
    const std::string mark = RawDb(storePath()).value("PRAGMA user_version");
    ASSERT_NE(mark, "0") << "a first start marks its store";

    testing::internal::CaptureStdout();
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(storePath() + QLatin1String(suffix));
    const bool remade = waitUntil([&] { return QFile::exists(storePath()) && recounts >= 1; });
    fakes.clock.advance(2);
    fakes.tick(*state);
    flushStore(*state);
    const std::string said = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(remade) << "no store at the path";
    EXPECT_EQ(occurrences(said, "was deleted or moved away while Tesmar ran"), 1u) << said;
    EXPECT_EQ(RawDb(storePath()).value("PRAGMA user_version"), mark) << "recorded under the first run's default, as a first start would";
    EXPECT_EQ(storedSamples(), 1) << "the sample taken since";
    EXPECT_EQ(state->recentMetrics().size(), 1u) << "the history shown is the new one";
    EXPECT_TRUE(state->storeStatus().saving);
    EXPECT_EQ(said.find("History is not being saved"), std::string::npos) << said;
}

// What the log says of a file put at the store's path by hand is true: one that cannot be used
// (another program's database, a damaged file) records nothing until a usable one is there, and
// says so; the store's log and its index removed by hand are not another file put in its place.
TEST_F(StoreFileFollowing, WhatIsPutAtThePathIsSaidAsItIs)
{
    launch();
    fakes.tick(*state);
    flushStore(*state);
    struct Case {
        const char *name;
        std::function<bool(const QString &store)> put;
        std::optional<StoreProblem> problem; // what keeps the file then at the path from taking the history
        const char *said;                    // part of what the log says, or nothing
    };
    const QString scratch = fakes.dir.file(QStringLiteral("scratch.db"));
    const auto renameOver = [&](const QString &store) {
        return std::rename(QFile::encodeName(scratch).constData(), QFile::encodeName(store).constData()) == 0;
    };
    const Case cases[] = {
        {"another program's database", [&](const QString &store) {
             RawDb foreign(scratch);
             return foreign.exec("CREATE TABLE recipes (name TEXT); INSERT INTO recipes VALUES ('bread');").empty() &&
                    renameOver(store);
         }, StoreProblem::foreign, "nothing is recorded until a usable history file is there"},
        {"a damaged file", [&](const QString &store) {
             QFile junk(scratch);
             return junk.open(QIODevice::WriteOnly) && junk.write(QByteArray(8192, 'x')) == 8192 &&
                    (junk.close(), renameOver(store));
         }, StoreProblem::damaged, "nothing is recorded until a usable history file is there"},
        {"a backup of the store", [&](const QString &store) {
             DatabaseService seed(scratch, fakes.clock);
             return seed.initialize() && seed.saveMetric(makeMetric(secondsSince1970(fakes.clock.now()) - 60)) &&
                    (seed.close(), renameOver(store));
         }, std::nullopt, "Tesmar records into it"},
        {"its log and the log's index removed by hand", [&](const QString &store) {
             QFile::remove(store + QStringLiteral("-wal"));
             QFile::remove(store + QStringLiteral("-shm"));
             return true;
         }, std::nullopt, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(c.put(storePath()));
        fakes.clock.advance(2);
        const double tick = secondsSince1970(fakes.clock.now());
        fakes.tick(*state);
        // A usable file takes the sample of the moment; one that cannot be used keeps it waiting.
        const auto tookIt = [&] {
            return QFile::exists(storePath()) &&
                   RawDb(storePath()).value("SELECT COUNT(*) FROM health_checks WHERE timestamp = " + std::to_string(tick)) == "1";
        };
        const bool settled = !c.problem ? waitUntil(tookIt)
                                        : waitUntil([&] { return state->storeStatus().problem == c.problem && state->storeStatus().waiting > 0; });
        flushStore(*state);
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(settled) << said;
        if (c.said) {
            EXPECT_EQ(occurrences(said, c.said), 1u) << said;
        } else {
            EXPECT_EQ(said.find("was replaced"), std::string::npos) << said;
        }
        EXPECT_EQ(said.find("records into the one now at the path"), std::string::npos) << said;
        if (c.problem) {
            EXPECT_EQ(said.find("Tesmar records into it"), std::string::npos) << said;
        }
    }
}


// A backup put in place that holds samples older than the retention in force: the restore says how
// many and when they go, and nothing is deleted before the prune that deletes them. They are counted
// by the clock, as the daily prune counts, also where the backup holds nothing newer (a month old,
// restored on a clock this Tesmar has not yet seen run a day). A history no retention prunes (no
// settings stored) is said of no more than before.
TEST_F(StoreFileFollowing, ARestoredHistoryOlderThanTheRetentionSaysWhatThePruneWillDelete)
{
    struct Case {
        const char *name;
        std::optional<qint64> retentionDays; // stored in the settings, or none stored
        int oldDaysAgo;                      // when the backup's 200 old samples were taken
        int recent;                          // samples of the last half hour in the backup
        const char *said;                    // part of what the log says, or nothing
    };
    const char *const past200 = "The history put in place holds 200 samples older than the data retention in force (7 "
                                "days): they are kept until the next prune deletes them, the daily one in ";
    const Case cases[] = {
        {"a chosen retention of 7 days", 7, 10, 10, past200},
        {"a backup of a month ago", 7, 30, 0, past200},
        {"no settings stored", std::nullopt, 10, 10, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        state.reset();
        StoredSettings::remove();
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(storePath() + QLatin1String(suffix));
        if (c.retentionDays) {
            AppSettings chosen;
            chosen.dataRetentionDays = *c.retentionDays;
            ASSERT_TRUE(StoredSettings::storeAll(chosen));
        }
        launch();
        fakes.tick(*state);
        flushStore(*state);

        // A backup: 200 samples of days ago, and those of the last half hour.
        const QString backup = fakes.dir.file(QStringLiteral("backup.db"));
        QFile::remove(backup);
        const double now = secondsSince1970(fakes.clock.now());
        {
            DatabaseService seed(backup, fakes.clock);
            ASSERT_TRUE(seed.initialize());
            ASSERT_TRUE(seed.writeTransaction([&] {
                bool ok = true;
                for (int i = 0; i < 200; ++i)
                    ok = ok && seed.saveMetric(makeMetric(now - c.oldDaysAgo * 86400.0 + i));
                for (int i = 0; i < c.recent; ++i)
                    ok = ok && seed.saveMetric(makeMetric(now - 1800 + 2 * i));
                return ok;
            }));
        }
        const int shownBefore = recounts;
        testing::internal::CaptureStdout();
        ASSERT_EQ(std::rename(QFile::encodeName(backup).constData(), QFile::encodeName(storePath()).constData()), 0);
        const bool shown = waitUntil([&] {
            return recounts > shownBefore && state->recentMetrics().size() == static_cast<std::size_t>(c.recent);
        });
        // The count, asked for as it was shown, comes back before the store is idle.
        flushStore(*state);
        const std::string said = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(shown) << said;
        if (c.said)
            EXPECT_EQ(occurrences(said, c.said), 1u) << said;
        else
            EXPECT_EQ(said.find("older than the data retention"), std::string::npos) << said;
        EXPECT_EQ(storedSamples(), 200 + c.recent) << "deleted before the prune that deletes them";
    }
}

} // namespace
} // namespace tesmar::test
