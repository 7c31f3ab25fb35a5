#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QString>

#include "Core/Protocols/SystemTimeProvider.h"
#include "Models/NetworkEvent.h"
#include "Models/NetworkMetric.h"
#include "Models/SpeedTestResult.h"
#include "Services/ExportFormat.h"
#include "Services/TimeRange.h"
#include "Utilities/Date.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tesmar {

// The local history: every health-check sample, event and speed test in one SQLite file
// ($XDG_DATA_HOME/Tesmar/metrics.db). Each user makes its own object; each object holds one
// connection and is used by one thread at a time (the connection has no mutex of its own). Several connections to the file may exist at
// once: the file is in WAL mode and every connection waits a few seconds for a lock before failing.
//
// Failures never throw: loads return empty results, counts 0, and every failed statement is logged
// as "[Database] SQL Error: ..." and reported to the caller through the boolean result of writes.
class DatabaseService {
public:
    enum class Table { healthChecks, events, speedTests };

    struct UptimeStats {
        qint64 totalChecks = 0;
        qint64 connectedChecks = 0;
        double uptimePercentage = 0;
        double longestUptimeSeconds = 0;
        double currentUptimeSeconds = 0;
        std::optional<Date> firstCheckTime;
        std::optional<Date> lastCheckTime;

        QString uptimeFormatted() const;        // "%.1f%%"
        QString currentUptimeFormatted() const; // DateFormatters::formatDuration
        QString longestUptimeFormatted() const;
        bool operator==(const UptimeStats &) const = default;
    };

    struct LatencyStats {
        double average = 0;
        double minimum = 0;
        double maximum = 0;
        double median = 0;
        double p95 = 0;
        double standardDeviation = 0;
        qint64 sampleCount = 0;

        QString averageFormatted() const; // "%.1f ms"
        QString minimumFormatted() const;
        QString maximumFormatted() const;
        QString medianFormatted() const;
        QString p95Formatted() const;
        bool operator==(const LatencyStats &) const = default;
    };

    struct NetworkQualityScore {
        int overallScore = 0;
        int latencyScore = 0;
        int packetLossScore = 0;
        int stabilityScore = 0;
        int uptimeScore = 0;

        QString grade() const;            // "A+", "A", "B", "C", "D", "F"
        QString gradeDescription() const; // "Excellent" ... "Very Poor"
        bool operator==(const NetworkQualityScore &) const = default;
    };

    struct DataUsageStats {
        qint64 healthCheckCount = 0;
        qint64 eventCount = 0;
        qint64 speedTestCount = 0;
        qint64 databaseSizeBytes = 0;
        std::optional<Date> oldestRecord;
        std::optional<Date> newestRecord;

        qint64 totalRecords() const { return healthCheckCount + eventCount + speedTestCount; }
        QString formattedSize() const; // decimal units: "12 KB", "3.4 MB", "1.2 GB"
        bool operator==(const DataUsageStats &) const = default;
    };

    struct DateRange {
        std::optional<Date> oldest;
        std::optional<Date> newest;
    };

    // The standard file, $XDG_DATA_HOME/Tesmar/metrics.db (its folder is created here).
    explicit DatabaseService(TimeProviding &clock = SystemTimeProvider::shared());
    // Another file (tests, benchmarks).
    explicit DatabaseService(QString path, TimeProviding &clock = SystemTimeProvider::shared());
    ~DatabaseService();
    DatabaseService(const DatabaseService &) = delete;
    DatabaseService &operator=(const DatabaseService &) = delete;

    // Opens (or reopens) the file and creates the schema. False, with a log line, when the file
    // cannot be opened; the object then stays usable and every operation returns its empty result.
    bool initialize();
    bool isOpen() const { return db_ != nullptr; }
    const QString &path() const { return dbPath_; }

    // How long a statement waits for another connection's lock before it fails (default 5000 ms).
    // Applies at once and to later opens.
    void setBusyTimeout(int milliseconds);
    static constexpr int defaultBusyTimeoutMs = 5000;

    // The most samples a window load returns (the newest of the window).
    static constexpr int recentMetricsLimit = 10000;

    // Inserts or replaces by id. False (and logged) when the row was not stored.
    bool saveMetric(const NetworkMetric &metric);
    bool saveEvent(const NetworkEvent &event);
    bool saveSpeedTest(const SpeedTestResult &result);

    // The newest 10000 samples later than now - hours, oldest first.
    std::vector<NetworkMetric> loadRecentMetrics(int hours);
    // The `count` newest events, newest first.
    std::vector<NetworkEvent> loadRecentEvents(int count);
    std::optional<SpeedTestResult> loadLatestSpeedTest();
    // Every speed test, newest first.
    std::vector<SpeedTestResult> loadAllSpeedTests();
    // The same list, or nothing when it could not be read (the store is not open, or the query
    // failed), so that a screen can tell "could not load" from "no tests yet". Unreadable rows are
    // left out as above; they do not make the load fail.
    std::optional<std::vector<SpeedTestResult>> tryLoadAllSpeedTests();
    // Every sample, oldest first.
    std::vector<NetworkMetric> loadAllMetrics();
    // Events that started later than now - hours (allHours: every event), newest first.
    std::vector<NetworkEvent> loadEventsForExport(int hours);

    // Streams rows to `visit` one by one without holding them all. Samples come oldest first:
    // with `hours` the newest `limit` of the window, without it every sample. Events come newest
    // first. False when the query failed part-way (the rows seen so far were delivered).
    bool forEachMetric(std::optional<int> hours, int limit, const std::function<void(const NetworkMetric &)> &visit);
    bool forEachEvent(int hours, const std::function<void(const NetworkEvent &)> &visit);

    qint64 getTableCount(Table table);
    // Bytes on disk: the file and its write-ahead log; 0 when there is no file.
    qint64 getDatabaseSize() const;
    DateRange getDateRange();

    // Deletes rows older than the retention (cut-offs bound, strictly earlier only) and gives space
    // back to the file system only when much of the file has become free.
    bool pruneOldData(qint64 retentionDays);

    // Deletes every sample, event and speed test in one transaction, then gives the space back.
    // False (and logged) when the deletion failed; then nothing was deleted.
    bool clearAllData();

    // Statistics. Per call, the cost does not grow with the size of the history: uptime and the
    // latency window are kept as running figures that follow appended rows, and are computed afresh
    // (one pass over the history) only after rows were deleted, replaced, updated or inserted out of
    // order, by any connection, or after the clock went back. The first call on an object makes
    // that pass too.
    UptimeStats getUptimeStats();
    std::optional<LatencyStats> getLatencyStats(int hours);
    static NetworkQualityScore calculateNetworkQualityScore(const std::vector<NetworkMetric> &metrics);
    DataUsageStats getDataUsageStats();

    // Writes the export into the private export folder; the path of the file to show, or nothing
    // (logged) when the export failed.
    std::optional<QString> exportData(ExportFormat format, TimeRange timeRange);
    std::optional<QString> exportData(ExportFormat format, TimeRange timeRange, const QString &directory);

    TimeProviding &clock() const { return clock_; }

private:
    friend class DataExporter;
    struct StatisticsCache;

    bool executeSQL(const char *sql);
    void close();
    // Returns free pages to the file system when `always`, or when much of the file is free.
    void reclaimFreeSpace(bool always);
    // The change counter of the sample table, bumped on every change that is not an in-order
    // append; absent when it cannot be read.
    std::optional<qint64> readHealthCheckGeneration();

    // Appends every readable speed test, newest first; false when the query could not run to its end.
    bool readAllSpeedTests(std::vector<SpeedTestResult> &results);

    // Row readers for `SELECT *` rows; no record for a row that cannot be read.
    static std::optional<NetworkMetric> parseMetricRow(sqlite3_stmt *stmt);
    static std::optional<NetworkEvent> parseEventRow(sqlite3_stmt *stmt);
    static std::optional<SpeedTestResult> parseSpeedTestRow(sqlite3_stmt *stmt);

    sqlite3 *db_ = nullptr;
    QString dbPath_;
    TimeProviding &clock_;
    int busyTimeoutMs_ = defaultBusyTimeoutMs;
    std::unique_ptr<StatisticsCache> stats_;
};

} // namespace tesmar
