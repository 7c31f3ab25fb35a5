#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "Models/AppSettings.h"
#include "Models/EventLinks.h"
#include "Models/NetworkEvent.h"
#include "Models/NetworkMetric.h"
#include "Utilities/Date.h"
#include "Utilities/NamedColor.h"
#include "Views/Components/MetricCardModel.h"
#include "Views/Dashboard/DashboardStatistics.h"
#include "Views/Dashboard/EventRowModel.h"

namespace tesmar {

// What the Overview tab shows below the status card, worked out without any widget: whether the
// score row (and the uptime card in it) is there, the four metric cards with their colours and
// sparklines, whether the chart is there, and the three newest events.
struct OverviewModel {
    std::optional<DatabaseService::NetworkQualityScore> score; // present only when the row is shown
    std::optional<DatabaseService::UptimeStats> uptime;        // only beside a shown score
    std::vector<MetricCardModel> metricCards;                  // empty without a latest sample
    bool showsChart = false;
    std::vector<EventRowModel> events; // the newest three; none hides the card

    bool showsScoreRow() const { return score.has_value(); }
    bool showsEvents() const { return !events.empty(); }
    bool operator==(const OverviewModel &) const = default;
};

class OverviewPresenter {
public:
    struct Input {
        std::optional<NetworkMetric> latestMetric;
        // Oldest first; the overview reads the newest sparklineSampleCount only, and whether there are any.
        std::vector<NetworkMetric> recentMetrics;
        std::vector<NetworkEvent> recentEvents; // newest first
        AppSettings settings;
        DashboardStatistics statistics;
        EventLinks eventLinks; // the link each event happened on, which its row speaks of
    };

    OverviewPresenter() = delete;

    static OverviewModel present(const Input &input, Date now);

    // The metric colours against the user's thresholds, each bound exclusive. An absent or
    // unreadable value is drawn in the secondary text colour.
    static NamedColor latencyColor(std::optional<double> ms, const AppSettings &settings);
    static NamedColor packetLossColor(double percent, const AppSettings &settings);
    static NamedColor httpColor(std::optional<double> ms, const AppSettings &settings);
    static NamedColor dnsColor(std::optional<double> ms); // fixed bounds: 50 and 150 ms

    // The sparkline series: of the newest 20 samples, those with a value, in order.
    static std::vector<double> recentLatencies(const std::vector<NetworkMetric> &recentMetrics);
    static std::vector<double> recentHTTPTimes(const std::vector<NetworkMetric> &recentMetrics);

    // "12" for 12.9 (truncated toward zero); "—" when absent, not a number or beyond reason.
    static QString wholeMilliseconds(std::optional<double> ms);

    static constexpr std::size_t sparklineSampleCount = 20;
    static constexpr std::size_t eventPreviewCount = 3;
};

} // namespace tesmar
