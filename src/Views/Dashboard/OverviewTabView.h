#pragma once

#include <vector>

#include <QWidget>

#include "Views/Components/VisibleRefresh.h"
#include "Views/Dashboard/OverviewPresenter.h"

class QAbstractButton;
class QGridLayout;
class QVBoxLayout;

namespace tesmar {

class AppState;
class Card;
class OverviewEventRowView;
class MetricCardView;
class MetricsChartView;
class NetworkQualityScoreView;
class StatusCardView;
class TimeProviding;
class UptimeStatsView;

// The Overview tab: the status card; the quality score beside the uptime (once a score above 0 is
// loaded); four metric cards of the newest sample; the metrics chart; the three newest events with
// a link to the timeline. It renders only while on screen, catching up when shown again; the chart,
// the dearest part to redraw, also waits while it is scrolled out of sight and catches up as it
// is painted again.
class OverviewTabView : public QWidget {
    Q_OBJECT

public:
    OverviewTabView(AppState &state, TimeProviding &clock, QWidget *parent = nullptr);

    void setStatistics(const DashboardStatistics &statistics);
    const OverviewModel &model() const { return model_; }

    StatusCardView *statusCard() const { return statusCard_; }
    MetricsChartView *chart() const { return chart_; }
    const std::vector<MetricCardView *> &metricCards() const { return metricCards_; }
    QWidget *scoreRow() const { return scoreRow_; }
    QWidget *eventsCard() const;
    const std::vector<OverviewEventRowView *> &eventRows() const { return eventRows_; }
    QAbstractButton *viewAllButton() const { return viewAll_; }

    // Renders the state as it is now.
    void refresh();

signals:
    void viewAllRequested();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scheduleRefresh() { refresher_.schedule(); }
    // Gives the chart the samples of now, unless it is on screen but scrolled out of sight (and
    // not `evenUnseen`).
    void refreshChart(bool evenUnseen);

    AppState &state_;
    TimeProviding &clock_;
    DashboardStatistics statistics_;
    OverviewModel model_;
    VisibleRefresh refresher_{this, [this] { refresh(); }};
    bool metricsStale_ = true;

    StatusCardView *statusCard_;
    QWidget *scoreRow_;
    NetworkQualityScoreView *score_ = nullptr;
    UptimeStatsView *uptime_ = nullptr;
    QWidget *grid_;
    std::vector<MetricCardView *> metricCards_;
    MetricsChartView *chart_;
    Card *eventsCard_;
    QVBoxLayout *eventList_;
    std::vector<OverviewEventRowView *> eventRows_;
    QAbstractButton *viewAll_;
};

} // namespace tesmar
