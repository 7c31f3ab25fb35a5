#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <vector>

#include <QByteArray>

#include "Services/DatabaseService.h"

namespace tesmar {

// Where a walk over the samples stopped: the largest rowid seen. Rows appended later have larger
// rowids and sort after every row seen, in (timestamp, rowid) order as in rowid order, because an
// insert that would not (an earlier timestamp, a replaced row) and every delete or update bump the
// change counter and force a fresh walk. So new rows are read by rowid alone, from the table's own
// b-tree, without going through the timestamp index.
constexpr qint64 kNoRowid = std::numeric_limits<qint64>::min();

// Running figures behind the statistics of one store object, so that a call reads only the rows
// added since the previous call. They outlive the connection (a reader lets go of the file between
// uses), and hold only while the file still has the change counter they were read at and the
// sample they stopped at: a backup copied over the file may have the same counter.
struct DatabaseService::StatisticsCache {
    // Uptime over every sample, oldest first.
    struct Uptime {
        std::optional<qint64> generation; // empty: recompute on the next call
        qint64 lastRowid = kNoRowid;
        QByteArray lastId; // the id of the sample lastRowid
        qint64 total = 0;
        qint64 connected = 0;
        std::optional<double> runStart;
        std::optional<double> lastConnected;
        double longest = 0; // of the runs already closed by a disconnected sample
        std::optional<double> first;
        std::optional<double> last;

        void reset() { *this = Uptime(); }
        void add(double timestamp, bool isConnected);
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
