#pragma once

#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include "Platform/TrustedPath.h"

namespace tesmar {

// Only one Tesmar monitors a store at a time: the one that holds the store's monitor lock. The
// instance lock keeps one Tesmar per session; two sessions of one user (a second login, a remote
// desktop beside the local one, a second computer on a shared home folder) share the history, and
// this lock keeps the second from measuring and writing beside the first.
//
// The lock is a file of its own beside the store, "<store file>.monitor.lock" (metrics.db gives
// metrics.db.monitor.lock), locked with flock(). A store reached through a link (a second home
// whose metrics.db leads to the first one's) has its lock beside the file the link leads to. The
// kernel releases it when its holder ends, however it ends, so a Tesmar that was killed never keeps
// another from taking over. It is none of SQLite's files: opening and closing it leaves the locks
// SQLite holds on the store alone. The file is made owner-only (0600) and never through a link; one
// that is not a regular file of this user's is not used. Both files are reached as TrustedPath
// walks a way, and opened relative to the folder it reached: a way through another user's link or
// folder, or a folder another user can change, gives no lock (unavailable). It stays when Tesmar ends (removing it
// could let two later Tesmars lock two different files); while it is held it names the process that
// holds it and its computer.
//
// A store file has other names than the ones links lead to: a hard link (a second home whose
// metrics.db is the first one's file by another name) has no lock file in common with it. So the
// holder also locks the store file itself: one byte of it that SQLite never locks, with a lock of
// its open file (F_OFD_SETLK), which SQLite's locks on other bytes do not meet. Whoever reaches the
// file, by whatever name, finds that byte locked. The lock file is held first; the store file is
// locked as soon as there is one (at the next look when it is made later), and a Tesmar that holds
// the lock file while another holds the store file waits, keeping the lock file (so a holder whose
// lock file was put aside still finds that it must stop).
// A descriptor of the store file is never closed while a connection of the process may have the
// file open: closing any descriptor of a file drops every POSIX lock the process holds on it,
// SQLite's included. Such descriptors are kept for the next lock of the same file, and closed once
// the file has no name left and nothing else of the process has it open.
//
// A lock counts only on the file at the path: one locked after it was removed or replaced is let go
// again. Someone may still remove the file (tidying the folder, restoring it from a backup): the
// holder keeps its lock on the file it has, looks now and then (keep()) and locks the file at the
// path again, and the one that waits keeps the file it found locked open and takes nothing in its
// place while that file's holder still holds it. So a file put in the place of a held one never
// makes two holders. A store file put in the place of the locked one (a backup restored) is locked
// at the next look; the one it replaced stays locked until no connection of the process has it
// open, so a Tesmar that reaches the old file by another name begins to write into it only once
// this one no longer can.
//
// Main thread only (one object per store path and user of it).
class MonitorLock {
public:
    enum class State {
        held,        // this object holds the lock
        busy,        // another holder has it, or the store file (another Tesmar, in this process or another)
        unavailable, // the file cannot be made, opened or locked (see problem())
    };

    explicit MonitorLock(QString storePath);
    ~MonitorLock(); // releases the lock
    MonitorLock(const MonitorLock &) = delete;
    MonitorLock &operator=(const MonitorLock &) = delete;

    // Takes the lock unless this object holds it already; never waits. While the holder found last
    // time still holds its file, busy, whatever stands at the path now; otherwise the file at the
    // path is opened afresh (made when missing), so a file put in the place of the old one is the
    // one locked. Then the store file, when there is one: busy while another holds it (the lock
    // file stays taken meanwhile).
    State tryLock();
    // While held: whether the lock still stands at the path, mended where it can be. A file that
    // was removed is made again and locked, and one put in its place is locked (`retaken`); held
    // then. Busy when another holder has locked the file at the path, or the store file now at the
    // store's path: this object holds nothing from then on, and waits on that holder as tryLock()
    // does. Unavailable when the file at the path cannot be made or locked (problem()): the lock is
    // still held, on the file it had. The store file now at the store's path is locked too (one
    // made, or put in place, since the last look).
    State keep(bool *retaken = nullptr);
    void release();
    bool isHeld() const { return fd_ >= 0; }

    const QString &path() const { return path_; }
    // Why the last attempt found the lock unavailable ("…: Permission denied"); empty otherwise.
    const QString &problem() const { return problem_; }
    // The computer the holder's file names, as read when the lock was last found busy (its host
    // name); empty when it names none that can be shown.
    const QString &holderComputer() const { return holderComputer_; }

    // The lock file of the store at `storePath` (beside the file it leads to, through links).
    static QString pathFor(const QString &storePath);
    // This computer's name, as a holder writes it.
    static QString thisComputer();
    // The byte of the store file that the holder locks.
    static qint64 storeByte();

private:
    // The store file as the trusted walk finds it now (TrustedPath: every link and folder on the
    // way the user's or root's, none that another user can change); nothing, and why in `why`,
    // when there is no such way. The lock file and the store file are opened and looked at
    // relative to its folder.
    std::optional<TrustedPath::Located> locateStore(QString *why = nullptr) const;
    static QByteArray lockName(const TrustedPath::Located &store);
    // Opens the file at the path (made when missing): its descriptor, or -1 with problem() set.
    int openAtPath();
    // Opens the file at the path and locks it: held, or busy when another holder has it (`fd` is
    // the file, open, either way); unavailable otherwise (problem()).
    State lockAtPath(int &fd);
    // Takes the lock file (in `fd` when held), waiting on the holder found last time as tryLock()
    // says: held, busy (watching its holder) or unavailable (problem()).
    State takeLockFile(int &fd);
    // Whether `fd` is the file at the path.
    bool isAtPath(int fd) const;
    // Keeps `fd`, whose lock another holder has, to learn when it lets go.
    void watch(int fd);
    void stopWatching();
    void takeHeld(int fd);

    // A store file locked, by its identity and this object's descriptor of it.
    struct StoreFile {
        quint64 device = 0;
        quint64 inode = 0;
        int fd = -1;
    };
    enum class StoreState { held, busy, none };
    // Locks the store file at the store's path (kept when it is the one locked already): held, busy
    // when another has it, none when there is no regular file there or it cannot be locked (then
    // the lock file alone guards the store). A store file locked before stays locked, retired.
    StoreState lockStore();
    // Lets go of the retired store files that no connection of the process has open any more.
    void letGoOfRetired();
    void releaseStore();

    QString storePath_;
    std::optional<StoreFile> store_; // the store file locked, while held
    std::vector<StoreFile> retired_; // store files locked before the one at the path now
    int pending_ = -1;               // the lock file, taken while another holds the store file
    QString path_;
    QString problem_;
    QString holderComputer_;
    int fd_ = -1;      // the file locked, while held
    int watched_ = -1; // the file another holder was found to hold, while waiting
};

} // namespace tesmar
