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
#include "Services/StoreCheckpointGuard.h"
#include "Services/StoreFileAtPath.h"
#include "Services/StoreFiles.h"
#include "Services/StoreProblem.h"
#include "Utilities/Cancellation.h"
#include "Services/TimeRange.h"
#include "Utilities/Date.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tesmar {

class SqliteStatement;

// The local history: every health-check sample, event and speed test in one SQLite file
// ($XDG_DATA_HOME/Tesmar/metrics.db). Each user makes its own object; each object holds one
// connection and is used by one thread at a time (the connection has no mutex of its own). Several connections to the file may exist at
// once: the file is in WAL mode (on a network file system it keeps SQLite's rollback journal) and
// every connection waits a few seconds for a lock before failing. Nothing here opens or closes the
// store's files other than through SQLite: the locks SQLite holds on them belong to the process, and
// closing any descriptor of a file would drop those of every connection in it.
//
// Failures never throw: loads return empty results, counts 0, and every failed statement is logged
// as "[Database] SQL Error: ..." and reported to the caller through the boolean result of writes;
// problem() says what stands in the way when the store itself is at fault.
//
// Opening reads what the file holds before it writes anything: a SQLite file of another program
// is closed again unchanged, and a file that can only be read is used for reading alone (the rules
// of the store's files are StoreFiles'). Texts are
// cut to a bound as rows are read, so a damaged row costs no more memory than a real one.
class DatabaseService {
public:
    enum class Table { healthChecks, events, speedTests };

    // Rows a pruning at some cut-off would delete.
    struct OlderRows {
        qint64 healthChecks = 0;
        qint64 events = 0;
        qint64 speedTests = 0;
        qint64 total() const { return healthChecks + events + speedTests; }
        bool operator==(const OlderRows &) const = default;
    };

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

    // What a summary reads of one stored sample: its measurements, without its identifier and texts.
    struct MetricFigures {
        Date timestamp;
        bool gatewayReachable = false;
        bool internetReachable = false;
        std::optional<double> internetLatencyMs;
        double packetLossPercent = 0;
        std::optional<double> httpResponseTimeMs;
        bool httpSuccess = false;
        std::optional<double> dnsResolutionTimeMs;
        bool dnsSuccess = false;
    };
    // The network of one stored sample.
    struct MetricNetwork {
        std::optional<QString> ssid;
        std::optional<QString> localIP;
        std::optional<QString> gatewayIP;
        bool operator==(const MetricNetwork &) const = default;
    };

    struct DateRange {
        std::optional<Date> oldest;
        std::optional<Date> newest;
    };

    // The standard file, $XDG_DATA_HOME/Tesmar/metrics.db (its folder is created here).
    explicit DatabaseService(TimeProviding &clock = SystemTimeProvider::shared());
    // Another file (tests, benchmarks).
    explicit DatabaseService(QString path, TimeProviding &clock = SystemTimeProvider::shared());
    // Another file, whose file system is told by `fileSystemCheck` (a test's claim of a network
    // file system) instead of FileSystems::networkFileSystemAt().
    DatabaseService(QString path, TimeProviding &clock, StoreFiles::FileSystemCheck fileSystemCheck);
    ~DatabaseService();
    DatabaseService(const DatabaseService &) = delete;
    DatabaseService &operator=(const DatabaseService &) = delete;

    // Opens (or reopens) the file and creates the schema. False, with a log line, when the file
    // cannot be used; the object then stays usable and every operation returns its empty result.
    // A complete store that can only be read opens for reading: true, with problem() readOnly.
    bool initialize();
    bool isOpen() const { return db_ != nullptr; }
    // Makes the folder of the standard file again, as at a start, when it is gone (renamed or
    // deleted meanwhile); nothing for another file.
    void makeFolder() const;
    // Lets go of the file: the connection is closed (opening again is initialize()). A file that
    // is no longer the one at the path leaves nothing of its own there, and nothing of its log is
    // applied to the one there now (StoreFileAtPath::letGo()).
    void close();
    // The same, for a change of the file found already (fileAtPath()); with `discardLog`, the
    // log is not kept for a file written over in place (writes of this connection's own went
    // into it after the copy, and are written again).
    void closeAfter(StoreFileAtPath::Change change, bool discardLog = false);

    // What became of the file this connection has open (StoreFileAtPath::look()): `same` while
    // nothing is open, and while it cannot be told. Looked at by path: no descriptor of the files
    // is opened.
    using FileAtPath = StoreFileAtPath::Change;
    FileAtPath fileAtPath() const { return db_ ? file_.look() : FileAtPath::same; }
    // The file at the path as this connection uses it, with what the connections of this process
    // to the path share (a file being put in place there, ...).
    StoreFileAtPath &file() { return file_; }
    // Whether the file could have changed only by a copy written over it: the log held nothing
    // after this connection's last checkpoint, and no other connection has written since.
    bool logEmptySinceOwnWork() const { return db_ && file_.logEmptySinceOwnWork(db_); }

    // A reader opens the file for each use and lets go of it after (letGo()): a connection kept
    // open keeps the log's index at the path, and whoever opens a backup renamed over the store
    // meanwhile reads it with that index, which describes the file it replaced ("malformed").
    // Opens the file at the path when one is there (none is made here). Whether it is open.
    bool openIfThere();
    // Closes the connection after a use, as close() does, keeping the running statistics: the next
    // use reads only what was added meanwhile, when the file at the path then still holds the
    // same history (they are computed afresh otherwise).
    void letGo();
    // Lets go at once when the file at the path is followed away from by the writer of this
    // process (StoreFileAtPath::askToYield()): a statement under way stops as interrupted, and
    // yieldAsked() says so until the file is opened again. For readers whose work can be done
    // again; set before opening.
    void setYields(bool yields) { file_.setYields(yields); }
    bool yieldAsked() const { return file_.yieldAsked(); }
    // Every statement on this connection stops soon, as failed, once `cancellation` is cancelled
    // (checked while statements run, from this object's thread): a long read returns what it has
    // read, or nothing. For the connections of exports and reports, which stop when Tesmar quits.
    void setCancellation(Cancellation cancellation);
    const std::optional<Cancellation> &cancellation() const { return cancellation_; }
    // Makes the statement running on the connection (from another thread) stop soon, as failed.
    // The only call that may come from a thread other than the one using the object, and only
    // while that one keeps the object alive and open.
    void interrupt();
    // Open, and not for reading alone.
    bool isWritable() const { return db_ != nullptr && !readOnly_; }
    const QString &path() const { return dbPath_; }

    // What keeps the store from being used or written: found by initialize(), or by the last write
    // that failed for a reason of the store's (cleared by the next write that succeeds). Nothing
    // while all is well.
    std::optional<StoreProblem> problem() const { return problem_; }
    // The SQLite result code of the last failed operation (SQLITE_OK after a successful write).
    int lastErrorCode() const { return lastErrorCode_; }

    // How long a statement waits for another connection's lock before it fails (default 5000 ms).
    // Applies at once and to later opens.
    void setBusyTimeout(int milliseconds);
    static constexpr int defaultBusyTimeoutMs = 5000;

    // The most samples loadRecentMetrics() returns (the newest of the window).
    static constexpr int recentMetricsLimit = 10000;
    // forEachMetric(): no cap, every sample of the range.
    static constexpr int unlimited = 0;

    // Texts read from the store are cut to these lengths (UTF-8 bytes, then an ellipsis): names and
    // addresses (SSID, interface, server), and free texts (event details, error messages).
    static constexpr int maxNameLength = 256;
    static constexpr int maxTextLength = 4096;

    // Rows deleted per transaction when pruning, and pages given back per step.
    static constexpr int pruneBatchRows = 1000;
    static constexpr int reclaimBatchPages = 500;

    // The write-ahead log is copied into the file whenever it holds this many pages (about 16
    // samples), and cut back to this size when it starts over, so it never grows far: every commit
    // adds pages to it until a checkpoint lets it start over.
    static constexpr int walCheckpointPages = 64;
    static constexpr qint64 walSizeLimitBytes = 256 * 1024;

    // Inserts or replaces by id. False (and logged) when the row was not stored.
    bool saveMetric(const NetworkMetric &metric);
    bool saveEvent(const NetworkEvent &event);
    bool saveSpeedTest(const SpeedTestResult &result);
    // Runs `writes` in one transaction: all of them are stored, or none (when it returns false,
    // or the transaction cannot begin or commit).
    bool writeTransaction(const std::function<bool()> &writes);

    // The newest 10000 samples later than now - hours, oldest first.
    std::vector<NetworkMetric> loadRecentMetrics(int hours);
    // The `count` newest events, newest first.
    std::vector<NetworkEvent> loadRecentEvents(int count);
    // The events stored without an end (those the Tesmar that monitors follows), newest first.
    std::vector<NetworkEvent> loadOpenEvents();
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

    // Streams rows to `visit` one by one without holding them all. Samples come oldest first: those
    // later than now - hours (every sample without `hours`); with a positive `limit` only the newest
    // `limit` of them, with `unlimited` (0) all. Events come newest first. False when the query
    // failed part-way (the rows seen so far were delivered).
    bool forEachMetric(std::optional<int> hours, int limit, const std::function<void(const NetworkMetric &)> &visit);
    bool forEachEvent(int hours, const std::function<void(const NetworkEvent &)> &visit);
    // For summaries of long histories: streams the figures of every sample whose timestamp lies
    // within [from, to] (both included), oldest first, reading them as forEachMetric() does (rows
    // it would skip are skipped) but building no record and copying no text, then gives the
    // network of the newest of them to `newest` (untouched when there was none). One read, so the
    // two agree. False when the query failed part-way.
    bool forEachMetricFigures(Date from, Date to, const std::function<void(const MetricFigures &)> &visit,
        MetricNetwork *newest = nullptr);
    // The interface named by the newest sample taken at `at` or in the `lookBackSeconds` before it
    // that names one; nothing when none does or the samples cannot be read.
    std::optional<QString> interfaceNameBefore(Date at, double lookBackSeconds);

    qint64 getTableCount(Table table);
    // The length of the store file on the disk, free pages included and the write-ahead log left
    // out; 0 when there is no file (or no regular file). Needs no connection.
    qint64 getDatabaseSize() const;
    // The length of the store's write-ahead log on the disk; 0 when there is none. Needs no
    // connection.
    qint64 writeAheadLogSize() const;
    DateRange getDateRange();

    // Deletes rows older than the retention (cut-offs bound, strictly earlier only) and gives space
    // back to the file system only when much of the file has become free, then empties the
    // write-ahead log. Runs every batch below at once; the app's writer runs them one at a time,
    // with its saves in between.
    bool pruneOldData(qint64 retentionDays);

    // The rows strictly older than `cutoff` (seconds since 1970), which pruning at that cut-off
    // deletes; nothing when they could not be counted.
    std::optional<OlderRows> countOlderThan(double cutoff);
    // The cut-off of a retention of `retentionDays` as of `now`.
    static double retentionCutoff(qint64 retentionDays, Date now);
    // The cut-off the app's prune uses: the retention counts from the older of `now` and the newest
    // sample, event or speed test stored at or before `unvouchedSince`, the wall time from which
    // the history does not vouch for the clock (what was stored after it may bear the clock's own
    // error). A clock set ahead of the history so deletes nothing it would not delete at the
    // history's own newest moment. Without `unvouchedSince`, as of `now`. Minus infinity (nothing
    // is older): nothing is stored that early. Nothing: the store could not be read.
    std::optional<double> pruneCutoff(qint64 retentionDays, Date now, std::optional<Date> unvouchedSince);

    // One batch of pruning in its own transaction: up to `maxRows` rows strictly older than `cutoff`
    // (seconds since 1970), the oldest samples first, then events, then speed tests. The number
    // deleted (fewer than `maxRows`: nothing older is left), or nothing when it failed.
    std::optional<qint64> deleteOlderThan(double cutoff, int maxRows);
    // Whether enough of the file is free to give pages back (any free page with `always`).
    bool shouldReclaimFreeSpace(bool always);
    // Gives up to `maxPages` free pages back; true when more are left. A file made without
    // incremental auto-vacuum is rewritten whole, once. Nothing when it failed.
    std::optional<bool> reclaimFreeSpaceStep(int maxPages);

    // The mark a new history's first run gave its store (StoredSettings::saveForNewHistory), kept in
    // the file's header (its user version, which nothing else of the store uses): 0 when it has
    // none, nothing when it cannot be read. A history restored or copied in place keeps the mark it
    // had, or none.
    std::optional<qint64> historyMark();
    // Marks a store that initialize() found empty, made for the history this run begins, with
    // `mark` (1 to historyMarkLimit). False when the store is not such a one, is marked already,
    // or could not be written.
    bool markNewHistory(qint64 mark);
    static constexpr qint64 historyMarkLimit = 2147483647;

    // Ends every stored event that has no end, at the last sample stored at or after its start (or
    // at its start when there is none): the events Tesmar was following when it last stopped. With
    // `before` (when the Tesmar that ends them began), an event that began at or before it ends at
    // the last sample taken at or before it (the samples since are those of the Tesmar that ends
    // them); one dated later was stored by a Tesmar whose clock ran ahead, and ends at the last
    // sample at or after its start, taken by that clock (an end never before its start). The
    // events in `following` (this Tesmar's own, under way) stay open. The events ended, with their
    // end, or nothing when the store could not be written.
    struct EndedEvent {
        QUuid id;
        Date endTime;
        bool operator==(const EndedEvent &) const = default;
    };
    std::optional<std::vector<EndedEvent>> closeOpenEvents(
        std::optional<Date> before = std::nullopt, const std::vector<QUuid> &following = {});

    // Deletes every sample, event and speed test in one transaction, then gives the space back and
    // empties the write-ahead log. False (and logged) when the deletion failed; then nothing was
    // deleted.
    bool clearAllData();
    // The deletion of clearAllData() alone: the freed pages stay in the file until the space is
    // given back (reclaimFreeSpaceStep()), which the app's writer does step by step.
    bool deleteAllRows();

    // Copies the whole write-ahead log into the file and empties it (after a prune or a clear,
    // which write many pages at once), and cuts the file to its size. Waits at most `waitMs` for
    // readers and writers of other connections: false when one holds it back longer; the log is
    // then emptied by a later checkpoint. True at once with the rollback journal, which leaves no
    // log behind.
    bool truncateWriteAheadLog(int waitMs = 0);
    // The same, waiting for no one, after the writes of a moment: while the log is empty, a file
    // put at the path (a backup renamed over the store) is read alone by whoever opens it, and a
    // copy written over the file in place is told from a checkpoint. False while a reader holds
    // the log (it is then emptied at a later attempt).
    bool emptyLog();
    // SQLite's quick check of the whole file: true when it finds nothing wrong. Reads every page.
    bool quickCheck();
    // For a file just opened in place of another, or beside a log left with writes in it: reads it
    // whole (quickCheck()), and looks whether the log only adds to what the file holds. When not,
    // the connection is closed leaving the file and the log beside it as they are, and problem()
    // says why: the log is not the file's own (the file alone reads whole), or the file is damaged.
    bool verify();
    // The store's own record of its history (kept by its triggers): the count of changes other than
    // appends, and the newest sample's time. Nothing when it cannot be read.
    struct HistoryTip {
        qint64 generation = 0;
        std::optional<double> newest;
        bool operator==(const HistoryTip &) const = default;
    };
    std::optional<HistoryTip> historyTip();
    // Whether the log beside the file held writes when initialize() opened it (or when SQLite first
    // read it, a moment later).
    bool foundLogWithWrites() const { return foundLogWithWrites_; }
    // Work of this connection's the file refused (StoreCheckpointGuard): its log written over in
    // place (logNotItsOwn), or the file written by another program than SQLite since this
    // connection's own work (fileChanged). What it wrote then never reached the file. Until the
    // connection is closed, which leaves such a log as it is, or removes its own log from beside
    // such a file; nothing more is written meanwhile.
    StoreCheckpointGuard::Refusal ownWorkRefused() const { return refused_; }

    // Statistics. Per call, the cost does not grow with the size of the history: uptime and the
    // latency window are kept as running figures that follow appended rows, and are computed afresh
    // (one pass over the history) only after rows were deleted, replaced, updated or put into the
    // past (dated earlier than the row added before them), by any connection, or after the clock
    // went back. Rows dated ahead by a clock that ran fast cost no such pass at every append. The
    // first call on an object makes that pass too. Uptime runs end at a disconnected sample and at
    // a gap between samples longer than any interval between checks.
    UptimeStats getUptimeStats();
    std::optional<LatencyStats> getLatencyStats(int hours);
    static NetworkQualityScore calculateNetworkQualityScore(const std::vector<NetworkMetric> &metrics);
    DataUsageStats getDataUsageStats();

    // Writes the export into the export folder ("Tesmar" in the user's documents, see
    // AppPaths::exportFolder()) or into `directory`; the path of the file to show, or nothing
    // (logged) when the export failed.
    std::optional<QString> exportData(ExportFormat format, TimeRange timeRange);
    std::optional<QString> exportData(ExportFormat format, TimeRange timeRange, const QString &directory);

    TimeProviding &clock() const { return clock_; }

private:
    friend class DataExporter;
    struct StatisticsCache;

    bool executeSQL(const char *sql);
    // Writes: false (with lastErrorCode_) when the store cannot be written at all.
    bool canWrite();
    // Records the outcome of a write in problem() and lastErrorCode().
    void noteWrite(int code);
    // Takes what the guard refused of this connection's work, and keeps it when it means the log or
    // the file is no longer what this connection's work left. What was refused.
    StoreCheckpointGuard::Refusal noteRefusal();
    bool finishWrite(SqliteStatement &statement);
    // Returns free pages to the file system when `always`, or when much of the file is free.
    void reclaimFreeSpace(bool always);
    // The change counter of the sample table, bumped on every change that is not an in-order
    // append; absent when it cannot be read.
    std::optional<qint64> readHealthCheckGeneration();
    // Whether the sample `rowid` is still the one whose id was `id`: figures kept up to it still
    // describe the history in the file (not a backup copied over it, which may share its counter).
    bool sampleStands(qint64 rowid, const QByteArray &id);

    // Appends every readable speed test, newest first; false when the query could not run to its end.
    bool readAllSpeedTests(std::vector<SpeedTestResult> &results);

    // Row readers for `SELECT *` rows; no record for a row that cannot be read.
    static std::optional<NetworkMetric> parseMetricRow(sqlite3_stmt *stmt);
    static std::optional<NetworkEvent> parseEventRow(sqlite3_stmt *stmt);
    static std::optional<SpeedTestResult> parseSpeedTestRow(sqlite3_stmt *stmt);

    sqlite3 *db_ = nullptr;
    bool readOnly_ = false;
    bool foundEmpty_ = false; // initialize() found no table of the store: it made the schema
    bool foundLogWithWrites_ = false;
    StoreCheckpointGuard::Refusal refused_ = StoreCheckpointGuard::Refusal::none;
    // Set up in full on a store of ours in WAL mode (on a local file system) by initialize(): when
    // closed with the file still the history, a reopening of it untouched may skip that work.
    bool setUp_ = false;
    // The file in use, as found once the connection was set up, and its log.
    StoreFileAtPath file_;
    bool standardFile_ = false; // made for the standard file
    std::optional<StoreProblem> problem_;
    int lastErrorCode_ = 0;
    QString dbPath_;
    TimeProviding &clock_;
    StoreFiles::FileSystemCheck fileSystemCheck_;
    int busyTimeoutMs_ = defaultBusyTimeoutMs;
    std::optional<Cancellation> cancellation_;
    std::unique_ptr<StatisticsCache> stats_;
};

} // namespace tesmar
