#include "Views/Dashboard/StatisticsPresenter.h"

#include <algorithm>

#include "Views/Components/ThemeColors.h"

namespace tesmar {

namespace {

const QString good = QStringLiteral("checkmark.circle.fill");
const QString warning = QStringLiteral("exclamationmark.circle.fill");

} // namespace

std::vector<StatisticsModel::Insight> StatisticsPresenter::insights(
    const DashboardStatistics &statistics, const std::vector<NetworkEvent> &recentEvents)
{
    std::vector<StatisticsModel::Insight> lines;
    if (const auto &latency = statistics.latencyStats) {
        if (latency->average < excellentLatencyBelowMs)
            lines.push_back({good, ThemeColors::statusGood(),
                QStringLiteral("Your average latency (") + latency->averageFormatted() +
                    QStringLiteral(") is excellent for most activities.")});
        else
            lines.push_back({warning, ThemeColors::statusWarning(),
                QStringLiteral("Your average latency (") + latency->averageFormatted() +
                    QStringLiteral(") may impact real-time applications.")});
    }
    if (const auto &uptime = statistics.uptimeStats) {
        if (uptime->uptimePercentage >= excellentUptimeFromPercent)
            lines.push_back({good, ThemeColors::statusGood(),
                QStringLiteral("Your connection uptime (") + uptime->uptimeFormatted() + QStringLiteral(") is excellent.")});
        else
            lines.push_back({warning, ThemeColors::statusWarning(),
                QStringLiteral("Your connection has experienced some downtime. Consider checking your router.")});
    }
    if (recentEvents.empty()) {
        lines.push_back({good, ThemeColors::statusGood(),
            QStringLiteral("No network events detected recently. Your connection is stable.")});
    } else {
        const auto drops = std::count_if(
            recentEvents.begin(), recentEvents.end(), [](const NetworkEvent &e) { return isDrop(e.eventType); });
        if (drops > 0)
            lines.push_back({QStringLiteral("exclamationmark.triangle.fill"), ThemeColors::statusBad(),
                QString::number(drops) + QStringLiteral(" connection drop(s) detected. Check your network equipment.")});
    }
    return lines;
}

StatisticsModel StatisticsPresenter::present(const DashboardStatistics &statistics, const std::vector<NetworkEvent> &recentEvents)
{
    StatisticsModel model;
    model.showsScore = statistics.networkQualityScore.has_value();
    model.showsLatency = statistics.latencyStats.has_value();
    model.showsUptime = statistics.uptimeStats.has_value();
    model.insights = insights(statistics, recentEvents);
    return model;
}

QString StatisticsPresenter::scoreBreakdownTitle() { return QStringLiteral("Score Breakdown"); }

QString StatisticsPresenter::scoreBreakdownText()
{
    return QStringLiteral(
        "Your network quality score is calculated from multiple factors including latency, packet loss, connection "
        "stability, and uptime. Each component is weighted to reflect its importance to overall network experience.");
}

} // namespace tesmar
