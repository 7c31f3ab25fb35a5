#include "Views/Dashboard/OverviewTabView.h"

#include <algorithm>

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "State/AppState.h"
#include "Core/Protocols/TimeProviding.h"
#include "Services/DatabaseService.h"
#include "Views/Components/Card.h"
#include "Views/Components/MetricCardView.h"
#include "Views/Components/NetworkQualityScoreView.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/Components/UptimeStatsView.h"
#include "Views/Dashboard/OverviewEventRowView.h"
#include "Views/Dashboard/MetricsChartView.h"
#include "Views/Dashboard/RowButton.h"
#include "Views/Dashboard/StatusCardView.h"

namespace tesmar {

OverviewTabView::OverviewTabView(AppState &state, TimeProviding &clock, QWidget *parent)
    : QWidget(parent), state_(state), clock_(clock)
{
    setObjectName(QStringLiteral("overviewTab"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);

    statusCard_ = new StatusCardView(state, clock);
    column->addWidget(statusCard_);

    scoreRow_ = new QWidget;
    scoreRow_->setObjectName(QStringLiteral("overviewScoreRow"));
    auto *scoreLayout = new QHBoxLayout(scoreRow_);
    scoreLayout->setContentsMargins(0, 0, 0, 0);
    scoreLayout->setSpacing(24);
    scoreRow_->setVisible(false);
    column->addWidget(scoreRow_);

    grid_ = new QWidget;
    grid_->setObjectName(QStringLiteral("overviewMetricsGrid"));
    auto *gridLayout = new QGridLayout(grid_);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->setSpacing(16);
    for (int i = 0; i < 4; ++i) {
        auto *card = new MetricCardView(MetricCardModel{});
        gridLayout->addWidget(card, 0, i);
        gridLayout->setColumnStretch(i, 1);
        metricCards_.push_back(card);
    }
    column->addWidget(grid_);

    chart_ = new MetricsChartView(clock_);
    // Windows longer than the hour the state keeps read the store.
    if (const DatabaseService *store = state_.databaseService())
        chart_->setStore(store->path());
    // Samples that came while it was scrolled out of sight are drawn before it shows again.
    chart_->installEventFilter(this);
    column->addWidget(chart_);

    eventsCard_ = new Card(24);
    eventsCard_->setObjectName(QStringLiteral("overviewRecentEvents"));
    eventsCard_->contentLayout()->setSpacing(16);
    auto *header = new QHBoxLayout;
    header->addWidget(new ThemedLabel(QStringLiteral("Recent Events"), Theme::fontHeadline(), ThemeColors::textPrimary()));
    header->addStretch(1);
    auto *viewAll = new RowButton(QMargins(8, 4, 8, 4), 8);
    viewAll->setObjectName(QStringLiteral("overviewViewAll"));
    viewAll->add(new ThemedLabel(QStringLiteral("View All"), Theme::fontCaption(), ThemeColors::primaryPurple()));
    viewAll->setAccessibleName(QStringLiteral("View All"));
    connect(viewAll, &QAbstractButton::clicked, this, &OverviewTabView::viewAllRequested);
    viewAll_ = viewAll;
    header->addWidget(viewAll);
    eventsCard_->contentLayout()->addLayout(header);
    eventList_ = new QVBoxLayout;
    eventList_->setSpacing(8);
    eventsCard_->contentLayout()->addLayout(eventList_);
    column->addWidget(eventsCard_);
    column->addStretch(1);

    connect(&state_, &AppState::recentMetricsChanged, this, [this] {
        metricsStale_ = true;
        scheduleRefresh();
    });
    for (auto signal : {&AppState::latestMetricChanged, &AppState::recentEventsChanged, &AppState::settingsChanged})
        connect(&state_, signal, this, &OverviewTabView::scheduleRefresh);
    refresh();
}

QWidget *OverviewTabView::eventsCard() const { return eventsCard_; }

bool OverviewTabView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == chart_ && event->type() == QEvent::Paint)
        refreshChart(true);
    return QWidget::eventFilter(watched, event);
}

void OverviewTabView::refreshChart(bool evenUnseen)
{
    if (!model_.showsChart || !metricsStale_)
        return;
    // On screen but nothing of it in sight (below the fold of the scrolled page): redrawing its
    // axes and lines at every sample would be for nobody.
    if (!evenUnseen && chart_->isVisible() && chart_->visibleRegion().isEmpty())
        return;
    metricsStale_ = false;
    chart_->setMetrics(state_.recentMetrics());
}

void OverviewTabView::setStatistics(const DashboardStatistics &statistics)
{
    if (statistics == statistics_)
        return;
    statistics_ = statistics;
    scheduleRefresh();
}

void OverviewTabView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresher_.shown();
}

void OverviewTabView::refresh()
{
    refresher_.markCurrent();
    // The newest samples the presenter reads, not the hour's (copied at every check).
    const std::vector<NetworkMetric> &recent = state_.recentMetrics();
    OverviewPresenter::Input input{state_.latestMetric(),
        {recent.end() - static_cast<std::ptrdiff_t>(std::min(recent.size(), OverviewPresenter::sparklineSampleCount)), recent.end()},
        state_.recentEvents(), state_.settings(), statistics_, state_.eventLinks()};
    model_ = OverviewPresenter::present(input, clock_.now());

    // Score and uptime: built once, then updated in place so their rings keep their sweep.
    if (model_.score) {
        auto *row = static_cast<QHBoxLayout *>(scoreRow_->layout());
        if (!score_) {
            score_ = new NetworkQualityScoreView(*model_.score);
            score_->setMaximumWidth(280);
            row->addWidget(score_, 0, Qt::AlignTop);
        } else {
            score_->setScore(*model_.score);
        }
        if (model_.uptime && !uptime_) {
            uptime_ = new UptimeStatsView(*model_.uptime, clock_);
            row->addWidget(uptime_, 1, Qt::AlignTop);
        } else if (model_.uptime) {
            uptime_->setStats(*model_.uptime);
        }
        if (uptime_)
            uptime_->setVisible(model_.uptime.has_value());
    }
    scoreRow_->setVisible(model_.showsScoreRow());

    grid_->setVisible(!model_.metricCards.empty());
    for (std::size_t i = 0; i < metricCards_.size() && i < model_.metricCards.size(); ++i)
        metricCards_[i]->setModel(model_.metricCards[i]);

    // A chart just shown has no place on the page yet: it is drawn at once.
    const bool chartShown = chart_->isVisible();
    chart_->setVisible(model_.showsChart);
    refreshChart(!chartShown);

    eventsCard_->setVisible(model_.showsEvents());
    while (eventRows_.size() > model_.events.size()) {
        delete eventRows_.back();
        eventRows_.pop_back();
    }
    for (std::size_t i = 0; i < model_.events.size(); ++i) {
        if (i < eventRows_.size()) {
            eventRows_[i]->setModel(model_.events[i]);
        } else {
            auto *row = new OverviewEventRowView(model_.events[i]);
            eventList_->addWidget(row);
            eventRows_.push_back(row);
        }
    }
}

} // namespace tesmar
