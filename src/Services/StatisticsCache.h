#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <vector>

#include <QByteArray>

#include "Models/AppSettings.h"
#include "Services/DatabaseService.h"

namespace tesmar {

// No sample read yet.
constexpr qint64 kNoRowid = std::numeric_limits<qint64>::min();

// Running figures behind the statistics of one store object, so that a call reads only the rows
// added since the previous call. They outlive the connection (a reader lets go of the file between
// uses), and hold only while the file still has the change counter they were read at and the
// sample they stopped at: a backup copied over the file may have the same counter.
//
// Rows added without a change of the counter are dated no earlier than the row added before them
// (see the change tracking in DatabaseService.cpp). So every row added after the last one read
// sorts, in (timestamp, rowid) order, after each row dated no later than that one: the figures up
// to it stay, and only the rows between it and the last one added since are read. Rows dated later
// than it (a clock that ran ahead, set right since) are summed apart, and read again only when the
// rows added reach their dates.
struct DatabaseService::StatisticsCache {
    // Two connected samples further apart than this are not one run: the checks did not run between
    // them (Tesmar stopped or paused, the computer asleep) or the clock jumped. Two of the longest
    // interval between checks.
    static constexpr double maxRunGapSeconds = 2 * AppSettings::maximumHealthCheckInterval;

    // Counts and runs of connected samples over samples walked in (timestamp, rowid) order. A run
    // is broken by a disconnected sample and by a gap of more than maxRunGapSeconds.
    struct UptimeWalk {
        qint64 total = 0;
        qint64 connected = 0;
        std::optional<double> first;
        std::optional<double> last;
        std::optional<double> runStart; // the run open at the last sample
        std::optional<double> lastConnected;
        double longest = 0; // of the runs closed
        // The run that begins at the first sample, when it is connected: its last sample so far,
        // and whether it is still the open one.
        std::optional<double> leadEnd;
        bool leadOpen = false;

        void add(double timestamp, bool isConnected);
        // Goes on with the samples `later` walked over, every one of which sorts after these.
        void append(const UptimeWalk &later);
        // The longest run, the open one included.
        double longestRun() const;

    private:
        void closeRun();
    };

    struct Uptime {
        std::optional<qint64> generation; // empty: recompute on the next call
        qint64 lastRowid = kNoRowid;      // the row added last when read
        QByteArray lastId;                // its id
        double lastTimestamp = -std::numeric_limits<double>::infinity(); // its date
        UptimeWalk upToLast;              // the samples dated no later than it
        UptimeWalk later;                 // those dated later

        void reset() { *this = Uptime(); }
    };

    // Every sample later than the window's cut-off, oldest first, and their internet latencies
    // kept sorted.
    struct LatencyWindow {
        struct Entry {
            double timestamp;
            qint64 rowid;
            std::optional<double> latency; // present only for a readable row with a latency
        };

        std::optional<qint64> generation; // empty: reload on the next call
        int hours = 0;
        double cutoff = 0;
        qint64 lastRowid = kNoRowid;
        QByteArray lastId; // the id of the sample lastRowid
        std::deque<Entry> entries;
        std::vector<double> sorted;

        void reset() { *this = LatencyWindow(); }
        // Adds an entry where its timestamp sorts (after those of the same timestamp).
        void push(const Entry &entry);
        // Replaces the window with these entries.
        void load(std::vector<Entry> oldestFirst);
        void popFront();
        // Drops entries at or before `cutoff`, oldest first.
        void trim(double cutoff);
    };

    Uptime uptime;
    LatencyWindow latency;

    void reset()
    {
        uptime.reset();
        latency.reset();
    }
};

} // namespace tesmar
