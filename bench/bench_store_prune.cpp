// Pruning a 90-day store while the monitoring loop keeps saving, as the running app does: the
// loop's main thread hands every sample to the store's own thread (StoreWriter) and never waits on
// the file. Build in Release without sanitizers.
//
//   BM_PruneWhileSaving/pruneDays:N  a copy of the 90-day store (3.9 M samples) is pruned by N days
//                   (retention 90 - N; 1 is the daily prune, 83 a retention cut from 90 to 7 days)
//                   while a timer on the main thread saves one sample every 20 ms (a hundred times
//                   the app's pace). Reported:
//                     main_stall_max_ms   longest time the main thread spent in a call to the store
//                     loop_late_max_ms    longest lateness of the saving timer (any stall of the loop)
//                     write_delay_max_ms  longest time from asking for a save to its being written
//                     samples_saved/lost  every sample asked for must be in the file afterwards
//                     prune_s, rows_deleted
//                   Goal: main_stall_max_ms and loop_late_max_ms under 50, lost 0.
//   BM_PruneWhileSaving/pruneDays:0  the same loop for 10 s with nothing to prune: what the
//                   machine itself adds to the figures above (other load, scheduling).
//   BM_PruneBesideReader/readerSeconds:N  a copy of a 20-day store pruned to 7 days, as at a start
//                   after a retention was cut, while another connection holds a read transaction
//                   open for the first N seconds (a database browser showing a table) and a timer
//                   saves a sample every 2 s (the app's pace). Reported:
//                     prune_s            from asking to the prune's end
//                     wal_peak_mb        the longest the write-ahead log grew (goal: within the
//                                        writer's bound, 32 MB, plus what the samples add)
//                     write_delay_max_ms longest time from asking for a save to its being written
//                     samples_lost       every sample asked for must be in the file afterwards

#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include "BenchMain.h"
#include "BenchStores.h"
#include "Services/StoreWriter.h"

using namespace tesmar;
using namespace tesmar::bench;

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Runs the event loop until `done` holds.
void spinUntil(const bool &done)
{
    QEventLoop loop;
    while (!done)
        loop.processEvents(QEventLoop::WaitForMoreEvents);
}

// The writer's start-up read done, as Tesmar's start has it before the first prune.
void startAndWait(StoreWriter &writer)
{
    bool ready = false;
    writer.start(dateFromSecondsSince1970(kStoreEnd + 1), 1, 100, [&](StoreWriter::StartUp) { ready = true; });
    spinUntil(ready);
}

void waitUntilIdle(StoreWriter &writer)
{
    bool idle = false;
    writer.whenIdle([&] { idle = true; });
    spinUntil(idle);
}

void BM_PruneWhileSaving(benchmark::State &state)
{
    const int pruneDays = static_cast<int>(state.range(0));
    const int storeDays = 90;
    const QString source = ensureStore(storeDays);
    if (source.isEmpty()) {
        state.SkipWithError("could not build the store");
        return;
    }
    QTemporaryDir scratch(cacheFolder() + QStringLiteral("/prune-XXXXXX"));
    const QString path = scratch.filePath(QStringLiteral("metrics.db"));

    for (auto _ : state) {
        state.PauseTiming();
        copyStore(source, path);
        const qint64 before = rowCount(path);
        double mainStallMax = 0, loopLateMax = 0, writeDelayMax = 0, pruneSeconds = 0;
        qint64 asked = 0, deleted = 0;
        {
            StoreWriter writer(path);
            startAndWait(writer);
            state.ResumeTiming();

            SampleMaker maker(3);
            double t = kStoreEnd;
            bool pruned = false;
            const auto pruneStart = Clock::now();
            if (pruneDays > 0) {
                writer.prune(storeDays - pruneDays, dateFromSecondsSince1970(kStoreEnd + 1), std::nullopt, [&](StoreWriter::PruneResult r) {
                    pruneSeconds = millisecondsSince(pruneStart) / 1000.0;
                    deleted = r.deletedRows;
                    pruned = true;
                });
            } else {
                QTimer::singleShot(10'000, [&] { pruned = true; });
            }

            QTimer tick;
            tick.setTimerType(Qt::PreciseTimer);
            tick.setInterval(20);
            auto expected = Clock::now() + std::chrono::milliseconds(20);
            QObject::connect(&tick, &QTimer::timeout, [&] {
                loopLateMax = std::max(loopLateMax, std::chrono::duration<double, std::milli>(Clock::now() - expected).count());
                expected = Clock::now() + std::chrono::milliseconds(20);
                const NetworkMetric m = maker.make(t += 2);
                const auto asking = Clock::now();
                writer.saveMetric(m);
                writer.whenWritten([asking, &writeDelayMax] { writeDelayMax = std::max(writeDelayMax, millisecondsSince(asking)); });
                mainStallMax = std::max(mainStallMax, millisecondsSince(asking));
                ++asked;
            });
            tick.start();
            spinUntil(pruned);
            tick.stop();
            waitUntilIdle(writer);
            state.PauseTiming();
        }
        const qint64 after = rowCount(path);
        state.counters["main_stall_max_ms"] = mainStallMax;
        state.counters["loop_late_max_ms"] = loopLateMax;
        state.counters["write_delay_max_ms"] = writeDelayMax;
        state.counters["prune_s"] = pruneSeconds;
        state.counters["rows_deleted"] = static_cast<double>(deleted);
        state.counters["samples_saved"] = static_cast<double>(asked);
        state.counters["samples_lost"] = static_cast<double>(before - deleted + asked - after);
        removeStore(path);
        state.ResumeTiming();
    }
}

void BM_PruneBesideReader(benchmark::State &state)
{
    const int readerSeconds = static_cast<int>(state.range(0));
    const QString source = ensureStore(20);
    if (source.isEmpty()) {
        state.SkipWithError("could not build the store");
        return;
    }
    QTemporaryDir scratch(cacheFolder() + QStringLiteral("/prune-reader-XXXXXX"));
    const QString path = scratch.filePath(QStringLiteral("metrics.db"));
    const QString wal = path + QStringLiteral("-wal");

    for (auto _ : state) {
        state.PauseTiming();
        copyStore(source, path);
        const qint64 before = rowCount(path);
        double writeDelayMax = 0, pruneSeconds = 0;
        qint64 asked = 0, deleted = 0, walPeak = 0;
        {
            sqlite3 *reader = nullptr;
            sqlite3_open_v2(path.toUtf8().constData(), &reader, SQLITE_OPEN_READWRITE, nullptr);
            if (readerSeconds > 0)
                sqlite3_exec(reader, "BEGIN; SELECT COUNT(*) FROM health_checks;", nullptr, nullptr, nullptr);
            StoreWriter writer(path);
            startAndWait(writer);
            state.ResumeTiming();

            SampleMaker maker(5);
            double t = kStoreEnd;
            bool pruned = false;
            const auto pruneStart = Clock::now();
            writer.prune(7, dateFromSecondsSince1970(kStoreEnd + 1), std::nullopt, [&](StoreWriter::PruneResult r) {
                pruneSeconds = millisecondsSince(pruneStart) / 1000.0;
                deleted = r.deletedRows;
                pruned = true;
            });
            QTimer letGo;
            letGo.setSingleShot(true);
            QObject::connect(&letGo, &QTimer::timeout, [&] { sqlite3_exec(reader, "COMMIT;", nullptr, nullptr, nullptr); });
            letGo.start(readerSeconds * 1000);
            QTimer measure;
            measure.setInterval(50);
            QObject::connect(&measure, &QTimer::timeout, [&] { walPeak = std::max(walPeak, QFileInfo(wal).size()); });
            measure.start();
            QTimer tick;
            tick.setInterval(2000);
            QObject::connect(&tick, &QTimer::timeout, [&] {
                const auto asking = Clock::now();
                writer.saveMetric(maker.make(t += 2));
                writer.whenWritten([asking, &writeDelayMax] { writeDelayMax = std::max(writeDelayMax, millisecondsSince(asking)); });
                ++asked;
            });
            tick.start();
            spinUntil(pruned);
            tick.stop();
            waitUntilIdle(writer);
            measure.stop();
            walPeak = std::max(walPeak, QFileInfo(wal).size());
            state.PauseTiming();
            sqlite3_close_v2(reader);
        }
        const qint64 after = rowCount(path);
        state.counters["prune_s"] = pruneSeconds;
        state.counters["wal_peak_mb"] = static_cast<double>(walPeak) / 1e6;
        state.counters["write_delay_max_ms"] = writeDelayMax;
        state.counters["rows_deleted"] = static_cast<double>(deleted);
        state.counters["samples_lost"] = static_cast<double>(before - deleted + asked - after);
        removeStore(path);
        state.ResumeTiming();
    }
}

BENCHMARK(BM_PruneBesideReader)->ArgName("readerSeconds")->Arg(0)->Arg(60)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

BENCHMARK(BM_PruneWhileSaving)->ArgName("pruneDays")->Arg(0)->Arg(1)->Arg(83)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return tesmar::bench::runBenchmarks(argc, argv);
}
