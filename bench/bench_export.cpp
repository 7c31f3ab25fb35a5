// All-data exports of long histories: time, and peak memory against history size.
//
// The stores (7 and 90 days of 2-second samples, one event an hour) are built once into the bench
// cache folder (BenchStores.h) and reused by later runs. Peak memory is the process's VmHWM, reset
// before each case through /proc/self/clear_refs, so each case reports its own peak;
// "rss_growth_MB" is that peak minus the resident size when the case started.

#include <benchmark/benchmark.h>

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
