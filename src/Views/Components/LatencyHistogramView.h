#pragma once

#include <vector>

#include <QWidget>

#include "Views/Components/LatencyStatsPresenter.h"

namespace tesmar {

// The latency distribution bar chart: one rounded bar per bucket in the bucket's colour, category
// labels under the bars, count ticks with faint grid lines, and the axis titles "Latency (ms)" and
// "Count". With no buckets it draws the empty axes.
class LatencyHistogramView : public QWidget {
    Q_OBJECT

public:
    explicit LatencyHistogramView(QWidget *parent = nullptr);

    void setBuckets(std::vector<LatencyStatsPresenter::LatencyBucket> buckets);
    const std::vector<LatencyStatsPresenter::LatencyBucket> &buckets() const { return buckets_; }

    // The rectangles of the bars as last laid out (for tests of the geometry).
    std::vector<QRectF> barRects() const;

    static constexpr int chartHeight = 120;

    QSize sizeHint() const override { return {320, chartHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Layout {
        QRectF plot;
        std::vector<double> ticks;
        double tickLabelWidth = 0;
    };
    Layout layout() const;

    std::vector<LatencyStatsPresenter::LatencyBucket> buckets_;
};

} // namespace tesmar
