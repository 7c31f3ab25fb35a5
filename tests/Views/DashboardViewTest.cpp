// The dashboard's wiring, offscreen: which screens exist when, the title bar and sidebar, the
// statistics load off the main thread with stale results dropped, the status card and chart.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QThread>

#include "Services/DatabaseService.h"
#include "Services/StoreTestSupport.h"
#include "Views/Components/HistoryNoticeView.h"
#include "Views/Components/MetricCardView.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Dashboard/DashboardSidebar.h"
#include "Views/Dashboard/DashboardTitleBar.h"
#include "Views/Dashboard/DashboardView.h"
#include "Views/Dashboard/EventTimelineView.h"
#include "Views/Dashboard/ExportView.h"
#include "Views/Dashboard/SpeedTestTabView.h"
#include "Views/Dashboard/MetricsChartView.h"
#include "Views/Dashboard/OverviewTabView.h"
#include "Views/Dashboard/RowButton.h"
#include "Views/Dashboard/SegmentedPicker.h"
#include "Views/Dashboard/StatisticsTabView.h"
#include "Views/Dashboard/StatusCardView.h"
#include "Views/Dashboard/ToolPlaceholderView.h"
#include "support/AppStateFakes.h"
#include "support/EventLoopWait.h"
#include "support/QtPrinters.h"

namespace tesmar {
namespace {

void processDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// A dashboard on a scratch store and a fake clock, with a tool factory that counts its screens.
class DashboardViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        state = std::make_unique<AppState>(fakes.dependencies());
        test::waitForHistory(*state);
    }

    DashboardView::Options countingOptions()
    {
        DashboardView::Options options;
        options.toolFactory = ToolTabFactory([this](DashboardTab tab) -> QWidget * {
            ++toolScreensMade[tab];
            return nullptr; // the standard empty state
        });
        return options;
    }

    test::AppStateFakes fakes;
    std::unique_ptr<AppState> state;
    std::map<DashboardTab, int> toolScreensMade;
};

TEST_F(DashboardViewTest, OpensOnTheOverviewWithoutALastUpdatedLine)
{
    DashboardView view(*state);
    EXPECT_EQ(view.selectedTab(), DashboardTab::overview);
    EXPECT_NE(qobject_cast<OverviewTabView *>(view.currentScreen()), nullptr);
    EXPECT_EQ(view.titleBar()->titleText(), "Overview");
    EXPECT_FALSE(view.titleBar()->showsLastUpdated());
    EXPECT_EQ(view.sidebar()->footerText(), "Unknown");
    EXPECT_EQ(view.sidebar()->headings(), (QStringList{"MONITORING", "NETWORK", "TOOLS"}));
    EXPECT_EQ(view.statistics(), DashboardStatistics{});

    fakes.tick(*state);
    EXPECT_TRUE(view.titleBar()->showsLastUpdated());
    EXPECT_TRUE(view.titleBar()->lastUpdatedText().startsWith(QStringLiteral("Last updated: ")));
    EXPECT_EQ(view.sidebar()->footerText(), text(state->currentStatus()));
}

TEST_F(DashboardViewTest, AMonitoringScreenIsBuiltOnceAndKept)
{
    DashboardView view(*state, countingOptions());
    QPointer<QWidget> overview = view.currentScreen();
    EXPECT_EQ(view.screen(DashboardTab::statistics), nullptr); // not built before it is chosen

    view.sidebar()->button(DashboardTab::statistics)->click();
    EXPECT_EQ(view.selectedTab(), DashboardTab::statistics);
    EXPECT_EQ(view.titleBar()->titleText(), "Statistics");
    QPointer<QWidget> statistics = view.currentScreen();
    ASSERT_NE(qobject_cast<StatisticsTabView *>(statistics.data()), nullptr);

    view.selectTab(DashboardTab::wifiAnalyzer);
    view.selectTab(DashboardTab::overview);
    view.selectTab(DashboardTab::statistics);
    processDeferredDeletes();
    EXPECT_EQ(view.screen(DashboardTab::overview), overview.data());
    EXPECT_EQ(view.currentScreen(), statistics.data());
    ASSERT_FALSE(overview.isNull());
}

TEST_F(DashboardViewTest, ChoosingTheSelectedTabChangesNothing)
{
    DashboardView view(*state, countingOptions());
    view.selectTab(DashboardTab::devices);
    QPointer<QWidget> devices = view.currentScreen();
    int changes = 0;
    QObject::connect(&view, &DashboardView::selectedTabChanged, [&] { ++changes; });
    view.sidebar()->button(DashboardTab::devices)->click();
    processDeferredDeletes();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(view.currentScreen(), devices.data());
    EXPECT_EQ(toolScreensMade[DashboardTab::devices], 1);
}

TEST_F(DashboardViewTest, AToolScreenLivesOnlyWhileItsTabIsChosen)
{
    DashboardView view(*state, countingOptions());
    for (DashboardTab tool : {DashboardTab::wifiAnalyzer, DashboardTab::bandwidth, DashboardTab::devices,
             DashboardTab::diagnostics, DashboardTab::history}) {
        const int madeBefore = toolScreensMade[tool];
        view.selectTab(tool);
        QPointer<QWidget> screen = view.currentScreen();
        ASSERT_FALSE(screen.isNull());
        auto *placeholder = qobject_cast<ToolPlaceholderView *>(screen.data());
        ASSERT_NE(placeholder, nullptr);
        EXPECT_EQ(placeholder->titleText(), text(tool));
        EXPECT_FALSE(placeholder->summaryText().isEmpty());
        EXPECT_FALSE(placeholder->summaryText().contains(QStringLiteral("soon"), Qt::CaseInsensitive));

        view.selectTab(DashboardTab::overview);
        EXPECT_EQ(view.screen(tool), nullptr);
        processDeferredDeletes();
        EXPECT_TRUE(screen.isNull()) << text(tool).toStdString();

        view.selectTab(tool);
        EXPECT_NE(view.currentScreen(), nullptr);
        EXPECT_EQ(toolScreensMade[tool], madeBefore + 2) << text(tool).toStdString();
        // Going straight from one tool to another drops the first.
        QPointer<QWidget> again = view.currentScreen();
        view.selectTab(tool == DashboardTab::history ? DashboardTab::wifiAnalyzer : DashboardTab::history);
        processDeferredDeletes();
        EXPECT_TRUE(again.isNull());
        view.selectTab(DashboardTab::overview);
        processDeferredDeletes();
    }
}

TEST_F(DashboardViewTest, ViewAllOnTheOverviewOpensTheTimeline)
{
    fakes.tick(*state);
    DashboardView view(*state);
    auto *overview = qobject_cast<OverviewTabView *>(view.currentScreen());
    ASSERT_NE(overview, nullptr);
    overview->viewAllButton()->click();
    EXPECT_EQ(view.selectedTab(), DashboardTab::timeline);
    EXPECT_EQ(view.titleBar()->titleText(), "Timeline");
    EXPECT_NE(qobject_cast<EventTimelineView *>(view.currentScreen()), nullptr);
    view.selectTab(DashboardTab::speedTest);
    EXPECT_NE(qobject_cast<SpeedTestTabView *>(view.currentScreen()), nullptr);
}

TEST_F(DashboardViewTest, TheExportButtonOpensOneSheetOverTheWindow)
{
    DashboardView view(*state);
    view.resize(950, 750);
    view.show();
    EXPECT_EQ(view.exportSheet(), nullptr);
    view.titleBar()->exportButton()->click();
    QPointer<ExportView> sheet = view.exportSheet();
    ASSERT_FALSE(sheet.isNull());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->parentWidget(), view.window());
    view.showExportSheet(); // the window's Export Data command while it is open
    EXPECT_EQ(view.exportSheet(), sheet.data());
    sheet->reject();
    processDeferredDeletes();
    EXPECT_TRUE(sheet.isNull());
    EXPECT_EQ(view.exportSheet(), nullptr);
}

TEST_F(DashboardViewTest, TitleBarButtonsAskForTheSheetAndTheSettings)
{
    DashboardView view(*state);
    int exports = 0;
    int settings = 0;
    QObject::connect(&view, &DashboardView::exportSheetRequested, [&] { ++exports; });
    QObject::connect(&view, &DashboardView::settingsRequested, [&] { ++settings; });
    view.titleBar()->exportButton()->click();
    view.titleBar()->settingsButton()->click();
    EXPECT_EQ(exports, 1);
    EXPECT_EQ(settings, 1);
    EXPECT_EQ(view.titleBar()->exportButton()->toolTip(), "Export Data");
    EXPECT_EQ(view.titleBar()->settingsButton()->toolTip(), "Settings");
}

TEST_F(DashboardViewTest, StatisticsLoadOffTheMainThreadOnOneWorkerWhenShownAndAfterNewSamples)
{
    std::mutex mutex;
    std::set<QThread *> threads;
    std::atomic<int> computed{0};
    DashboardView::Options options;
    options.computeStatistics = [&](DatabaseService &store, const DashboardStatisticsLoader::Request &request) {
        {
            std::lock_guard lock(mutex);
            threads.insert(QThread::currentThread());
        }
        ++computed;
        return DashboardStatisticsLoader::computeStatistics(store, request);
    };
    for (int i = 0; i < 3; ++i) {
        fakes.clock.advance(2);
        fakes.tick(*state);
    }
    DashboardView view(*state, options);
    view.resize(950, 750);
    EXPECT_EQ(computed.load(), 0); // nothing before it is on screen
    view.show();
    ASSERT_TRUE(test::waitUntil([&] { return view.statistics().uptimeStats.has_value(); }));
    EXPECT_EQ(view.statistics().uptimeStats->totalChecks, 3);
    ASSERT_TRUE(view.statistics().networkQualityScore.has_value());
    ASSERT_TRUE(view.statistics().latencyStats.has_value());
    EXPECT_EQ(view.statistics().latencyStats->sampleCount, 3);

    // Three new samples in one turn of the event loop: one more load.
    const int before = computed.load();
    for (int i = 0; i < 3; ++i) {
        fakes.clock.advance(2);
        fakes.tick(*state);
    }
    ASSERT_TRUE(test::waitUntil([&] { return view.statistics().uptimeStats->totalChecks == 6; }));
    test::spin(50);
    EXPECT_EQ(computed.load(), before + 1);

    std::lock_guard lock(mutex);
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), QThread::currentThread());
}

TEST(DashboardBanner, SaysWhileTheHistoryIsNotBeingSaved)
{
    test::AppStateFakes fakes;
    {
        test::RawDb foreign(fakes.dir.file(QStringLiteral("metrics.db")));
        ASSERT_EQ(foreign.exec("CREATE TABLE notes (text TEXT);"), "");
    }
    AppState state(fakes.dependencies());
    DashboardView view(state);
    view.resize(950, 750);
    view.show();
    EXPECT_FALSE(view.historyNotice()->isVisibleTo(&view)) << "nothing before the store is opened";
    test::waitForHistory(state);
    EXPECT_TRUE(view.historyNotice()->isVisibleTo(&view));
    EXPECT_EQ(view.historyNotice()->titleText(), QStringLiteral("History is not being saved"));
    EXPECT_EQ(view.historyNotice()->detailText(), QStringLiteral("The history file belongs to another program."));
}

TEST_F(DashboardViewTest, NoBannerWhileTheHistoryIsSaved)
{
    DashboardView view(*state);
    view.show();
    EXPECT_FALSE(view.historyNotice()->isVisibleTo(&view));
}

TEST_F(DashboardViewTest, WithoutAStoreThereAreNoStatistics)
{
    auto d = fakes.dependencies();
    d.makeStore = [](TimeProviding &) { return std::unique_ptr<DatabaseService>(); };
    AppState storeless(d);
    DashboardView view(storeless);
    EXPECT_EQ(view.statisticsLoader(), nullptr);
    view.show();
    test::spin(20);
    EXPECT_EQ(view.statistics(), DashboardStatistics{});
    view.selectTab(DashboardTab::statistics);
    auto *tab = qobject_cast<StatisticsTabView *>(view.currentScreen());
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(tab->scoreSection()->isHidden());
    EXPECT_EQ(tab->latencyView(), nullptr);
    EXPECT_EQ(tab->uptimeView(), nullptr);
    // Only the events rule speaks.
    ASSERT_EQ(tab->insightTexts().size(), 1u);
    EXPECT_EQ(tab->insightTexts()[0].second, "No network events detected recently. Your connection is stable.");
}

// MARK: - Loader

// A computation that waits at a gate until the test opens it; each result carries its generation.
struct GatedCompute {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int started = 0;
    std::vector<quint64> computed;

    DashboardStatisticsLoader::Compute function()
    {
        return [this](DatabaseService &, const DashboardStatisticsLoader::Request &request) {
            std::unique_lock lock(mutex);
            ++started;
            changed.notify_all();
            changed.wait(lock, [this] { return open; });
            computed.push_back(request.generation);
            DashboardStatistics statistics;
            statistics.networkQualityScore = DatabaseService::NetworkQualityScore{static_cast<int>(request.generation), 0, 0, 0, 0};
            return statistics;
        };
    }
    void waitStarted(int count)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return started >= count; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

TEST(DashboardStatisticsLoader, AResultOvertakenByANewerRequestIsDropped)
{
    test::ScratchDir dir;
    GatedCompute gate;
    std::vector<int> delivered;
    {
        DashboardStatisticsLoader loader(dir.file(QStringLiteral("metrics.db")), gate.function());
        QObject::connect(&loader, &DashboardStatisticsLoader::statisticsLoaded,
            [&](const DashboardStatistics &s) { delivered.push_back(s.networkQualityScore->overallScore); });
        loader.request({}, systemNow());
        gate.waitStarted(1);
        // While the first computes, three more are asked for: only the newest waits.
        loader.request({}, systemNow());
        loader.request({}, systemNow());
        const quint64 newest = loader.request({}, systemNow());
        gate.release();
        ASSERT_TRUE(test::waitUntil([&] { return loader.deliveredGeneration() == newest; }));
        test::spin(20);
        EXPECT_EQ(delivered, std::vector<int>{static_cast<int>(newest)});
        EXPECT_EQ(loader.droppedResults(), 1);
        std::lock_guard lock(gate.mutex);
        EXPECT_EQ(gate.computed, (std::vector<quint64>{1, newest}));
    }
}

TEST(DashboardStatisticsLoader, ClosingNeverWaitsForTheComputationInFlight)
{
    test::ScratchDir dir;
    GatedCompute gate;
    int delivered = 0;
    {
        DashboardStatisticsLoader loader(dir.file(QStringLiteral("metrics.db")), gate.function());
        QObject::connect(&loader, &DashboardStatisticsLoader::statisticsLoaded, [&] { ++delivered; });
        loader.request({}, systemNow());
        gate.waitStarted(1);
        loader.request({}, systemNow());
    }
    // The loader is gone while its computation still waits at the gate: closing did not wait.
    {
        std::lock_guard lock(gate.mutex);
        EXPECT_TRUE(gate.computed.empty());
    }
    gate.release();
    // The worker finishes the computation on its own; neither result reaches anyone, and the
    // request that waited is never computed.
    {
        std::unique_lock lock(gate.mutex);
        ASSERT_TRUE(gate.changed.wait_for(lock, std::chrono::seconds(20), [&] { return !gate.computed.empty(); }));
    }
    test::spin(50);
    EXPECT_EQ(delivered, 0);
    std::lock_guard lock(gate.mutex);
    EXPECT_EQ(gate.computed.size(), 1u);
}

TEST(DashboardStatisticsLoader, ComputesFromItsOwnConnectionAsOfTheRequestsTime)
{
    test::ScratchDir dir;
    const QString path = dir.file(QStringLiteral("metrics.db"));
    MockTimeProvider clock(dateFromSecondsSince1970(1'700'000'000.0));
    {
        DatabaseService writer(path, clock);
        ASSERT_TRUE(writer.initialize());
        for (int i = 0; i < 10; ++i)
            writer.saveMetric(test::healthySample(dateFromSecondsSince1970(1'700'000'000.0 - 20 * 3600 - 100 + 10 * i)));
    }
    DashboardStatisticsLoader loader(path);
    std::optional<DashboardStatistics> result;
    QObject::connect(&loader, &DashboardStatisticsLoader::statisticsLoaded, [&](const DashboardStatistics &s) { result = s; });

    loader.request({}, clock.now());
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->uptimeStats->totalChecks, 10);
    ASSERT_TRUE(result->latencyStats.has_value());
    EXPECT_EQ(result->latencyStats->sampleCount, 10);
    EXPECT_EQ(result->networkQualityScore, DatabaseService::NetworkQualityScore{}); // no samples in memory: all 0

    // Five hours later the samples are older than a day: no latency statistics.
    result.reset();
    loader.request({}, addSeconds(clock.now(), 5 * 3600));
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->latencyStats, std::nullopt);
    EXPECT_EQ(result->uptimeStats->totalChecks, 10);
}

// MARK: - Screens

TEST_F(DashboardViewTest, OverviewShowsTheNewestSampleAndHidesWhatIsMissing)
{
    DashboardView view(*state);
    view.resize(950, 750);
    view.show();
    auto *overview = qobject_cast<OverviewTabView *>(view.currentScreen());
    ASSERT_NE(overview, nullptr);
    EXPECT_TRUE(overview->chart()->isHidden());
    EXPECT_TRUE(overview->eventsCard()->isHidden());
    EXPECT_TRUE(overview->scoreRow()->isHidden());

    fakes.tick(*state, [](NetworkMetric &m) { m.internetLatencyMs = 64.7; m.dnsResolutionTimeMs.reset(); });
    ASSERT_TRUE(test::waitUntil([&] { return !overview->chart()->isHidden(); }));
    ASSERT_EQ(overview->metricCards().size(), 4u);
    EXPECT_EQ(overview->metricCards()[0]->valueText(), "64");
    EXPECT_EQ(overview->metricCards()[0]->model().color, ThemeColors::statusWarning());
    EXPECT_EQ(overview->metricCards()[3]->valueText(), QStringLiteral("\u2014"));
    EXPECT_EQ(overview->chart()->plottedPointCount(), 1u);
    ASSERT_TRUE(test::waitUntil([&] { return view.statistics().networkQualityScore.has_value(); }));
    ASSERT_TRUE(test::waitUntil([&] { return !overview->scoreRow()->isHidden(); }));
}

TEST_F(DashboardViewTest, StatusCardExpandsAndCollapses)
{
    fakes.tick(*state, [](NetworkMetric &m) { m.localIP = QStringLiteral("10.231.1.2"); });
    StatusCardView card(*state);
    EXPECT_EQ(card.model().toggleText, "More");
    EXPECT_TRUE(card.findChild<QWidget *>(QStringLiteral("statusDetails"))->isHidden());
    card.toggleButton()->click();
    EXPECT_TRUE(card.detailsShown());
    EXPECT_EQ(card.model().toggleText, "Less");
    EXPECT_EQ(card.model().toggleSymbol, "chevron.up");
    EXPECT_FALSE(card.findChild<QWidget *>(QStringLiteral("statusDetails"))->isHidden());
    EXPECT_EQ(card.model().addresses.size(), 2u);
    card.toggleButton()->click();
    EXPECT_FALSE(card.detailsShown());
    EXPECT_EQ(card.model().toggleText, "More");
    EXPECT_EQ(card.model().toggleSymbol, "chevron.down");
}

TEST(MetricsChartView, TogglesAndSegmentsRedrawEveryValuedSample)
{
    MockTimeProvider clock(dateFromSecondsSince1970(1'700'000'000.0));
    std::vector<NetworkMetric> hour;
    for (int i = 0; i < 1800; ++i)
        hour.push_back(test::healthySample(dateFromSecondsSince1970(1'700'000'000.0 - 3598 + 2 * i), [i](NetworkMetric &m) {
            if (i % 10 == 0)
                m.dnsResolutionTimeMs.reset();
        }));
    MetricsChartView chart(clock);
    chart.setMetrics(hour);
    EXPECT_EQ(chart.selectedMetric(), ChartMetricType::latency);
    EXPECT_EQ(chart.timeRange(), ChartTimeRange::fiveMinutes);
    EXPECT_EQ(chart.plottedPointCount(), 151u); // both ends of the window

    chart.rangePicker()->activate(2); // 1h
    EXPECT_EQ(chart.timeRange(), ChartTimeRange::oneHour);
    EXPECT_EQ(chart.plottedPointCount(), 1800u);

    chart.metricButton(ChartMetricType::dnsTime)->click();
    EXPECT_EQ(chart.selectedMetric(), ChartMetricType::dnsTime);
    EXPECT_EQ(chart.plottedPointCount(), 1620u);
    EXPECT_EQ(chart.metricButton(ChartMetricType::dnsTime)->background(), (NamedColor{QStringLiteral("AccentOrange"), 0.15}));
    EXPECT_EQ(chart.metricButton(ChartMetricType::latency)->background(), ThemeColors::clear());
    EXPECT_EQ(chart.hoverCaption(), std::nullopt);
}

TEST(MetricsChartView, HoveringThePlotCaptionsTheNearestSample)
{
    MockTimeProvider clock(dateFromSecondsSince1970(1'700'000'000.0));
    std::vector<NetworkMetric> samples;
    for (int i = 0; i < 100; ++i)
        samples.push_back(test::healthySample(dateFromSecondsSince1970(1'700'000'000.0 - 198 + 2 * i),
            [i](NetworkMetric &m) { m.internetLatencyMs = 10 + i; }));
    MetricsChartView chart(clock);
    chart.resize(720, 340);
    chart.setMetrics(samples);
    chart.show();
    QCoreApplication::processEvents();

    auto move = [&](QPoint at) {
        QMouseEvent event(QEvent::MouseMove, QPointF(at), chart.plot()->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(static_cast<QAbstractScrollArea *>(chart.plot())->viewport(), &event);
    };
    const QRect area = chart.plot()->rect();
    move(area.center());
    const auto caption = chart.hoverCaption();
    ASSERT_TRUE(caption.has_value());
    EXPECT_TRUE(caption->second.startsWith(QStringLiteral("Latency: "))) << caption->second.toStdString();
    EXPECT_TRUE(caption->second.endsWith(QStringLiteral(" ms")));
    EXPECT_EQ(caption->first.size(), 8); // "HH:mm:ss"

    move(QPoint(2, 2)); // outside the plot area
    EXPECT_EQ(chart.hoverCaption(), std::nullopt);
}

} // namespace
} // namespace tesmar
