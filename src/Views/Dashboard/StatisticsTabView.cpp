#include "Views/Dashboard/StatisticsTabView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "State/AppState.h"
#include "Core/Protocols/TimeProviding.h"
#include "Views/Components/Card.h"
#include "Views/Components/LatencyStatsView.h"
#include "Views/Components/NetworkQualityScoreView.h"
#include "Views/Components/SoftCard.h"
#include "Views/Components/SymbolView.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/Components/UptimeStatsView.h"

namespace tesmar {

namespace {

void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            delete w;
        else if (QLayout *l = item->layout())
            clearLayout(l);
        delete item;
    }
}

} // namespace

StatisticsTabView::StatisticsTabView(AppState &state, TimeProviding &clock, QWidget *parent)
    : QWidget(parent), state_(state), clock_(clock)
{
    setObjectName(QStringLiteral("statisticsTab"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(24);

    // Score with its explanation.
    scoreSection_ = new QWidget;
    scoreSection_->setObjectName(QStringLiteral("statisticsScore"));
    auto *scoreRow = new QHBoxLayout(scoreSection_);
    scoreRow->setContentsMargins(0, 0, 0, 0);
    scoreRow->setSpacing(24);
    auto *breakdown = new SoftCard(16);
    breakdown->contentLayout()->setSpacing(16);
    breakdown->contentLayout()->addWidget(
        new ThemedLabel(StatisticsPresenter::scoreBreakdownTitle(), Theme::fontHeadline(), ThemeColors::textPrimary()));
    auto *explanation = new ThemedLabel(StatisticsPresenter::scoreBreakdownText(), Theme::fontCaption(), ThemeColors::textSecondary());
    explanation->setWordWrap(true);
    breakdown->contentLayout()->addWidget(explanation);
    scoreRow->addWidget(breakdown, 1, Qt::AlignTop);
    scoreSection_->setVisible(false);
    column_->addWidget(scoreSection_);

    // Insights.
    auto *insights = new Card(24);
    insights->setObjectName(QStringLiteral("statisticsInsights"));
    insights->contentLayout()->setSpacing(16);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new SymbolView(QStringLiteral("lightbulb.fill"), 16, ThemeColors::accentYellow()));
    header->addWidget(new ThemedLabel(QStringLiteral("Network Insights"), Theme::fontHeadline(), ThemeColors::textPrimary()));
    header->addStretch(1);
    insights->contentLayout()->addLayout(header);
    insightList_ = new QVBoxLayout;
    insightList_->setSpacing(8);
    insights->contentLayout()->addLayout(insightList_);
    column_->addWidget(insights);
    column_->addStretch(1);

    connect(&state_, &AppState::recentMetricsChanged, this, &StatisticsTabView::scheduleRefresh);
    connect(&state_, &AppState::recentEventsChanged, this, &StatisticsTabView::scheduleRefresh);
    refresh();
}

void StatisticsTabView::setStatistics(const DashboardStatistics &statistics)
{
    if (statistics == statistics_)
        return;
    statistics_ = statistics;
    scheduleRefresh();
}

void StatisticsTabView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresher_.shown();
}

void StatisticsTabView::refresh()
{
    refresher_.markCurrent();
    model_ = StatisticsPresenter::present(statistics_, state_.recentEvents());

    // The sections are built on first need and then updated in place, so the rings keep their sweep.
    if (const auto &score = statistics_.networkQualityScore) {
        if (!score_) {
            score_ = new NetworkQualityScoreView(*score);
            score_->setMaximumWidth(280);
            static_cast<QHBoxLayout *>(scoreSection_->layout())->insertWidget(0, score_, 0, Qt::AlignTop);
        } else {
            score_->setScore(*score);
        }
    }
    scoreSection_->setVisible(model_.showsScore);

    if (const auto &latency = statistics_.latencyStats) {
        if (!latency_) {
            latency_ = new LatencyStatsView(*latency, state_.recentMetrics());
            column_->insertWidget(1, latency_);
        } else {
            latency_->setData(*latency, state_.recentMetrics());
        }
    }
    if (latency_)
        latency_->setVisible(model_.showsLatency);

    if (const auto &uptime = statistics_.uptimeStats) {
        if (!uptime_) {
            uptime_ = new UptimeStatsView(*uptime, clock_);
            column_->insertWidget(latency_ ? 2 : 1, uptime_);
        } else {
            uptime_->setStats(*uptime);
        }
    }
    if (uptime_)
        uptime_->setVisible(model_.showsUptime);

    if (model_.insights == shownInsights_)
        return;
    shownInsights_ = model_.insights;
    clearLayout(insightList_);
    for (const StatisticsModel::Insight &insight : model_.insights) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        auto *icon = new SymbolView(insight.icon, 14, insight.color);
        icon->setFixedWidth(20);
        row->addWidget(icon, 0, Qt::AlignTop);
        auto *text = new ThemedLabel(insight.text, Theme::fontBody(), ThemeColors::textSecondary());
        text->setWordWrap(true);
        row->addWidget(text, 1);
        insightList_->addLayout(row);
    }
}

std::vector<std::pair<QString, QString>> StatisticsTabView::insightTexts() const
{
    std::vector<std::pair<QString, QString>> lines;
    for (const StatisticsModel::Insight &insight : shownInsights_)
        lines.emplace_back(insight.icon, insight.text);
    return lines;
}

} // namespace tesmar
