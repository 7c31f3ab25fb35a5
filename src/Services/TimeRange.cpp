#include "Services/TimeRange.h"

namespace tesmar {

QString text(TimeRange range)
{
    switch (range) {
    case TimeRange::hour: return QStringLiteral("Last Hour");
    case TimeRange::day: return QStringLiteral("Last 24 Hours");
    case TimeRange::week: return QStringLiteral("Last 7 Days");
    case TimeRange::all: return QStringLiteral("All Data");
    }
    return {};
}

int hours(TimeRange range)
{
    switch (range) {
    case TimeRange::hour: return 1;
    case TimeRange::day: return 24;
    case TimeRange::week: return 168;
    case TimeRange::all: return allHours;
    }
    return allHours;
}

} // namespace tesmar
