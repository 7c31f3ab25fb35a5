#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include <QString>
#include <QtGlobal>

#include "Services/StoreFiles.h"
#include "Services/StoreProblem.h"

struct sqlite3;

namespace tesmar {

// The store's file at its path, and its write-ahead log and the log's index beside it, as one
// connection uses them. The history is the file at the path: another file put in its place, the
// file written over in place, or its log taken away, is told here, so that the connection lets go
// of what is no longer the history. And a log is only ever read with the file it belongs to:
// SQLite finds a file's log by its path alone, and a log read with another file, or applied to it,
// damages that file for good.
//
// Everything here goes by path (stat, realpath, unlink), through the connection, or through a
// connection of SQLite's own to the file alone (which keeps its descriptor open while another
// connection of the process holds a lock); no descriptor of the files is opened or closed
// otherwise (SQLite's locks on them belong to the process, and closing any descriptor of a file
// drops those of every connection in it).
//
// The connections of this process to one store path share what they must know of each other
// (which file and log each uses, whether a file is being put in place there): every object made
// for the path holds that shared part, which lives as long as one of them does.
class StoreFileAtPath {
public:
    // When the file was last changed and its length: in write-ahead mode only checkpoints write
    // the file, so any other change is the file written over in place. The change time is in it:
    // a copy whose length is the file's and whose times are put back after it (touch -r, cp -p)
    // still moves it, and no program can set it back. (Tesmar's own writes and checkpoints move it
    // too: the stamp is taken again after each, as its own work.)
    struct Stamp {
        qint64 length = -1;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        bool operator==(const Stamp &) const = default;
        // Whether only the change time moved since `before`: what else moves it (a mode changed, a
        // name added) leaves the content as it was, and so does a copy whose times were put back.
        bool onlyChangeTimeSince(const Stamp &before) const
        {
            return length == before.length && modifiedNs == before.modifiedNs && changedNs != before.changedNs;
        }
    };
    // The stamp of the file at `path` now (length -1 when there is none).
    static Stamp stampAt(const QString &path);
    // The file in use as its connection's own work left it.
    const Stamp &stamp() const { return stamp_; }

    // The store's files at the path, looked at once each: whether the set a restore puts in place
    // file by file is still changing.
    struct Set {
        std::optional<StoreFiles::Identity> file;
        Stamp stamp;
        std::optional<StoreFiles::Identity> log;
        std::optional<StoreFiles::Identity> logIndex;
        qint64 logLength = 0;
        bool absent = false; // nothing at the file's path
        bool operator==(const Set &) const = default;
        // Whether a set being put in place has stood still since `before`: the file and a log that
        // holds anything. Another program's connection makes an empty log and the log's index as it
        // opens the file and removes them as it closes it; a program that reads every moment would
        // otherwise keep a restore from ever standing still. (The index a restore brings is of no
        // use: SQLite builds it anew from the log when no one has the file open.)
        bool stoodStillSince(const Set &before) const;
    };
    static Set setAt(const QString &path);

    // What became of the file in use: still at its path, unchanged but by this connection
    // (`same`); another file put in its place (`replaced`); the same file written over in place
    // (`rewritten`); its log or the log's index replaced by another file beside writes
    // (`logReplaced`), or taken away with nothing in its place that holds any (`logRemoved`: no
    // log, or an empty one another connection made since); nothing at the path (`absent`).
    enum class Change { same, replaced, rewritten, logReplaced, logRemoved, absent };
    // What became of the file a set `left` was taken of (its log aside): `same`, `replaced`,
    // `rewritten` or `absent`, as look() tells it of the file in use.
    static Change changeSince(const QString &path, const Set &left);

    explicit StoreFileAtPath(QString path);
    ~StoreFileAtPath();
    StoreFileAtPath(const StoreFileAtPath &) = delete;
    StoreFileAtPath &operator=(const StoreFileAtPath &) = delete;

    // The connection `db` has just been set up on the file at the path: notes the file, its log
    // and the log's index (beside the file a link leads to, where SQLite keeps them).
    void noteInUse(sqlite3 *db);
    // A connection that lets go at once when another file is put at the path (askToYield()): its
    // statement under way stops, as interrupted, and yieldAsked() tells why. For readers whose
    // work can be done again; set before noteInUse().
    void setYields(bool yields) { yields_ = yields; }
    bool yieldAsked() const { return yieldAsked_.load(); }
    bool inUse() const { return file_.has_value(); }
    // The file as this connection's own work left it: after each of its writes and checkpoints
    // (a checkpoint of its own changes the file; nothing else of a sound store does while its log
    // is empty).
    void noteOwnWork(sqlite3 *db);
    // Whether the log held nothing after this connection's last checkpoint and no other
    // connection has written since: then nothing at all can have changed the file but a copy.
    bool logEmptySinceOwnWork(sqlite3 *db) const;
    void noteLogEmptied() { logEmptied_ = true; }
    void noteLogHeld() { logEmptied_ = false; }

    // Looked at by path, once each: what became of the file in use (`same` while none is).
    Change look() const;

    // Lets go of the connection `db`, which the caller closes right after, then calls
    // afterClose(). Once the file is no longer the one at the path, nothing of it is left beside
    // the one there now, and nothing of its log is applied to that one:
    // - another file at the path (or none): what the log holds is this connection's own and goes
    //   into the file it belongs to (its own descriptor), when no other connection wrote into the
    //   log meanwhile; the log and its index are then removed from the path while they are still
    //   this file's (SQLite would otherwise remove whatever files stand at those paths, or leave
    //   this log to be read with the new file);
    // - the file written over in place: the log is not applied to the new content; with
    //   `discardLog` (writes of this connection's own went into it after the copy, and are written
    //   again), it is removed from the path;
    // - its log taken away: what it holds goes into the file, which is still the history.
    // A file never in use as the store is left as it was found.
    void letGo(sqlite3 *db, Change change, bool discardLog = false);
    void afterClose();

    // The connection `db`, set up in full on the store, is let go of while the file stays the
    // history, and nothing is in its log (emptied after its last work, written by no one since):
    // the file as it is left is remembered (before letGo()).
    void noteLeftAsItsOwn(sqlite3 *db);
    // Whether the file `db` has just been opened on is the one left so, untouched since: the same
    // file at the path, its length, modification and change times and mode as left, and its schema too.
    // Such a reopening needs none of the work only a file opened for the first time does (reading
    // what it holds, setting it up). Answers once for what was left.
    bool reopensAsLeft(sqlite3 *db);

    const QString &logPath() const { return logPath_; }

    // Whether a connection may be opened on the file at the path now: not while a file is being put
    // in place there (setSettling()), nor while the log beside it is in use by a connection of
    // this process to another file (logInUseByAnotherFile()).
    bool mayOpen() const { return !isSettling() && !logInUseByAnotherFile(); }
    // Whether a connection of this process to another file uses the log now beside the file at the
    // path (the file was replaced, and that connection has not let go yet): a connection opened
    // now would read that log with the new file, and share its index with a connection of another
    // file.
    bool logInUseByAnotherFile() const;
    // While the file at the path is being put in place (a restore under way, file by file), this
    // process's connections other than the one that waits for it open nothing there.
    void setSettling(bool settling);
    bool isSettling() const;
    // The file at the path was followed away from (another one put in its place, the file written
    // over, none there): every connection of this process to it that yields (setYields()) is
    // interrupted at once, so that nothing of this process keeps the log's index at the path
    // beside a file it does not describe. Any thread.
    void askToYield();

    // The connection `db` was just opened on the file, before anything was read: while a log
    // stands beside it, closing it copies nothing of that log into the file nor removes it (a log
    // left beside a file put in place of the one it belongs to damages it), until the file is
    // known to be a store of ours.
    static void leaveLogAsFound(sqlite3 *db);
    // Whether the file alone, without the log beside it, reads as a sound store (opened as
    // unchanging, through SQLite): a log that makes it unreadable is not its own.
    bool readsAloneAsAStore() const;
    // Whether the log beside the file, read with it through `db`, hides what the file alone holds:
    // a log of the file's own only adds to it.
    bool logHidesTheFile(sqlite3 *db) const;
    // Says why the file just let go of cannot be used, `problem` as found: a sound file read with a
    // log beside it that is not its own reads as damaged, or as the other database the log is of,
    // and is said to be that (with the way out) rather than damaged or another program's.
    // `readWithALog`: the file was read with a log that held writes (besides one found at the path
    // now). The problem as said.
    StoreProblem sayUnusable(StoreProblem problem, bool readWithALog = false) const;
    // Says that the sound file beside the log is not read with it, and how to open it as it is.
    StoreProblem sayLogNotItsOwn() const;

private:
    // The part shared by the connections of one path.
    struct Connections;
    void enter(sqlite3 *db);
    void leave();
    // The connection is about to be closed: it can no longer be interrupted (its entry stays,
    // telling whose log is at the path, until afterClose()).
    void forgetConnection();

    QString path_;
    std::shared_ptr<Connections> connections_;
    std::optional<StoreFiles::Identity> file_;
    QString logPath_;
    QString logIndexPath_;
    std::optional<StoreFiles::Identity> log_;
    std::optional<StoreFiles::Identity> logIndex_;
    Stamp stamp_;
    // The file as a connection set up in full on it left it, with its log empty.
    struct Left {
        StoreFiles::Identity file;
        Stamp stamp;
        quint32 mode = 0;
        qint64 schemaVersion = 0;
    };
    std::optional<Left> left_;
    qint64 dataVersion_ = -1;
    bool logEmptied_ = false;
    bool removeLogAfterClose_ = false;
    bool registered_ = false;
    bool yields_ = false;
    std::atomic<bool> yieldAsked_ = false;
};

} // namespace tesmar
