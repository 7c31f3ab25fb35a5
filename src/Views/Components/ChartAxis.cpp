#include "Views/Components/ChartAxis.h"

#include <algorithm>
#include <cmath>

namespace tesmar {

std::vector<double> ChartAxis::niceTicks(double maximum, int targetCount)
{
    if (!std::isfinite(maximum) || maximum <= 0 || maximum > 1e15)
        return {0, 1};
    const int intervals = std::clamp(targetCount, 1, 10);
    const double rough = maximum / intervals;
    const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    double step = magnitude;
    for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
        step = factor * magnitude;
        if (step >= rough)
            break;
    }
    // Counts are whole numbers: never a step below 1 for maxima of 1 and more.
    if (maximum >= 1)
        step = std::max(step, 1.0);
    std::vector<double> ticks;
    for (double t = 0; ticks.size() < 64; t += step) {
        ticks.push_back(t);
        if (t >= maximum - step * 1e-9)
            break;
    }
    return ticks;
}

} // namespace tesmar
