// Report documents from long histories: time and peak memory of reading every sample of the report
// period from the store and building the document (the story and IT note read the last 24 hours,
// the provider complaint the whole history).
//
// The stores are those of bench_export (BenchStores.h: 2-second samples, one event an hour), built
// once into the bench cache folder. Peak memory is VmHWM, reset per case through
// /proc/self/clear_refs; "rss_growth_MB" is that peak minus the resident size at the start.

#include <benchmark/benchmark.h>

#include "BenchMain.h"
#include "BenchMemory.h"
#include "BenchStores.h"
#include "Insight/ReportGenerator.h"

using namespace tesmar;
using namespace tesmar::bench;

namespace {

// args: days of history, report type (0 provider complaint, 1 IT support, 3 story)
void BM_ReportFromStore(benchmark::State &state)
{
    const int days = static_cast<int>(state.range(0));
    const auto type = static_cast<ReportType>(state.range(1));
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
    const ReportGenerator generator(clock, AppSettings());

    const double rssBefore = statusMegabytes("VmRSS");
    const bool peakReset = resetPeak();
    qint64 markdownBytes = 0;
    for (auto _ : state) {
        const std::optional<Report> report = generator.generateFromStore(type, store);
        if (!report) {
            state.SkipWithError("no report");
            break;
        }
        markdownBytes = generator.exportToMarkdown(*report).toUtf8().size();
    }
    const double peak = statusMegabytes("VmHWM");
    const double samples = type == ReportType::ispComplaint ? static_cast<double>(days * kSamplesPerDay)
                                                            : static_cast<double>(kSamplesPerDay);
    state.counters["samples"] = samples;
    state.counters["markdown_KB"] = static_cast<double>(markdownBytes) / 1024.0;
    state.counters["peak_rss_MB"] = peak;
    state.counters["rss_growth_MB"] = peakReset ? peak - rssBefore : -1;
    state.SetItemsProcessed(static_cast<int64_t>(static_cast<double>(state.iterations()) * samples));
    state.SetLabel(text(type).toStdString());
}

BENCHMARK(BM_ReportFromStore)
    ->ArgsProduct({{7, 90}, {0, 1, 3}})
    ->ArgNames({"days", "type"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return tesmar::bench::runBenchmarks(argc, argv);
}
