#pragma once

struct sqlite3;

namespace tesmar::StoreCheckpointGuard {

// Only the store's own log goes into its own file. SQLite copies the write-ahead log into the file
// (a checkpoint) by what its index in memory says the log holds, and reads the log by position:
// a log written over in place (`cp other.db-wal metrics.db-wal` keeps the file and rewrites its
// bytes) would be copied into the history page by page, and a file written over in place (a backup
// copied over it) would take this connection's pages on top of the copy. Every connection to the
// store goes through a VFS of its own over the process's default one, which holds SQLite to this:
//
// - a checkpoint copies the log only when the log on disk is exactly the one the index describes
//   (its header's salts, and the checksum chain of its frames up to the last one the index counts),
//   and every page it copies is read again with its frame and checked against that chain; the
//   pages are held in memory and written into the file only at the end, once the file is still as
//   this connection's own work left it (its length and times, or moved by another connection's
//   checkpoint, which the index shows), so a checkpoint refused half-way leaves the file as it
//   was, not a mix. One that a reader would cut short (it holds part of the log) waits for a whole
//   one;
// - a page read from the log is read with its frame, whose salts must be the log's: no
//   transaction builds on the pages of another log, and no reader shows them;
// - a log is begun, added to, cut short or deleted only while the file on disk is the log the
//   index describes (or one that holds no valid log at all);
// - a log and its index that are not the connection's own are left as they are when it closes.
//
// What is refused fails as an I/O error of SQLite's (SQLITE_IOERR_CORRUPTFS): nothing is written.
// The connection's owner asks why (takeRefusal()).
//
// Nothing here opens or closes a descriptor: the log is read through SQLite's own, the file and the
// log are looked at by path (stat).

// Why the guard refused the work of a connection.
enum class Refusal {
    none,
    // A reader uses part of the log: it is copied whole once the reader lets go.
    readerHoldsTheLog,
    // The log on disk is not the one this connection's index describes (written over in place).
    logNotItsOwn,
    // The file was changed since this connection's own work, by other than a checkpoint.
    fileChanged,
};

// The name of the VFS the store's connections are opened with (sqlite3_open_v2()'s zVfs): over the
// process's default VFS, registered the first time it is asked for.
const char *vfsName();

// What the guard last refused on `db` (none for a connection that does not go through it), and
// forgets it.
Refusal takeRefusal(sqlite3 *db);

// The store's own change of its file's mode (made the user's alone), which moves the file's status
// time but not what it holds: the file as it is now is still as `db`'s work left it. A change of
// its length or content since is not taken.
void noteModeMadePrivate(sqlite3 *db);

// Whether the log beside the file is the one `db`'s index describes, or holds no log at all: read
// through SQLite's descriptor of the log. True when `db` has no log open.
bool logIsOwn(sqlite3 *db);

// Whether `db`'s index counts frames that are not yet in the file: a log with writes in it.
bool logHoldsWrites(sqlite3 *db);

} // namespace tesmar::StoreCheckpointGuard
