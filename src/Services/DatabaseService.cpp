#include "Services/DatabaseService.h"

#include <sys/stat.h>

#include <algorithm>

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <sqlite3.h>

#include "Platform/AppPaths.h"
#include "Services/SqliteStatement.h"
#include "Services/StatisticsCache.h"
#include "Utilities/Uuid.h"

namespace tesmar {

namespace {

constexpr const char *kHealthChecksSchema =
    "CREATE TABLE IF NOT EXISTS health_checks (\n"
    "    id TEXT PRIMARY KEY,\n"
    "    timestamp REAL NOT NULL,\n"
    "    gateway_reachable INTEGER NOT NULL,\n"
    "    internet_reachable INTEGER NOT NULL,\n"
    "    gateway_latency_ms REAL,\n"
    "    internet_latency_ms REAL,\n"
    "    packet_loss_percent REAL NOT NULL,\n"
    "    jitter_ms REAL,\n"
    "    http_status_code INTEGER,\n"
    "    http_response_time_ms REAL,\n"
    "    http_success INTEGER NOT NULL,\n"
    "    dns_resolution_time_ms REAL,\n"
    "    dns_success INTEGER NOT NULL,\n"
    "    ssid TEXT,\n"
    "    interface_name TEXT,\n"
    "    local_ip TEXT,\n"
    "    gateway_ip TEXT\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_metrics_timestamp ON health_checks(timestamp);";

constexpr const char *kEventsSchema =
    "CREATE TABLE IF NOT EXISTS events (\n"
    "    id TEXT PRIMARY KEY,\n"
    "    start_time REAL NOT NULL,\n"
    "    end_time REAL,\n"
    "    event_type TEXT NOT NULL,\n"
    "    severity TEXT NOT NULL,\n"
    "    likely_cause TEXT NOT NULL,\n"
    "    details TEXT NOT NULL,\n"
    "    trigger_value REAL,\n"
    "    threshold_value REAL\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_events_start_time ON events(start_time);";

constexpr const char *kSpeedTestsSchema =
    "CREATE TABLE IF NOT EXISTS speed_tests (\n"
    "    id TEXT PRIMARY KEY,\n"
    "    timestamp REAL NOT NULL,\n"
    "    download_speed_mbps REAL,\n"
    "    upload_speed_mbps REAL,\n"
    "    latency_ms REAL,\n"
    "    jitter_ms REAL,\n"
    "    server_name TEXT,\n"
    "    server_location TEXT,\n"
    "    test_duration_seconds REAL NOT NULL,\n"
    "    success INTEGER NOT NULL,\n"
    "    error_message TEXT,\n"
    "    trigger TEXT NOT NULL\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_speed_tests_timestamp ON speed_tests(timestamp);";

// Change tracking for the statistics: one row whose generation moves whenever health_checks changes
// other than by an in-order append, by any connection. Appends keep max_timestamp current.
constexpr const char *kChangeTrackingSchema =
    "CREATE TABLE IF NOT EXISTS health_check_changes (\n"
    "    id INTEGER PRIMARY KEY CHECK (id = 1),\n"
    "    generation INTEGER NOT NULL,\n"
    "    max_timestamp REAL\n"
    ");";

constexpr const char *kChangeTrackingRow =
    "INSERT OR IGNORE INTO health_check_changes (id, generation, max_timestamp)\n"
    "    VALUES (1, 0, (SELECT MAX(timestamp) FROM health_checks));";

constexpr const char *kChangeTriggers =
    // A replaced row: INSERT OR REPLACE removes the old row first. Checked here as well as by the
    // delete trigger, so connections without recursive triggers are noticed too.
    "CREATE TRIGGER IF NOT EXISTS health_checks_track_replace BEFORE INSERT ON health_checks\n"
    "WHEN EXISTS (SELECT 1 FROM health_checks WHERE id = NEW.id)\n"
    "BEGIN\n"
    "    UPDATE health_check_changes SET generation = generation + 1 WHERE id = 1;\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS health_checks_track_insert AFTER INSERT ON health_checks\n"
    "BEGIN\n"
    "    UPDATE health_check_changes SET\n"
    "        generation = generation + (max_timestamp IS NOT NULL AND NEW.timestamp < max_timestamp),\n"
    "        max_timestamp = CASE WHEN max_timestamp IS NULL OR NEW.timestamp > max_timestamp\n"
    "                             THEN NEW.timestamp ELSE max_timestamp END\n"
    "    WHERE id = 1;\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS health_checks_track_delete AFTER DELETE ON health_checks\n"
    "BEGIN\n"
    "    UPDATE health_check_changes SET generation = generation + 1,\n"
    "        max_timestamp = (SELECT MAX(timestamp) FROM health_checks)\n"
    "    WHERE id = 1;\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS health_checks_track_update AFTER UPDATE ON health_checks\n"
    "BEGIN\n"
    "    UPDATE health_check_changes SET generation = generation + 1,\n"
    "        max_timestamp = (SELECT MAX(timestamp) FROM health_checks)\n"
    "    WHERE id = 1;\n"
    "END;";

constexpr const char *kDropChangeTriggers =
    "DROP TRIGGER IF EXISTS health_checks_track_replace;\n"
    "DROP TRIGGER IF EXISTS health_checks_track_insert;\n"
    "DROP TRIGGER IF EXISTS health_checks_track_delete;\n"
    "DROP TRIGGER IF EXISTS health_checks_track_update;";

constexpr const char *kInsertMetric =
    "INSERT OR REPLACE INTO health_checks (\n"
    "    id, timestamp, gateway_reachable, internet_reachable, gateway_latency_ms,\n"
    "    internet_latency_ms, packet_loss_percent, jitter_ms, http_status_code,\n"
    "    http_response_time_ms, http_success, dns_resolution_time_ms, dns_success,\n"
    "    ssid, interface_name, local_ip, gateway_ip\n"
    ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";

constexpr const char *kInsertEvent =
    "INSERT OR REPLACE INTO events (\n"
    "    id, start_time, end_time, event_type, severity, likely_cause, details,\n"
    "    trigger_value, threshold_value\n"
    ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?);";

constexpr const char *kInsertSpeedTest =
    "INSERT OR REPLACE INTO speed_tests (\n"
    "    id, timestamp, download_speed_mbps, upload_speed_mbps, latency_ms, jitter_ms,\n"
    "    server_name, server_location, test_duration_seconds, success, error_message, trigger\n"
    ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";

// Reclaim space only when at least this share of the file's pages is free.
constexpr double kReclaimFreeShare = 0.25;

void logLine(const QString &line) { QTextStream(stdout) << line << Qt::endl; }

std::optional<QUuid> readId(sqlite3_stmt *stmt)
{
    if (!column::isUuidText(stmt, 0))
        return std::nullopt;
    return uuidFromText(column::text(stmt, 0));
}

template <typename E> std::optional<E> readEnum(sqlite3_stmt *stmt, int col)
{
    if (column::isNull(stmt, col))
        return std::nullopt;
    return fromText<E>(column::text(stmt, col));
}

std::optional<Date> optionalDate(sqlite3_stmt *stmt, int col)
{
    if (column::isNull(stmt, col))
        return std::nullopt;
    return dateFromSecondsSince1970(column::real(stmt, col));
}

// One value from a statement that yields a single integer row.
std::optional<qint64> queryInteger(sqlite3 *db, const char *sql)
{
    SqliteStatement st(db, sql);
    if (st.step() != SQLITE_ROW || column::isNull(st.get(), 0))
        return std::nullopt;
    return column::int64(st.get(), 0);
}

} // namespace

DatabaseService::DatabaseService(TimeProviding &clock) : DatabaseService(AppPaths::databasePath(), clock) {}

DatabaseService::DatabaseService(QString path, TimeProviding &clock)
    : dbPath_(std::move(path)), clock_(clock), stats_(std::make_unique<StatisticsCache>())
{
}

DatabaseService::~DatabaseService() { close(); }

void DatabaseService::close()
{
    stats_->reset();
    if (!db_)
        return;
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

void DatabaseService::setBusyTimeout(int milliseconds)
{
    busyTimeoutMs_ = std::max(0, milliseconds);
    if (db_)
        sqlite3_busy_timeout(db_, busyTimeoutMs_);
}

bool DatabaseService::initialize()
{
    close();

    sqlite3 *db = nullptr;
    const QByteArray path = QFile::encodeName(dbPath_);
    // One thread at a time uses an object, so the connection needs no mutex of its own.
    const int rc = sqlite3_open_v2(path.constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        logLine(QStringLiteral("[Database] Failed to open database: ") + message);
        sqlite3_close_v2(db);
        return false;
    }
    db_ = db;
    sqlite3_busy_timeout(db_, busyTimeoutMs_);

    // A new file first gets incremental auto-vacuum, which must precede its first table and lets
    // pruning give pages back without rewriting the whole file. Opening an existing file writes
    // nothing, so it never waits for another connection's write.
    const auto pages = queryInteger(db_, "PRAGMA page_count;");
    bool ok = pages.has_value();
    if (ok && *pages == 0) {
        // The history names networks and addresses: a new file is readable by its user only
        // (the journal files SQLite makes beside it take the same mode).
        ::chmod(path.constData(), S_IRUSR | S_IWUSR);
        ok = executeSQL("PRAGMA auto_vacuum = INCREMENTAL;");
    }
    if (ok) {
        SqliteStatement journal(db_, "PRAGMA journal_mode = WAL;");
        if (journal.step() == SQLITE_ROW) {
            const QString mode = column::text(journal.get(), 0);
            if (mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
                logLine(QStringLiteral("[Database] Journal mode stays ") + mode + QStringLiteral(" (WAL not available)"));
        }
    }
    ok = ok && executeSQL("PRAGMA recursive_triggers = ON;");
    ok = ok && executeSQL(kHealthChecksSchema);
    ok = ok && executeSQL(kEventsSchema);
    ok = ok && executeSQL(kSpeedTestsSchema);
    ok = ok && executeSQL(kChangeTrackingSchema);
    ok = ok && executeSQL(kChangeTriggers);
    ok = ok && (queryInteger(db_, "SELECT COUNT(*) FROM health_check_changes WHERE id = 1;").value_or(0) == 1 ||
                executeSQL(kChangeTrackingRow));
    if (!ok) {
        // Not a database, or the schema cannot be written: leave the file as it is and work without it.
        logLine(QStringLiteral("[Database] Failed to open database: ") + dbPath_ +
                QStringLiteral(" could not be prepared for use"));
        close();
        return false;
    }
    return true;
}

bool DatabaseService::executeSQL(const char *sql)
{
    if (!db_)
        return false;
    char *message = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        logSqlError(message ? QString::fromUtf8(message) : QString::fromUtf8(sqlite3_errmsg(db_)));
        sqlite3_free(message);
        return false;
    }
    return true;
}

// MARK: - Saving

bool DatabaseService::saveMetric(const NetworkMetric &m)
{
    if (!db_)
        return false;
    SqliteStatement st(db_, kInsertMetric);
    st.bindText(1, uuidText(m.id));
    st.bindDouble(2, secondsSince1970(m.timestamp));
    st.bindBool(3, m.gatewayReachable);
    st.bindBool(4, m.internetReachable);
    st.bindOptionalDouble(5, m.gatewayLatencyMs);
    st.bindOptionalDouble(6, m.internetLatencyMs);
    st.bindDouble(7, m.packetLossPercent);
    st.bindOptionalDouble(8, m.jitterMs);
    st.bindOptionalInt(9, m.httpStatusCode);
    st.bindOptionalDouble(10, m.httpResponseTimeMs);
    st.bindBool(11, m.httpSuccess);
    st.bindOptionalDouble(12, m.dnsResolutionTimeMs);
    st.bindBool(13, m.dnsSuccess);
    st.bindOptionalText(14, m.ssid);
    st.bindOptionalText(15, m.interfaceName);
    st.bindOptionalText(16, m.localIP);
    st.bindOptionalText(17, m.gatewayIP);
    return st.run();
}

bool DatabaseService::saveEvent(const NetworkEvent &e)
{
    if (!db_)
        return false;
    SqliteStatement st(db_, kInsertEvent);
    st.bindText(1, uuidText(e.id));
    st.bindDouble(2, secondsSince1970(e.startTime));
    st.bindOptionalDouble(3, e.endTime ? std::optional<double>(secondsSince1970(*e.endTime)) : std::nullopt);
    st.bindText(4, text(e.eventType));
    st.bindText(5, text(e.severity));
    st.bindText(6, text(e.likelyCause));
    st.bindText(7, e.details);
    st.bindOptionalDouble(8, e.triggerValue);
    st.bindOptionalDouble(9, e.thresholdValue);
    return st.run();
}

bool DatabaseService::saveSpeedTest(const SpeedTestResult &r)
{
    if (!db_)
        return false;
    SqliteStatement st(db_, kInsertSpeedTest);
    st.bindText(1, uuidText(r.id));
    st.bindDouble(2, secondsSince1970(r.timestamp));
    st.bindOptionalDouble(3, r.downloadSpeedMbps);
    st.bindOptionalDouble(4, r.uploadSpeedMbps);
    st.bindOptionalDouble(5, r.latencyMs);
    st.bindOptionalDouble(6, r.jitterMs);
    st.bindOptionalText(7, r.serverName);
    st.bindOptionalText(8, r.serverLocation);
    st.bindDouble(9, r.testDurationSeconds);
    st.bindBool(10, r.success);
    st.bindOptionalText(11, r.errorMessage);
    st.bindText(12, text(r.trigger));
    return st.run();
}

// MARK: - Row readers

std::optional<NetworkMetric> DatabaseService::parseMetricRow(sqlite3_stmt *stmt)
{
    const auto id = readId(stmt);
    if (!id)
        return std::nullopt;
    NetworkMetric m;
    m.id = *id;
    m.timestamp = dateFromSecondsSince1970(column::real(stmt, 1));
    m.gatewayReachable = column::flag(stmt, 2);
    m.internetReachable = column::flag(stmt, 3);
    m.gatewayLatencyMs = column::optionalReal(stmt, 4);
    m.internetLatencyMs = column::optionalReal(stmt, 5);
    m.packetLossPercent = column::real(stmt, 6);
    m.jitterMs = column::optionalReal(stmt, 7);
    m.httpStatusCode = column::optionalInt32(stmt, 8);
    m.httpResponseTimeMs = column::optionalReal(stmt, 9);
    m.httpSuccess = column::flag(stmt, 10);
    m.dnsResolutionTimeMs = column::optionalReal(stmt, 11);
    m.dnsSuccess = column::flag(stmt, 12);
    m.ssid = column::optionalText(stmt, 13);
    m.interfaceName = column::optionalText(stmt, 14);
    m.localIP = column::optionalText(stmt, 15);
    m.gatewayIP = column::optionalText(stmt, 16);
    return m;
}

std::optional<NetworkEvent> DatabaseService::parseEventRow(sqlite3_stmt *stmt)
{
    const auto id = readId(stmt);
    const auto type = readEnum<EventType>(stmt, 3);
    const auto severity = readEnum<Severity>(stmt, 4);
    const auto cause = readEnum<LikelyCause>(stmt, 5);
    if (!id || !type || !severity || !cause || column::isNull(stmt, 6))
        return std::nullopt;
    NetworkEvent e;
    e.id = *id;
    e.startTime = dateFromSecondsSince1970(column::real(stmt, 1));
    e.endTime = optionalDate(stmt, 2);
    e.eventType = *type;
    e.severity = *severity;
    e.likelyCause = *cause;
    e.details = column::text(stmt, 6);
    e.triggerValue = column::optionalReal(stmt, 7);
    e.thresholdValue = column::optionalReal(stmt, 8);
    return e;
}

std::optional<SpeedTestResult> DatabaseService::parseSpeedTestRow(sqlite3_stmt *stmt)
{
    const auto id = readId(stmt);
    const auto trigger = readEnum<SpeedTestTrigger>(stmt, 11);
    if (!id || !trigger)
        return std::nullopt;
    SpeedTestResult r;
    r.id = *id;
    r.timestamp = dateFromSecondsSince1970(column::real(stmt, 1));
    r.downloadSpeedMbps = column::optionalReal(stmt, 2);
    r.uploadSpeedMbps = column::optionalReal(stmt, 3);
    r.latencyMs = column::optionalReal(stmt, 4);
    r.jitterMs = column::optionalReal(stmt, 5);
    r.serverName = column::optionalText(stmt, 6);
    r.serverLocation = column::optionalText(stmt, 7);
    r.testDurationSeconds = column::real(stmt, 8);
    r.success = column::flag(stmt, 9);
    r.errorMessage = column::optionalText(stmt, 10);
    r.trigger = *trigger;
    return r;
}

// MARK: - Loading

std::vector<NetworkMetric> DatabaseService::loadRecentMetrics(int hours)
{
    std::vector<NetworkMetric> metrics;
    if (!db_)
        return metrics;
    const double cutoff = secondsSince1970(clock_.now()) - static_cast<double>(hours) * 3600.0;
    SqliteStatement st(db_, "SELECT * FROM health_checks WHERE timestamp > ? "
                            "ORDER BY timestamp DESC, rowid DESC LIMIT ?;");
    st.bindDouble(1, cutoff);
    st.bindInt(2, recentMetricsLimit);
    while (st.step() == SQLITE_ROW) {
        if (auto m = parseMetricRow(st.get()))
            metrics.push_back(std::move(*m));
    }
    std::reverse(metrics.begin(), metrics.end());
    return metrics;
}

std::vector<NetworkEvent> DatabaseService::loadRecentEvents(int count)
{
    std::vector<NetworkEvent> events;
    if (!db_)
        return events;
    SqliteStatement st(db_, "SELECT * FROM events ORDER BY start_time DESC, rowid DESC LIMIT ?;");
    st.bindInt(1, count);
    while (st.step() == SQLITE_ROW) {
        if (auto e = parseEventRow(st.get()))
            events.push_back(std::move(*e));
    }
    return events;
}

std::optional<SpeedTestResult> DatabaseService::loadLatestSpeedTest()
{
    if (!db_)
        return std::nullopt;
    SqliteStatement st(db_, "SELECT * FROM speed_tests ORDER BY timestamp DESC, rowid DESC LIMIT 1;");
    if (st.step() != SQLITE_ROW)
        return std::nullopt;
    return parseSpeedTestRow(st.get());
}

std::vector<SpeedTestResult> DatabaseService::loadAllSpeedTests()
{
    std::vector<SpeedTestResult> results;
    readAllSpeedTests(results);
    return results;
}

std::optional<std::vector<SpeedTestResult>> DatabaseService::tryLoadAllSpeedTests()
{
    std::vector<SpeedTestResult> results;
    if (!readAllSpeedTests(results))
        return std::nullopt;
    return results;
}

bool DatabaseService::readAllSpeedTests(std::vector<SpeedTestResult> &results)
{
    if (!db_)
        return false;
    SqliteStatement st(db_, "SELECT * FROM speed_tests ORDER BY timestamp DESC, rowid DESC;");
    if (!st.ok())
        return false;
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        if (auto r = parseSpeedTestRow(st.get()))
            results.push_back(std::move(*r));
    }
    return rc == SQLITE_DONE;
}

std::vector<NetworkMetric> DatabaseService::loadAllMetrics()
{
    std::vector<NetworkMetric> metrics;
    forEachMetric(std::nullopt, 0, [&metrics](const NetworkMetric &m) { metrics.push_back(m); });
    return metrics;
}

std::vector<NetworkEvent> DatabaseService::loadEventsForExport(int hours)
{
    std::vector<NetworkEvent> events;
    forEachEvent(hours, [&events](const NetworkEvent &e) { events.push_back(e); });
    return events;
}

bool DatabaseService::forEachMetric(std::optional<int> hours, int limit,
                                    const std::function<void(const NetworkMetric &)> &visit)
{
    if (!db_)
        return false;
    if (!hours) {
        SqliteStatement st(db_, "SELECT * FROM health_checks ORDER BY timestamp, rowid;");
        int rc;
        while ((rc = st.step()) == SQLITE_ROW) {
            if (auto m = parseMetricRow(st.get()))
                visit(*m);
        }
        return rc == SQLITE_DONE;
    }
    // The newest `limit` rows of the window, handed over oldest first.
    const double cutoff = secondsSince1970(clock_.now()) - static_cast<double>(*hours) * 3600.0;
    SqliteStatement st(db_, "SELECT * FROM health_checks WHERE rowid IN ("
                            "SELECT rowid FROM health_checks WHERE timestamp > ?1 "
                            "ORDER BY timestamp DESC, rowid DESC LIMIT ?2) "
                            "ORDER BY timestamp, rowid;");
    st.bindDouble(1, cutoff);
    st.bindInt(2, limit);
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        if (auto m = parseMetricRow(st.get()))
            visit(*m);
    }
    return rc == SQLITE_DONE;
}

bool DatabaseService::forEachEvent(int hours, const std::function<void(const NetworkEvent &)> &visit)
{
    if (!db_)
        return false;
    const Date cutoff = hours == allHours ? distantPast() : addSeconds(clock_.now(), -static_cast<double>(hours) * 3600.0);
    SqliteStatement st(db_, "SELECT * FROM events WHERE start_time > ? ORDER BY start_time DESC, rowid DESC;");
    st.bindDouble(1, secondsSince1970(cutoff));
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        if (auto e = parseEventRow(st.get()))
            visit(*e);
    }
    return rc == SQLITE_DONE;
}

// MARK: - Counts, size, range

qint64 DatabaseService::getTableCount(Table table)
{
    if (!db_)
        return 0;
    const char *sql = "SELECT COUNT(*) FROM health_checks;";
    switch (table) {
    case Table::healthChecks:
        sql = "SELECT COUNT(*) FROM health_checks;";
        break;
    case Table::events:
        sql = "SELECT COUNT(*) FROM events;";
        break;
    case Table::speedTests:
        sql = "SELECT COUNT(*) FROM speed_tests;";
        break;
    }
    return queryInteger(db_, sql).value_or(0);
}

qint64 DatabaseService::getDatabaseSize() const
{
    // The write-ahead log holds the newest pages until they are checkpointed into the file.
    qint64 size = 0;
    for (const QString &file : {dbPath_, dbPath_ + QStringLiteral("-wal")}) {
        const QFileInfo info(file);
        if (info.exists() && info.isFile())
            size += info.size();
    }
    return size;
}

DatabaseService::DateRange DatabaseService::getDateRange()
{
    DateRange range;
    if (!db_)
        return range;
    // Two statements, each answered from the index; one read transaction so they agree.
    SqliteTransaction read(db_, SqliteTransaction::Mode::deferred);
    {
        SqliteStatement st(db_, "SELECT MIN(timestamp) FROM health_checks;");
        if (st.step() == SQLITE_ROW)
            range.oldest = optionalDate(st.get(), 0);
    }
    {
        SqliteStatement st(db_, "SELECT MAX(timestamp) FROM health_checks;");
        if (st.step() == SQLITE_ROW)
            range.newest = optionalDate(st.get(), 0);
    }
    read.commit();
    return range;
}

// MARK: - Pruning and clearing

bool DatabaseService::pruneOldData(qint64 retentionDays)
{
    if (!db_)
        return false;
    const double cutoff = secondsSince1970(clock_.now()) - static_cast<double>(retentionDays) * 86400.0;
    {
        SqliteTransaction tx(db_, SqliteTransaction::Mode::immediate);
        if (!tx.active())
            return false;
        for (const char *sql : {"DELETE FROM health_checks WHERE timestamp < ?;",
                                "DELETE FROM events WHERE start_time < ?;",
                                "DELETE FROM speed_tests WHERE timestamp < ?;"}) {
            SqliteStatement st(db_, sql);
            st.bindDouble(1, cutoff);
            if (!st.run())
                return false; // rolled back
        }
        if (!tx.commit())
            return false;
    }
    reclaimFreeSpace(false);
    return true;
}

bool DatabaseService::clearAllData()
{
    if (!db_)
        return false;
    {
        SqliteTransaction tx(db_, SqliteTransaction::Mode::immediate);
        if (!tx.active())
            return false;
        // Without row triggers SQLite empties a table in one step instead of row by row; the triggers
        // come back in the same transaction, and the generation bump tells every reader.
        const bool ok = executeSQL(kDropChangeTriggers) && executeSQL("DELETE FROM health_checks;") &&
                        executeSQL("DELETE FROM events;") && executeSQL("DELETE FROM speed_tests;") &&
                        executeSQL(kChangeTriggers) &&
                        executeSQL("UPDATE health_check_changes SET generation = generation + 1, "
                                   "max_timestamp = NULL WHERE id = 1;");
        if (!ok || !tx.commit())
            return false;
    }
    reclaimFreeSpace(true);
    return true;
}

void DatabaseService::reclaimFreeSpace(bool always)
{
    if (!db_)
        return;
    const auto freePages = queryInteger(db_, "PRAGMA freelist_count;");
    const auto pages = queryInteger(db_, "PRAGMA page_count;");
    if (!freePages || !pages || *freePages == 0)
        return;
    if (!always && static_cast<double>(*freePages) <= kReclaimFreeShare * static_cast<double>(*pages))
        return;
    if (queryInteger(db_, "PRAGMA auto_vacuum;").value_or(0) == 2) {
        executeSQL("PRAGMA incremental_vacuum;");
        return;
    }
    // A file made before incremental auto-vacuum: rewrite it once, switching it over on the way.
    executeSQL("PRAGMA auto_vacuum = INCREMENTAL;");
    executeSQL("VACUUM;");
}

} // namespace tesmar
