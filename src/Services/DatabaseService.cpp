#include "Services/DatabaseService.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <QFile>
#include <QScopeGuard>

#include <sqlite3.h>

#include "Platform/AppPaths.h"
#include "Services/SqliteStatement.h"
#include "Services/StatisticsCache.h"
#include "Services/StoreCheckpointGuard.h"
#include "Services/StoreFiles.h"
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
// other than by an append, by any connection. An append is a row added after every other that is
// dated no earlier than the row added before it: so the rows added since any moment sort after
// every row dated no later than the last one added then. A row dated earlier than the one added
// before it (rows put into the past: a restore, an import; or a clock set back) is a change, once:
// the rows added after it follow on from it. So rows dated ahead by a clock that ran fast stay
// after the appends that follow without making each of them a change, until these catch up with
// them. Appends keep max_timestamp current.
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

// The insert trigger, as SQLite keeps its text (a store made before compared each row with the
// newest one instead, and is given this one when opened). The row added before the new one is the
// one with the next smaller rowid, found in the table's own b-tree.
constexpr const char *kInsertTrigger =
    "CREATE TRIGGER health_checks_track_insert AFTER INSERT ON health_checks\n"
    "BEGIN\n"
    "    UPDATE health_check_changes SET\n"
    "        generation = generation + (NEW.timestamp < IFNULL((SELECT timestamp FROM health_checks\n"
    "            WHERE rowid < NEW.rowid ORDER BY rowid DESC LIMIT 1), NEW.timestamp)),\n"
    "        max_timestamp = CASE WHEN max_timestamp IS NULL OR NEW.timestamp > max_timestamp\n"
    "                             THEN NEW.timestamp ELSE max_timestamp END\n"
    "    WHERE id = 1;\n"
    "END";

// Gives a store the insert trigger above in place of one it has of another text.
QByteArray insertTriggerReplacement()
{
    return QByteArray("BEGIN IMMEDIATE;\nDROP TRIGGER IF EXISTS health_checks_track_insert;\n") + kInsertTrigger +
           ";\nCOMMIT;";
}

bool hasCurrentInsertTrigger(sqlite3 *db)
{
    SqliteStatement st(db, "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = 'health_checks_track_insert';");
    return st.step() == SQLITE_ROW && column::text(st.get(), 0) == QLatin1String(kInsertTrigger);
}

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

// The columns of each table in their stored order, as the row readers take them (named, so columns
// added after them change nothing).
constexpr const char *kMetricColumns =
    "id, timestamp, gateway_reachable, internet_reachable, gateway_latency_ms, internet_latency_ms, "
    "packet_loss_percent, jitter_ms, http_status_code, http_response_time_ms, http_success, dns_resolution_time_ms, "
    "dns_success, ssid, interface_name, local_ip, gateway_ip";

constexpr const char *kEventColumns =
    "id, start_time, end_time, event_type, severity, likely_cause, details, trigger_value, threshold_value";

constexpr const char *kSpeedTestColumns =
    "id, timestamp, download_speed_mbps, upload_speed_mbps, latency_ms, jitter_ms, server_name, server_location, "
    "test_duration_seconds, success, error_message, trigger";

// Enumeration texts longer than this are no enumeration text (and are not read whole).
constexpr int kMaxEnumBytes = 32;

// "SELECT <columns of the table> FROM <table> <rest>"
QByteArray selectRows(const char *columns, const char *table, const char *rest)
{
    return QByteArray("SELECT ") + columns + " FROM " + table + ' ' + rest;
}

// Reclaim space only when at least this share of the file's pages is free.
constexpr double kReclaimFreeShare = 0.25;

void logLine(const QString &line) { logStoreLine(line); }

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
    return fromText<E>(column::text(stmt, col, kMaxEnumBytes));
}

std::optional<Date> optionalDate(sqlite3_stmt *stmt, int col)
{
    if (column::isNull(stmt, col))
        return std::nullopt;
    return dateFromSecondsSince1970(column::real(stmt, col));
}

} // namespace

DatabaseService::DatabaseService(TimeProviding &clock) : DatabaseService(AppPaths::databasePath(), clock)
{
    standardFile_ = true;
}

void DatabaseService::makeFolder() const
{
    if (standardFile_)
        AppPaths::dataDirectory();
}

DatabaseService::DatabaseService(QString path, TimeProviding &clock)
    : DatabaseService(std::move(path), clock, StoreFiles::systemFileSystemCheck())
{
}

DatabaseService::DatabaseService(QString path, TimeProviding &clock, StoreFiles::FileSystemCheck fileSystemCheck)
    : file_(path), dbPath_(std::move(path)), clock_(clock), fileSystemCheck_(std::move(fileSystemCheck)),
      stats_(std::make_unique<StatisticsCache>())
{
}

DatabaseService::~DatabaseService() { close(); }

void DatabaseService::close()
{
    stats_->reset();
    letGo();
}

void DatabaseService::letGo() { closeAfter(fileAtPath()); }

void DatabaseService::closeAfter(StoreFileAtPath::Change change, bool discardLog)
{
    // Work of this connection's that the file refused: the log written over in place is not its
    // own (it is left as it is), and a log whose writes the file, written over by another program,
    // never took is not the new content's (it is removed with them; the writer writes them again).
    const StoreCheckpointGuard::Refusal refused = std::exchange(refused_, StoreCheckpointGuard::Refusal::none);
    if (change == FileAtPath::same && refused == StoreCheckpointGuard::Refusal::logNotItsOwn)
        change = FileAtPath::logReplaced;
    if (refused == StoreCheckpointGuard::Refusal::fileChanged && (change == FileAtPath::same || change == FileAtPath::rewritten)) {
        change = FileAtPath::rewritten;
        discardLog = true;
    }
    if (change != FileAtPath::same)
        stats_->reset();
    const bool setUp = setUp_ && !readOnly_;
    readOnly_ = false;
    foundEmpty_ = false;
    setUp_ = false;
    if (!db_)
        return;
    if (setUp && change == FileAtPath::same)
        file_.noteLeftAsItsOwn(db_);
    file_.letGo(db_, change, discardLog);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    file_.afterClose();
}

bool DatabaseService::openIfThere()
{
    if (db_)
        return true;
    if (StoreFiles::isAbsent(dbPath_)) {
        problem_.reset();
        return false;
    }
    return initialize();
}

void DatabaseService::interrupt()
{
    if (db_)
        sqlite3_interrupt(db_);
}

namespace {

// SQLite asks this every few hundred steps of a running statement; non-zero interrupts it.
int stopWhenCancelled(void *cancellation)
{
    return static_cast<const Cancellation *>(cancellation)->isCancelled() ? 1 : 0;
}

constexpr int cancellationCheckSteps = 1000;

} // namespace

void DatabaseService::setCancellation(Cancellation cancellation)
{
    cancellation_ = std::move(cancellation);
    if (db_)
        sqlite3_progress_handler(db_, cancellationCheckSteps, &stopWhenCancelled, &*cancellation_);
}

void DatabaseService::setBusyTimeout(int milliseconds)
{
    busyTimeoutMs_ = std::max(0, milliseconds);
    if (db_)
        sqlite3_busy_timeout(db_, busyTimeoutMs_);
}

bool DatabaseService::initialize()
{
    // (The running statistics stay: they are checked against the file they find.)
    letGo();
    problem_.reset();
    lastErrorCode_ = SQLITE_OK;

    // While a file is being put at the path (a restore under way), or while the log beside the file
    // there is still in use by a connection of this process to the file it belongs to (the file was
    // replaced, and that one has not let go yet), nothing is opened: it would read that log with
    // the new file. The writer that waits for the file opens it once it is in place.
    if (!file_.mayOpen()) {
        lastErrorCode_ = SQLITE_BUSY;
        problem_ = StoreProblem::beingReplaced;
        return false;
    }
    // Only a regular file, or none yet (a new one is made the user's alone), is opened.
    if (!StoreFiles::prepareToOpen(dbPath_)) {
        lastErrorCode_ = SQLITE_CANTOPEN;
        problem_ = StoreProblem::cannotOpen;
        return false;
    }
    // A log that holds writes when the file is opened is one left by a connection that stopped
    // unexpectedly (or one of another connection, writing now).
    foundLogWithWrites_ = StoreFiles::lengthOf(StoreFiles::writeAheadLogPath(dbPath_)) > 0;
    sqlite3 *db = nullptr;
    const QByteArray path = QFile::encodeName(dbPath_);
    // One thread at a time uses an object, so the connection needs no mutex of its own. Its files go
    // through the guard: only its own log goes into its own file (StoreCheckpointGuard).
    const int rc = sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
        StoreCheckpointGuard::vfsName());
    if (rc != SQLITE_OK) {
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        lastErrorCode_ = db ? sqlite3_extended_errcode(db) : rc;
        problem_ = storeProblemFor(lastErrorCode_).value_or(StoreProblem::cannotOpen);
        logLine(QStringLiteral("[Database] Failed to open database: ") + message);
        sqlite3_close_v2(db);
        return false;
    }
    db_ = db;
    // Until the file is known to be a store of ours, closing the connection leaves a write-ahead log
    // found beside it as it was found, and the file too: SQLite would otherwise copy the log into
    // the file and remove it when it closes (a log left beside a file put in place of the one it
    // belongs to damages it). Without a log to begin with, closing removes the one reading made.
    StoreFileAtPath::leaveLogAsFound(db_);
    sqlite3_busy_timeout(db_, busyTimeoutMs_);
    if (cancellation_)
        sqlite3_progress_handler(db_, cancellationCheckSteps, &stopWhenCancelled, &*cancellation_);

    // The file this object left as the history, with its log empty, opened again untouched (as
    // between the monitor's writes): what it holds was read and set up then, and only this
    // connection's own settings are made again.
    bool asLeft = !foundLogWithWrites_ && file_.reopensAsLeft(db_);

    // What the file holds is read before anything is written to it: a file of another program is
    // closed again exactly as it was found.
    auto kind = asLeft ? std::optional(StoreFiles::Kind::complete) : StoreFiles::inspect(db_, &lastErrorCode_);
    // A log put beside the file after it was looked for above, and read by SQLite with it: it is
    // a log found with writes in it, and read as such. Closing leaves it as it is until it is known
    // to be the file's own (verify()).
    const bool logCameSince = !foundLogWithWrites_ && StoreCheckpointGuard::logHoldsWrites(db_);
    if (logCameSince) {
        foundLogWithWrites_ = true;
        sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        if (asLeft) {
            asLeft = false;
            kind = StoreFiles::inspect(db_, &lastErrorCode_);
        }
    }
    if (!kind || *kind == StoreFiles::Kind::foreign) {
        problem_ = kind ? StoreProblem::foreign : storeProblemFor(lastErrorCode_).value_or(StoreProblem::damaged);
        // The log's index cannot be made on a disk without room: that is the full disk.
        if ((problem_ == StoreProblem::writeFailed || problem_ == StoreProblem::cannotOpen) && StoreFiles::noRoomAt(dbPath_))
            problem_ = StoreProblem::diskFull;
        // Read through a log that is not the file's own: what was read is not the file.
        const bool logNotItsOwn = StoreCheckpointGuard::takeRefusal(db_) == StoreCheckpointGuard::Refusal::logNotItsOwn;
        if (logNotItsOwn)
            problem_ = StoreProblem::damaged;
        const bool readWithALog = foundLogWithWrites_ || logNotItsOwn || StoreCheckpointGuard::logHoldsWrites(db_);
        close();
        problem_ = file_.sayUnusable(*problem_, readWithALog);
        return false;
    }

    // The history names networks and addresses: the store and its journal files are the user's
    // alone, also a store made by an older version or copied in with a looser mode (the journal
    // files SQLite makes later take the store's mode).
    if (!asLeft) {
        StoreFiles::makePrivate(dbPath_, *kind != StoreFiles::Kind::empty);
        StoreCheckpointGuard::noteModeMadePrivate(db_);
    }

    // A file that can only be opened for reading (its mode, or a read-only mount): a complete store
    // is read as it is, and every write is refused up front; anything else cannot be used.
    if (sqlite3_db_readonly(db_, "main") == 1) {
        problem_ = StoreProblem::readOnly;
        if (*kind == StoreFiles::Kind::complete) {
            readOnly_ = true;
            logLine(QStringLiteral("[Database] ") + dbPath_ +
                    QStringLiteral(" is read-only: the history is shown but not saved"));
            file_.noteInUse(db_);
            return true;
        }
        logLine(QStringLiteral("[Database] Failed to open database: ") + dbPath_ +
                QStringLiteral(" is read-only and holds no complete history"));
        close();
        return false;
    }

    // A new file first gets incremental auto-vacuum, which must precede its first table and lets
    // pruning give pages back without rewriting the whole file. Opening an existing file writes
    // nothing, so it never waits for another connection's write.
    bool ok = true;
    if (*kind == StoreFiles::Kind::empty && queryInteger(db_, "PRAGMA page_count;").value_or(-1) == 0)
        ok = executeSQL("PRAGMA auto_vacuum = INCREMENTAL;");
    // (WAL mode is kept in the file: one left in it is in it.)
    bool walSettled = asLeft;
    const bool writeAheadLog =
        asLeft || (ok && StoreFiles::setUpJournal(db_, dbPath_, fileSystemCheck_, busyTimeoutMs_, &walSettled));
    // The log stays small: without a limit it keeps the size of its largest run (megabytes after a
    // prune or a clear, and 4 MB between the default checkpoints), space a nearly full disk lacks.
    // Both are settings of this connection; every connection that writes applies them. Neither
    // does anything with the rollback journal, which is deleted after each transaction.
    ok = ok && executeSQL(("PRAGMA journal_size_limit = " + QByteArray::number(walSizeLimitBytes) + ";").constData());
    ok = ok && executeSQL(("PRAGMA wal_autocheckpoint = " + QByteArray::number(walCheckpointPages) + ";").constData());
    // In WAL mode a commit needs no flush to disk of its own to stay consistent: a crash of Tesmar
    // loses nothing the system has taken, and only a power cut may undo the last few commits. This
    // spares the disk a flush per sample and per pruning batch. With the rollback journal the same
    // setting could leave a damaged file after a power cut, so there every commit is flushed. It
    // is a setting of this connection only; the file is not changed.
    ok = ok && executeSQL(writeAheadLog ? "PRAGMA synchronous = NORMAL;" : "PRAGMA synchronous = FULL;");
    ok = ok && executeSQL("PRAGMA recursive_triggers = ON;");
    if (!asLeft) {
        ok = ok && executeSQL(kHealthChecksSchema);
        ok = ok && executeSQL(kEventsSchema);
        ok = ok && executeSQL(kSpeedTestsSchema);
        ok = ok && executeSQL(kChangeTrackingSchema);
        ok = ok && executeSQL(kChangeTriggers);
        ok = ok && (hasCurrentInsertTrigger(db_) || executeSQL(insertTriggerReplacement().constData()));
        ok = ok && (queryInteger(db_, "SELECT COUNT(*) FROM health_check_changes WHERE id = 1;").value_or(0) == 1 ||
                    executeSQL(kChangeTrackingRow));
    }
    foundEmpty_ = ok && *kind == StoreFiles::Kind::empty;
    if (!ok) {
        // The schema cannot be written (a full disk, a lock held elsewhere): work without the file.
        problem_ = storeProblemFor(lastErrorCode_).value_or(StoreProblem::writeFailed);
        logLine(QStringLiteral("[Database] Failed to open database: ") + dbPath_ +
                QStringLiteral(" could not be prepared for use: ") + text(*problem_));
        close();
        return false;
    }
    if (!logCameSince)
        sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    file_.noteInUse(db_);
    setUp_ = walSettled;
    return true;
}

bool DatabaseService::quickCheck()
{
    if (!db_)
        return false;
    SqliteStatement check(db_, "PRAGMA quick_check;");
    return check.step() == SQLITE_ROW && column::text(check.get(), 0) == QLatin1String("ok");
}

std::optional<DatabaseService::HistoryTip> DatabaseService::historyTip()
{
    if (!db_)
        return std::nullopt;
    SqliteStatement st(db_, "SELECT generation, max_timestamp FROM health_check_changes WHERE id = 1;");
    if (st.step() != SQLITE_ROW)
        return std::nullopt;
    return HistoryTip{column::int64(st.get(), 0), column::optionalReal(st.get(), 1)};
}

bool DatabaseService::verify()
{
    if (!db_)
        return false;
    const bool whole = quickCheck();
    if (whole && !file_.logHidesTheFile(db_)) {
        // The file's own: SQLite may copy it into the file as the last connection closes.
        sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
        return true;
    }
    // Closed without a checkpoint: not a page of the log goes into the file.
    closeAfter(FileAtPath::rewritten);
    lastErrorCode_ = SQLITE_CORRUPT;
    problem_ = whole ? file_.sayLogNotItsOwn() : file_.sayUnusable(StoreProblem::damaged);
    return false;
}

std::optional<qint64> DatabaseService::historyMark()
{
    if (!db_)
        return std::nullopt;
    return queryInteger(db_, "PRAGMA user_version;");
}

bool DatabaseService::markNewHistory(qint64 mark)
{
    if (!foundEmpty_ || mark < 1 || mark > historyMarkLimit || !canWrite() || historyMark() != 0)
        return false;
    const QByteArray statement = "PRAGMA user_version = " + QByteArray::number(mark) + ';';
    if (!executeSQL(statement.constData()))
        return false;
    file_.noteOwnWork(db_);
    file_.noteLogHeld();
    return true;
}

bool DatabaseService::executeSQL(const char *sql)
{
    if (!db_)
        return false;
    char *message = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        lastErrorCode_ = sqlite3_extended_errcode(db_);
        if (lastErrorCode_ != SQLITE_IOERR_CORRUPTFS)
            logSqlError(message ? QString::fromUtf8(message) : QString::fromUtf8(sqlite3_errmsg(db_)));
        sqlite3_free(message);
        return false;
    }
    return true;
}

// MARK: - Saving

bool DatabaseService::canWrite()
{
    if (!db_) {
        lastErrorCode_ = SQLITE_CANTOPEN;
        return false;
    }
    // Its log or its file is no longer what this connection's work left: nothing more goes in.
    if (refused_ != StoreCheckpointGuard::Refusal::none) {
        lastErrorCode_ = SQLITE_IOERR_CORRUPTFS;
        return false;
    }
    if (readOnly_) {
        // Refused up front: SQLite would refuse it anyway, and say so on every tick.
        lastErrorCode_ = SQLITE_READONLY;
        return false;
    }
    return true;
}

void DatabaseService::noteWrite(int code)
{
    lastErrorCode_ = code == SQLITE_DONE ? SQLITE_OK : code;
    if (lastErrorCode_ == SQLITE_OK) {
        problem_.reset();
        // A commit may have run a checkpoint of its own, which writes the file.
        file_.noteOwnWork(db_);
        file_.noteLogHeld();
        noteRefusal();
        return;
    }
    // A row the store will not take says nothing about the store.
    if (const auto problem = storeProblemFor(lastErrorCode_))
        problem_ = problem;
    noteRefusal();
}

StoreCheckpointGuard::Refusal DatabaseService::noteRefusal()
{
    const StoreCheckpointGuard::Refusal refusal = StoreCheckpointGuard::takeRefusal(db_);
    if (refusal == StoreCheckpointGuard::Refusal::logNotItsOwn || refusal == StoreCheckpointGuard::Refusal::fileChanged) {
        refused_ = refusal;
        problem_ = refusal == StoreCheckpointGuard::Refusal::logNotItsOwn ? StoreProblem::logNotItsOwn
                                                                          : StoreProblem::beingReplaced;
    }
    return refusal;
}

bool DatabaseService::finishWrite(SqliteStatement &statement)
{
    const bool ok = statement.run();
    const int code = statement.lastCode();
    noteWrite(ok ? SQLITE_OK : (code == SQLITE_OK || code == SQLITE_DONE || code == SQLITE_ROW ? SQLITE_MISUSE : code));
    return ok;
}

bool DatabaseService::saveMetric(const NetworkMetric &m)
{
    if (!canWrite())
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
    return finishWrite(st);
}

bool DatabaseService::saveEvent(const NetworkEvent &e)
{
    if (!canWrite())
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
    return finishWrite(st);
}

bool DatabaseService::saveSpeedTest(const SpeedTestResult &r)
{
    if (!canWrite())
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
    return finishWrite(st);
}

bool DatabaseService::writeTransaction(const std::function<bool()> &writes)
{
    if (!canWrite())
        return false;
    SqliteTransaction tx(db_, SqliteTransaction::Mode::immediate);
    if (!tx.active()) {
        noteWrite(tx.lastCode());
        return false;
    }
    if (!writes())
        return false; // rolled back; the failing write noted its error
    if (!tx.commit()) {
        noteWrite(tx.lastCode());
        return false;
    }
    noteWrite(SQLITE_OK);
    return true;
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
    m.ssid = column::optionalText(stmt, 13, maxNameLength);
    m.interfaceName = column::optionalText(stmt, 14, maxNameLength);
    m.localIP = column::optionalText(stmt, 15, maxNameLength);
    m.gatewayIP = column::optionalText(stmt, 16, maxNameLength);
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
    e.details = column::text(stmt, 6, maxTextLength);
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
    r.serverName = column::optionalText(stmt, 6, maxNameLength);
    r.serverLocation = column::optionalText(stmt, 7, maxNameLength);
    r.testDurationSeconds = column::real(stmt, 8);
    r.success = column::flag(stmt, 9);
    r.errorMessage = column::optionalText(stmt, 10, maxTextLength);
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
    SqliteStatement st(db_, selectRows(kMetricColumns, "health_checks",
                                       "WHERE timestamp > ? ORDER BY timestamp DESC, rowid DESC LIMIT ?;"));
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
    SqliteStatement st(db_, selectRows(kEventColumns, "events", "ORDER BY start_time DESC, rowid DESC LIMIT ?;"));
    st.bindInt(1, count);
    while (st.step() == SQLITE_ROW) {
        if (auto e = parseEventRow(st.get()))
            events.push_back(std::move(*e));
    }
    return events;
}

std::vector<NetworkEvent> DatabaseService::loadOpenEvents()
{
    std::vector<NetworkEvent> events;
    if (!db_)
        return events;
    SqliteStatement st(db_, selectRows(kEventColumns, "events", "WHERE end_time IS NULL ORDER BY start_time DESC, rowid DESC;"));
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
    SqliteStatement st(db_, selectRows(kSpeedTestColumns, "speed_tests", "ORDER BY timestamp DESC, rowid DESC LIMIT 1;"));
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
    SqliteStatement st(db_, selectRows(kSpeedTestColumns, "speed_tests", "ORDER BY timestamp DESC, rowid DESC;"));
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
    forEachMetric(std::nullopt, unlimited, [&metrics](const NetworkMetric &m) { metrics.push_back(m); });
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
    const auto walk = [&visit](SqliteStatement &st) {
        int rc;
        while ((rc = st.step()) == SQLITE_ROW) {
            if (auto m = parseMetricRow(st.get()))
                visit(*m);
        }
        return rc == SQLITE_DONE;
    };
    const double cutoff = hours ? secondsSince1970(clock_.now()) - static_cast<double>(*hours) * 3600.0
                                : -std::numeric_limits<double>::infinity();
    if (limit <= 0) {
        // The whole range, straight from the timestamp index: memory stays flat however long it is.
        SqliteStatement st(db_, selectRows(kMetricColumns, "health_checks", "WHERE timestamp > ? ORDER BY timestamp, rowid;"));
        st.bindDouble(1, cutoff);
        return walk(st);
    }
    // The newest `limit` rows of the range, handed over oldest first.
    SqliteStatement st(db_, selectRows(kMetricColumns, "health_checks",
                                       "WHERE rowid IN (SELECT rowid FROM health_checks WHERE timestamp > ?1 "
                                       "ORDER BY timestamp DESC, rowid DESC LIMIT ?2) ORDER BY timestamp, rowid;"));
    st.bindDouble(1, cutoff);
    st.bindInt(2, limit);
    return walk(st);
}

bool DatabaseService::forEachMetricFigures(Date from, Date to, const std::function<void(const MetricFigures &)> &visit,
    MetricNetwork *newest)
{
    if (!db_)
        return false;
    // The figures and the newest row's texts from one snapshot of the file.
    SqliteTransaction read(db_, SqliteTransaction::Mode::deferred);
    // The columns in the order of the sample table, as parseMetricRow() reads them.
    SqliteStatement st(db_, "SELECT id, timestamp, gateway_reachable, internet_reachable, internet_latency_ms, "
                            "packet_loss_percent, http_response_time_ms, http_success, dns_resolution_time_ms, "
                            "dns_success, rowid FROM health_checks WHERE timestamp >= ?1 AND timestamp <= ?2 "
                            "ORDER BY timestamp, rowid;");
    st.bindDouble(1, secondsSince1970(from));
    st.bindDouble(2, secondsSince1970(to));
    std::optional<qint64> newestRow;
    MetricFigures f;
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        sqlite3_stmt *row = st.get();
        if (!column::isUuidText(row, 0))
            continue;
        const auto value = [row](int col) { return sqlite3_column_value(row, col); };
        f.timestamp = dateFromSecondsSince1970(column::real(value(1)));
        f.gatewayReachable = column::flag(value(2));
        f.internetReachable = column::flag(value(3));
        f.internetLatencyMs = column::optionalReal(value(4));
        f.packetLossPercent = column::real(value(5));
        f.httpResponseTimeMs = column::optionalReal(value(6));
        f.httpSuccess = column::flag(value(7));
        f.dnsResolutionTimeMs = column::optionalReal(value(8));
        f.dnsSuccess = column::flag(value(9));
        newestRow = column::int64(row, 10);
        visit(f);
    }
    if (rc != SQLITE_DONE)
        return false;
    if (newest && newestRow) {
        SqliteStatement texts(db_, "SELECT ssid, local_ip, gateway_ip FROM health_checks WHERE rowid = ?1;");
        texts.bindInt64(1, *newestRow);
        if (texts.step() != SQLITE_ROW)
            return false;
        newest->ssid = column::optionalText(texts.get(), 0, maxNameLength);
        newest->localIP = column::optionalText(texts.get(), 1, maxNameLength);
        newest->gatewayIP = column::optionalText(texts.get(), 2, maxNameLength);
    }
    return true;
}

bool DatabaseService::forEachEvent(int hours, const std::function<void(const NetworkEvent &)> &visit)
{
    if (!db_)
        return false;
    const Date cutoff = hours == allHours ? distantPast() : addSeconds(clock_.now(), -static_cast<double>(hours) * 3600.0);
    SqliteStatement st(db_, selectRows(kEventColumns, "events", "WHERE start_time > ? ORDER BY start_time DESC, rowid DESC;"));
    st.bindDouble(1, secondsSince1970(cutoff));
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        if (auto e = parseEventRow(st.get()))
            visit(*e);
    }
    return rc == SQLITE_DONE;
}

std::optional<QString> DatabaseService::interfaceNameBefore(Date at, double lookBackSeconds)
{
    if (!db_)
        return std::nullopt;
    // Walks the timestamp index back from `at`, through the samples of the window only.
    SqliteStatement st(db_, "SELECT interface_name FROM health_checks WHERE timestamp <= ?1 AND timestamp >= ?2 "
                            "AND interface_name IS NOT NULL AND interface_name <> '' "
                            "ORDER BY timestamp DESC, rowid DESC LIMIT 1;");
    st.bindDouble(1, secondsSince1970(at));
    st.bindDouble(2, secondsSince1970(at) - lookBackSeconds);
    if (st.step() != SQLITE_ROW)
        return std::nullopt;
    return column::optionalText(st.get(), 0, maxNameLength);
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
    // The length of the store file as the file system gives it, free pages included and the
    // write-ahead log left out: what the file takes on the disk. Asked by path.
    return StoreFiles::lengthOf(dbPath_);
}

qint64 DatabaseService::writeAheadLogSize() const
{
    // Beside the file a link leads to, where SQLite keeps it.
    return StoreFiles::lengthOf(file_.logPath().isEmpty() ? StoreFiles::writeAheadLogPath(dbPath_) : file_.logPath());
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

double DatabaseService::retentionCutoff(qint64 retentionDays, Date now)
{
    return secondsSince1970(now) - static_cast<double>(retentionDays) * 86400.0;
}

std::optional<double> DatabaseService::pruneCutoff(qint64 retentionDays, Date now, std::optional<Date> unvouchedSince)
{
    if (!unvouchedSince)
        return retentionCutoff(retentionDays, now);
    if (!db_)
        return std::nullopt;
    // One statement, each part answered from its time index.
    SqliteStatement st(db_,
        "SELECT MAX(t) FROM ("
        "SELECT MAX(timestamp) AS t FROM health_checks WHERE timestamp <= ?1 UNION ALL "
        "SELECT MAX(start_time) FROM events WHERE start_time <= ?1 UNION ALL "
        "SELECT MAX(timestamp) FROM speed_tests WHERE timestamp <= ?1);");
    st.bindDouble(1, secondsSince1970(*unvouchedSince));
    if (st.step() != SQLITE_ROW)
        return std::nullopt;
    const std::optional<Date> newest = optionalDate(st.get(), 0);
    if (!newest)
        return -std::numeric_limits<double>::infinity();
    return retentionCutoff(retentionDays, std::min(now, *newest));
}

std::optional<DatabaseService::OlderRows> DatabaseService::countOlderThan(double cutoff)
{
    if (!db_)
        return std::nullopt;
    // The same rows and the same time columns as deleteOlderThan(), through the same indexes.
    static const char *const statements[] = {
        "SELECT COUNT(*) FROM health_checks WHERE timestamp < ?1;",
        "SELECT COUNT(*) FROM events WHERE start_time < ?1;",
        "SELECT COUNT(*) FROM speed_tests WHERE timestamp < ?1;",
    };
    qint64 counts[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        SqliteStatement st(db_, statements[i]);
        st.bindDouble(1, cutoff);
        if (st.step() != SQLITE_ROW)
            return std::nullopt;
        counts[i] = column::int64(st.get(), 0);
    }
    return OlderRows{counts[0], counts[1], counts[2]};
}

bool DatabaseService::pruneOldData(qint64 retentionDays)
{
    if (!canWrite())
        return false;
    const double cutoff = retentionCutoff(retentionDays, clock_.now());
    for (;;) {
        const auto deleted = deleteOlderThan(cutoff, pruneBatchRows);
        if (!deleted)
            return false;
        if (*deleted < pruneBatchRows)
            break;
    }
    if (shouldReclaimFreeSpace(false)) {
        while (reclaimFreeSpaceStep(reclaimBatchPages).value_or(false)) {
        }
    }
    truncateWriteAheadLog();
    return true;
}

bool DatabaseService::truncateWriteAheadLog(int waitMs)
{
    if (!canWrite())
        return false;
    // A reader of another connection holding the log back is waited for only that long (a later
    // checkpoint empties it), so the writes queued behind this are not held up.
    sqlite3_busy_timeout(db_, std::max(0, waitMs));
    bool truncated = false;
    {
        // What the guard refuses is said by the writer that follows the file, not as an SQL error.
        std::optional<QuietSqlErrors> quiet;
        quiet.emplace();
        SqliteStatement st(db_, "PRAGMA wal_checkpoint(TRUNCATE);");
        // One row: whether it was held back (1), the log's frames and those copied.
        const int rc = st.step();
        truncated = rc == SQLITE_ROW && sqlite3_column_int(st.get(), 0) == 0;
        if (rc != SQLITE_ROW && noteRefusal() == StoreCheckpointGuard::Refusal::none) {
            quiet.reset();
            logSqlError(db_);
        }
    }
    sqlite3_busy_timeout(db_, busyTimeoutMs_);
    // (A checkpoint held back by a reader after it copied the log has written the file too; one the
    // guard refused has not, and the file is not taken as this connection's own work.)
    if (refused_ != StoreCheckpointGuard::Refusal::none)
        return false;
    file_.noteOwnWork(db_);
    if (truncated)
        file_.noteLogEmptied();
    return truncated;
}

bool DatabaseService::emptyLog()
{
    if (!isWritable())
        return false;
    // Quietly: a reader that holds the log is no error.
    QuietSqlErrors quiet;
    return truncateWriteAheadLog(0);
}

std::optional<qint64> DatabaseService::deleteOlderThan(double cutoff, int maxRows)
{
    if (!canWrite())
        return std::nullopt;
    // The oldest rows first, through the time indexes: each batch costs the same, whether it is the
    // first of a long prune or the last.
    static const char *const statements[] = {
        "DELETE FROM health_checks WHERE rowid IN "
        "(SELECT rowid FROM health_checks WHERE timestamp < ?1 ORDER BY timestamp LIMIT ?2);",
        "DELETE FROM events WHERE rowid IN "
        "(SELECT rowid FROM events WHERE start_time < ?1 ORDER BY start_time LIMIT ?2);",
        "DELETE FROM speed_tests WHERE rowid IN "
        "(SELECT rowid FROM speed_tests WHERE timestamp < ?1 ORDER BY timestamp LIMIT ?2);",
    };
    SqliteTransaction tx(db_, SqliteTransaction::Mode::immediate);
    if (!tx.active()) {
        noteWrite(tx.lastCode());
        return std::nullopt;
    }
    qint64 deleted = 0;
    for (const char *sql : statements) {
        if (deleted >= maxRows)
            break;
        SqliteStatement st(db_, sql);
        st.bindDouble(1, cutoff);
        st.bindInt64(2, maxRows - deleted);
        if (!st.run()) {
            noteWrite(st.lastCode());
            return std::nullopt; // rolled back
        }
        deleted += sqlite3_changes64(db_);
    }
    if (!tx.commit()) {
        noteWrite(tx.lastCode());
        return std::nullopt;
    }
    noteWrite(SQLITE_OK);
    return deleted;
}

std::optional<std::vector<DatabaseService::EndedEvent>> DatabaseService::closeOpenEvents(
    std::optional<Date> before, const std::vector<QUuid> &following)
{
    if (!canWrite())
        return std::nullopt;
    // An event still open at start was open when Tesmar last stopped: it ended no later than the
    // last sample stored after it began (or at its own start, when none was). One dated after
    // `before` was stored by a Tesmar whose clock ran ahead of this one's: the samples at or after
    // its start are that Tesmar's, taken by the same clock, and the last of them ends it. It
    // keeps its dates, and its end is never before its start.
    QByteArray excluded;
    for (std::size_t i = 0; i < following.size(); ++i)
        excluded += (i == 0 ? "?" : ", ?") + QByteArray::number(static_cast<qint64>(i) + 2);
    // (One range of the time index each: the upper bound is a value per event, not an OR.)
    SqliteStatement st(db_, "UPDATE events SET end_time = COALESCE("
                            "(SELECT MAX(timestamp) FROM health_checks WHERE timestamp >= events.start_time"
                            " AND timestamp <= IIF(events.start_time <= ?1, ?1, 9e999)), start_time) "
                            "WHERE end_time IS NULL" +
                                (excluded.isEmpty() ? QByteArray() : " AND id NOT IN (" + excluded + ")") +
                                " RETURNING id, end_time;");
    st.bindDouble(1, before ? secondsSince1970(*before) : std::numeric_limits<double>::infinity());
    for (std::size_t i = 0; i < following.size(); ++i)
        st.bindText(static_cast<int>(i) + 2, uuidText(following[i]));
    std::vector<EndedEvent> ended;
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        if (const std::optional<QUuid> id = readId(st.get()))
            ended.push_back({*id, dateFromSecondsSince1970(column::real(st.get(), 1))});
    }
    noteWrite(rc);
    if (rc != SQLITE_DONE)
        return std::nullopt;
    return ended;
}

bool DatabaseService::clearAllData()
{
    if (!deleteAllRows())
        return false;
    reclaimFreeSpace(true);
    truncateWriteAheadLog();
    return true;
}

bool DatabaseService::deleteAllRows()
{
    if (!canWrite())
        return false;
    // SQLite may be built to overwrite every page it frees (Debian's is), which would put a copy of
    // the whole file into the write-ahead log in this one transaction: as large as the history,
    // reader or no reader, and more than a nearly full disk holds. Here only the pages written
    // anyway are cleaned; the freed ones leave the file when the space is given back, which
    // follows the deletion.
    const std::optional<qint64> secureDelete = queryInteger(db_, "PRAGMA secure_delete;");
    executeSQL("PRAGMA secure_delete = FAST;");
    const auto restore = qScopeGuard([&] {
        if (secureDelete)
            executeSQL(("PRAGMA secure_delete = " + QByteArray::number(*secureDelete) + ";").constData());
    });
    SqliteTransaction tx(db_, SqliteTransaction::Mode::immediate);
    if (!tx.active()) {
        noteWrite(tx.lastCode());
        return false;
    }
    // Without row triggers SQLite empties a table in one step instead of row by row; the triggers
    // come back in the same transaction, and the generation bump tells every reader.
    const bool ok = executeSQL(kDropChangeTriggers) && executeSQL("DELETE FROM health_checks;") &&
                    executeSQL("DELETE FROM events;") && executeSQL("DELETE FROM speed_tests;") &&
                    executeSQL(kChangeTriggers) && executeSQL(kInsertTrigger) &&
                    executeSQL("UPDATE health_check_changes SET generation = generation + 1, "
                               "max_timestamp = NULL WHERE id = 1;");
    if (!ok) {
        noteWrite(lastErrorCode_);
        return false;
    }
    if (!tx.commit()) {
        noteWrite(tx.lastCode());
        return false;
    }
    noteWrite(SQLITE_OK);
    return true;
}

bool DatabaseService::shouldReclaimFreeSpace(bool always)
{
    if (!canWrite())
        return false;
    const auto freePages = queryInteger(db_, "PRAGMA freelist_count;");
    const auto pages = queryInteger(db_, "PRAGMA page_count;");
    if (!freePages || !pages || *freePages == 0)
        return false;
    return always || static_cast<double>(*freePages) > kReclaimFreeShare * static_cast<double>(*pages);
}

std::optional<bool> DatabaseService::reclaimFreeSpaceStep(int maxPages)
{
    if (!canWrite())
        return std::nullopt;
    if (queryInteger(db_, "PRAGMA auto_vacuum;").value_or(0) == 2) {
        const QByteArray sql = "PRAGMA incremental_vacuum(" + QByteArray::number(std::max(1, maxPages)) + ");";
        if (!executeSQL(sql.constData())) {
            noteWrite(lastErrorCode_);
            return std::nullopt;
        }
        noteWrite(SQLITE_OK);
        return queryInteger(db_, "PRAGMA freelist_count;").value_or(0) > 0;
    }
    // A file made before incremental auto-vacuum: rewrite it once, switching it over on the way.
    const bool ok = executeSQL("PRAGMA auto_vacuum = INCREMENTAL;") && executeSQL("VACUUM;");
    noteWrite(ok ? SQLITE_OK : lastErrorCode_);
    if (!ok)
        return std::nullopt;
    return false;
}

void DatabaseService::reclaimFreeSpace(bool always)
{
    if (!shouldReclaimFreeSpace(always))
        return;
    while (reclaimFreeSpaceStep(reclaimBatchPages).value_or(false)) {
    }
}

} // namespace tesmar
