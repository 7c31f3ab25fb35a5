#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "Models/NetworkEvent.h"
#include "Utilities/NamedColor.h"
#include "Views/Dashboard/DashboardStatistics.h"

namespace tesmar {

// What the Statistics tab shows: which of the score, latency and uptime sections are there, and
// up to three plain-language insights about latency, uptime and connection drops.
struct StatisticsModel {
    struct Insight {
        QString icon;
        NamedColor color; // tints the symbol only
        QString text;
        bool operator==(const Insight &) const = default;
    };

    bool showsScore = false;   // with any score, also one of 0
    bool showsLatency = false;
    bool showsUptime = false;
    std::vector<Insight> insights;

    bool operator==(const StatisticsModel &) const = default;
};

class StatisticsPresenter {
public:
    StatisticsPresenter() = delete;

    static StatisticsModel present(const DashboardStatistics &statistics, const std::vector<NetworkEvent> &recentEvents);

    // The rules in order: latency (below 50 ms is excellent), uptime (from 99 % excellent), then
    // events (none: stable; any drop among them: the number of drops). Each gives at most one line.
    static std::vector<StatisticsModel::Insight> insights(
        const DashboardStatistics &statistics, const std::vector<NetworkEvent> &recentEvents);

    static QString scoreBreakdownTitle();
    static QString scoreBreakdownText();

    static constexpr double excellentLatencyBelowMs = 50;
    static constexpr double excellentUptimeFromPercent = 99;
};

} // namespace tesmar
