#pragma once

#include <vector>

namespace tesmar {

// Axis helpers for the small charts. Pure functions.
struct ChartAxis {
    // Round tick values from 0 up to at least `maximum` (1, 2 or 5 × a power of ten apart), about
    // `targetCount` intervals. A maximum that is not positive or not finite gives 0 and 1.
    static std::vector<double> niceTicks(double maximum, int targetCount = 4);
};

} // namespace tesmar
