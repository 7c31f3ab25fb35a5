#pragma once

#include <chrono>
#include <cmath>
#include <limits>

#include <QDateTime>

namespace tesmar {

// A point in wall-clock time as seconds since 1970-01-01 00:00:00 UTC, with fraction.
// This is exactly the representation the store keeps, so a record survives a round trip unchanged.
using Seconds = std::chrono::duration<double>;
using Date = std::chrono::time_point<std::chrono::system_clock, Seconds>;

inline double secondsSince1970(Date date) { return date.time_since_epoch().count(); }

inline Date dateFromSecondsSince1970(double seconds) { return Date(Seconds(seconds)); }

// Seconds from `from` to `to` (negative when `to` is earlier).
inline double secondsBetween(Date from, Date to) { return (to - from).count(); }

inline Date addSeconds(Date date, double seconds) { return date + Seconds(seconds); }

// The earliest representable moment, used as "no lower bound" in ranged queries.
inline Date distantPast() { return dateFromSecondsSince1970(-62135769600.0); }

inline QDateTime toQDateTime(Date date)
{
    const double ms = std::floor(secondsSince1970(date) * 1000.0);
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::UTC).toLocalTime();
}

inline Date fromQDateTime(const QDateTime &dateTime)
{
    return dateFromSecondsSince1970(static_cast<double>(dateTime.toMSecsSinceEpoch()) / 1000.0);
}

inline Date systemNow()
{
    return std::chrono::time_point_cast<Seconds>(std::chrono::system_clock::now());
}

} // namespace tesmar
