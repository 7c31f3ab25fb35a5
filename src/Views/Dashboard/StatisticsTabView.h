#pragma once

#include <vector>

#include <QWidget>

#include "Views/Components/VisibleRefresh.h"
#include "Views/Dashboard/StatisticsPresenter.h"

class QVBoxLayout;

namespace tesmar {

class AppState;
class LatencyStatsView;
class NetworkQualityScoreView;
class TimeProviding;
class UptimeStatsView;

// The Statistics tab: the quality score with what it is made of, the latency of the last 24 hours
// with its distribution, the uptime of the whole history, and up to three plain-language insights.
// Each section is there only while its figures are loaded; it renders only while on screen.
class StatisticsTabView : public QWidget {
    Q_OBJECT

public:
    StatisticsTabView(AppState &state, TimeProviding &clock, QWidget *parent = nullptr);

    void setStatistics(const DashboardStatistics &statistics);
    const StatisticsModel &model() const { return model_; }

    QWidget *scoreSection() const { return scoreSection_; }
    LatencyStatsView *latencyView() const { return latency_; }
    UptimeStatsView *uptimeView() const { return uptime_; }
    // The insight lines as shown: symbol name and text.
    std::vector<std::pair<QString, QString>> insightTexts() const;

    void refresh();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void scheduleRefresh() { refresher_.schedule(); }

    AppState &state_;
    TimeProviding &clock_;
    DashboardStatistics statistics_;
    StatisticsModel model_;
    VisibleRefresh refresher_{this, [this] { refresh(); }};

    QVBoxLayout *column_;
    QWidget *scoreSection_;
    NetworkQualityScoreView *score_ = nullptr;
    LatencyStatsView *latency_ = nullptr;
    UptimeStatsView *uptime_ = nullptr;
    QVBoxLayout *insightList_;
    std::vector<StatisticsModel::Insight> shownInsights_;
};

} // namespace tesmar
