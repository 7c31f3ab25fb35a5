#include "Views/Dashboard/MetricsChartPresenter.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "Utilities/NumberFormatters.h"

namespace tesmar {

namespace {

// Beyond this magnitude a value is not a measurement; the drawn range never goes past it.
constexpr double largestDrawn = 1e12;

double niceStep(double raw)
{
    if (!std::isfinite(raw) || raw <= 1)
        return 1;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / magnitude;
    // The round step nearest the wanted one.
    const double nice = f < 1.5 ? 1 : f < 3 ? 2 : f < 7 ? 5 : 10;
    return nice * magnitude;
}

} // namespace

std::vector<const NetworkMetric *> MetricsChartPresenter::filteredMetrics(
    const std::vector<NetworkMetric> &metrics, ChartTimeRange range, Date now)
{
    const double cutoff = secondsSince1970(now) - seconds(range);
    std::vector<const NetworkMetric *> kept;
    for (const NetworkMetric &m : metrics) {
        if (secondsSince1970(m.timestamp) >= cutoff)
            kept.push_back(&m);
    }
    return kept;
}

std::pair<double, double> MetricsChartPresenter::yAxisDomain(const std::vector<double> &values)
{
    if (values.empty())
        return {0, 100};
    const auto [lowest, highest] = std::minmax_element(values.begin(), values.end());
    const double min = *lowest;
    const double max = *highest;
    double pad = (max - min) * 0.1;
    if (!std::isfinite(pad))
        pad = 0;
    const double lower = std::max(0.0, min - pad);
    // All values below zero would put the upper bound under the raised lower one.
    const double upper = std::max(lower, max + pad);
    return {lower, upper};
}

std::vector<double> MetricsChartPresenter::axisTicks(double lower, double upper, int desiredCount)
{
    std::vector<double> ticks;
    if (!std::isfinite(lower) || !std::isfinite(upper) || upper < lower)
        return ticks;
    const double step = niceStep((upper - lower) / std::max(1, desiredCount - 1));
    const double first = std::ceil(lower / step) * step;
    for (int i = 0; i < 50; ++i) {
        const double value = first + i * step;
        if (value > upper + step * 1e-9)
            break;
        ticks.push_back(value);
    }
    return ticks;
}

QString MetricsChartPresenter::yAxisLabel(double value)
{
    if (!std::isfinite(value) || std::abs(value) >= largestDrawn)
        return {};
    return QString::number(static_cast<qint64>(std::trunc(value)));
}

QString MetricsChartPresenter::valueCaption(ChartMetricType type, std::optional<double> v)
{
    if (!v || !std::isfinite(*v))
        return {};
    return text(type) + QStringLiteral(": ") + NumberFormatters::fixed(*v, 1) + QLatin1Char(' ') + unit(type);
}

std::vector<MetricsChartModel::Point> MetricsChartPresenter::areaOutline(
    const std::vector<MetricsChartModel::Point> &points, double xLower, double xUpper, int columns)
{
    const double span = xUpper - xLower;
    if (columns <= 0 || points.size() <= static_cast<std::size_t>(columns) || !std::isfinite(span) || span <= 0)
        return points;
    std::vector<MetricsChartModel::Point> outline;
    outline.reserve(static_cast<std::size_t>(columns) + 2);
    outline.push_back(points.front());
    std::optional<long long> column;
    MetricsChartModel::Point highest{};
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
        const double position = std::clamp((points[i].time - xLower) / span, 0.0, 1.0) * columns;
        const long long c = static_cast<long long>(position);
        if (column && c == *column) {
            if (points[i].value > highest.value)
                highest = points[i];
            continue;
        }
        if (column)
            outline.push_back(highest);
        column = c;
        highest = points[i];
    }
    if (column)
        outline.push_back(highest);
    outline.push_back(points.back());
    return outline;
}

std::optional<std::size_t> MetricsChartPresenter::nearestPoint(const std::vector<MetricsChartModel::Point> &points, double time)
{
    std::optional<std::size_t> best;
    double bestDistance = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double distance = std::abs(points[i].time - time);
        if (!best || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

std::optional<std::size_t> MetricsChartPresenter::hoveredPoint(const MetricsChartModel &model, std::optional<double> fraction)
{
    if (!fraction || !std::isfinite(*fraction) || *fraction < 0 || *fraction > 1)
        return std::nullopt;
    const auto [from, to] = model.xDrawn;
    return nearestPoint(model.points, from + *fraction * (to - from));
}

MetricsChartModel MetricsChartPresenter::present(
    const std::vector<NetworkMetric> &metrics, ChartMetricType type, ChartTimeRange range, Date now)
{
    MetricsChartModel model;
    model.color = color(type);
    model.unit = unit(type);

    std::vector<double> values;
    for (const NetworkMetric *m : filteredMetrics(metrics, range, now)) {
        const std::optional<double> v = value(type, *m);
        const double time = secondsSince1970(m->timestamp);
        // A value that is not a number cannot be placed; it is skipped like a missing one.
        if (!v || !std::isfinite(*v) || !std::isfinite(time))
            continue;
        model.points.push_back({time, *v});
        values.push_back(*v);
    }

    model.yDomain = yAxisDomain(values);
    auto [lower, upper] = model.yDomain;
    lower = std::clamp(lower, -largestDrawn, largestDrawn);
    upper = std::clamp(upper, -largestDrawn, largestDrawn);
    if (upper - lower < 1e-9) {
        // One value (or all equal): centre it in a small band so the line is not on the edge.
        const double half = std::max(1.0, std::abs(upper) * 0.1);
        lower = std::max(0.0, lower - half);
        upper = upper + half;
    }
    model.yDrawn = {lower, upper};
    for (double tick : axisTicks(lower, upper))
        model.yTicks.push_back({tick, yAxisLabel(tick)});

    const double end = secondsSince1970(now);
    if (model.points.size() >= 2) {
        const auto [first, last] = std::minmax_element(model.points.begin(), model.points.end(),
            [](const MetricsChartModel::Point &a, const MetricsChartModel::Point &b) { return a.time < b.time; });
        model.xDrawn = {first->time, last->time};
    }
    if (model.points.size() < 2 || model.xDrawn.second - model.xDrawn.first < 1)
        model.xDrawn = {end - seconds(range), end};
    std::tie(model.xTickCount, model.xFormat) = xAxisLabels(model.xDrawn.second - model.xDrawn.first, range);
    return model;
}

std::pair<int, QString> MetricsChartPresenter::xAxisLabels(double spanSeconds, ChartTimeRange range)
{
    // The axis spans the samples, not the window: six hours chosen a few minutes after start-up
    // span those minutes, and minutes alone would label them "06:13 06:13 06:13".
    int ticks = 6;
    while (ticks > 2 && !(spanSeconds / (ticks - 1) >= 1.0))
        --ticks;
    const double step = spanSeconds / (ticks - 1);
    const bool seconds = range == ChartTimeRange::fiveMinutes || !(step >= 60.0);
    return {ticks, seconds ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm")};
}

} // namespace tesmar
