#pragma once

#include <algorithm>
#include <cmath>

namespace tesmar::ViewNumbers {

// The nearest whole number within [low, high]; `fallback` when `value` is not a number. Values
// beyond the range (infinities included) give its bound. Never undefined behaviour, whatever comes in.
inline int roundedInt(double value, int low, int high, int fallback = 0)
{
    if (std::isnan(value))
        return fallback;
    if (value <= low)
        return low;
    if (value >= high)
        return high;
    return static_cast<int>(std::lround(value));
}

// A share of a whole within [0, 1]; 0 for a value that is not a number.
inline double fraction(double value)
{
    if (std::isnan(value))
        return 0;
    return std::clamp(value, 0.0, 1.0);
}

// `value` when it is finite, else `fallback`.
inline double finiteOr(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}

} // namespace tesmar::ViewNumbers
