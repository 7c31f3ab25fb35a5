#pragma once

#include <string>

#include <QLocale>
#include <QString>

#include "Utilities/Date.h"

namespace tesmar {

class TimeProviding;

// The shared date, duration and relative-time texts. Every function is a pure function of its
// arguments (plus the default locale and the local time zone), so any thread may call them.
//
// All wall-clock texts are local time in the user's locale (month names, digits), except
// `iso8601`, which is UTC, and `fileTimestamp`, which always uses ASCII digits so file names stay
// portable. A date that is not finite or lies beyond a few hundred thousand years gives "—"
// (an empty text for `iso8601` and `fileTimestamp`, which feed files).
struct DateFormatters {
    DateFormatters() = delete;

    // "2026-12-12T18:41:14.123Z": UTC, milliseconds rounded to the nearest.
    static QString iso8601(Date date);
    // The same text appended to `out` as UTF-8, without a temporary QString (exports use it per row).
    static void appendIso8601(std::string &out, Date date);

    // The locale's medium date and time: for en_US "Dec 12, 2026, 6:41:14 PM".
    static QString readable(Date date);
    // "HH:mm:ss"
    static QString timeOnly(Date date);
    // "HH:mm"
    static QString shortTime(Date date);
    // "MMM d"
    static QString shortDate(Date date);
    // "MMM d, HH:mm"
    static QString shortDateTime(Date date);
    // "yyyy-MM-dd_HHmmss", for file names.
    static QString fileTimestamp(Date date);

    // The Qt format pattern `readable` uses for the given locale (derived from its long formats:
    // weekday and zone removed, month abbreviated).
    static QString readablePattern(const QLocale &locale);

    // "45s", "1m 1s", "1m", "2h 15m", "25h"; "—" when not finite.
    static QString formatDuration(double seconds);

    // "Just now" (also for dates in the future), "5m ago", "3h ago", "2d ago"; "—" when not finite.
    static QString relativeTime(Date from, Date now);
    static QString relativeTime(Date from, const TimeProviding &clock);
};

} // namespace tesmar
