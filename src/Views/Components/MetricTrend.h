#pragma once

#include <optional>

#include <QString>

#include "Utilities/NamedColor.h"

namespace tesmar {

// Which way a metric moved. For the figures shown (latencies, losses) rising is bad and falling
// good, so the colours read that way.
enum class MetricTrend { up, down, neutral };

// statusBad at 0.8, statusGood at 0.8, textSecondary.
NamedColor color(MetricTrend trend);
// "arrow.up.right", "arrow.down.right", none for neutral.
std::optional<QString> arrowSymbol(MetricTrend trend);

} // namespace tesmar
