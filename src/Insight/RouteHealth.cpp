#include "Insight/RouteHealth.h"

namespace tesmar {

QString text(RouteHealth health)
{
    switch (health) {
    case RouteHealth::good: return QStringLiteral("Good");
    case RouteHealth::fair: return QStringLiteral("Fair");
    case RouteHealth::poor: return QStringLiteral("Poor");
    case RouteHealth::critical: return QStringLiteral("Critical");
    }
    return QStringLiteral("Good");
}

} // namespace tesmar
