#pragma once

#include <vector>

#include <QString>

#include "Models/NetworkMetric.h"
#include "Services/DatabaseService.h"
#include "Utilities/NamedColor.h"

namespace tesmar {

// What the latency card shows: the sample count, six stat boxes of the stored window, and a
// five-bucket histogram of the internet latencies of the recent samples.
class LatencyStatsPresenter {
public:
    struct StatBox {
        QString title;
        QString value;
        NamedColor color;
        bool operator==(const StatBox &) const = default;
    };

    struct LatencyBucket {
        QString range;   // "0-20", "20-50", "50-100", "100-200", "200+"
        qint64 count = 0;
        double midpoint = 0;
        bool operator==(const LatencyBucket &) const = default;
    };

    LatencyStatsPresenter(DatabaseService::LatencyStats stats, std::vector<NetworkMetric> recentMetrics);

    // "1 samples", "42 samples".
    QString sampleCountText() const;
    // Average, Minimum, Maximum, Median, 95th %ile, Std Dev: one decimal and " ms".
    std::vector<StatBox> statBoxes() const;
    // The histogram is shown whenever there are recent samples (even if none has a latency).
    bool showsHistogram() const { return !recentMetrics_.empty(); }
    std::vector<LatencyBucket> buckets() const { return calculateBuckets(recentMetrics_); }

    // Every bucket is half-open, [lower, upper): a latency on a shared bound (20, 50, 100, 200 ms)
    // counts once, in the upper bucket; everything from 200 ms up, however large, counts in "200+".
    // Samples without a latency, and values that are negative or not finite, are not counted.
    // Empty when no sample has a latency; otherwise all five buckets, empty ones included.
    static std::vector<LatencyBucket> calculateBuckets(const std::vector<NetworkMetric> &metrics);
    // Below 30 good, below 75 good at 70 %, below 150 warning, anything else bad.
    static NamedColor bucketColor(double midpoint);

    const DatabaseService::LatencyStats &stats() const { return stats_; }

private:
    DatabaseService::LatencyStats stats_;
    std::vector<NetworkMetric> recentMetrics_;
};

} // namespace tesmar
