#include "Views/Dashboard/DashboardView.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "Core/Protocols/SystemTimeProvider.h"
#include "Models/CurrentProblem.h"
#include "State/AppState.h"
#include "Services/DatabaseService.h"
#include "Views/Components/Divider.h"
#include "Views/Components/FocusFrame.h"
#include "Views/Components/HistoryNoticeView.h"
#include "Views/Components/Theme.h"
#include "Views/Components/VisibleRefresh.h"
#include "Views/Dashboard/DashboardPresenter.h"
#include "Views/Dashboard/DashboardSidebar.h"
#include "Views/Dashboard/DashboardTitleBar.h"
#include "Views/Dashboard/EventTimelineView.h"
#include "Views/Dashboard/ExportView.h"
#include "Views/Dashboard/OverviewTabView.h"
#include "Views/Dashboard/SpeedTestTabView.h"
#include "Views/Dashboard/StatisticsTabView.h"

namespace tesmar {

namespace {

TimeProviding &clockFor(AppState &state, TimeProviding *given)
{
    if (given)
        return *given;
    if (DatabaseService *store = state.databaseService())
        return store->clock();
    return SystemTimeProvider::shared();
}

// The scrolled column of a page, on the dashboard's background, which it paints itself: a repaint
// inside the page (a label, a frame of the status icon's pulse) stops here instead of going on to
// the scroll area and the dashboard behind it.
class DashboardPageColumn : public QWidget {
public:
    DashboardPageColumn()
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        const QColor background = Theme::backgroundPrimary();
        for (const QRect &r : event->region())
            painter.fillRect(r, background);
    }
};

QScrollArea *makePage(QWidget *screen)
{
    auto *page = new QScrollArea;
    page->setFrameShape(QFrame::NoFrame);
    page->setWidgetResizable(true);
    page->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    page->viewport()->setAutoFillBackground(false);
    auto *content = new DashboardPageColumn;
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(24);
    column->addWidget(screen);
    column->addStretch(1);
    page->setWidget(content);
    content->setAutoFillBackground(false); // setWidget turned it on
    // Tab reaches the page so the keys can scroll it, with the ring over it. A click does not
    // focus it: the focus would then wander to the next page when this one is put away.
    page->setFocusPolicy(Qt::TabFocus);
    new FocusFrame(page);
    return page;
}

} // namespace

DashboardView::DashboardView(AppState &state, QWidget *parent) : DashboardView(state, Options{}, parent) {}

DashboardView::DashboardView(AppState &state, Options options, QWidget *parent)
    : QWidget(parent), state_(state), clock_(clockFor(state, options.clock)), options_(std::move(options))
{
    setObjectName(QStringLiteral("dashboardView"));
    setMinimumSize(minimumContentSize);
    // Its background covers it whole (paintEvent): nothing behind it is drawn for its repaints.
    setAttribute(Qt::WA_OpaquePaintEvent);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    sidebar_ = new DashboardSidebar;
    row->addWidget(sidebar_);
    row->addWidget(new Divider(Qt::Vertical));

    auto *main = new QVBoxLayout;
    main->setSpacing(0);
    titleBar_ = new DashboardTitleBar;
    main->addWidget(titleBar_);
    auto *banner = new QWidget;
    auto *bannerRow = new QVBoxLayout(banner);
    bannerRow->setContentsMargins(24, 12, 24, 0);
    historyNotice_ = new HistoryNoticeView;
    bannerRow->addWidget(historyNotice_);
    banner->setVisible(false);
    main->addWidget(banner);
    pages_ = new QStackedWidget;
    pages_->setObjectName(QStringLiteral("dashboardPages"));
    main->addWidget(pages_, 1);
    row->addLayout(main, 1);

    connect(sidebar_, &DashboardSidebar::tabSelected, this, &DashboardView::selectTab);
    connect(titleBar_, &DashboardTitleBar::exportRequested, this, &DashboardView::showExportSheet);
    connect(titleBar_, &DashboardTitleBar::settingsRequested, this, &DashboardView::openSettings);

    for (auto signal : {&AppState::currentStatusChanged, &AppState::latestMetricChanged, &AppState::storeStatusChanged,
             &AppState::recentEventsChanged, &AppState::isMonitoringChanged})
        connect(&state_, signal, this, [this] {
            // A minimised window catches up when it is shown again.
            if (window()->isMinimized())
                frameStale_ = true;
            else
                renderFrame();
        });
    connect(&state_, &AppState::recentMetricsChanged, this, [this] {
        // Not for a window that nobody sees: shown again, it asks (showEvent).
        if (VisibleRefresh::onScreen(this))
            scheduleStatistics();
    });

    if (DatabaseService *store = state_.databaseService()) {
        loader_ = options_.computeStatistics
            ? std::make_unique<DashboardStatisticsLoader>(store->path(), options_.computeStatistics)
            : std::make_unique<DashboardStatisticsLoader>(store->path());
        connect(loader_.get(), &DashboardStatisticsLoader::statisticsLoaded, this, &DashboardView::applyStatistics);
    }

    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));

    QWidget *first = buildScreen(selectedTab_);
    pages_->setCurrentWidget(pageOf_[selectedTab_]);
    Q_UNUSED(first);
    renderFrame();
}

DashboardView::~DashboardView() = default;

QWidget *DashboardView::currentScreen() const { return screen(selectedTab_); }

QWidget *DashboardView::screen(DashboardTab tab) const
{
    const auto it = screenOf_.find(tab);
    return it == screenOf_.end() ? nullptr : it->second.data();
}

QWidget *DashboardView::buildScreen(DashboardTab tab)
{
    QWidget *screen = isToolTab(tab) ? options_.toolFactory.create(tab) : buildMonitoringScreen(tab);
    if (!screen)
        screen = ToolTabFactory::makeEmptyState(tab);
    // A tool screen brings its own header and scrolling and fills the page edge to edge; the
    // monitoring screens share the scrolling, padded page.
    QWidget *page = isToolTab(tab) ? screen : makePage(screen);
    page->setObjectName(QStringLiteral("page-") + text(tab));
    pages_->addWidget(page);
    pageOf_[tab] = page;
    screenOf_[tab] = screen;
    return screen;
}

QWidget *DashboardView::buildMonitoringScreen(DashboardTab tab)
{
    if (options_.makeMonitoringScreen) {
        if (QWidget *screen = options_.makeMonitoringScreen(tab))
            return screen;
    }
    switch (tab) {
    case DashboardTab::overview: {
        auto *overview = new OverviewTabView(state_, clock_);
        overview->setStatistics(statistics_);
        // "View All" goes to the timeline.
        connect(overview, &OverviewTabView::viewAllRequested, this, [this] { selectTab(DashboardTab::timeline); });
        overview_ = overview;
        return overview;
    }
    case DashboardTab::statistics: {
        auto *statistics = new StatisticsTabView(state_, clock_);
        statistics->setStatistics(statistics_);
        statisticsTab_ = statistics;
        return statistics;
    }
    case DashboardTab::timeline:
        return new EventTimelineView(state_);
    case DashboardTab::speedTest:
        return new SpeedTestTabView(state_, clock_);
    default:
        return nullptr;
    }
}

void DashboardView::selectTab(DashboardTab tab)
{
    if (tab == selectedTab_)
        return;
    const DashboardTab previous = selectedTab_;
    selectedTab_ = tab;

    if (!pageOf_[tab])
        buildScreen(tab);
    pages_->setCurrentWidget(pageOf_[tab]);

    // A tool screen lives only while its tab is chosen. It is hidden now and deleted once control
    // is back in the event loop, in case the choice came from inside it.
    if (isToolTab(previous)) {
        if (QWidget *page = pageOf_[previous]) {
            pages_->removeWidget(page);
            page->hide();
            page->deleteLater();
        }
        pageOf_.erase(previous);
        screenOf_.erase(previous);
    }
    renderFrame();
    emit selectedTabChanged(tab);
}

void DashboardView::renderFrame()
{
    // The badge agrees with the status card: not better than the problem under way.
    const AppState::NetworkStatus status
        = CurrentProblem::agreeingStatus(state_.currentStatus(), CurrentProblem::worstOngoing(state_.recentEvents()));
    const DashboardFrameModel model =
        DashboardPresenter::present(selectedTab_, status, state_.latestMetric(), state_.storeStatus(), state_.isMonitoring());
    sidebar_->render(model);
    titleBar_->render(model);
    historyNotice_->render(model.historyNotice);
    historyNotice_->parentWidget()->setVisible(model.historyNotice.has_value());
}

ExportView *DashboardView::exportSheet() const { return exportSheet_.data(); }

void DashboardView::showExportSheet()
{
    emit exportSheetRequested();
    exportSheet_ = ExportView::present(state_, this);
}

void DashboardView::openSettings() { emit settingsRequested(); }

void DashboardView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (frameStale_) {
        frameStale_ = false;
        renderFrame();
    }
    scheduleStatistics();
}

void DashboardView::scheduleStatistics()
{
    if (statisticsQueued_)
        return;
    statisticsQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        statisticsQueued_ = false;
        loadStatistics();
    });
}

void DashboardView::loadStatistics()
{
    DatabaseService *store = state_.databaseService();
    if (!store || !loader_) {
        // Without a store there are no statistics; the tabs leave their sections out.
        applyStatistics(DashboardStatistics{});
        return;
    }
    // The samples just listed are written by the store's own thread a moment later: ask once it
    // has written them, so uptime and latency count them too.
    QPointer<DashboardView> self(this);
    const auto request = [self] {
        if (self && self->loader_ && self->state_.databaseService())
            self->loader_->request(self->state_.recentMetrics(), self->state_.databaseService()->clock().now());
    };
    if (StoreWriter *writer = state_.storeWriter())
        writer->whenWritten(request);
    else
        request();
}

void DashboardView::applyStatistics(const DashboardStatistics &statistics)
{
    statistics_ = statistics;
    if (overview_)
        overview_->setStatistics(statistics_);
    if (statisticsTab_)
        statisticsTab_->setStatistics(statistics_);
    emit statisticsChanged();
}

void DashboardView::paintEvent(QPaintEvent *event)
{
    // Only what is repainted, rectangle by rectangle: the whole view clipped to a few small
    // rectangles (a frame of the status icon's pulse) would be cut into spans line by line.
    QPainter painter(this);
    const QColor background = Theme::backgroundPrimary();
    for (const QRect &r : event->region())
        painter.fillRect(r, background);
}

} // namespace tesmar
