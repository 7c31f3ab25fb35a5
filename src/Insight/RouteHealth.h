#pragma once

#include <array>

#include <QString>

#include "Utilities/EnumText.h"

namespace tesmar {

// The grade of a traced route.
enum class RouteHealth { good, fair, poor, critical };

template <> struct EnumCases<RouteHealth> {
    static constexpr std::array values{RouteHealth::good, RouteHealth::fair, RouteHealth::poor, RouteHealth::critical};
};

// "Good", "Fair", "Poor", "Critical".
QString text(RouteHealth health);

} // namespace tesmar
