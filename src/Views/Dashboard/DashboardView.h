#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QPointer>
#include <QWidget>

#include "Views/Dashboard/DashboardStatistics.h"
#include "Views/Dashboard/DashboardStatisticsLoader.h"
#include "Views/Dashboard/DashboardTab.h"
#include "Views/Dashboard/ToolTabFactory.h"

class QScrollArea;
class QStackedWidget;

namespace tesmar {

class AppState;
class DashboardSidebar;
class ExportView;
class DashboardTitleBar;
class HistoryNoticeView;
class OverviewTabView;
class StatisticsTabView;
class TimeProviding;

// The dashboard window's content: the sidebar of nine tabs in three categories, the title bar, and
// the selected tab's screen below it: a monitoring screen in a padded scrolling page, a tool screen
// as it is (it brings its own header and scrolling).
//
// The four monitoring screens (Overview, Timeline, Speed Test, Statistics) are built the first time
// their tab is chosen and kept, so choosing one again shows the same screen. A tool screen (WiFi,
// Bandwidth, Devices, Diagnostics, History) is built through the tool factory each time its tab is
// chosen and deleted when another tab is chosen, so its service runs only while it is on screen.
//
// The quality score, uptime and 24-hour latency are loaded off the main thread (see
// DashboardStatisticsLoader) when the view comes on screen and, while it is on screen, after every
// new list of recent samples; requests in one turn of the event loop are one load.
class DashboardView : public QWidget {
    Q_OBJECT

public:
    using DashboardTab = tesmar::DashboardTab;
    using TabCategory = tesmar::TabCategory;

    struct Options {
        TimeProviding *clock = nullptr; // the system clock when absent
        ToolTabFactory toolFactory;
        // What one statistics load computes (the store's statistics when absent).
        DashboardStatisticsLoader::Compute computeStatistics;
        // Builds a monitoring screen; when absent, or when it returns nothing, the standard screen.
        std::function<QWidget *(DashboardTab)> makeMonitoringScreen;
    };

    explicit DashboardView(AppState &state, QWidget *parent = nullptr);
    DashboardView(AppState &state, Options options, QWidget *parent = nullptr);
    ~DashboardView() override;

    DashboardTab selectedTab() const { return selectedTab_; }
    // The screen of the selected tab, and the screen of a tab if it exists now.
    QWidget *currentScreen() const;
    QWidget *screen(DashboardTab tab) const;

    const DashboardStatistics &statistics() const { return statistics_; }
    DashboardStatisticsLoader *statisticsLoader() const { return loader_.get(); }

    // The export sheet while it is open.
    ExportView *exportSheet() const;

    DashboardSidebar *sidebar() const { return sidebar_; }
    DashboardTitleBar *titleBar() const { return titleBar_; }
    // The banner shown under the title bar while the history is not being saved.
    HistoryNoticeView *historyNotice() const { return historyNotice_; }

    // The smallest window content that shows the sidebar and a usable screen.
    static constexpr QSize minimumContentSize{820, 560};

public slots:
    // Shows the tab's screen (building it when needed); choosing the selected tab changes nothing.
    void selectTab(tesmar::DashboardTab tab);
    // Opens the export sheet over the window (brings it forward when it is open already).
    void showExportSheet();
    // Asks for the settings window.
    void openSettings();
    // Reloads the statistics now (off the main thread when there is a store).
    void loadStatistics();

signals:
    void selectedTabChanged(tesmar::DashboardTab tab);
    void settingsRequested();
    void exportSheetRequested();
    void statisticsChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *buildScreen(DashboardTab tab);
    QWidget *buildMonitoringScreen(DashboardTab tab);
    void renderFrame();
    void scheduleStatistics();
    void applyStatistics(const DashboardStatistics &statistics);

    AppState &state_;
    TimeProviding &clock_;
    Options options_;
    DashboardTab selectedTab_ = DashboardTab::overview;
    DashboardStatistics statistics_;
    bool frameStale_ = false; // a change came while the window was minimised
    std::unique_ptr<DashboardStatisticsLoader> loader_;
    bool statisticsQueued_ = false;

    DashboardSidebar *sidebar_;
    DashboardTitleBar *titleBar_;
    HistoryNoticeView *historyNotice_;
    QStackedWidget *pages_;
    // Each screen sits in a page of its own, so it keeps its scroll position.
    std::map<DashboardTab, QPointer<QWidget>> pageOf_;
    std::map<DashboardTab, QPointer<QWidget>> screenOf_;
    QPointer<OverviewTabView> overview_;
    QPointer<StatisticsTabView> statisticsTab_;
    QPointer<ExportView> exportSheet_;
};

} // namespace tesmar
