// All-data exports of long histories: time, and peak memory against history size.
//
// The stores (7 and 90 days of 2-second samples, one event an hour) are built once into the bench
// cache folder (BenchStores.h) and reused by later runs. Peak memory is the process's VmHWM, reset
// before each case through /proc/self/clear_refs, so each case reports its own peak;
// "rss_growth_MB" is that peak minus the resident size when the case started.

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include "BenchMain.h"
#include "BenchMemory.h"
#include "BenchStores.h"

using namespace tesmar;
using namespace tesmar::bench;

namespace {

void removeExports(const QString &folder)
{
    QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files))
        dir.remove(name);
}

// args: days, format (0 CSV, 1 JSON, 2 Markdown report)
void BM_ExportAllData(benchmark::State &state)
{
    const int days = static_cast<int>(state.range(0));
    const auto format = static_cast<ExportFormat>(state.range(1));
    const QString dbPath = ensureStore(days, StoreEvents::hourly);
    if (dbPath.isEmpty()) {
        state.SkipWithError("could not build the store");
        return;
    }
    MockTimeProvider clock(dateFromSecondsSince1970(kStoreEnd + 1));
    DatabaseService store(dbPath, clock);
    if (!store.initialize()) {
        state.SkipWithError("could not open the store");
        return;
    }
    QTemporaryDir out(cacheFolder() + QStringLiteral("/out-XXXXXX"));

    const double rssBefore = statusMegabytes("VmRSS");
    const bool peakReset = resetPeak();
    double fileMegabytes = 0;
    for (auto _ : state) {
        const auto result = store.exportData(format, TimeRange::all, out.path());
        if (!result) {
            state.SkipWithError("export failed");
            break;
        }
        fileMegabytes = static_cast<double>(QFileInfo(*result).size()) / 1e6;
        state.PauseTiming();
        removeExports(out.path());
        state.ResumeTiming();
    }
    const double peak = statusMegabytes("VmHWM");
    state.counters["samples"] = static_cast<double>(days * kSamplesPerDay);
    state.counters["file_MB"] = fileMegabytes;
    state.counters["peak_rss_MB"] = peak;
    state.counters["rss_growth_MB"] = peakReset ? peak - rssBefore : -1;
    state.SetItemsProcessed(state.iterations() * days * kSamplesPerDay);
    state.SetLabel(text(format).toStdString());
}

BENCHMARK(BM_ExportAllData)
    ->ArgsProduct({{7, 90}, {0, 1, 2}})
    ->ArgNames({"days", "format"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

// Rows in a CSV file (its lines after the header), read in chunks.
qint64 csvRows(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    qint64 lines = 0;
    QByteArray chunk;
    while (!(chunk = f.read(1 << 20)).isEmpty())
        lines += chunk.count('\n');
    return lines - 1;
}

// Samples of a store later than `after`.
qint64 samplesAfter(const QString &path, double after)
{
    sqlite3 *db = nullptr;
    qint64 count = -1;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM health_checks WHERE timestamp > ?;", -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_double(st, 1, after);
            if (sqlite3_step(st) == SQLITE_ROW)
                count = sqlite3_column_int64(st, 0);
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return count;
}

// args: days in the store (1 or 90), range (2 "Last 7 Days", 3 "All Data"): CSV exports of every
// sample of the range. rows_written must equal rows_in_range; peak memory of the 90-day store against
// the 1-day one is the goal (at most 1.2x).
void BM_ExportRange(benchmark::State &state)
{
    const int days = static_cast<int>(state.range(0));
    const auto range = static_cast<TimeRange>(state.range(1));
    const QString dbPath = ensureStore(days, StoreEvents::hourly);
    if (dbPath.isEmpty()) {
        state.SkipWithError("could not build the store");
        return;
    }
    const double now = kStoreEnd + 1;
    MockTimeProvider clock(dateFromSecondsSince1970(now));
    DatabaseService store(dbPath, clock);
    if (!store.initialize()) {
        state.SkipWithError("could not open the store");
        return;
    }
    QTemporaryDir out(cacheFolder() + QStringLiteral("/out-XXXXXX"));

    const double rssBefore = statusMegabytes("VmRSS");
    const bool peakReset = resetPeak();
    qint64 written = 0;
    for (auto _ : state) {
        const auto result = store.exportData(ExportFormat::csv, range, out.path());
        if (!result) {
            state.SkipWithError("export failed");
            break;
        }
        state.PauseTiming();
        written = csvRows(*result);
        removeExports(out.path());
        state.ResumeTiming();
    }
    const double peak = statusMegabytes("VmHWM");
    const double after = range == TimeRange::all ? -1e300 : now - hours(range) * 3600.0;
    state.counters["rows_in_range"] = static_cast<double>(samplesAfter(dbPath, after));
    state.counters["rows_written"] = static_cast<double>(written);
    state.counters["peak_rss_MB"] = peak;
    state.counters["rss_growth_MB"] = peakReset ? peak - rssBefore : -1;
    state.SetLabel(text(range).toStdString());
}

BENCHMARK(BM_ExportRange)
    ->ArgsProduct({{1, 90}, {static_cast<int>(TimeRange::week), static_cast<int>(TimeRange::all)}})
    ->ArgNames({"days", "range"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// For comparison: what holding the whole history in memory (loadAllMetrics) costs.
void BM_LoadAllMetricsInMemory(benchmark::State &state)
{
    const int days = static_cast<int>(state.range(0));
    const QString dbPath = ensureStore(days, StoreEvents::hourly);
    MockTimeProvider clock(dateFromSecondsSince1970(kStoreEnd + 1));
    DatabaseService store(dbPath, clock);
    store.initialize();
    const double rssBefore = statusMegabytes("VmRSS");
    const bool peakReset = resetPeak();
    for (auto _ : state) {
        auto all = store.loadAllMetrics();
        benchmark::DoNotOptimize(all.data());
    }
    const double peak = statusMegabytes("VmHWM");
    state.counters["peak_rss_MB"] = peak;
    state.counters["rss_growth_MB"] = peakReset ? peak - rssBefore : -1;
}

BENCHMARK(BM_LoadAllMetricsInMemory)->Arg(7)->ArgNames({"days"})->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return tesmar::bench::runBenchmarks(argc, argv);
}
