#pragma once

#include <functional>
#include <optional>

#include <QString>
#include <QtGlobal>

struct sqlite3;

namespace tesmar::StoreFiles {

// The rules the history's files follow, whatever rows they hold. They guard:
// - the user's other files: only a regular file, or none yet, is opened as the store (SQLite would
//   wait for ever for the first bytes of a FIFO), and a SQLite file of another program is closed
//   again exactly as it was found;
// - the user's privacy: the store and its journal files are readable by the user alone, and a
//   store others can still read is named in the log with the reason;
// - the file's soundness on a network file system: there the store keeps SQLite's rollback
//   journal, since the write-ahead log's index is memory shared through a mapped file, which other
//   machines using the file do not share.
//
// Everything here goes by path (stat, lstat, chmod, mknod, statfs) or through the connection:
// SQLite's locks on a file belong to the process, and opening and closing any descriptor of the
// store, its log or its log's index would drop those of every connection of the process.

// Which network file system holds a path (the file, or its folder while there is no file), or
// nothing for a local one. The store asks FileSystems::networkFileSystemAt() unless it is given
// another (tests, which cannot mount one).
using FileSystemCheck = std::function<std::optional<QString>(const QString &path)>;
FileSystemCheck systemFileSystemCheck();

// Whether `path` may be opened as the store. A regular file may; a path with nothing at it gets a
// new empty file there (through a link that leads to no file yet, where the link leads), readable
// and writable by the user alone (the journal files SQLite makes later take its mode; should this
// fail, SQLite makes the file and makePrivate() tightens it).
// Anything else (a FIFO, a folder, a device) may not, and is left unchanged: false, with a log line.
bool prepareToOpen(const QString &path);

// Whether nothing at all is at `path`, not even a link that leads nowhere: a store made there is a
// new history. Looked at by path alone (lstat); false when it cannot be told.
bool isAbsent(const QString &path);

// What a file holds, read before anything is written to it: nothing yet, all of the store's tables,
// some of them, or tables of another program (or the store's with another layout).
enum class Kind { empty, complete, partial, foreign };

// Reads the file's application id, its schema and the column lists of the tables it names, and
// writes nothing. Only a file whose every table is one of the store's, with at least the store's
// columns in the store's order, is the store's: a table, view or trigger of another program beside
// them, or an application id another program set, makes the file that program's. Nothing when the
// file cannot be read; `errorCode` then holds SQLite's code.
std::optional<Kind> inspect(sqlite3 *db, int *errorCode);

// Makes the store at `storePath` and its journal files readable and writable by the user alone,
// each by its path: for a store that is a link, the file it leads to and the journal files beside
// that (the link itself is left as it is). With `announce`, says so when a file others could read
// was tightened, and names each file others can still read, with the reason (another user's file,
// a mode the file system will not change, ...); each such file once per process while it stays so.
// The data folder, when it holds the store, is made the user's alone again too (0700, as a start
// makes it), also said with `announce`; a folder a link leads to is left as it is.
void makePrivate(const QString &storePath, bool announce);

// Sets the journal of the open store at `path`: WAL mode, or on a network file system SQLite's
// rollback journal (a file left in WAL mode goes back to it, when no other connection has it open:
// that is not waited for). Says once per store path, and again only when it changes, which journal
// a store on a network file system keeps. True when the file is in WAL mode. `settled` (when given)
// tells whether that is the journal the file keeps from now on: WAL mode on a local file system
// (on a network one, WAL mode kept while another connection has the file open is given up later).
bool setUpJournal(sqlite3 *db, const QString &path, const FileSystemCheck &fileSystemAt, int busyTimeoutMs,
    bool *settled = nullptr);

// The length of the file at `path` as the file system gives it, by path; 0 when there is no
// regular file there.
qint64 lengthOf(const QString &path);

// Whether the file system that holds `path` (the file, or its folder) has no room left for the
// user. Asked by path (statvfs).
bool noRoomAt(const QString &path);

// The store's write-ahead log.
QString writeAheadLogPath(const QString &storePath);

// Which file a path leads to (links followed): its device and inode. Looked at by path (stat), so
// no descriptor of the file is opened or closed.
struct Identity {
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const Identity &) const = default;
};
// The file at `path`, or nothing when there is none (or it cannot be looked at); `absent` then
// tells whether nothing is there at all (no file, or no folder on the way).
std::optional<Identity> identityOf(const QString &path, bool *absent = nullptr);

} // namespace tesmar::StoreFiles
