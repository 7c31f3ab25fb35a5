#include "Views/Dashboard/ChartTimeRange.h"

namespace tesmar {

QString text(ChartTimeRange range)
{
    switch (range) {
    case ChartTimeRange::fiveMinutes:
        return QStringLiteral("5m");
    case ChartTimeRange::fifteenMinutes:
        return QStringLiteral("15m");
    case ChartTimeRange::oneHour:
        return QStringLiteral("1h");
    case ChartTimeRange::sixHours:
        return QStringLiteral("6h");
    }
    return {};
}

double seconds(ChartTimeRange range)
{
    switch (range) {
    case ChartTimeRange::fiveMinutes:
        return 300;
    case ChartTimeRange::fifteenMinutes:
        return 900;
    case ChartTimeRange::oneHour:
        return 3600;
    case ChartTimeRange::sixHours:
        return 21600;
    }
    return 300;
}

} // namespace tesmar
