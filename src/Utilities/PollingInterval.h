#pragma once

#include <algorithm>
#include <cmath>

namespace tesmar {

// The timer interval in milliseconds for a polling interval given in seconds: held to 0.1 s … 1 day,
// and `fallbackSeconds` when the value is not finite.
inline int pollingIntervalMs(double seconds, double fallbackSeconds)
{
    if (!std::isfinite(seconds))
        seconds = fallbackSeconds;
    seconds = std::clamp(seconds, 0.1, 86'400.0);
    return static_cast<int>(std::lround(seconds * 1000.0));
}

} // namespace tesmar
