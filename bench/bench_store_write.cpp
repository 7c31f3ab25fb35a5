// Writing to the store. Build in Release without sanitizers.
//
//   BM_SaveMetric/days:N        saveMetric() per sample, each its own committed transaction, as the
//                               monitoring tick does; into an empty store and into a 90-day store.
//   BM_SaveMetricLettingGo/days:N  one sample as the monitor writes it between its idle spells:
//                               the store opened, the sample saved, the log emptied and the
//                               connection closed (nothing of Tesmar's stays beside the file).
//   BM_EmptyLog/rows:N          emptying the write-ahead log into the file (the checkpoint the
//                               writer runs after its writes) once N samples were written in one
//                               transaction into an 8-day store: 1 as at rest, 1000 as a pruning
//                               batch, 20000 as the bulk work between two emptyings. The log is
//                               checked against its index and copied whole.
//   BM_PruneOneDay/days:N       pruneOldData(N - 1) on a copy of an N-day store (8 and 90): the
//                               DELETEs in one transaction and the free-space check (one day of N
//                               freed: no rewrite; the pages are reused by later samples).
//   BM_PruneOneDay_DeleteAndVacuum/days:N  the same DELETEs followed by a full VACUUM, as a
//                               rewrite on every prune would cost.
//   BM_PruneSevenDaysOfEight    pruneOldData(1) on an 8-day store: most of the file freed, so the
//                               free pages are given back with an incremental vacuum.

#include <memory>
#include <optional>

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include "BenchMain.h"
#include "BenchStores.h"

using namespace tesmar;
using namespace tesmar::bench;

namespace {

// A store of `days` days (none: a new one) in `scratch`, or nothing (the benchmark skipped).
std::optional<QString> storeOfDays(benchmark::State &state, const QTemporaryDir &scratch, int days)
{
    const QString path = scratch.filePath(QStringLiteral("metrics.db"));
    if (days > 0) {
        const QString source = ensureStore(days);
        if (source.isEmpty() || !copyStore(source, path)) {
            state.SkipWithError("could not prepare the store");
            return std::nullopt;
        }
    }
    return path;
}

// That store opened, or nothing (the benchmark skipped).
std::unique_ptr<DatabaseService> openStoreOfDays(benchmark::State &state, const QTemporaryDir &scratch, int days,
    TimeProviding &clock)
{
    const std::optional<QString> path = storeOfDays(state, scratch, days);
    if (!path)
        return nullptr;
    auto store = std::make_unique<DatabaseService>(*path, clock);
    if (!store->initialize()) {
        state.SkipWithError("could not open the store");
        return nullptr;
    }
    return store;
}

void BM_SaveMetric(benchmark::State &state)
{
    QTemporaryDir scratch(cacheFolder() + QStringLiteral("/save-XXXXXX"));
    MockTimeProvider clock(dateFromSecondsSince1970(kStoreEnd + 1));
    const auto opened = openStoreOfDays(state, scratch, static_cast<int>(state.range(0)), clock);
    if (!opened)
        return;
    DatabaseService &store = *opened;
    SampleMaker maker(5);
    double t = kStoreEnd;
    for (auto _ : state) {
        state.PauseTiming();
        const NetworkMetric m = maker.make(t += 2);
        state.ResumeTiming();
        if (!store.saveMetric(m)) {
            state.SkipWithError("save failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_SaveMetric)->ArgName("days")->Arg(0)->Arg(90)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

void BM_SaveMetricLettingGo(benchmark::State &state)
{
    QTemporaryDir scratch(cacheFolder() + QStringLiteral("/letgo-XXXXXX"));
    const std::optional<QString> path = storeOfDays(state, scratch, static_cast<int>(state.range(0)));
    if (!path)
        return;
    MockTimeProvider clock(dateFromSecondsSince1970(kStoreEnd + 1));
    DatabaseService store(*path, clock);
    SampleMaker maker(5);
    double t = kStoreEnd;
    for (auto _ : state) {
        state.PauseTiming();
        const NetworkMetric m = maker.make(t += 2);
        state.ResumeTiming();
        const bool saved = store.initialize() && store.saveMetric(m) && store.historyTip() && store.emptyLog();
        store.close();
        if (!saved) {
            state.SkipWithError("save failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_SaveMetricLettingGo)->ArgName("days")->Arg(8)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

void BM_EmptyLog(benchmark::State &state)
{
    QTemporaryDir scratch(cacheFolder() + QStringLiteral("/emptylog-XXXXXX"));
    MockTimeProvider clock(dateFromSecondsSince1970(kStoreEnd + 1));
    const auto opened = openStoreOfDays(state, scratch, 8, clock);
    if (!opened)
        return;
    DatabaseService &store = *opened;
    const int rows = static_cast<int>(state.range(0));
    SampleMaker maker(5);
    double t = kStoreEnd;
    qint64 logBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const bool written = store.writeTransaction([&] {
            for (int i = 0; i < rows; ++i) {
                if (!store.saveMetric(maker.make(t += 2)))
                    return false;
            }
            return true;
        });
        logBytes = store.writeAheadLogSize();
        state.ResumeTiming();
        if (!written || !store.emptyLog()) {
            state.SkipWithError("could not write or empty the log");
            break;
        }
    }
    state.counters["log_KB"] = static_cast<double>(logBytes) / 1024.0;
}

BENCHMARK(BM_EmptyLog)->ArgName("rows")->Arg(1)->Arg(1000)->Arg(20000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A fresh copy of the store for each iteration (not timed).
template <typename Prune> void pruneCopies(benchmark::State &state, int days, Prune prune)
{
    const QString source = ensureStore(days);
    if (source.isEmpty()) {
        state.SkipWithError("could not build the store");
        return;
    }
    QTemporaryDir scratch(cacheFolder() + QStringLiteral("/prune-XXXXXX"));
    const QString path = scratch.filePath(QStringLiteral("metrics.db"));
    qint64 sizeAfter = 0;
    for (auto _ : state) {
        state.PauseTiming();
        copyStore(source, path);
        state.ResumeTiming();
        prune(path);
        state.PauseTiming();
        sizeAfter = QFileInfo(path).size();
        removeStore(path);
        state.ResumeTiming();
    }
    state.counters["file_MB_before"] = static_cast<double>(QFileInfo(source).size()) / 1e6;
    state.counters["file_MB_after"] = static_cast<double>(sizeAfter) / 1e6;
}

// Args: days in the store. One day is pruned (retention days - 1).
void BM_PruneOneDay(benchmark::State &state)
{
    const int days = static_cast<int>(state.range(0));
    pruneCopies(state, days, [days](const QString &path) {
        MockTimeProvider clock(dateFromSecondsSince1970(kStoreEnd + 1));
        DatabaseService store(path, clock);
        store.initialize();
        store.pruneOldData(days - 1);
    });
}

// The same deletes followed by a full VACUUM, as rewriting the file on every prune would cost.
void BM_PruneOneDay_DeleteAndVacuum(benchmark::State &state)
{
    const int days = static_cast<int>(state.range(0));
    pruneCopies(state, days, [days](const QString &path) {
        sqlite3 *db = nullptr;
        sqlite3_open(path.toUtf8().constData(), &db);
        const std::string cutoff = std::to_string(kStoreEnd + 1 - (days - 1) * 86400.0);
        const std::string sql = "PRAGMA recursive_triggers = ON; BEGIN; DELETE FROM health_checks WHERE timestamp < " +
                                cutoff + "; DELETE FROM events WHERE start_time < " + cutoff +
                                "; DELETE FROM speed_tests WHERE timestamp < " + cutoff + "; COMMIT; VACUUM;";
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            std::fprintf(stderr, "prune failed: %s\n", sqlite3_errmsg(db));
        sqlite3_close(db);
    });
}

// Retention cut from 8 days to 1: most of the file is freed and given back incrementally.
void BM_PruneSevenDaysOfEight(benchmark::State &state)
{
    pruneCopies(state, 8, [](const QString &path) {
        MockTimeProvider clock(dateFromSecondsSince1970(kStoreEnd + 1));
        DatabaseService store(path, clock);
        store.initialize();
        store.pruneOldData(1);
    });
}

BENCHMARK(BM_PruneOneDay)->ArgName("days")->Arg(8)->Arg(90)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PruneOneDay_DeleteAndVacuum)->ArgName("days")->Arg(8)->Arg(90)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_PruneSevenDaysOfEight)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return tesmar::bench::runBenchmarks(argc, argv);
}
