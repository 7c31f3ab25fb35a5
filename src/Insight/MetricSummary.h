#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "Insight/ChartData.h"
#include "Models/NetworkMetric.h"
#include "Services/DatabaseService.h"

namespace tesmar {

// Everything the report sections read of the health-check samples, gathered in one pass, so a
// report can cover months of samples without holding them: counts, sums, extremes, the first and
// last timestamps, the network of the last sample and, unless left out, the latency of every sample
// for the chart. Samples are added in the order the report lists them (the store's: oldest first).
//
// Measurements that are absent or not finite do not count; averages, extremes and the uptime are
// absent when nothing was counted, so no report ever turns "no data" into a zero.
class MetricSummary {
public:
    // Whether the summary keeps a chart point per sample. A report read from the store leaves them
    // out: its Markdown shows that a chart belongs there, never its points, and months of samples
    // would take as much memory again as the rest of the report.
    enum class ChartPoints { kept, leftOut };

    explicit MetricSummary(ChartPoints points = ChartPoints::kept) : keepsPoints_(points == ChartPoints::kept) {}
    static MetricSummary of(const std::vector<NetworkMetric> &metrics);

    void add(const NetworkMetric &metric);
    // A stored sample read without its texts; setLastNetwork() gives the network of the last one.
    void add(const DatabaseService::MetricFigures &figures);
    void setLastNetwork(const DatabaseService::MetricNetwork &network);
    bool keepsChartPoints() const { return keepsPoints_; }

    qint64 sampleCount() const { return sampleCount_; }
    bool isEmpty() const { return sampleCount_ == 0; }

    qint64 gatewayReachableCount() const { return gatewayReachable_; }
    qint64 internetReachableCount() const { return internetReachable_; }
    qint64 dnsSuccessCount() const { return dnsSuccess_; }
    qint64 httpSuccessCount() const { return httpSuccess_; }

    // 100 x samples with the internet reachable / samples.
    std::optional<double> uptimePercent() const;

    std::optional<double> averageLatencyMs() const { return latency_.average(); }
    std::optional<double> minimumLatencyMs() const { return latency_.minimum; }
    std::optional<double> maximumLatencyMs() const { return latency_.maximum; }
    std::optional<double> averagePacketLossPercent() const { return packetLoss_.average(); }
    std::optional<double> averageHttpResponseMs() const { return httpResponse_.average(); }
    std::optional<double> averageDnsResolutionMs() const { return dnsResolution_.average(); }

    std::optional<Date> firstTimestamp() const { return first_; }
    std::optional<Date> lastTimestamp() const { return last_; }

    // Of the last sample added.
    const std::optional<QString> &lastSsid() const { return lastSsid_; }
    const std::optional<QString> &lastLocalIP() const { return lastLocalIP_; }
    const std::optional<QString> &lastGatewayIP() const { return lastGatewayIP_; }

    // One point per sample in the order added: its internet latency, 0 when it had none (nothing
    // when the points are left out).
    const std::vector<ChartData::Point> &latencyPoints() const { return latencyPoints_; }
    // Moves the points out, for the owner of a summary it has finished reading (a long history's
    // points are large); the summary's figures stay, its point list is left empty.
    std::vector<ChartData::Point> takeLatencyPoints() { return std::move(latencyPoints_); }

    bool operator==(const MetricSummary &) const = default;

private:
    void count(Date timestamp, bool gatewayReachable, bool internetReachable, bool dnsSuccess, bool httpSuccess,
        std::optional<double> internetLatencyMs, double packetLossPercent, std::optional<double> httpResponseTimeMs,
        std::optional<double> dnsResolutionTimeMs);

    struct Figures {
        qint64 count = 0;
        double sum = 0;
        std::optional<double> minimum;
        std::optional<double> maximum;

        void add(std::optional<double> value);
        std::optional<double> average() const;
        bool operator==(const Figures &) const = default;
    };

    qint64 sampleCount_ = 0;
    qint64 gatewayReachable_ = 0;
    qint64 internetReachable_ = 0;
    qint64 dnsSuccess_ = 0;
    qint64 httpSuccess_ = 0;
    Figures latency_;
    Figures packetLoss_;
    Figures httpResponse_;
    Figures dnsResolution_;
    std::optional<Date> first_;
    std::optional<Date> last_;
    std::optional<QString> lastSsid_;
    std::optional<QString> lastLocalIP_;
    std::optional<QString> lastGatewayIP_;
    bool keepsPoints_ = true;
    std::vector<ChartData::Point> latencyPoints_;
};

} // namespace tesmar
