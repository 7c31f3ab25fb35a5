#pragma once

#include <vector>

#include "Models/NetworkMetric.h"
#include "Services/DatabaseService.h"
#include "Views/Components/LatencyStatsPresenter.h"
#include "Views/Components/PlainCard.h"

namespace tesmar {

class LatencyHistogramView;
class ThemedLabel;

// The latency statistics card: the sample count, six stat boxes of the stored 24-hour window and,
// while there are recent samples, the latency distribution of those samples.
class LatencyStatsView : public PlainCard {
    Q_OBJECT

public:
    LatencyStatsView(DatabaseService::LatencyStats stats, std::vector<NetworkMetric> recentMetrics, QWidget *parent = nullptr);

    void setData(DatabaseService::LatencyStats stats, std::vector<NetworkMetric> recentMetrics);
    const LatencyStatsPresenter &presenter() const { return presenter_; }

    // For tests of the wiring.
    QString sampleCountText() const;
    std::vector<std::pair<QString, QString>> statBoxTexts() const;
    bool showsHistogram() const;
    const LatencyHistogramView *histogram() const { return histogram_; }

private:
    class StatBoxView;
    void apply();

    LatencyStatsPresenter presenter_;
    ThemedLabel *count_;
    std::vector<StatBoxView *> boxes_;
    QWidget *histogramSection_;
    LatencyHistogramView *histogram_;
};

} // namespace tesmar
