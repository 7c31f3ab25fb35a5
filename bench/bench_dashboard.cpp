// The dashboard's two recurring costs, drawn and loaded as the window does it, offscreen. Build in
// Release without sanitizers (-DTESMAR_BENCH=ON).
//
//   BM_ChartRepaint/scheme:S        the "Network Performance" card with a full hour of samples
//                                   (1,800, every one plotted at "1h") drawn into an image; S is
//                                   0 light (with the card's shadow) or 1 dark.
//   BM_ChartNewSample               what every health check costs the chart: a new list of 1,800
//                                   samples handed over and the card drawn again.
//   BM_StatisticsRefresh/ahead:A    on a 7-day store of 2-second samples (302,400 rows): one new
//                                   sample is stored (not timed), then a refresh is asked for and
//                                   the event loop runs until the result is back on the main
//                                   thread. main_us is the time the request itself held the main
//                                   thread. A = 1: the store also holds one sample dated a day
//                                   ahead (left by a run with the clock ahead, set right since),
//                                   which every new sample is dated before; the first of these
//                                   is a change of the history, read once before the timing.
//                                   Goal: as A = 0.
//   BM_StatisticsFirstLoad          a new loader's first refresh on that store (its worker's own
//                                   connection walks the history once).

#include <benchmark/benchmark.h>

#include <chrono>

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QTimer>

#include "BenchMain.h"
#include "BenchStores.h"
#include "Views/Components/Theme.h"
#include "Views/Dashboard/DashboardStatisticsLoader.h"
#include "Views/Dashboard/MetricsChartView.h"

using namespace tesmar;
using namespace tesmar::bench;

namespace {

std::vector<NetworkMetric> hourOfSamples(double end, SampleMaker &maker)
{
    std::vector<NetworkMetric> samples;
    samples.reserve(1800);
    for (int i = 0; i < 1800; ++i)
        samples.push_back(maker.make(end - 2.0 * (1799 - i)));
    return samples;
}

void BM_ChartRepaint(benchmark::State &state)
{
    Theme::setColorSchemeOverride(state.range(0) == 0 ? ColorScheme::light : ColorScheme::dark);
    MockTimeProvider clock(dateFromSecondsSince1970(kStoreEnd + 1));
    SampleMaker maker;
    MetricsChartView chart(clock);
    chart.setMetrics(hourOfSamples(kStoreEnd, maker));
    chart.setTimeRange(ChartTimeRange::oneHour);
    chart.resize(720, 340);
    chart.show();
    QCoreApplication::processEvents();
    QImage image(chart.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        chart.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["points"] = static_cast<double>(chart.plottedPointCount());
    Theme::setColorSchemeOverride(std::nullopt);
}

BENCHMARK(BM_ChartRepaint)->ArgName("scheme")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);


void BM_ChartNewSample(benchmark::State &state)
{
    Theme::setColorSchemeOverride(ColorScheme::light);
    MockTimeProvider clock(dateFromSecondsSince1970(kStoreEnd + 1));
    SampleMaker maker;
    double end = kStoreEnd;
    std::vector<NetworkMetric> samples = hourOfSamples(end, maker);
    MetricsChartView chart(clock);
    chart.setTimeRange(ChartTimeRange::oneHour);
    chart.resize(720, 340);
    chart.show();
    QImage image(chart.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        state.PauseTiming();
        end += 2;
        clock.set(dateFromSecondsSince1970(end + 1));
        samples.erase(samples.begin());
        samples.push_back(maker.make(end));
        state.ResumeTiming();
        chart.setMetrics(samples);
        image.fill(Qt::transparent);
        chart.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["points"] = static_cast<double>(chart.plottedPointCount());
    Theme::setColorSchemeOverride(std::nullopt);
}

BENCHMARK(BM_ChartNewSample)->Unit(benchmark::kMillisecond);

// A private copy of the cached 7-day store, since the refresh benchmark appends to it.
QString sevenDayCopy()
{
    const QString cached = ensureStore(7);
    if (cached.isEmpty())
        return {};
    const QString copy = cacheFolder() + QStringLiteral("/dashboard-7d.db");
    return copyStore(cached, copy) ? copy : QString();
}

// Runs the event loop until the loader has delivered generation `generation`.
void waitForDelivery(DashboardStatisticsLoader &loader, quint64 generation)
{
    QEventLoop loop;
    QObject::connect(&loader, &DashboardStatisticsLoader::statisticsLoaded, &loop, [&] {
        if (loader.deliveredGeneration() >= generation)
            loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    if (loader.deliveredGeneration() < generation)
        loop.exec();
}

void BM_StatisticsRefresh(benchmark::State &state)
{
    const QString path = sevenDayCopy();
    if (path.isEmpty()) {
        state.SkipWithError("could not build the store");
        return;
    }
    MockTimeProvider clock(dateFromSecondsSince1970(kStoreEnd + 1));
    DatabaseService writer(path, clock);
    writer.initialize();
    SampleMaker maker(11);
    if (state.range(0)) {
        clock.set(dateFromSecondsSince1970(kStoreEnd + 86400));
        writer.saveMetric(maker.make(kStoreEnd + 86400));
        clock.set(dateFromSecondsSince1970(kStoreEnd + 1));
    }
    std::vector<NetworkMetric> recent = hourOfSamples(kStoreEnd, maker);

    DashboardStatisticsLoader loader(path);
    waitForDelivery(loader, loader.request(recent, clock.now())); // the first load walks the history

    double t = kStoreEnd;
    if (state.range(0)) {
        // The first sample after the one dated ahead is dated before it: that one change of the
        // history is read once (a walk like the first load's), and not timed.
        storeNextSample(t, clock, maker, writer, recent);
        waitForDelivery(loader, loader.request(recent, clock.now()));
    }
    double mainSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        storeNextSample(t, clock, maker, writer, recent);
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        const quint64 generation = loader.request(recent, clock.now());
        mainSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        waitForDelivery(loader, generation);
    }
    state.counters["main_us"] = benchmark::Counter(mainSeconds * 1e6 / static_cast<double>(state.iterations()));
    state.counters["rows"] = static_cast<double>(7 * kSamplesPerDay);
}

BENCHMARK(BM_StatisticsRefresh)
    ->ArgName("ahead")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(1.0);

void BM_StatisticsFirstLoad(benchmark::State &state)
{
    const QString path = sevenDayCopy();
    if (path.isEmpty()) {
        state.SkipWithError("could not build the store");
        return;
    }
    MockTimeProvider clock(dateFromSecondsSince1970(kStoreEnd + 1));
    SampleMaker maker(11);
    const std::vector<NetworkMetric> recent = hourOfSamples(kStoreEnd, maker);
    for (auto _ : state) {
        DashboardStatisticsLoader loader(path);
        waitForDelivery(loader, loader.request(recent, clock.now()));
    }
}

BENCHMARK(BM_StatisticsFirstLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Theme::install(app);
    return tesmar::bench::runBenchmarks(argc, argv);
}
