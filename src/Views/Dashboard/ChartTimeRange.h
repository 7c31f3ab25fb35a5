#pragma once

#include <array>

#include <QString>

#include "Utilities/EnumText.h"

namespace tesmar {

// The metrics chart's time window, in the order of its segments. The text is the segment's label.
enum class ChartTimeRange { fiveMinutes, fifteenMinutes, oneHour, sixHours };

template <> struct EnumCases<ChartTimeRange> {
    static constexpr std::array values{
        ChartTimeRange::fiveMinutes, ChartTimeRange::fifteenMinutes, ChartTimeRange::oneHour, ChartTimeRange::sixHours};
};

// "5m", "15m", "1h", "6h".
QString text(ChartTimeRange range);
// 300, 900, 3600, 21600.
double seconds(ChartTimeRange range);

} // namespace tesmar
