#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <QString>

#include "Models/NetworkMetric.h"
#include "Utilities/Date.h"
#include "Utilities/NamedColor.h"
#include "Views/Dashboard/ChartMetricType.h"
#include "Views/Dashboard/ChartTimeRange.h"

namespace tesmar {

// What the metrics chart draws for one measurement and one time window, worked out without any
// widget: the points, the vertical range with its tick labels, the horizontal range.
struct MetricsChartModel {
    struct Point {
        double time;  // seconds since 1970
        double value; // in the measurement's unit
        bool operator==(const Point &) const = default;
    };
    struct Tick {
        double value;
        QString label;
        bool operator==(const Tick &) const = default;
    };

    std::vector<Point> points; // every valued sample in the window, in the order given
    // The vertical range of the values (yAxisDomain), and the range drawn, which is the same unless
    // the values span nothing (one value, or all equal): then it is widened around them.
    std::pair<double, double> yDomain{0, 100};
    std::pair<double, double> yDrawn{0, 100};
    std::vector<Tick> yTicks;
    std::pair<double, double> xDrawn; // seconds since 1970
    // The time labels: as many as fit whole seconds apart (6 at most), in a format that tells
    // every one from its neighbours ("HH:mm" a minute or more apart, else "HH:mm:ss").
    int xTickCount = 6;
    QString xFormat = QStringLiteral("HH:mm");
    NamedColor color;
    QString unit;

    bool operator==(const MetricsChartModel &) const = default;
};

class MetricsChartPresenter {
public:
    MetricsChartPresenter() = delete;

    static MetricsChartModel present(
        const std::vector<NetworkMetric> &metrics, ChartMetricType type, ChartTimeRange range, Date now);

    // Samples not earlier than now minus the window (one exactly at the cut-off stays), in order.
    static std::vector<const NetworkMetric *> filteredMetrics(
        const std::vector<NetworkMetric> &metrics, ChartTimeRange range, Date now);

    // The time labels for a drawn span of `spanSeconds`.
    static std::pair<int, QString> xAxisLabels(double spanSeconds, ChartTimeRange range);

    // 0…100 without values; else from the smallest to the largest value, padded by a tenth of the
    // span on both sides, the lower bound raised to 0 when it would fall below.
    static std::pair<double, double> yAxisDomain(const std::vector<double> &values);

    // About five round values (1, 2 or 5 × a power of ten apart, at least 1) inside the range.
    static std::vector<double> axisTicks(double lower, double upper, int desiredCount = 5);

    // The tick label: the value truncated toward zero ("12" for 12.7, "0" for 0.4); empty for a
    // value that is not a number or beyond reason.
    static QString yAxisLabel(double value);

    // The hover caption's figure: "Latency: 23.4 ms", "Packet Loss: 1.5 %"; empty without a value.
    static QString valueCaption(ChartMetricType type, std::optional<double> value);

    // The top edge of the shaded area for a plot `columns` pixels wide: of the points that fall in
    // one pixel column, the highest (the first and last points always stay). The line itself is
    // drawn through every point; filling under hundreds of sub-pixel zigzags costs the raster
    // engine several times more and looks the same. Fewer points than columns come back as given.
    static std::vector<MetricsChartModel::Point> areaOutline(
        const std::vector<MetricsChartModel::Point> &points, double xLower, double xUpper, int columns);

    // The index in `points` nearest in time to `time`; absent without points.
    static std::optional<std::size_t> nearestPoint(const std::vector<MetricsChartModel::Point> &points, double time);

    // The sample under a pointer resting at `fraction` of the plot's width (0 left, 1 right): the
    // one nearest the time drawn there. Absent without a pointer, outside the plot or without points.
    static std::optional<std::size_t> hoveredPoint(const MetricsChartModel &model, std::optional<double> fraction);
};

} // namespace tesmar
