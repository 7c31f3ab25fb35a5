#pragma once

#include <optional>
#include <vector>

#include "Core/Protocols/SystemTimeProvider.h"
#include "Models/NetworkMetric.h"
#include "Views/Components/Card.h"
#include "Views/Dashboard/ChartHistory.h"
#include "Views/Dashboard/MetricsChartPresenter.h"

class QAreaSeries;
class QCategoryAxis;
class QDateTimeAxis;
class QLineSeries;

namespace tesmar {

class MetricsPlotView;
class RowButton;
class SegmentedPicker;

// The overview's "Network Performance" card: one measurement of the recent samples over a chosen
// window, drawn as a line over a shaded area (Qt Charts). A segmented control picks the window
// (5m, 15m, 1h, 6h) and a row of toggles the measurement; hovering the plot marks the nearest
// sample and shows its time and value, and keeps doing so for the sample under the pointer as new
// samples arrive. Every valued sample in the window is drawn, none thinned.
//
// The samples given are those the state keeps (the last hour). A window that reaches further back
// ("6h") reads its older samples from the store, on a worker thread with a connection of its own;
// until they arrive the chart shows what it has.
class MetricsChartView : public Card {
    Q_OBJECT

public:
    using MetricType = ChartMetricType;

    explicit MetricsChartView(TimeProviding &clock = SystemTimeProvider::shared(), QWidget *parent = nullptr);
    ~MetricsChartView() override;

    // The samples to chart, oldest first as the state keeps them. Redraws at once.
    void setMetrics(const std::vector<NetworkMetric> &metrics);
    // The store that windows longer than the samples given read from; none (the default): such a
    // window shows only the samples given.
    void setStore(const QString &storePath);
    const ChartHistory &history() const { return history_; }

    ChartMetricType selectedMetric() const { return metric_; }
    ChartTimeRange timeRange() const { return range_; }
    void setSelectedMetric(ChartMetricType metric);
    void setTimeRange(ChartTimeRange range);

    const MetricsChartModel &model() const { return model_; }
    // For tests and benchmarks.
    SegmentedPicker *rangePicker() const { return rangePicker_; }
    RowButton *metricButton(ChartMetricType metric) const;
    QWidget *plot() const;
    std::size_t plottedPointCount() const;

    // The hovered sample's caption ("14:05:12", "Latency: 23.4 ms"); absent when nothing is hovered.
    std::optional<std::pair<QString, QString>> hoverCaption() const;

    static constexpr int chartHeight = 200;

private:
    friend class MetricsPlotView;
    void redraw();
    void applyTheme();
    void applyButtons();
    void updateArea();
    void hoverAt(std::optional<double> fraction);
    void loadIfNeeded();

    TimeProviding &clock_;
    std::vector<NetworkMetric> metrics_;
    QString storePath_;
    ChartHistory history_;
    ChartMetricType metric_ = ChartMetricType::latency;
    ChartTimeRange range_ = ChartTimeRange::fiveMinutes;
    MetricsChartModel model_;
    std::optional<std::size_t> hovered_;
    // Where the pointer rests, as a share of the plot's width (0 at the left edge, 1 at the right).
    std::optional<double> pointer_;

    SegmentedPicker *rangePicker_;
    std::vector<std::pair<ChartMetricType, RowButton *>> metricButtons_;
    MetricsPlotView *plot_;
    QLineSeries *line_;
    QLineSeries *upper_;
    QAreaSeries *area_;
    QDateTimeAxis *axisX_;
    QCategoryAxis *axisY_;
};

} // namespace tesmar
