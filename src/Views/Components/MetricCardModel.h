#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "Utilities/NamedColor.h"
#include "Views/Components/MetricTrend.h"

namespace tesmar {

// What a metric tile shows: texts already formatted by the caller, the accent colour, the trend
// and the values of its mini chart.
struct MetricCardModel {
    QString title;
    QString value;
    QString unit;
    QString icon; // symbol name
    NamedColor color;
    MetricTrend trend = MetricTrend::neutral;
    std::vector<double> sparklineData;

    bool operator==(const MetricCardModel &) const = default;

    // The trend arrow, absent for a neutral trend.
    std::optional<QString> trendArrow() const { return arrowSymbol(trend); }
    NamedColor trendColor() const { return tesmar::color(trend); }
    // The chart row is there only when there are values.
    bool showsSparkline() const { return !sparklineData.empty(); }
    // The icon's tinted background: the accent at 12 %.
    NamedColor iconBackground() const
    {
        NamedColor c = color;
        c.opacity *= 0.12;
        return c;
    }
};

} // namespace tesmar
