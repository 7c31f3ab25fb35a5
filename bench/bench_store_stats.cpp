// The dashboard's statistics on every tick, and a full recompute, on stores of 1, 7 and 90 days of
// 2-second samples. Build in Release without sanitizers.
//
//   BM_PerTickStatistics/days:N/writer:W/ahead:A  one new sample is saved (not timed), then
//                                getUptimeStats(), getLatencyStats(24) and
//                                calculateNetworkQualityScore() over the last hour (1800 samples) are
//                                timed. W = 0: the same object saves (one connection); W = 1: another
//                                object saves, as the monitoring loop does while the dashboard's
//                                statistics run on their own connection. A = 1: the store also holds
//                                one sample dated a day ahead (a run with the clock ahead, set right
//                                since), later than every new one; the first of these is a change
//                                of the history, read once before the timing. Goal: 90 days within
//                                1.5x of 1 day, and A = 1 as A = 0.
//   BM_FullRecompute/days:N      a fresh store object's first getUptimeStats() + getLatencyStats(24),
//                                which walks every row once (scripts/bench-stats-vs-sqlite compares it
//                                with the sqlite3 shell running the same aggregates).

#include <benchmark/benchmark.h>

#include "BenchMain.h"
#include "BenchStores.h"

using namespace tesmar;
using namespace tesmar::bench;

namespace {

// Rows appended by a benchmark are removed afterwards so the cached store stays as built.
void removeAppended(const QString &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        const std::string sql = "DELETE FROM health_checks WHERE timestamp > " + std::to_string(kStoreEnd + 0.5) + ";";
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
}

void BM_PerTickStatistics(benchmark::State &state)
{
    const int days = static_cast<int>(state.range(0));
    const QString path = ensureStore(days);
    if (path.isEmpty()) {
        state.SkipWithError("could not build the store");
        return;
    }
    removeAppended(path);
    MockTimeProvider clock(dateFromSecondsSince1970(kStoreEnd + 1));
    DatabaseService store(path, clock);
    if (!store.initialize()) {
        state.SkipWithError("could not open the store");
        return;
    }
    DatabaseService otherWriter(path, clock);
    DatabaseService &writer = state.range(1) ? otherWriter : store;
    if (&writer != &store && !otherWriter.initialize()) {
        state.SkipWithError("could not open the store twice");
        return;
    }
    SampleMaker maker(11);
    if (state.range(2)) {
        clock.set(dateFromSecondsSince1970(kStoreEnd + 86400));
        writer.saveMetric(maker.make(kStoreEnd + 86400));
        clock.set(dateFromSecondsSince1970(kStoreEnd + 1));
    }
    std::vector<NetworkMetric> recent = store.loadRecentMetrics(1);
    // The first call walks the whole history once; the ticks after it are what is measured.
    benchmark::DoNotOptimize(store.getUptimeStats());
    benchmark::DoNotOptimize(store.getLatencyStats(24));

    double t = kStoreEnd;
    if (state.range(2)) {
        // The first sample after the one dated ahead is dated before it: that one change of the
        // history is read once (a full walk), and not timed.
        storeNextSample(t, clock, maker, writer, recent);
        benchmark::DoNotOptimize(store.getUptimeStats());
        benchmark::DoNotOptimize(store.getLatencyStats(24));
    }
    for (auto _ : state) {
        state.PauseTiming();
        storeNextSample(t, clock, maker, writer, recent);
        state.ResumeTiming();

        benchmark::DoNotOptimize(store.getUptimeStats());
        benchmark::DoNotOptimize(store.getLatencyStats(24));
        benchmark::DoNotOptimize(DatabaseService::calculateNetworkQualityScore(recent));
    }
    state.counters["rows"] = static_cast<double>(days * kSamplesPerDay);
    state.counters["recent"] = static_cast<double>(recent.size());
    removeAppended(path);
}

BENCHMARK(BM_PerTickStatistics)
    ->ArgsProduct({{1, 7, 90}, {0, 1}, {0, 1}})
    ->ArgNames({"days", "writer", "ahead"})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0);

// The 24-hour latency statistics alone, per tick: every sample of the window counts (43,200 at 2 s),
// whatever the history's length. Goal: 90 days within 1.5x of 1 day.
void BM_PerTickLatencyStatistics(benchmark::State &state)
{
    const int days = static_cast<int>(state.range(0));
    const QString path = ensureStore(days);
    if (path.isEmpty()) {
        state.SkipWithError("could not build the store");
        return;
    }
    removeAppended(path);
    MockTimeProvider clock(dateFromSecondsSince1970(kStoreEnd + 1));
    DatabaseService store(path, clock);
    DatabaseService writer(path, clock);
    if (!store.initialize() || !writer.initialize()) {
        state.SkipWithError("could not open the store");
        return;
    }
    std::vector<NetworkMetric> recent;
    recent.push_back(NetworkMetric{});
    benchmark::DoNotOptimize(store.getLatencyStats(24));
    SampleMaker maker(13);
    double t = kStoreEnd;
    qint64 counted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        storeNextSample(t, clock, maker, writer, recent);
        state.ResumeTiming();
        const auto stats = store.getLatencyStats(24);
        counted = stats ? stats->sampleCount : 0;
        benchmark::DoNotOptimize(stats);
    }
    state.counters["window_samples"] = static_cast<double>(counted);
    removeAppended(path);
}

BENCHMARK(BM_PerTickLatencyStatistics)->ArgName("days")->Arg(1)->Arg(90)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BM_FullRecompute(benchmark::State &state)
{
    const int days = static_cast<int>(state.range(0));
    const QString path = ensureStore(days);
    if (path.isEmpty()) {
        state.SkipWithError("could not build the store");
        return;
    }
    removeAppended(path);
    MockTimeProvider clock(dateFromSecondsSince1970(kStoreEnd + 1));
    DatabaseService::UptimeStats uptime;
    std::optional<DatabaseService::LatencyStats> latency;
    for (auto _ : state) {
        DatabaseService store(path, clock);
        store.initialize();
        uptime = store.getUptimeStats();
        latency = store.getLatencyStats(24);
        benchmark::DoNotOptimize(uptime);
        benchmark::DoNotOptimize(latency);
    }
    // The figures themselves, to set beside the sqlite3 shell's answer.
    state.counters["rows"] = static_cast<double>(uptime.totalChecks);
    state.counters["connected"] = static_cast<double>(uptime.connectedChecks);
    state.counters["longest_s"] = uptime.longestUptimeSeconds;
    state.counters["current_s"] = uptime.currentUptimeSeconds;
    if (latency) {
        state.counters["lat_avg"] = latency->average;
        state.counters["lat_median"] = latency->median;
        state.counters["lat_p95"] = latency->p95;
        state.counters["lat_std"] = latency->standardDeviation;
        state.counters["lat_n"] = static_cast<double>(latency->sampleCount);
    }
    state.SetItemsProcessed(state.iterations() * uptime.totalChecks);
}

BENCHMARK(BM_FullRecompute)
    ->ArgName("days")
    ->Arg(1)
    ->Arg(7)
    ->Arg(90)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return tesmar::bench::runBenchmarks(argc, argv);
}
