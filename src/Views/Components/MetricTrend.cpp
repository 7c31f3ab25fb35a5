#include "Views/Components/MetricTrend.h"

#include "Views/Components/ThemeColors.h"

namespace tesmar {

NamedColor color(MetricTrend trend)
{
    switch (trend) {
    case MetricTrend::up: return ThemeColors::statusBad(0.8);
    case MetricTrend::down: return ThemeColors::statusGood(0.8);
    case MetricTrend::neutral: return ThemeColors::textSecondary();
    }
    return ThemeColors::textSecondary();
}

std::optional<QString> arrowSymbol(MetricTrend trend)
{
    switch (trend) {
    case MetricTrend::up: return QStringLiteral("arrow.up.right");
    case MetricTrend::down: return QStringLiteral("arrow.down.right");
    case MetricTrend::neutral: return std::nullopt;
    }
    return std::nullopt;
}

} // namespace tesmar
