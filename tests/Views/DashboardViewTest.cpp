// The dashboard's wiring, offscreen: which screens exist when, the title bar and sidebar, the
// statistics load off the main thread with stale results dropped, the status card and chart.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QProcess>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>
#include <QThreadPool>

#include "Core/Protocols/MockTimeProvider.h"
#include "Services/DatabaseService.h"
#include "Utilities/DateFormatters.h"
#include "Utilities/Uuid.h"
#include "Services/StoreTestSupport.h"
#include "Services/StoreWriter.h"
#include "Views/Components/HistoryNoticeView.h"
#include "Views/Components/MetricCardView.h"
#include "Views/Components/ProgressRing.h"
#include "Views/Components/ScrollIntoView.h"
#include "Views/Components/UptimeStatsView.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Dashboard/DashboardSidebar.h"
#include "Views/Dashboard/DashboardTitleBar.h"
#include "Views/Dashboard/DashboardView.h"
#include "Views/Dashboard/EventDetailView.h"
#include "Views/Dashboard/EventRowView.h"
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

// What the user saw in use: a click on a row opened its details under the list, below the window's
// edge, and nothing scrolled.
TEST_F(DashboardViewTest, ARowsDetailsOpenWhereTheUserLooks)
{
    {
        DatabaseService store(fakes.dir.file(QStringLiteral("metrics.db")), fakes.clock);
        ASSERT_TRUE(store.initialize());
        for (int i = 0; i < 14; ++i) {
            NetworkEvent e;
            e.id = newUuid();
            e.startTime = fakes.clock.now() - std::chrono::duration<double>(600.0 * (i + 1));
            e.endTime = e.startTime + std::chrono::duration<double>(30.0);
            e.eventType = i % 2 ? EventType::dnsDrop : EventType::latencyDip;
            e.severity = Severity::moderate;
            e.likelyCause = LikelyCause::dns;
            e.details = QStringLiteral("Event %1").arg(i);
            ASSERT_TRUE(store.saveEvent(e));
        }
    }
    state = std::make_unique<AppState>(fakes.dependencies());
    DashboardView view(*state);
    view.resize(950, 700);
    view.show();
    view.selectTab(DashboardTab::timeline);
    auto *timeline = qobject_cast<EventTimelineView *>(view.currentScreen());
    ASSERT_NE(timeline, nullptr);
    auto *page = view.findChild<QScrollArea *>(QStringLiteral("page-Timeline"));
    ASSERT_NE(page, nullptr);
    QCoreApplication::processEvents();
    ASSERT_EQ(timeline->rows().size(), 14u);

    const auto shownInPage = [&](const QWidget *w) {
        const QRect r(w->mapTo(page->viewport(), QPoint(0, 0)), w->size());
        return page->viewport()->rect().contains(r);
    };
    for (const std::size_t row : {std::size_t(1), std::size_t(6)}) {
        page->verticalScrollBar()->setValue(0);
        timeline->rows()[row]->click();
        ASSERT_NE(timeline->detailView(), nullptr);
        ASSERT_FALSE(timeline->detailView()->isHidden());
        // The page glides there (asked for from the event queue); it is looked at once at rest.
        QCoreApplication::processEvents();
        ASSERT_TRUE(test::waitUntil([&] { return shownInPage(timeline->detailView()) && !ScrollIntoView::isGliding(*page); }, 5000))
            << "the details of row " << row << " stayed out of view";
        EXPECT_EQ(timeline->detailView()->model().title, timeline->rows()[row]->model().title);
        // Closing them by the row again scrolls nothing.
        const int at = page->verticalScrollBar()->value();
        timeline->rows()[row]->click();
        test::spin(300);
        EXPECT_TRUE(timeline->detailView()->isHidden());
        EXPECT_EQ(page->verticalScrollBar()->value(), std::min(at, page->verticalScrollBar()->maximum()));
    }
}

// What the user saw in use: "100.0%" ran over the uptime ring. It fits at every value, on the
// overview and on the statistics tab.
TEST_F(DashboardViewTest, TheUptimeFiguresFitInsideTheirRings)
{
    DashboardView::Options options;
    double uptime = 100.0;
    options.computeStatistics = [&uptime](DatabaseService &store, const DashboardStatisticsLoader::Request &request) {
        DashboardStatistics statistics = DashboardStatisticsLoader::computeStatistics(store, request);
        statistics.networkQualityScore = DatabaseService::NetworkQualityScore{100, 100, 100, 100, 100};
        statistics.uptimeStats = DatabaseService::UptimeStats{};
        statistics.uptimeStats->uptimePercentage = uptime;
        return statistics;
    };
    fakes.tick(*state);
    DashboardView view(*state, options);
    view.resize(950, 750);
    view.show();
    const auto fits = [](const ProgressRing &ring, const QString &where) {
        const QPointF centre(ring.width() / 2.0, ring.height() / 2.0);
        for (const ProgressRing::PlacedLine &line : ring.placedCentreLines()) {
            const QRectF r = line.ink;
            EXPECT_FALSE(r.isEmpty()) << where.toStdString();
            for (const QPointF corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
                EXPECT_LE(QLineF(centre, corner).length(), ring.innerRadius()) << where.toStdString();
            // Still a headline figure, not a footnote.
            EXPECT_GE(QFontInfo(line.font).pixelSize(), 12) << where.toStdString();
        }
    };
    for (const double value : {100.0, 99.9, 88.8, 0.0}) {
        uptime = value;
        view.loadStatistics();
        ASSERT_TRUE(test::waitUntil([&] {
            return view.statistics().uptimeStats && view.statistics().uptimeStats->uptimePercentage == value;
        }));
        for (const DashboardTab tab : {DashboardTab::overview, DashboardTab::statistics}) {
            view.selectTab(tab);
            QCoreApplication::processEvents();
            const auto *card = view.currentScreen()->findChild<UptimeStatsView *>();
            ASSERT_NE(card, nullptr) << text(tab).toStdString();
            ASSERT_EQ(card->ring()->centreLines().size(), 1u);
            EXPECT_EQ(card->ring()->centreLines().front().text, QString::number(value, 'f', 1) + QLatin1Char('%'));
            fits(*card->ring(), text(tab) + QLatin1Char(' ') + QString::number(value));
        }
    }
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
            changed.notify_all();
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

// The loader holds the store only while it computes: a backup renamed over the store while the
// dashboard is open is read alone by whoever opens it, not with the index of the log of the file
// it replaced. A computation under way when the writer follows the file away (a long walk, played
// here by reading until told to stop) lets go at once; its figures are not shown, and the next
// are the backup's.
TEST(DashboardStatisticsLoader, HoldsTheStoreOnlyWhileItComputesAndLetsGoWhenItIsFollowedAway)
{
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
        GTEST_SKIP() << "scripts/deps installs sqlite3";
    test::ScratchDir dir;
    const QString path = dir.file(QStringLiteral("metrics.db"));
    const QString backup = dir.file(QStringLiteral("backup.db"));
    const double now = 1'700'000'000.0;
    MockTimeProvider clock(dateFromSecondsSince1970(now));
    for (const auto &[file, count] : {std::pair{path, 10}, std::pair{backup, 2000}}) {
        DatabaseService seed(file, clock);
        ASSERT_TRUE(seed.initialize());
        ASSERT_TRUE(seed.writeTransaction([&, count = count] {
            for (int i = 0; i < count; ++i) {
                if (!seed.saveMetric(test::healthySample(dateFromSecondsSince1970(now - 3600 + i))))
                    return false;
            }
            return true;
        }));
    }
    const auto besideTheStore = [&] {
        return QFileInfo::exists(path + QStringLiteral("-wal")) || QFileInfo::exists(path + QStringLiteral("-shm"));
    };
    StoreWriter::Options options;
    options.settleMs = 200;
    StoreWriter writer(path, options);
    int followed = 0;
    QObject::connect(&writer, &StoreWriter::fileFollowed, [&] { ++followed; });
    writer.start(clock.now(), 1, 10, {});
    ASSERT_TRUE(test::waitUntil([&] { return writer.status().ready; }));

    std::atomic<bool> walking = false;
    std::atomic<bool> stop = false;
    DashboardStatisticsLoader loader(path, [&](DatabaseService &store, const DashboardStatisticsLoader::Request &request) {
        DashboardStatistics statistics;
        if (request.generation == 1) {
            walking = true;
            while (!store.yieldAsked() && !stop)
                store.getUptimeStats();
        }
        statistics.uptimeStats = store.getUptimeStats();
        return statistics;
    });
    std::vector<qint64> shown;
    QObject::connect(&loader, &DashboardStatisticsLoader::statisticsLoaded,
        [&](const DashboardStatistics &s) { shown.push_back(s.uptimeStats ? s.uptimeStats->totalChecks : -1); });

    // Between two requests nothing of the loader's stays beside the store.
    loader.request({}, clock.now());
    ASSERT_TRUE(test::waitUntil([&] { return walking.load(); }));
    ASSERT_TRUE(besideTheStore());
    ASSERT_EQ(std::rename(QFile::encodeName(backup).constData(), QFile::encodeName(path).constData()), 0);
    writer.followFile(clock.now());
    const bool letGo = test::waitUntil([&] { return !besideTheStore(); });
    stop = true;
    ASSERT_TRUE(letGo) << "the loader kept the store open";
    QProcess shell;
    shell.setProcessChannelMode(QProcess::MergedChannels);
    shell.start(QStringLiteral("sqlite3"), {path, QStringLiteral("PRAGMA integrity_check; SELECT COUNT(*) FROM health_checks;")});
    ASSERT_TRUE(shell.waitForFinished(30'000));
    EXPECT_EQ(QString::fromUtf8(shell.readAll()).trimmed(), QStringLiteral("ok\n2000"));

    ASSERT_TRUE(test::waitUntil([&] { return followed > 0; }));
    const quint64 next = loader.request({}, clock.now());
    ASSERT_TRUE(test::waitUntil([&] { return loader.deliveredGeneration() == next; }));
    EXPECT_EQ(shown, std::vector<qint64>{2000}) << "figures of the file let go of were shown";
    EXPECT_TRUE(test::waitUntil([&] { return !besideTheStore(); }));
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

// The chart is the dearest part of the Overview to redraw: below the fold it waits for the samples
// until it is scrolled into sight, and shows them all then.
TEST_F(DashboardViewTest, TheOverviewChartBelowTheFoldCatchesUpWhenScrolledIntoSight)
{
    DashboardView view(*state);
    view.resize(950, 420);
    view.show();
    auto *overview = qobject_cast<OverviewTabView *>(view.currentScreen());
    ASSERT_NE(overview, nullptr);
    auto *page = view.findChild<QScrollArea *>(QStringLiteral("page-Overview"));
    ASSERT_NE(page, nullptr);
    MetricsChartView *chart = overview->chart();

    fakes.tick(*state);
    ASSERT_TRUE(test::waitUntil([&] { return !chart->isHidden(); }));
    EXPECT_EQ(chart->plottedPointCount(), 1u) << "a chart just shown is drawn at once";
    page->verticalScrollBar()->setValue(0);
    ASSERT_TRUE(test::waitUntil([&] { return chart->visibleRegion().isEmpty(); })) << "the chart is in sight";

    for (int latency : {61, 62, 63}) {
        fakes.clock.advance(2);
        fakes.tick(*state, [latency](NetworkMetric &m) { m.internetLatencyMs = latency; });
    }
    ASSERT_TRUE(test::waitUntil([&] { return overview->metricCards()[0]->valueText() == QStringLiteral("63"); }))
        << "the Overview took the samples";
    EXPECT_EQ(chart->plottedPointCount(), 1u) << "the chart was redrawn out of sight";

    page->ensureWidgetVisible(chart);
    ASSERT_TRUE(test::waitUntil([&] { return chart->plottedPointCount() == 4u; })) << "the chart stayed behind";
    EXPECT_FALSE(chart->visibleRegion().isEmpty());
}

// A change inside a page (a figure, a frame of the status icon's pulse) repaints the page's own
// background at most, not the scroll area and the dashboard behind it.
TEST_F(DashboardViewTest, ARepaintInsideAPageStopsAtThePage)
{
    DashboardView view(*state);
    view.resize(950, 700);
    view.show();
    auto *overview = qobject_cast<OverviewTabView *>(view.currentScreen());
    ASSERT_NE(overview, nullptr);
    auto *page = view.findChild<QScrollArea *>(QStringLiteral("page-Overview"));
    ASSERT_NE(page, nullptr);
    fakes.tick(*state);
    ASSERT_TRUE(test::waitUntil([&] { return !overview->scoreRow()->isHidden(); }));

    // What each widget behind the card painted, in the window's coordinates.
    struct Paints : QObject {
        std::map<QWidget *, QRegion> painted;
        int cardPaints = 0;
        QWidget *card = nullptr;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Paint) {
                auto *w = static_cast<QWidget *>(watched);
                if (w == card)
                    ++cardPaints;
                else
                    painted[w] += static_cast<QPaintEvent *>(event)->region().translated(w->mapTo(w->window(), QPoint()));
            }
            return false;
        }
    } paints;
    MetricCardView *card = overview->metricCards()[0];
    paints.card = card;
    for (QWidget *w : {static_cast<QWidget *>(&view), static_cast<QWidget *>(page), page->viewport(), static_cast<QWidget *>(card)})
        w->installEventFilter(&paints);
    const QRect changed(20, 20, 10, 10);
    card->update(changed);
    ASSERT_TRUE(test::waitUntil([&] { return paints.cardPaints > 0; }));
    const QRect inWindow(card->mapTo(card->window(), changed.topLeft()), changed.size());
    for (const auto &[widget, region] : paints.painted)
        EXPECT_FALSE(region.intersects(inWindow)) << widget->metaObject()->className() << " was repainted behind the card";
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

// The card follows a pause, an event under way and its end, not only new samples.
TEST_F(DashboardViewTest, StatusCardFollowsAPauseAndTheProblemUnderWay)
{
    StatusCardView card(*state, fakes.clock);
    card.show();
    const auto settle = [] { test::spin(10); };
    // HTTP fails while the probes answer: graded good, but an internet drop is under way.
    const auto httpFails = [](NetworkMetric &m) {
        m.httpSuccess = false;
        m.httpResponseTimeMs = 11;
    };
    for (int i = 0; i < 4; ++i) {
        fakes.tick(*state, httpFails);
        fakes.clock.advance(2);
    }
    settle();
    ASSERT_EQ(state->currentStatus(), AppState::NetworkStatus::excellent);
    ASSERT_FALSE(state->recentEvents().empty());
    ASSERT_TRUE(state->recentEvents().front().isOngoing());
    EXPECT_EQ(card.model().title, "Connection Lost");

    const Date lastCheck = state->latestMetric()->timestamp;
    state->setMonitoring(false);
    fakes.clock.advance(44);
    settle();
    EXPECT_EQ(card.model().title, "Monitoring Paused");
    EXPECT_TRUE(card.model().subtitle.contains(DateFormatters::timeOnly(lastCheck)));

    state->setMonitoring(true);
    fakes.tick(*state);
    settle();
    EXPECT_EQ(card.model().title, "All Systems Nominal") << "the drop ended with the healthy sample";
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

// A hundred samples two seconds apart up to `now`, internet latency rising from 10 ms by 1 ms.
std::vector<NetworkMetric> risingSamples(double now)
{
    std::vector<NetworkMetric> samples;
    for (int i = 0; i < 100; ++i)
        samples.push_back(test::healthySample(dateFromSecondsSince1970(now - 198 + 2 * i),
            [i](NetworkMetric &m) { m.internetLatencyMs = 10 + i; }));
    return samples;
}

TEST(MetricsChartView, HoveringThePlotCaptionsTheNearestSample)
{
    MockTimeProvider clock(dateFromSecondsSince1970(1'700'000'000.0));
    std::vector<NetworkMetric> samples = risingSamples(1'700'000'000.0);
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

// What the user saw in use: "6h" showed the same hour as "1h". The hours the state does not keep
// are read from the store, on a worker, while the chart shows what it has.
TEST(MetricsChartView, SixHoursReadTheOlderHoursFromTheStore)
{
    test::ScratchDir dir;
    MockTimeProvider clock(dateFromSecondsSince1970(1'700'000'000.0));
    const double now = 1'700'000'000.0;
    const QString path = dir.file(QStringLiteral("metrics.db"));
    std::vector<NetworkMetric> recent;
    {
        DatabaseService store(path, clock);
        ASSERT_TRUE(store.initialize());
        // One sample a minute for six hours, then one every 10 s in the last hour.
        for (int i = 0; i < 300; ++i)
            ASSERT_TRUE(store.saveMetric(test::healthySample(dateFromSecondsSince1970(now - 21600 + 60 * i))));
        for (int i = 0; i < 360; ++i) {
            recent.push_back(test::healthySample(dateFromSecondsSince1970(now - 3590 + 10 * i)));
            ASSERT_TRUE(store.saveMetric(recent.back()));
        }
    }
    MetricsChartView chart(clock);
    chart.setStore(path);
    chart.setMetrics(recent);
    chart.setTimeRange(ChartTimeRange::oneHour);
    EXPECT_FALSE(chart.history().isLoading()) << "the hour is in memory";
    EXPECT_EQ(chart.plottedPointCount(), 360u);

    chart.rangePicker()->activate(3); // 6h
    EXPECT_EQ(chart.timeRange(), ChartTimeRange::sixHours);
    EXPECT_TRUE(chart.history().isLoading()) << "read off the main thread: not there yet";
    EXPECT_EQ(chart.plottedPointCount(), 360u) << "meanwhile, what it has";
    ASSERT_TRUE(test::waitUntil([&] { return !chart.history().isLoading(); }));
    EXPECT_EQ(chart.plottedPointCount(), 660u);
    EXPECT_EQ(chart.model().points.front().time, now - 21600);
    EXPECT_GT(chart.model().xDrawn.second - chart.model().xDrawn.first, 5.9 * 3600);

    // New samples keep coming from memory; the stored hours stay, sliding with the window (the
    // oldest stored sample falls out as the newest comes in).
    clock.advance(10);
    recent.push_back(test::healthySample(clock.now()));
    chart.setMetrics(recent);
    EXPECT_FALSE(chart.history().isLoading());
    EXPECT_EQ(chart.plottedPointCount(), 660u);
    EXPECT_EQ(chart.model().points.back().time, now + 10);
    chart.setTimeRange(ChartTimeRange::oneHour);
    EXPECT_EQ(chart.plottedPointCount(), 361u);

    // Cleared history: the stored hours go with it.
    chart.setMetrics({});
    EXPECT_FALSE(chart.history().hasStored());

    // A chart closed while it reads does not wait for the read; the answer goes nowhere.
    auto *closing = new MetricsChartView(clock);
    closing->setStore(path);
    closing->setMetrics(recent);
    closing->setTimeRange(ChartTimeRange::sixHours);
    EXPECT_TRUE(closing->history().isLoading());
    delete closing;
    QThreadPool::globalInstance()->waitForDone();
    test::spin(20);
}

// What the user saw in use: the caption vanished at every refresh while the pointer stood still.
TEST(MetricsChartView, TheHoverCaptionFollowsNewSamplesUnderAStillPointer)
{
    MockTimeProvider clock(dateFromSecondsSince1970(1'700'000'000.0));
    std::vector<NetworkMetric> samples = risingSamples(1'700'000'000.0);
    MetricsChartView chart(clock);
    chart.resize(720, 340);
    chart.setMetrics(samples);
    chart.show();
    QCoreApplication::processEvents();
    QMouseEvent event(QEvent::MouseMove, QPointF(chart.plot()->rect().center()),
        chart.plot()->mapToGlobal(QPointF(chart.plot()->rect().center())), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(static_cast<QAbstractScrollArea *>(chart.plot())->viewport(), &event);
    const auto before = chart.hoverCaption();
    ASSERT_TRUE(before.has_value());

    // Ten refreshes later the pointer has not moved; the caption is that of the sample under it now.
    for (int i = 0; i < 10; ++i) {
        clock.advance(2);
        samples.push_back(test::healthySample(clock.now(), [](NetworkMetric &m) { m.internetLatencyMs = 500; }));
        chart.setMetrics(samples);
        ASSERT_TRUE(chart.hoverCaption().has_value()) << "refresh " << i;
    }
    const auto after = chart.hoverCaption();
    EXPECT_NE(after->first, before->first) << "the samples slid under the pointer";
    const MetricsChartModel &model = chart.model();
    std::optional<std::size_t> expected;
    for (std::size_t i = 0; i < model.points.size(); ++i)
        if (DateFormatters::timeOnly(dateFromSecondsSince1970(model.points[i].time)) == after->first)
            expected = i;
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(after->second, MetricsChartPresenter::valueCaption(ChartMetricType::latency, model.points[*expected].value));

    // Another measurement under the same pointer.
    chart.setSelectedMetric(ChartMetricType::dnsTime);
    ASSERT_TRUE(chart.hoverCaption().has_value());
    EXPECT_TRUE(chart.hoverCaption()->second.startsWith(QStringLiteral("DNS Time: ")));
}

} // namespace
} // namespace tesmar
