#include "Services/StoreFileAtPath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include <QFile>
#include <QTextStream>
#include <QUrl>

#include <sqlite3.h>

#include "Services/DatabaseService.h"
#include "Services/SqliteStatement.h"
#include "Services/StoreCheckpointGuard.h"

namespace tesmar {

namespace {

StoreFileAtPath::Stamp stampOf(const struct stat &st)
{
    return {static_cast<qint64>(st.st_size),
        static_cast<qint64>(st.st_mtim.tv_sec) * 1'000'000'000 + static_cast<qint64>(st.st_mtim.tv_nsec),
        static_cast<qint64>(st.st_ctim.tv_sec) * 1'000'000'000 + static_cast<qint64>(st.st_ctim.tv_nsec)};
}

StoreFileAtPath::Stamp stampOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return stampOf(st);
}

// The path SQLite keeps the log beside: the file a link leads to (found by path, as SQLite does).
QString resolved(const QString &path)
{
    char buffer[PATH_MAX];
    if (::realpath(QFile::encodeName(path).constData(), buffer))
        return QFile::decodeName(buffer);
    return path;
}

// Opens the file at `path` alone, as a file that cannot change: SQLite then takes no lock and
// reads no log. Nothing when it cannot be opened; closed by the deleter.
struct CloseAlone {
    void operator()(sqlite3 *db) const { sqlite3_close_v2(db); }
};
std::unique_ptr<sqlite3, CloseAlone> openAlone(const QString &path)
{
    const QByteArray uri = "file:" + QUrl::toPercentEncoding(path, "/") + "?immutable=1";
    sqlite3 *alone = nullptr;
    const int rc = sqlite3_open_v2(uri.constData(), &alone, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    std::unique_ptr<sqlite3, CloseAlone> opened(alone);
    if (rc != SQLITE_OK)
        opened.reset();
    return opened;
}

std::optional<qint64> dataVersion(sqlite3 *db)
{
    return db ? queryInteger(db, "PRAGMA data_version;") : std::nullopt;
}

// Copies what the log holds into the file this connection has open and starts the log over,
// waiting for no one (a reader that holds the log keeps it as it is).
void checkpointOwnLog(sqlite3 *db)
{
    sqlite3_busy_timeout(db, 0);
    sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

// What became of the file known as `file` with `stamp` at `path`: `logChange`, when given, tells
// first what became of its log while the file is still the one.
StoreFileAtPath::Change changeOfFile(const QString &path, const std::optional<StoreFiles::Identity> &file,
    const StoreFileAtPath::Stamp &stamp, const std::function<std::optional<StoreFileAtPath::Change>()> &logChange = {})
{
    using Change = StoreFileAtPath::Change;
    bool absent = false;
    const std::optional<StoreFiles::Identity> there = StoreFiles::identityOf(path, &absent);
    if (!there)
        return absent ? Change::absent : Change::same;
    if (there != file)
        return Change::replaced;
    if (logChange) {
        if (const std::optional<Change> change = logChange())
            return *change;
    }
    if (stampOf(path) != stamp)
        return Change::rewritten;
    return Change::same;
}

} // namespace

// Which connections of this process to the path use which file and log, and whether a file is
// being put in place there.
struct StoreFileAtPath::Connections {
    struct Entry {
        StoreFileAtPath *owner;
        std::optional<StoreFiles::Identity> file;
        std::optional<StoreFiles::Identity> log;
        std::optional<StoreFiles::Identity> logIndex;
        sqlite3 *db = nullptr; // a connection that yields, until it is closed
    };
    std::mutex mutex;
    std::vector<Entry> entries;
    bool settling = false;
    // The file and the log not its own last said to be so (the way out is said once for them).
    std::optional<std::pair<StoreFiles::Identity, StoreFiles::Identity>> logNotItsOwnSaid;

    // The part of `path`'s connections: the one they share while one of them exists, else a new one.
    static std::shared_ptr<Connections> of(const QString &path)
    {
        // Never destroyed: a reader's thread that outlives main() (a dashboard reading as the app
        // quits) still finds them.
        static auto *const mutex = new std::mutex;
        static auto *const registry = new std::map<QString, std::weak_ptr<Connections>>;
        std::map<QString, std::weak_ptr<Connections>> &byPath = *registry;
        std::lock_guard lock(*mutex);
        std::erase_if(byPath, [](const auto &entry) { return entry.second.expired(); });
        std::weak_ptr<Connections> &shared = byPath[path];
        std::shared_ptr<Connections> connections = shared.lock();
        if (!connections) {
            connections = std::make_shared<Connections>();
            shared = connections;
        }
        return connections;
    }
};

StoreFileAtPath::Stamp StoreFileAtPath::stampAt(const QString &path) { return stampOf(path); }

StoreFileAtPath::Set StoreFileAtPath::setAt(const QString &path)
{
    Set set;
    set.file = StoreFiles::identityOf(path, &set.absent);
    if (set.file)
        set.stamp = stampOf(path);
    const QString beside = resolved(path);
    set.log = StoreFiles::identityOf(beside + QStringLiteral("-wal"));
    if (set.log)
        set.logLength = StoreFiles::lengthOf(beside + QStringLiteral("-wal"));
    set.logIndex = StoreFiles::identityOf(beside + QStringLiteral("-shm"));
    return set;
}

bool StoreFileAtPath::Set::stoodStillSince(const Set &before) const
{
    const auto logWithWrites = [](const Set &set) {
        return set.logLength > 0 ? std::make_pair(set.log, set.logLength)
                                 : std::make_pair(std::optional<StoreFiles::Identity>{}, qint64{0});
    };
    return file == before.file && stamp == before.stamp && absent == before.absent &&
           logWithWrites(*this) == logWithWrites(before);
}

StoreFileAtPath::StoreFileAtPath(QString path) : path_(std::move(path)), connections_(Connections::of(path_)) {}

StoreFileAtPath::~StoreFileAtPath() { leave(); }

void StoreFileAtPath::noteInUse(sqlite3 *db)
{
    leave();
    left_.reset();
    const sqlite3_filename file = sqlite3_db_filename(db, "main");
    file_ = StoreFiles::identityOf(path_);
    if (!file || !file_)
        return;
    // SQLite keeps them beside the file a link leads to.
    logPath_ = QFile::decodeName(sqlite3_filename_wal(file));
    logIndexPath_ = QFile::decodeName(file) + QStringLiteral("-shm");
    log_ = StoreFiles::identityOf(logPath_);
    logIndex_ = StoreFiles::identityOf(logIndexPath_);
    noteOwnWork(db);
    logEmptied_ = StoreFiles::lengthOf(logPath_) == 0;
    yieldAsked_ = false;
    enter(db);
}

void StoreFileAtPath::noteOwnWork(sqlite3 *db)
{
    if (!file_)
        return;
    stamp_ = stampOf(path_);
    dataVersion_ = dataVersion(db).value_or(-1);
}

bool StoreFileAtPath::logEmptySinceOwnWork(sqlite3 *db) const
{
    return logEmptied_ && dataVersion_ >= 0 && dataVersion(db) == dataVersion_;
}

StoreFileAtPath::Change StoreFileAtPath::changeSince(const QString &path, const Set &left)
{
    return changeOfFile(path, left.file, left.stamp);
}

StoreFileAtPath::Change StoreFileAtPath::look() const
{
    if (!file_)
        return Change::same;
    return changeOfFile(path_, file_, stamp_, [this]() -> std::optional<Change> {
        const std::optional<StoreFiles::Identity> log = StoreFiles::identityOf(logPath_);
        const std::optional<StoreFiles::Identity> logIndex = StoreFiles::identityOf(logIndexPath_);
        const bool logMoved = log_ && log != log_;
        const bool logIndexMoved = logIndex_ && logIndex != logIndex_;
        if (!logMoved && !logIndexMoved)
            return std::nullopt;
        // Taken away (by hand, or by a cleaner), and nothing in their place that holds writes: no
        // log at all, or an empty one made anew by a connection that opened the file since
        // (another program's); an index beside no writes describes nothing but the file.
        const bool noWritesBeside = !log || StoreFiles::lengthOf(logPath_) == 0;
        const bool removedOnly = (!logMoved || noWritesBeside) && (!logIndexMoved || !logIndex || noWritesBeside);
        return removedOnly ? Change::logRemoved : Change::logReplaced;
    });
}

void StoreFileAtPath::letGo(sqlite3 *db, Change change, bool discardLog)
{
    forgetConnection();
    removeLogAfterClose_ = false;
    if (!file_ || !db)
        return;
    const bool ownLogAlone = dataVersion_ >= 0 && dataVersion(db) == dataVersion_;
    switch (change) {
    case Change::same:
        return;
    case Change::replaced:
    case Change::absent:
        // What the log holds of this connection's own goes into the file it belongs to, through
        // the connection's own descriptor, wherever that file is now; then the log starts over
        // empty, so that one who opened the new file meanwhile with it reads that file alone.
        if (ownLogAlone)
            checkpointOwnLog(db);
        // Its log is removed from the path (below) only while no other connection wrote into it
        // since (that one may be writing the new file's history into it), and while it is still
        // this file's log (not one written over it in place).
        removeLogAfterClose_ = ownLogAlone && StoreCheckpointGuard::logIsOwn(db);
        break;
    case Change::rewritten:
        // Not a page of the log is applied to the new content; writes of this connection's own
        // after the copy are written again, into it. A log that holds nothing (the monitor empties
        // it after its writes, and its checkpoint is what wrote the file) has nothing to apply:
        // SQLite's own closing then removes it and its index with the last connection, as for
        // the file unchanged.
        if (!discardLog && log_ && StoreFiles::identityOf(logPath_) == log_ && StoreFiles::lengthOf(logPath_) == 0)
            return;
        removeLogAfterClose_ = discardLog && StoreCheckpointGuard::logIsOwn(db);
        break;
    case Change::logReplaced:
    case Change::logRemoved:
        // The file is still the history: what this connection wrote goes into it, from the log
        // it has open.
        checkpointOwnLog(db);
        break;
    }
    // SQLite's own checkpoint as the last connection closes would read whatever log stands at
    // the path now, or remove it: it is not run.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

void StoreFileAtPath::noteLeftAsItsOwn(sqlite3 *db)
{
    left_.reset();
    if (!file_ || !logEmptySinceOwnWork(db))
        return;
    struct stat st {};
    const std::optional<qint64> schemaVersion = queryInteger(db, "PRAGMA schema_version;");
    if (!schemaVersion || ::stat(QFile::encodeName(path_).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    // As its own work left it: a copy written over it since the last checkpoint is not taken for it.
    if (StoreFiles::Identity{static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)} != *file_ ||
        stampOf(st) != stamp_)
        return;
    left_ = Left{*file_, stamp_, static_cast<quint32>(st.st_mode), *schemaVersion};
}

bool StoreFileAtPath::reopensAsLeft(sqlite3 *db)
{
    const std::optional<Left> left = std::exchange(left_, std::nullopt);
    struct stat st {};
    if (!left || !db || ::stat(QFile::encodeName(path_).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (StoreFiles::Identity{static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)} != left->file ||
        stampOf(st) != left->stamp || static_cast<quint32>(st.st_mode) != left->mode)
        return false;
    // Every change of the schema moves its version, also one written into a log not yet checkpointed.
    return queryInteger(db, "PRAGMA schema_version;") == left->schemaVersion;
}

void StoreFileAtPath::afterClose()
{
    if (removeLogAfterClose_) {
        // By path, once no connection of this object has them open, and only while they are
        // still the ones that belonged to the file.
        for (const auto &[path, inUse] : {std::pair{logPath_, log_}, std::pair{logIndexPath_, logIndex_}}) {
            if (inUse && StoreFiles::identityOf(path) == inUse)
                ::unlink(QFile::encodeName(path).constData());
        }
    }
    removeLogAfterClose_ = false;
    leave();
    file_.reset();
    log_.reset();
    logIndex_.reset();
    logPath_.clear();
    logIndexPath_.clear();
    stamp_ = {};
    dataVersion_ = -1;
    logEmptied_ = false;
}

void StoreFileAtPath::enter(sqlite3 *db)
{
    std::lock_guard lock(connections_->mutex);
    connections_->entries.push_back({this, file_, log_, logIndex_, yields_ ? db : nullptr});
    registered_ = true;
}

void StoreFileAtPath::forgetConnection()
{
    if (!registered_)
        return;
    std::lock_guard lock(connections_->mutex);
    for (Connections::Entry &e : connections_->entries) {
        if (e.owner == this)
            e.db = nullptr;
    }
}

void StoreFileAtPath::askToYield()
{
    std::lock_guard lock(connections_->mutex);
    for (Connections::Entry &e : connections_->entries) {
        // The connection is closed only once its entry forgot it, under this lock.
        if (e.db) {
            e.owner->yieldAsked_ = true;
            sqlite3_interrupt(e.db);
        }
    }
}

void StoreFileAtPath::leave()
{
    if (!registered_)
        return;
    std::lock_guard lock(connections_->mutex);
    std::erase_if(connections_->entries, [this](const Connections::Entry &e) { return e.owner == this; });
    registered_ = false;
}

bool StoreFileAtPath::logInUseByAnotherFile() const
{
    const Set set = setAt(path_);
    if (!set.log && !set.logIndex)
        return false;
    std::lock_guard lock(connections_->mutex);
    for (const Connections::Entry &e : connections_->entries) {
        if (e.file != set.file && ((set.log && e.log == set.log) || (set.logIndex && e.logIndex == set.logIndex)))
            return true;
    }
    return false;
}

void StoreFileAtPath::setSettling(bool settling)
{
    std::lock_guard lock(connections_->mutex);
    connections_->settling = settling;
}

bool StoreFileAtPath::isSettling() const
{
    std::lock_guard lock(connections_->mutex);
    return connections_->settling;
}

void StoreFileAtPath::leaveLogAsFound(sqlite3 *db)
{
    // (Opening reads nothing yet: the log is looked for before it is opened.)
    if (const sqlite3_filename file = sqlite3_db_filename(db, "main");
        file && StoreFiles::identityOf(QFile::decodeName(sqlite3_filename_wal(file))))
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

bool StoreFileAtPath::readsAloneAsAStore() const
{
    const auto alone = openAlone(path_);
    if (!alone)
        return false;
    QuietSqlErrors quiet;
    int code = SQLITE_OK;
    const auto kind = StoreFiles::inspect(alone.get(), &code);
    if (!kind || *kind == StoreFiles::Kind::foreign)
        return false;
    SqliteStatement check(alone.get(), "PRAGMA quick_check;");
    return check.step() == SQLITE_ROW && column::text(check.get(), 0) == QLatin1String("ok");
}

bool StoreFileAtPath::logHidesTheFile(sqlite3 *db) const
{
    if (StoreFiles::lengthOf(StoreFiles::writeAheadLogPath(path_)) == 0)
        return false;
    // A log of the file's own only adds to what the file holds: its newest sample is still there,
    // read through the log. A log of another file (left beside a backup put back by hand) that
    // covers the whole file shows that other history instead, soundly, and would be written over
    // the backup at the next checkpoint.
    std::optional<QString> newest;
    if (const auto alone = openAlone(path_)) {
        QuietSqlErrors quiet;
        SqliteStatement st(alone.get(), "SELECT id FROM health_checks ORDER BY timestamp DESC, rowid DESC LIMIT 1;");
        if (st.step() == SQLITE_ROW)
            newest = column::text(st.get(), 0, DatabaseService::maxNameLength);
    }
    if (!newest)
        return false;
    SqliteStatement st(db, "SELECT 1 FROM health_checks WHERE id = ?1;");
    st.bindText(1, *newest);
    return st.step() != SQLITE_ROW;
}

StoreProblem StoreFileAtPath::sayLogNotItsOwn() const
{
    const QString log = StoreFiles::writeAheadLogPath(path_);
    // Once for this file and this log, whoever finds it, also on an attempt that is otherwise
    // quiet (a write tried again): the way out is the only one the user has.
    // A log gone by now (taken away as the way out, while it was read) needs no way out.
    const std::optional<StoreFiles::Identity> file = StoreFiles::identityOf(path_);
    const std::optional<StoreFiles::Identity> logFile = StoreFiles::identityOf(log);
    if (!file || !logFile)
        return StoreProblem::logNotItsOwn;
    {
        std::lock_guard lock(connections_->mutex);
        const std::pair found{*file, *logFile};
        if (connections_->logNotItsOwnSaid == found)
            return StoreProblem::logNotItsOwn;
        connections_->logNotItsOwnSaid = found;
    }
    QTextStream(stdout) << QStringLiteral("[Database] Failed to open database: ") + path_ +
                               QStringLiteral(" is sound, but the write-ahead log beside it (") + log +
                               QStringLiteral(") is not its own: read with it, the history would be damaged or replaced. "
                                              "Both are left unchanged. When the file was put back by hand, or that log "
                                              "copied there, remove ") +
                               log + QStringLiteral(" and ") + path_ + QStringLiteral("-shm, and Tesmar opens the file as it is")
                        << Qt::endl;
    return StoreProblem::logNotItsOwn;
}

StoreProblem StoreFileAtPath::sayUnusable(StoreProblem problem, bool readWithALog) const
{
    // A sound file read with a log beside it that is not its own (one left by a run that stopped
    // unexpectedly, beside a backup put back by hand) reads as damaged, and with another database's
    // log (written over the store's) as that database: it is neither.
    if ((problem == StoreProblem::damaged || problem == StoreProblem::foreign) &&
        (readWithALog || StoreFiles::lengthOf(StoreFiles::writeAheadLogPath(path_)) > 0) && readsAloneAsAStore())
        return sayLogNotItsOwn();
    logStoreLine(QStringLiteral("[Database] Failed to open database: ") + path_ + QStringLiteral(": ") + text(problem) +
                 QStringLiteral("; it is left unchanged"));
    return problem;
}

} // namespace tesmar
