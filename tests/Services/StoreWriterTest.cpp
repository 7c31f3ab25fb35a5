// The app's writer: work in order on a thread and connection of its own, writes that wait (never
// lost) while the store refuses them, pruning in batches between saves, and a status that says why
// the history is not being saved.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <thread>

#include <QFile>
#include <QFileInfo>

#include "Core/Protocols/MockTimeProvider.h"
#include "Services/DatabaseService.h"
#include "Services/StoreTestSupport.h"
#include "Services/StoreWriter.h"
#include "support/EventLoopWait.h"
#include "support/FileSystemFaults.h"
#include "support/IsolatedNetwork.h"
#include "support/TestEnvironment.h"

namespace tesmar {
namespace {

using test::makeMetric;
using test::RawDb;

constexpr double kWriterNow = 1'700'000'000.0;

NetworkEvent event(double start, std::optional<double> end)
{
    NetworkEvent e;
    e.id = newUuid();
    e.startTime = dateFromSecondsSince1970(start);
    if (end)
        e.endTime = dateFromSecondsSince1970(*end);
    e.eventType = EventType::internetDrop;
    e.severity = Severity::severe;
    e.likelyCause = LikelyCause::isp;
    e.details = QStringLiteral("Internet unreachable");
    return e;
}

// A writer on a scratch store, patient for a short while only.
class StoreWriterTest : public testing::Test {
protected:
    QString path() const { return dir.file(QStringLiteral("metrics.db")); }

    StoreWriter &open(StoreWriter::Options options = fastRetries())
    {
        writer = std::make_unique<StoreWriter>(path(), options);
        writer->start(dateFromSecondsSince1970(kWriterNow), 1, 100, [this](StoreWriter::StartUp s) { startUp = std::move(s); });
        EXPECT_TRUE(test::waitUntil([&] { return writer->status().ready; }));
        return *writer;
    }

    static StoreWriter::Options fastRetries()
    {
        StoreWriter::Options options;
        options.retryIntervalMs = 50;
        options.busyTimeoutMs = 50;
        // A file put in place is opened once it stands still this long (seconds in the app).
        options.settleMs = 300;
        return options;
    }

    void idle()
    {
        bool done = false;
        writer->whenIdle([&] { done = true; });
        ASSERT_TRUE(test::waitUntil([&] { return done; }));
    }

    qint64 stored(const char *table = "health_checks")
    {
        RawDb raw(path());
        return raw.integer(std::string("SELECT COUNT(*) FROM ") + table);
    }

    // Whether the work asked for so far has had its turn.
    bool written()
    {
        bool done = false;
        writer->whenWritten([&] { done = true; });
        return test::waitUntil([&] { return done; });
    }

    qint64 logBytes() const { return QFileInfo(path() + QStringLiteral("-wal")).size(); }
    qint64 fileBytes() const { return QFileInfo(path()).size(); }

    // Samples ten days old, planted by another connection.
    void plantOldSamples(int count)
    {
        {
            DatabaseService seed(path(), clock);
            ASSERT_TRUE(seed.initialize());
        }
        std::vector<NetworkMetric> old;
        for (int i = 0; i < count; ++i)
            old.push_back(makeMetric(kWriterNow - 10 * 86400.0 + i));
        RawDb raw(path());
        raw.insertSamples(old);
        ASSERT_EQ(raw.exec("PRAGMA wal_checkpoint(TRUNCATE);"), "");
    }

    test::ScratchDir dir;
    MockTimeProvider clock{dateFromSecondsSince1970(kWriterNow)};
    std::unique_ptr<StoreWriter> writer;
    std::optional<StoreWriter::StartUp> startUp;
};

// The events left open end when the monitor asks, each at the last sample taken before this
// Tesmar started; its own samples since, and its own events under way, play no part.
TEST_F(StoreWriterTest, StartUpLoadsTheLastHourAndTheEventsLeftOpenEndAtTheLastSampleBeforeIt)
{
    {
        DatabaseService seed(path(), clock);
        ASSERT_TRUE(seed.initialize());
        for (double t : {kWriterNow - 7200, kWriterNow - 600, kWriterNow - 300, kWriterNow - 10})
            ASSERT_TRUE(seed.saveMetric(makeMetric(t)));
        ASSERT_TRUE(seed.saveEvent(event(kWriterNow - 650, std::nullopt)));      // ends at the last sample after it
        ASSERT_TRUE(seed.saveEvent(event(kWriterNow - 5, std::nullopt)));        // no sample after it: ends at its start
        ASSERT_TRUE(seed.saveEvent(event(kWriterNow - 8000, kWriterNow - 7900)));      // ended already: untouched
    }
    open();
    ASSERT_TRUE(test::waitUntil([&] { return startUp.has_value(); }));
    EXPECT_EQ(startUp->recentMetrics.size(), 3u);
    ASSERT_EQ(startUp->recentEvents.size(), 3u);
    EXPECT_FALSE(startUp->recentEvents[0].endTime) << "ended only when asked";
    EXPECT_TRUE(writer->status().open);
    EXPECT_TRUE(writer->status().saving);
    EXPECT_FALSE(writer->status().problem);

    // This Tesmar's sample, and an event of its own under way.
    writer->saveMetric(makeMetric(kWriterNow + 2));
    const NetworkEvent mine = event(kWriterNow + 2, std::nullopt);
    writer->saveEvent(mine);
    // Asked for by a Tesmar that has stopped monitoring since: nothing.
    std::optional<std::vector<DatabaseService::EndedEvent>> ended;
    Cancellation stopped;
    stopped.cancel();
    writer->endEventsLeftOpen({mine.id}, stopped, [&](std::vector<DatabaseService::EndedEvent> e) { ended = std::move(e); });
    ASSERT_TRUE(test::waitUntil([&] { return ended.has_value(); }));
    EXPECT_TRUE(ended->empty());
    ended.reset();
    writer->endEventsLeftOpen({mine.id}, Cancellation(), [&](std::vector<DatabaseService::EndedEvent> e) { ended = std::move(e); });
    ASSERT_TRUE(test::waitUntil([&] { return ended.has_value(); }));
    ASSERT_EQ(ended->size(), 2u);
    std::map<QUuid, std::optional<Date>> ends;
    DatabaseService reader(path(), clock);
    ASSERT_TRUE(reader.initialize());
    for (const NetworkEvent &e : reader.loadRecentEvents(10))
        ends[e.id] = e.endTime;
    for (const DatabaseService::EndedEvent &e : *ended)
        EXPECT_EQ(ends[e.id], e.endTime);
    const std::vector<NetworkEvent> events = reader.loadRecentEvents(10);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_FALSE(events[0].endTime) << "its own event goes on";
    EXPECT_EQ(events[1].endTime, dateFromSecondsSince1970(kWriterNow - 5)) << "not at this Tesmar's sample";
    EXPECT_EQ(events[2].endTime, dateFromSecondsSince1970(kWriterNow - 10));
    EXPECT_EQ(events[3].endTime, dateFromSecondsSince1970(kWriterNow - 7900));
}

// Samples dated later than the start (a run with the clock ahead, set right since) are kept, and
// said once, by the start that finds them.
TEST_F(StoreWriterTest, AStartThatFindsSamplesDatedAheadKeepsThemAndSaysSoOnce)
{
    {
        DatabaseService seed(path(), clock);
        ASSERT_TRUE(seed.initialize());
        ASSERT_TRUE(seed.saveMetric(makeMetric(kWriterNow - 10)));
        ASSERT_TRUE(seed.saveMetric(makeMetric(kWriterNow + 10 * 86400.0)));
    }
    testing::internal::CaptureStdout();
    open();
    ASSERT_TRUE(test::waitUntil([&] { return startUp.has_value(); }));
    for (int i = 1; i <= 3; ++i)
        writer->saveMetric(makeMetric(kWriterNow + 2 * i));
    idle();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(stored(), 5);
    const std::string said = "[Database] The history holds samples dated up to ";
    const std::size_t at = log.find(said);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(said, at + 1), std::string::npos) << "once: " << log;
    EXPECT_NE(log.find("they were taken while the clock ran ahead, and are kept"), std::string::npos) << log;
}

// A Tesmar that shows a history another one monitors reads it, again and again, and ends none of
// that one's events; once it monitors the store itself, it ends them.
TEST_F(StoreWriterTest, ReadingEndsNoEventUntilTheStartThatMonitors)
{
    {
        DatabaseService seed(path(), clock);
        ASSERT_TRUE(seed.initialize());
        ASSERT_TRUE(seed.saveMetric(makeMetric(kWriterNow - 20)));
        ASSERT_TRUE(seed.saveEvent(event(kWriterNow - 30, std::nullopt)));
    }
    writer = std::make_unique<StoreWriter>(path(), fastRetries());
    std::vector<StoreWriter::StartUp> reads;
    const auto read = [&] {
        writer->read(dateFromSecondsSince1970(kWriterNow), 1, 100, [&](StoreWriter::StartUp s) { reads.push_back(std::move(s)); });
    };
    read();
    ASSERT_TRUE(test::waitUntil([&] { return reads.size() == 1; }));
    EXPECT_TRUE(writer->status().ready);
    EXPECT_TRUE(writer->status().open);
    ASSERT_EQ(reads[0].recentEvents.size(), 1u);
    EXPECT_FALSE(reads[0].recentEvents[0].endTime);
    EXPECT_EQ(reads[0].recentMetrics.size(), 1u);

    // What the monitoring Tesmar adds meanwhile is read the next time.
    {
        RawDb other(path());
        other.insertSamples({makeMetric(kWriterNow - 10), makeMetric(kWriterNow - 5)});
    }
    read();
    ASSERT_TRUE(test::waitUntil([&] { return reads.size() == 2; }));
    EXPECT_EQ(reads[1].recentMetrics.size(), 3u);
    RawDb raw(path());
    EXPECT_EQ(raw.value("SELECT end_time FROM events"), "NULL");

    writer->start(dateFromSecondsSince1970(kWriterNow), 1, 100, [this](StoreWriter::StartUp s) { startUp = std::move(s); });
    std::optional<std::vector<DatabaseService::EndedEvent>> ended;
    writer->endEventsLeftOpen({}, Cancellation(), [&](std::vector<DatabaseService::EndedEvent> e) { ended = std::move(e); });
    ASSERT_TRUE(test::waitUntil([&] { return ended.has_value(); }));
    ASSERT_EQ(ended->size(), 1u);
    EXPECT_EQ(ended->front().endTime, dateFromSecondsSince1970(kWriterNow - 5)) << "at the last sample after it";
    EXPECT_EQ(raw.value("SELECT end_time FROM events"), raw.value("SELECT " + std::to_string(kWriterNow - 5)));
}

// The store is the file at its path. Another one put in its place (a backup, renamed over it as
// rsync does) is written from the look that finds it on; where the file was deleted, the writes
// wait for the new history's start, which makes the store anew and marks it. A Tesmar that only
// reads follows the file too, and makes none.
TEST_F(StoreWriterTest, TheWritesFollowTheFileAtThePath)
{
    open();
    for (int i = 0; i < 5; ++i)
        writer->saveMetric(makeMetric(kWriterNow + i));
    ASSERT_TRUE(written());
    std::vector<StoreWriter::Followed> changes;
    QObject::connect(writer.get(), &StoreWriter::fileFollowed, [&](const StoreWriter::Followed &f) { changes.push_back(f); });
    const auto look = [&] {
        bool done = false;
        writer->followFile(dateFromSecondsSince1970(kWriterNow), [&] { done = true; });
        return test::waitUntil([&] { return done; });
    };
    ASSERT_TRUE(look());
    EXPECT_TRUE(changes.empty());

    // A backup of 20 samples, renamed over the store.
    const QString backup = dir.file(QStringLiteral("backup.db"));
    {
        DatabaseService seed(backup, clock);
        ASSERT_TRUE(seed.initialize());
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE(seed.saveMetric(makeMetric(kWriterNow - 86400 + i)));
    }
    ASSERT_EQ(std::rename(QFile::encodeName(backup).constData(), QFile::encodeName(path()).constData()), 0);
    ASSERT_TRUE(look());
    ASSERT_TRUE(test::waitUntil([&] { return !changes.empty(); })) << "opened once it stood still";
    EXPECT_EQ(changes.back().change, StoreWriter::FileChange::replaced);
    EXPECT_TRUE(changes.back().recording);
    writer->saveMetric(makeMetric(kWriterNow + 10));
    ASSERT_TRUE(written());
    EXPECT_EQ(stored(), 21) << "the backup's samples and the one written since";
    EXPECT_TRUE(writer->status().saving);

    // Deleted: nothing is made until the new history starts; what is saved meanwhile waits for it,
    // and is written as the new store opens, without a word of history not being saved.
    int notSaving = 0;
    const QMetaObject::Connection saving = QObject::connect(writer.get(), &StoreWriter::statusChanged, [&] {
        if (!writer->status().saving)
            ++notSaving;
    });
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(path() + QLatin1String(suffix));
    ASSERT_TRUE(look());
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes.back().change, StoreWriter::FileChange::deleted);
    writer->saveMetric(makeMetric(kWriterNow + 11));
    writer->saveMetric(makeMetric(kWriterNow + 11.5));
    ASSERT_TRUE(written());
    EXPECT_FALSE(QFileInfo::exists(path()));
    EXPECT_TRUE(writer->status().saving) << "not said to be lost for the moment it takes";
    writer->markNewHistory(777);
    startUp.reset();
    writer->start(dateFromSecondsSince1970(kWriterNow + 12), 1, 100, [this](StoreWriter::StartUp s) { startUp = std::move(s); });
    ASSERT_TRUE(test::waitUntil([&] { return startUp.has_value(); }));
    EXPECT_EQ(startUp->historyMark, 777) << "marked as a new history's store";
    EXPECT_EQ(startUp->recentMetrics.size(), 2u) << "the new history holds what was saved while it was gone";
    EXPECT_EQ(stored(), 2);
    writer->saveMetric(makeMetric(kWriterNow + 12));
    ASSERT_TRUE(written());
    EXPECT_EQ(stored(), 3);
    QObject::disconnect(saving);
    EXPECT_EQ(notSaving, 0) << "said not to be saving while nothing was lost";

    // One that only reads follows the file, and makes none where there is none.
    StoreWriter reader(path(), fastRetries());
    std::optional<StoreWriter::StartUp> read;
    const auto readNow = [&] {
        read.reset();
        reader.read(dateFromSecondsSince1970(kWriterNow + 20), 1, 100, [&](StoreWriter::StartUp r) { read = std::move(r); });
        return test::waitUntil([&] { return read.has_value(); });
    };
    ASSERT_TRUE(readNow());
    EXPECT_EQ(read->recentMetrics.size(), 3u);
    writer.reset();
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(path() + QLatin1String(suffix));
    ASSERT_TRUE(readNow());
    EXPECT_TRUE(read->recentMetrics.empty());
    EXPECT_FALSE(QFileInfo::exists(path())) << "a reader made the store";
    {
        DatabaseService seed(path(), clock);
        ASSERT_TRUE(seed.initialize());
        ASSERT_TRUE(seed.saveMetric(makeMetric(kWriterNow + 19)));
    }
    ASSERT_TRUE(readNow());
    EXPECT_EQ(read->recentMetrics.size(), 1u);
}

// Found in use: a sample (a speed test in the app) written just before the store was deleted, while
// a reader held the log so it was not yet emptied into the file, was written again into the new
// history begun after the deletion: the history deleted came back in part. What was written while
// the deleted file was at its path went with it; what is saved once it is gone waits for the new
// history, as at a first start. (A file put in its place takes those writes: it is the history
// from then on.)
TEST_F(StoreWriterTest, WritesOfAHistoryDeletedWithItsLogDoNotReturnInTheNextOne)
{
    open();
    writer->saveMetric(makeMetric(kWriterNow));
    ASSERT_TRUE(written());
    idle();
    {
        // Another program reads the history: the write's log cannot be emptied meanwhile.
        RawDb reading(path());
        ASSERT_EQ(reading.exec("BEGIN; SELECT COUNT(*) FROM health_checks;"), "");
        writer->saveMetric(makeMetric(kWriterNow + 1));
        ASSERT_TRUE(written());
        idle();
        ASSERT_GT(logBytes(), 0) << "the reader let the log be emptied";
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(path() + QLatin1String(suffix));
        ASSERT_EQ(reading.exec("COMMIT;"), "");
    }
    std::vector<StoreWriter::Followed> changes;
    QObject::connect(writer.get(), &StoreWriter::fileFollowed, [&](const StoreWriter::Followed &f) { changes.push_back(f); });
    bool looked = false;
    writer->followFile(dateFromSecondsSince1970(kWriterNow + 2), [&] { looked = true; });
    ASSERT_TRUE(test::waitUntil([&] { return looked && !changes.empty(); }));
    EXPECT_EQ(changes.back().change, StoreWriter::FileChange::deleted);
    writer->saveMetric(makeMetric(kWriterNow + 3));
    ASSERT_TRUE(written());
    startUp.reset();
    writer->start(dateFromSecondsSince1970(kWriterNow + 4), 1, 100, [this](StoreWriter::StartUp s) { startUp = std::move(s); });
    ASSERT_TRUE(test::waitUntil([&] { return startUp.has_value(); }));
    ASSERT_EQ(startUp->recentMetrics.size(), 1u) << "a sample of the deleted history is in the new one";
    EXPECT_EQ(startUp->recentMetrics.front().timestamp, dateFromSecondsSince1970(kWriterNow + 3));
    EXPECT_EQ(stored(), 1);
}

// Found in use: a backup renamed over the store just as the writer let go of it between writes
// (after the last write asked for, while it emptied the log and closed the file) was taken for
// the file it had left there, and never followed. Each backup here is put in place at the moment
// the writes are done.
TEST_F(StoreWriterTest, ABackupPutInPlaceAsTheWriterLetsGoIsFollowed)
{
    open();
    std::vector<StoreWriter::Followed> changes;
    QObject::connect(writer.get(), &StoreWriter::fileFollowed, [&](const StoreWriter::Followed &f) { changes.push_back(f); });
    const QString backup = dir.file(QStringLiteral("backup.db"));
    int missed = 0;
    for (int i = 0; i < 20; ++i) {
        {
            DatabaseService seed(backup, clock);
            ASSERT_TRUE(seed.initialize());
            ASSERT_TRUE(seed.saveMetric(makeMetric(kWriterNow - 86400 + i)));
        }
        changes.clear();
        writer->saveMetric(makeMetric(kWriterNow + i));
        bool renamed = false;
        writer->whenWritten([&] {
            renamed = std::rename(QFile::encodeName(backup).constData(), QFile::encodeName(path()).constData()) == 0;
        });
        ASSERT_TRUE(test::waitUntil([&] { return renamed; }));
        // The follower's look, as every second.
        bool looked = false;
        writer->followFile(dateFromSecondsSince1970(kWriterNow + i), [&] { looked = true; });
        ASSERT_TRUE(test::waitUntil([&] { return looked; }));
        if (!test::waitUntil([&] { return !changes.empty(); }, 3000)) {
            ++missed;
            continue;
        }
        EXPECT_EQ(changes.back().change, StoreWriter::FileChange::replaced) << i;
    }
    EXPECT_EQ(missed, 0) << "backups put in place and never followed";
}

TEST_F(StoreWriterTest, WritesLandInTheOrderAskedAndReplaceByIdentifier)
{
    open();
    NetworkEvent drop = event(kWriterNow, std::nullopt);
    writer->saveEvent(drop);
    for (int i = 0; i < 20; ++i)
        writer->saveMetric(makeMetric(kWriterNow + i));
    drop.endTime = dateFromSecondsSince1970(kWriterNow + 19);
    writer->saveEvent(drop);
    SpeedTestResult result;
    result.id = newUuid();
    writer->saveSpeedTest(result);
    idle();
    EXPECT_EQ(stored(), 20);
    DatabaseService reader(path(), clock);
    ASSERT_TRUE(reader.initialize());
    const auto events = reader.loadRecentEvents(10);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].endTime, drop.endTime);
    EXPECT_EQ(reader.loadLatestSpeedTest(), result);
}

TEST_F(StoreWriterTest, ALockHeldElsewhereDelaysWritesButLosesNone)
{
    open();
    RawDb other(path());
    ASSERT_EQ(other.exec("BEGIN IMMEDIATE;"), "");
    testing::internal::CaptureStdout();
    for (int i = 0; i < 5; ++i)
        writer->saveMetric(makeMetric(kWriterNow + i));
    ASSERT_TRUE(test::waitUntil([&] { return !writer->status().saving; }));
    EXPECT_EQ(writer->status().problem, StoreProblem::busy);
    EXPECT_GE(writer->status().waiting, 1);
    ASSERT_EQ(other.exec("COMMIT;"), "");
    ASSERT_TRUE(test::waitUntil([&] { return writer->status().saving; }));
    const std::string log = testing::internal::GetCapturedStdout();
    idle();
    EXPECT_EQ(stored(), 5);
    EXPECT_EQ(writer->status().waiting, 0);
    EXPECT_NE(log.find("[Database] History is not being saved: The history is locked by another program"), std::string::npos) << log;
    EXPECT_NE(log.find("[Database] History is being saved again"), std::string::npos) << log;
}

TEST_F(StoreWriterTest, AFullQueueGivesUpTheOldestSamplesAndKeepsEvents)
{
    auto options = fastRetries();
    options.maxWaitingWrites = 4;
    open(options);
    RawDb other(path());
    ASSERT_EQ(other.exec("BEGIN IMMEDIATE;"), "");
    const NetworkEvent drop = event(kWriterNow, std::nullopt);
    writer->saveEvent(drop);
    std::vector<NetworkMetric> samples;
    for (int i = 0; i < 6; ++i) {
        samples.push_back(makeMetric(kWriterNow + i));
        writer->saveMetric(samples.back());
    }
    bool written = false;
    writer->whenWritten([&] { written = true; });
    ASSERT_TRUE(test::waitUntil([&] { return written; }));
    EXPECT_EQ(writer->status().waiting, 4);
    EXPECT_EQ(writer->status().dropped, 3);
    ASSERT_EQ(other.exec("COMMIT;"), "");
    ASSERT_TRUE(test::waitUntil([&] { return writer->status().saving; }));

    DatabaseService reader(path(), clock);
    ASSERT_TRUE(reader.initialize());
    EXPECT_EQ(reader.loadRecentEvents(10).size(), 1u);
    const auto kept = reader.loadAllMetrics();
    ASSERT_EQ(kept.size(), 3u); // the newest three
    EXPECT_EQ(kept.front().id, samples[3].id);
    EXPECT_EQ(kept.back().id, samples[5].id);
}

TEST_F(StoreWriterTest, SavesAskedForDuringAPruneAreWrittenBetweenItsBatches)
{
    {
        DatabaseService seed(path(), clock);
        ASSERT_TRUE(seed.initialize());
    }
    std::vector<NetworkMetric> old;
    for (int i = 0; i < 20 * DatabaseService::pruneBatchRows; ++i)
        old.push_back(makeMetric(kWriterNow - 10 * 86400.0 + i));
    RawDb(path()).insertSamples(old);
    open();

    std::vector<std::string> order;
    writer->prune(7, dateFromSecondsSince1970(kWriterNow), std::nullopt, [&](StoreWriter::PruneResult r) {
        order.push_back("pruned");
        EXPECT_TRUE(r.succeeded);
        EXPECT_EQ(r.deletedRows, static_cast<qint64>(old.size()));
    });
    const NetworkMetric fresh = makeMetric(kWriterNow);
    writer->saveMetric(fresh);
    writer->whenWritten([&] { order.push_back("saved"); });
    ASSERT_TRUE(test::waitUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"saved", "pruned"}));
    idle();
    EXPECT_EQ(stored(), 1);
    // The change tracking followed every batch: the statistics see the one sample left.
    DatabaseService reader(path(), clock);
    ASSERT_TRUE(reader.initialize());
    EXPECT_EQ(reader.getUptimeStats().totalChecks, 1);
}

// A new history's store bears the mark its first run's settings name; a prune of that history
// alone deletes nothing of a store without that mark (a backup restored in its place).
TEST_F(StoreWriterTest, ANewStoreIsMarkedAndAPruneForItsHistoryAloneSparesAnother)
{
    writer = std::make_unique<StoreWriter>(path(), fastRetries());
    writer->markNewHistory(4242);
    writer->start(dateFromSecondsSince1970(kWriterNow), 1, 100, [this](StoreWriter::StartUp s) { startUp = std::move(s); });
    ASSERT_TRUE(test::waitUntil([&] { return startUp.has_value(); }));
    EXPECT_EQ(startUp->historyMark, 4242);
    for (int i = 0; i < 3; ++i)
        writer->saveMetric(makeMetric(kWriterNow - 10 * 86400.0 + i));
    writer->saveMetric(makeMetric(kWriterNow));
    idle();
    // The mark stays through a clear, as the history is still the one it began.
    std::optional<bool> cleared;
    writer->clearAll([&](bool ok) { cleared = ok; });
    ASSERT_TRUE(test::waitUntil([&] { return cleared.has_value(); }));
    EXPECT_EQ(RawDb(path()).integer("PRAGMA user_version"), 4242);
    for (int i = 0; i < 3; ++i)
        writer->saveMetric(makeMetric(kWriterNow - 10 * 86400.0 + i));
    writer->saveMetric(makeMetric(kWriterNow));

    const auto prune = [&](std::optional<qint64> onlyHistory) {
        std::optional<StoreWriter::PruneResult> result;
        writer->prune(7, dateFromSecondsSince1970(kWriterNow), std::nullopt, [&](StoreWriter::PruneResult r) { result = r; }, onlyHistory);
        EXPECT_TRUE(test::waitUntil([&] { return result.has_value(); }));
        return result.value_or(StoreWriter::PruneResult{});
    };
    StoreWriter::PruneResult other = prune(4243);
    EXPECT_TRUE(other.otherHistory);
    EXPECT_EQ(other.historyMark, 4242);
    EXPECT_EQ(stored(), 4) << "another history's retention deletes nothing";
    StoreWriter::PruneResult own = prune(4242);
    EXPECT_FALSE(own.otherHistory);
    EXPECT_EQ(own.deletedRows, 3);
    EXPECT_EQ(stored(), 1);

    // A store that is there already is never marked: it may be a history restored in place.
    writer.reset();
    const QString restored = dir.file(QStringLiteral("restored.db"));
    {
        DatabaseService seed(restored, clock);
        ASSERT_TRUE(seed.initialize());
    }
    writer = std::make_unique<StoreWriter>(restored, fastRetries());
    writer->markNewHistory(99);
    startUp.reset();
    writer->start(dateFromSecondsSince1970(kWriterNow), 1, 100, [this](StoreWriter::StartUp s) { startUp = std::move(s); });
    ASSERT_TRUE(test::waitUntil([&] { return startUp.has_value(); }));
    EXPECT_EQ(startUp->historyMark, 0);
    EXPECT_EQ(RawDb(restored).integer("PRAGMA user_version"), 0);
}

TEST_F(StoreWriterTest, ClearingDropsWhatWaitsAndAFailedClearKeepsEverything)
{
    open();
    for (int i = 0; i < 3; ++i)
        writer->saveMetric(makeMetric(kWriterNow + i));
    idle();

    // Locked elsewhere: the clear fails, nothing is deleted, the waiting sample stays.
    RawDb other(path());
    ASSERT_EQ(other.exec("BEGIN IMMEDIATE;"), "");
    writer->saveMetric(makeMetric(kWriterNow + 10));
    std::optional<bool> cleared;
    writer->clearAll([&](bool ok) { cleared = ok; });
    ASSERT_TRUE(test::waitUntil([&] { return cleared.has_value(); }));
    EXPECT_FALSE(*cleared);
    EXPECT_EQ(writer->status().waiting, 1);
    ASSERT_EQ(other.exec("COMMIT;"), "");
    ASSERT_TRUE(test::waitUntil([&] { return writer->status().saving; }));
    EXPECT_EQ(stored(), 4);

    ASSERT_EQ(other.exec("BEGIN IMMEDIATE;"), "");
    writer->saveMetric(makeMetric(kWriterNow + 11));
    ASSERT_TRUE(test::waitUntil([&] { return writer->status().waiting == 1; }));
    ASSERT_EQ(other.exec("COMMIT;"), "");
    cleared.reset();
    writer->clearAll([&](bool ok) { cleared = ok; });
    ASSERT_TRUE(test::waitUntil([&] { return cleared.has_value(); }));
    EXPECT_TRUE(*cleared);
    idle();
    EXPECT_EQ(stored(), 0) << "what waited before the clear is cleared with the rest";
}

// Every commit adds pages to the write-ahead log until a checkpoint lets it start over: saved one
// at a time, as the app saves them, a thousand samples keep it small, and a prune or a clear (which
// write many pages at once) leave it empty.
TEST_F(StoreWriterTest, TheWriteAheadLogStaysSmallAndAPruneOrAClearEmptiesIt)
{
    open();
    qint64 largest = 0;
    for (int i = 0; i < 1000; ++i) {
        writer->saveMetric(makeMetric(kWriterNow - 10 * 86400.0 + 2.0 * i)); // ten days old
        ASSERT_TRUE(written());
        largest = std::max(largest, logBytes());
    }
    EXPECT_LE(largest, 512 * 1024);

    std::optional<StoreWriter::PruneResult> pruned;
    writer->prune(7, dateFromSecondsSince1970(kWriterNow), std::nullopt, [&](StoreWriter::PruneResult r) { pruned = r; });
    ASSERT_TRUE(test::waitUntil([&] { return pruned.has_value(); }));
    EXPECT_EQ(pruned->deletedRows, 1000);
    EXPECT_EQ(logBytes(), 0) << "after a prune";

    for (int i = 0; i < 100; ++i)
        writer->saveMetric(makeMetric(kWriterNow + i));
    ASSERT_TRUE(written());
    EXPECT_EQ(logBytes(), 0) << "emptied after the writes";
    std::optional<bool> cleared;
    writer->clearAll([&](bool ok) { cleared = ok; });
    ASSERT_TRUE(test::waitUntil([&] { return cleared.has_value(); }));
    EXPECT_TRUE(*cleared);
    EXPECT_EQ(logBytes(), 0) << "after a clear";
    EXPECT_EQ(stored(), 0);
}

// A database browser keeps a read transaction open while it shows a table, and no checkpoint can
// start the write-ahead log over until it ends: every page a prune changes meanwhile is added to the
// log. The prune goes only as far as the log's bound, the samples are written all the while, and
// the prune finishes once the reader lets go.
TEST_F(StoreWriterTest, APruneWaitsAtTheLogsBoundWhileAnotherProgramReadsAndFinishesAfter)
{
    constexpr int oldRows = 40 * DatabaseService::pruneBatchRows;
    plantOldSamples(oldRows);
    ASSERT_FALSE(HasFatalFailure());
    auto options = fastRetries();
    options.bulkLogLimitBytes = 4 * 1024 * 1024;
    options.bulkWaitMs = 20;
    open(options);
    RawDb browser(path());
    ASSERT_EQ(browser.exec("BEGIN; SELECT COUNT(*) FROM health_checks;"), "");

    testing::internal::CaptureStdout();
    std::optional<StoreWriter::PruneResult> pruned;
    writer->prune(7, dateFromSecondsSince1970(kWriterNow), std::nullopt, [&](StoreWriter::PruneResult r) { pruned = r; });
    bool idleAfterPrune = false;
    writer->whenIdle([&] { idleAfterPrune = pruned.has_value(); });
    // Samples as the monitoring saves them, each written before the next is asked for.
    constexpr int samples = 40;
    qint64 largestLog = 0;
    for (int i = 0; i < samples; ++i) {
        writer->saveMetric(makeMetric(kWriterNow + i));
        ASSERT_TRUE(written());
        largestLog = std::max(largestLog, logBytes());
    }
    RawDb now(path());
    EXPECT_EQ(now.integer("SELECT COUNT(*) FROM health_checks WHERE timestamp >= " + std::to_string(kWriterNow)), samples)
        << "the samples are in the file while the prune waits";
    EXPECT_FALSE(pruned) << "the prune went on with the log held";
    EXPECT_FALSE(idleAfterPrune);
    // What the samples add (a few pages each) is not held back; the prune's batches stay within the bound.
    EXPECT_LE(largestLog, options.bulkLogLimitBytes + 1024 * 1024);
    EXPECT_GT(largestLog, options.bulkLogLimitBytes / 2) << "the prune did not run up to the bound";

    ASSERT_EQ(browser.exec("COMMIT;"), "");
    ASSERT_TRUE(test::waitUntil([&] { return pruned.has_value(); }, 120000));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(pruned->succeeded);
    EXPECT_EQ(pruned->deletedRows, oldRows);
    ASSERT_TRUE(test::waitUntil([&] { return idleAfterPrune; }));
    EXPECT_EQ(now.integer("SELECT COUNT(*) FROM health_checks"), samples);
    EXPECT_EQ(logBytes(), 0) << "emptied at the prune's end";
    EXPECT_NE(log.find("[Database] Pruning waits: a reader holds an older snapshot of the history open"), std::string::npos) << log;
    EXPECT_NE(log.find("[Database] Pruning goes on"), std::string::npos) << log;
    EXPECT_NE(log.find("[Database] Pruned 40000 row(s) older than the retention"), std::string::npos) << log;
}

// Clearing frees every page at once: it adds little to the log, reader or no reader, and the store
// file is cut to the size of an empty store as soon as no reader holds the log back, without
// waiting for later writes (a paused monitoring makes none).
TEST_F(StoreWriterTest, AClearKeepsTheLogSmallAndTheFileIsCutToSizeOnceNothingHoldsIt)
{
    plantOldSamples(30 * DatabaseService::pruneBatchRows);
    ASSERT_FALSE(HasFatalFailure());
    auto options = fastRetries();
    options.bulkWaitMs = 20;
    open(options);
    const qint64 full = fileBytes();
    ASSERT_GT(full, 2 * 1024 * 1024);

    for (const bool reading : {true, false}) {
        SCOPED_TRACE(reading ? "another program reads" : "no other reader");
        if (!reading) {
            plantOldSamples(30 * DatabaseService::pruneBatchRows);
            ASSERT_FALSE(HasFatalFailure());
        }
        auto browser = std::make_unique<RawDb>(path());
        if (reading) {
            ASSERT_EQ(browser->exec("BEGIN; SELECT COUNT(*) FROM health_checks;"), "");
        }
        std::optional<bool> cleared;
        writer->clearAll([&](bool ok) { cleared = ok; });
        ASSERT_TRUE(test::waitUntil([&] { return cleared.has_value(); }));
        EXPECT_TRUE(*cleared);
        EXPECT_LT(logBytes(), full / 4) << "the clear put the whole store into the log";
        EXPECT_EQ(RawDb(path()).integer("SELECT COUNT(*) FROM health_checks"), 0);
        browser.reset();
        ASSERT_TRUE(test::waitUntil([&] { return fileBytes() < 200 * 1024 && logBytes() == 0; }))
            << fileBytes() << " bytes in the file, " << logBytes() << " in the log";
    }
    idle();
    EXPECT_EQ(RawDb(path()).value("PRAGMA integrity_check"), "ok");
}

TEST_F(StoreWriterTest, AForeignFileIsNeverUsedAndStaysAsItWas)
{
    {
        RawDb foreign(path());
        ASSERT_EQ(foreign.exec("CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT); INSERT INTO notes (text) VALUES ('mine');"), "");
    }
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    open();
    writer->saveMetric(makeMetric(kWriterNow));
    writer->saveEvent(event(kWriterNow, std::nullopt));
    idle();
    EXPECT_FALSE(writer->status().open);
    EXPECT_FALSE(writer->status().saving);
    EXPECT_EQ(writer->status().problem, StoreProblem::foreign);
    EXPECT_EQ(writer->status().waiting, 2);
    writer.reset();

    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

TEST_F(StoreWriterTest, AReadOnlyStoreIsShownAndItsWritesWaitUntilItCanBeWritten)
{
    TESMAR_RUN_TEST_ISOLATED();
    {
        DatabaseService seed(path(), clock);
        ASSERT_TRUE(seed.initialize());
        ASSERT_TRUE(seed.saveMetric(makeMetric(kWriterNow - 60)));
        ASSERT_TRUE(seed.saveEvent(event(kWriterNow - 120, std::nullopt)));
    }
    test::ReadOnlyFile readOnly(path());
    ASSERT_TRUE(readOnly.ok());

    testing::internal::CaptureStdout();
    open();
    ASSERT_TRUE(test::waitUntil([&] { return startUp.has_value(); }));
    EXPECT_EQ(startUp->recentMetrics.size(), 1u) << "the history is still shown";
    std::optional<std::vector<DatabaseService::EndedEvent>> ended;
    writer->endEventsLeftOpen({}, Cancellation(), [&](std::vector<DatabaseService::EndedEvent> e) { ended = std::move(e); });
    ASSERT_TRUE(test::waitUntil([&] { return ended.has_value(); }));
    EXPECT_TRUE(ended->empty()) << "nothing is written to a read-only store";
    EXPECT_TRUE(writer->status().open);
    EXPECT_FALSE(writer->status().saving);
    EXPECT_EQ(writer->status().problem, StoreProblem::readOnly);

    for (int i = 0; i < 3; ++i)
        writer->saveMetric(makeMetric(kWriterNow + i));
    ASSERT_TRUE(test::waitUntil([&] { return writer->status().waiting == 3; }));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[Database] History is not being saved: The history file is read-only"), std::string::npos) << log;
    EXPECT_EQ(log.find("SQL Error"), std::string::npos) << "refused up front, not tried on every tick: " << log;

    readOnly.makeWritable();
    ASSERT_TRUE(test::waitUntil([&] { return writer->status().saving; }));
    EXPECT_EQ(writer->status().waiting, 0);
    EXPECT_EQ(stored(), 4);
}

TEST_F(StoreWriterTest, AFullDiskKeepsSamplesWaitingUntilThereIsRoom)
{
    TESMAR_RUN_TEST_ISOLATED();
    test::SmallDisk disk(dir.file(QStringLiteral("small")), 2048);
    if (!disk.ok())
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    writer = std::make_unique<StoreWriter>(disk.file(QStringLiteral("metrics.db")), fastRetries());
    writer->start(dateFromSecondsSince1970(kWriterNow), 1, 100, {});
    ASSERT_TRUE(test::waitUntil([&] { return writer->status().ready; }));
    ASSERT_TRUE(writer->status().saving);
    writer->saveMetric(makeMetric(kWriterNow - 1));
    bool written = false;
    writer->whenWritten([&] { written = true; });
    ASSERT_TRUE(test::waitUntil([&] { return written; }));

    ASSERT_TRUE(disk.fill());
    std::vector<NetworkMetric> samples;
    for (int i = 0; i < 50; ++i) {
        NetworkMetric m = makeMetric(kWriterNow + i);
        m.ssid = QString(200, QLatin1Char('s')); // a page of the log fills quickly
        samples.push_back(m);
        writer->saveMetric(m);
    }
    ASSERT_TRUE(test::waitUntil([&] { return !writer->status().saving; }));
    EXPECT_EQ(writer->status().problem, StoreProblem::diskFull);
    EXPECT_GT(writer->status().waiting, 0);

    disk.makeRoom();
    ASSERT_TRUE(test::waitUntil([&] { return writer->status().saving; }));
    writer.reset();
    RawDb raw(disk.file(QStringLiteral("metrics.db")));
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM health_checks"), 51) << "no sample was lost to the full disk";
    EXPECT_EQ(raw.value("PRAGMA integrity_check"), "ok");
}

// Quitting while the disk is full gives the waiting samples up, and says how many.
TEST_F(StoreWriterTest, QuittingWithTheDiskFullSaysHowManySamplesAreGivenUp)
{
    TESMAR_RUN_TEST_ISOLATED();
    test::SmallDisk disk(dir.file(QStringLiteral("small")), 2048);
    if (!disk.ok())
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    writer = std::make_unique<StoreWriter>(disk.file(QStringLiteral("metrics.db")), fastRetries());
    writer->start(dateFromSecondsSince1970(kWriterNow), 1, 100, {});
    ASSERT_TRUE(test::waitUntil([&] { return writer->status().ready; }));
    ASSERT_TRUE(disk.fill());
    for (int i = 0; i < 50; ++i) {
        NetworkMetric m = makeMetric(kWriterNow + i);
        m.ssid = QString(200, QLatin1Char('s'));
        writer->saveMetric(m);
    }
    ASSERT_TRUE(test::waitUntil([&] { return !writer->status().saving; }));
    ASSERT_TRUE(written());
    const qint64 waiting = writer->status().waiting;
    ASSERT_GT(waiting, 0);
    testing::internal::CaptureStdout();
    writer.reset();
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("Tesmar stops with " + std::to_string(waiting) + " samples not saved (The disk is full): they are given up"),
        std::string::npos)
        << said;
}

// Destroyed (Tesmar quits) with many writes asked for one by one and not yet written, as after a
// busy moment: all are in the file once the writer is gone. (The stop's wait is long here: how
// fast they go in is the benchmarks' business, not this test's.)
TEST_F(StoreWriterTest, DestroyingTheWriterWritesWhatWasAskedFor)
{
    StoreWriter::Options options = fastRetries();
    options.stopWaitMs = 600'000;
    open(options);
    const int asked = 5000;
    for (int i = 0; i < asked; ++i)
        writer->saveMetric(makeMetric(kWriterNow + i));
    writer.reset();
    EXPECT_EQ(stored(), asked);
}

} // namespace
} // namespace tesmar
