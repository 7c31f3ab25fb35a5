#pragma once

#include <array>
#include <limits>

#include <QString>

#include "Utilities/EnumText.h"

namespace tesmar {

enum class TimeRange { hour, day, week, all };

template <> struct EnumCases<TimeRange> {
    static constexpr std::array values{TimeRange::hour, TimeRange::day, TimeRange::week, TimeRange::all};
};

QString text(TimeRange range); // "Last Hour", "Last 24 Hours", "Last 7 Days", "All Data"

// 1, 24, 168, or the largest int for "All Data".
int hours(TimeRange range);

constexpr int allHours = std::numeric_limits<int>::max();

} // namespace tesmar
