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

#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>

#include <QElapsedTimer>
#include <QEventLoop>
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
            bool ready = false;
            writer.start(dateFromSecondsSince1970(kStoreEnd + 1), 1, 100, [&](StoreWriter::StartUp) { ready = true; });
            QEventLoop loop;
            while (!ready)
                loop.processEvents(QEventLoop::WaitForMoreEvents);
            state.ResumeTiming();

            SampleMaker maker(3);
            double t = kStoreEnd;
            bool pruned = false;
            const auto pruneStart = Clock::now();
            if (pruneDays > 0) {
                writer.prune(storeDays - pruneDays, dateFromSecondsSince1970(kStoreEnd + 1), [&](StoreWriter::PruneResult r) {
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
            while (!pruned)
                loop.processEvents(QEventLoop::WaitForMoreEvents);
            tick.stop();
            bool idle = false;
            writer.whenIdle([&] { idle = true; });
            while (!idle)
                loop.processEvents(QEventLoop::WaitForMoreEvents);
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

BENCHMARK(BM_PruneWhileSaving)->ArgName("pruneDays")->Arg(0)->Arg(1)->Arg(83)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return tesmar::bench::runBenchmarks(argc, argv);
}
