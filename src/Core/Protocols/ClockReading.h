#pragma once

#include <algorithm>
#include <cmath>

#include "Core/Protocols/TimeProviding.h"

namespace tesmar {

// One moment read on both clocks of a TimeProviding: the wall-clock date (what is stored, shown and
// exported) and the uptime, which no one sets (what tells how long passed between two moments).
struct ClockReading {
    Date date{};
    double uptime = 0;

    bool operator==(const ClockReading &) const = default;
};

inline ClockReading readClocks(const TimeProviding &clock) { return ClockReading{clock.now(), clock.uptimeSeconds()}; }

// How far the wall clock was set between two readings, in seconds (ahead positive, back negative):
// what its dates moved by beyond the time that passed. 0 within a second (the two clocks are read a
// moment apart) and what time sync may slew the clock by meanwhile (at most 500 ppm).
inline constexpr double clockSetTolerance = 1.0;
inline constexpr double clockSlewRate = 0.0005;
inline double clockSetBetween(const ClockReading &from, const ClockReading &to)
{
    const double passed = to.uptime - from.uptime;
    const double set = secondsBetween(from.date, to.date) - passed;
    return std::isfinite(set) && std::abs(set) >= clockSetTolerance + clockSlewRate * std::abs(passed) ? set : 0.0;
}

// The date of `to` as counted from `from`: `to`'s own date while the wall clock kept pace between
// the two, else `from`'s date plus the time that passed (the clock was set in between, and the
// dates on either side of that are of two different clocks). Never earlier than `from`'s date.
inline Date dateCountedFrom(const ClockReading &from, const ClockReading &to)
{
    const Date counted
        = clockSetBetween(from, to) == 0.0 ? to.date : addSeconds(from.date, std::max(0.0, to.uptime - from.uptime));
    return std::max(counted, from.date);
}

} // namespace tesmar
