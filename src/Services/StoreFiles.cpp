#include "Services/StoreFiles.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include "Platform/AppPaths.h"
#include "Platform/FileSystems.h"
#include "Services/SqliteStatement.h"

namespace tesmar::StoreFiles {

namespace {

// The names of each of the store's tables' columns in their stored order: a file whose tables have
// another layout belongs to another program.
const std::vector<QByteArray> kHealthCheckLayout = {"id", "timestamp", "gateway_reachable", "internet_reachable",
    "gateway_latency_ms", "internet_latency_ms", "packet_loss_percent", "jitter_ms", "http_status_code",
    "http_response_time_ms", "http_success", "dns_resolution_time_ms", "dns_success", "ssid", "interface_name",
    "local_ip", "gateway_ip"};
const std::vector<QByteArray> kEventLayout = {"id", "start_time", "end_time", "event_type", "severity",
    "likely_cause", "details", "trigger_value", "threshold_value"};
const std::vector<QByteArray> kSpeedTestLayout = {"id", "timestamp", "download_speed_mbps", "upload_speed_mbps",
    "latency_ms", "jitter_ms", "server_name", "server_location", "test_duration_seconds", "success",
    "error_message", "trigger"};
const std::vector<QByteArray> kChangeTrackingLayout = {"id", "generation", "max_timestamp"};
// The triggers the store makes (its change tracking): any other runs code of someone else's on
// every write.
const std::vector<QByteArray> kOwnTriggers = {"health_checks_track_replace", "health_checks_track_insert",
    "health_checks_track_delete", "health_checks_track_update"};

std::optional<QString> systemCheck(const QString &path) { return FileSystems::networkFileSystemAt(path); }

// The outcome of making one file the user's alone.
struct Tightening {
    enum { notShared, tightened, refused } result = notShared;
    QString reason; // why a file others can read stays so
};

Tightening tighten(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) == 0)
        return {};
    if (st.st_uid != ::geteuid())
        return {Tightening::refused, QStringLiteral("it belongs to another user")};
    if (::chmod(native.constData(), st.st_mode & 0600) != 0)
        return {Tightening::refused, QString::fromLocal8Bit(std::strerror(errno))};
    // Some file systems take the call and keep the mode (FAT, some network and FUSE mounts).
    if (::lstat(native.constData(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
        return {Tightening::refused, QStringLiteral("its file system keeps the mode")};
    return {Tightening::tightened, {}};
}

// Whether a file others can still read is to be named now: once per process while it stays so.
bool firstSayingStillShared(const QString &file, bool stillShared)
{
    // Never destroyed, as every store's readers may still open one as the app quits.
    static auto *const mutex = new std::mutex;
    static auto *const said = new std::set<QString>;
    std::lock_guard lock(*mutex);
    if (!stillShared) {
        said->erase(file);
        return false;
    }
    return said->insert(file).second;
}

// Says once per store path, and again only when it changes, which journal a store on a network file
// system keeps: every screen and action opens a connection of its own.
void noteNetworkJournal(const QString &path, const QString &fileSystem, bool writeAheadLog)
{
    static auto *const mutex = new std::mutex;
    static auto *const said = new std::map<QString, bool>;
    {
        std::lock_guard lock(*mutex);
        const auto it = said->find(path);
        if (it != said->end() && it->second == writeAheadLog)
            return;
        (*said)[path] = writeAheadLog;
    }
    const QString where = QStringLiteral("[Database] ") + path + QStringLiteral(" is on a network file system (") +
                          fileSystem + QStringLiteral(")");
    logStoreLine(writeAheadLog ? where + QStringLiteral(": it stays in WAL mode while another connection has it open, "
                                                        "and goes back to SQLite's rollback journal once Tesmar opens it alone")
                               : where + QStringLiteral(": the history keeps SQLite's rollback journal, without a write-ahead log"));
}

} // namespace

FileSystemCheck systemFileSystemCheck() { return &systemCheck; }

bool prepareToOpen(const QString &path)
{
    // SQLite opens the store by its path: only on a way no other user can change (said once).
    if (AppPaths::storeWayProblem(path))
        return false;
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) == 0) {
        if (S_ISREG(st.st_mode))
            return true;
        logStoreLine(QStringLiteral("[Database] Failed to open database: ") + path +
                     QStringLiteral(" is not a regular file; it is left unchanged"));
        return false;
    }
    // Made by name, without a descriptor, where SQLite would make it: through a link that leads to
    // no file yet (a dotfile manager's, a store kept on another disk), the file it names.
    if (errno == ENOENT)
        ::mknod(QFile::encodeName(FileSystems::pathThroughLinks(path)).constData(), S_IFREG | 0600, 0);
    return true;
}

bool isAbsent(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) != 0 && errno == ENOENT;
}

std::optional<Kind> inspect(sqlite3 *db, int *errorCode)
{
    // Indexes of another name only speed up reading the tables they belong to: they do not count.
    bool anyOurs = false;
    bool anyOther = queryInteger(db, "PRAGMA application_id;").value_or(0) != 0;
    SqliteStatement objects(db, "SELECT type, name FROM sqlite_master;");
    int rc;
    std::vector<QByteArray> ourTables;
    while ((rc = objects.step()) == SQLITE_ROW) {
        const QByteArray type = column::text(objects.get(), 0).toUtf8();
        const QByteArray name = column::text(objects.get(), 1).toUtf8();
        if (name.startsWith("sqlite_"))
            continue;
        if (type == "table" &&
            (name == "health_checks" || name == "events" || name == "speed_tests" || name == "health_check_changes"))
            ourTables.push_back(name);
        else if (type == "table" || type == "view")
            anyOther = true;
        else if (type == "trigger" && std::find(kOwnTriggers.begin(), kOwnTriggers.end(), name) == kOwnTriggers.end())
            anyOther = true;
    }
    if (rc != SQLITE_DONE) {
        if (errorCode)
            *errorCode = objects.lastCode();
        return std::nullopt;
    }
    if (anyOther)
        return Kind::foreign;
    for (const QByteArray &table : ourTables) {
        const std::vector<QByteArray> &layout = table == "health_checks" ? kHealthCheckLayout
            : table == "events"                                         ? kEventLayout
            : table == "speed_tests"                                    ? kSpeedTestLayout
                                                                        : kChangeTrackingLayout;
        SqliteStatement info(db, "SELECT name FROM pragma_table_info(?1) ORDER BY cid;");
        info.bindText(1, QString::fromUtf8(table));
        std::vector<QByteArray> columns;
        while ((rc = info.step()) == SQLITE_ROW)
            columns.push_back(column::text(info.get(), 0).toUtf8());
        if (rc != SQLITE_DONE) {
            if (errorCode)
                *errorCode = info.lastCode();
            return std::nullopt;
        }
        // Columns added after ours would not disturb the reads and inserts, which name their columns.
        if (columns.size() < layout.size() || !std::equal(layout.begin(), layout.end(), columns.begin()))
            return Kind::foreign;
        anyOurs = true;
    }
    if (!anyOurs)
        return Kind::empty;
    return ourTables.size() == 4 ? Kind::complete : Kind::partial;
}

void makePrivate(const QString &storePath, bool announce)
{
    bool tightened = false;
    bool refused = false;
    // A store that is a link: the file it leads to, with the journal files SQLite keeps beside it.
    struct stat st {};
    const bool link = ::lstat(QFile::encodeName(storePath).constData(), &st) == 0 && S_ISLNK(st.st_mode);
    const QString store = link ? FileSystems::pathThroughLinks(storePath) : storePath;
    for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
        const QString file = store + QLatin1String(suffix);
        const Tightening t = tighten(file);
        tightened = tightened || t.result == Tightening::tightened;
        refused = refused || t.result == Tightening::refused;
        if (firstSayingStillShared(file, t.result == Tightening::refused))
            logStoreLine(QStringLiteral("[Database] ") + file + QStringLiteral(" can be read by other users and stays so: ") + t.reason);
    }
    // "Now only you can" only when it is so: a file others can still read is named instead.
    if (tightened && announce && !refused)
        logStoreLine(QStringLiteral("[Database] ") + storePath + QStringLiteral(" could be read by other users; now only you can"));

    // The data folder as a start makes it: a backup set restored into it (rsync -a) gives it the
    // backup folder's mode. A link in its place is left as it is, as at a start.
    const QString folder = QFileInfo(storePath).absolutePath();
    if (folder != AppPaths::dataDirectoryPath())
        return;
    const QByteArray native = QFile::encodeName(folder);
    const bool open = ::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 077) != 0;
    if (open && !AppPaths::privateDirectoryProblem(folder, true) && announce)
        logStoreLine(QStringLiteral("[Database] ") + folder + QStringLiteral(" could be opened by other users; now only you can"));
}

bool setUpJournal(sqlite3 *db, const QString &path, const FileSystemCheck &fileSystemAt, int busyTimeoutMs,
    bool *settled)
{
    if (settled)
        *settled = false;
    const std::optional<QString> network = fileSystemAt ? fileSystemAt(path) : FileSystems::networkFileSystemAt(path);
    const auto isWal = [](const QString &mode) { return mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0; };
    if (!network) {
        SqliteStatement journal(db, "PRAGMA journal_mode = WAL;");
        if (journal.step() != SQLITE_ROW)
            return false;
        const QString mode = column::text(journal.get(), 0);
        if (!isWal(mode))
            logStoreLine(QStringLiteral("[Database] Journal mode stays ") + mode + QStringLiteral(" (WAL not available)"));
        if (settled)
            *settled = isWal(mode);
        return isWal(mode);
    }

    // A file left in WAL mode (by an earlier version) goes back to the rollback journal, which needs
    // the file to itself; that is not waited for, so while another connection has it open it stays
    // in WAL mode for now. (The inspection has read the file, so the connection knows its mode.)
    QString mode;
    {
        SqliteStatement journal(db, "PRAGMA journal_mode;");
        if (journal.step() == SQLITE_ROW)
            mode = column::text(journal.get(), 0);
    }
    if (isWal(mode)) {
        sqlite3_busy_timeout(db, 0);
        {
            QuietSqlErrors busy;
            SqliteStatement back(db, "PRAGMA journal_mode = DELETE;");
            if (back.step() == SQLITE_ROW)
                mode = column::text(back.get(), 0);
        }
        sqlite3_busy_timeout(db, busyTimeoutMs);
    }
    noteNetworkJournal(path, *network, isWal(mode));
    return isWal(mode);
}

qint64 lengthOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return static_cast<qint64>(st.st_size);
}

bool noRoomAt(const QString &path)
{
    struct statvfs fs {};
    const QByteArray native = QFile::encodeName(path);
    if (::statvfs(native.constData(), &fs) != 0 &&
        ::statvfs(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &fs) != 0)
        return false;
    return fs.f_bavail == 0;
}

QString writeAheadLogPath(const QString &storePath) { return storePath + QStringLiteral("-wal"); }

std::optional<Identity> identityOf(const QString &path, bool *absent)
{
    struct stat st {};
    const bool found = ::stat(QFile::encodeName(path).constData(), &st) == 0;
    if (absent)
        *absent = !found && (errno == ENOENT || errno == ENOTDIR);
    if (!found)
        return std::nullopt;
    return Identity{static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)};
}

} // namespace tesmar::StoreFiles
