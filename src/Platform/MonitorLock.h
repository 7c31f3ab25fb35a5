#pragma once

#include <QString>

namespace tesmar {

// Only one Tesmar monitors a store at a time: the one that holds the store's monitor lock. The
// instance lock keeps one Tesmar per session; two sessions of one user (a second login, a remote
// desktop beside the local one, a second computer on a shared home folder) share the history, and
// this lock keeps the second from measuring and writing beside the first.
//
// The lock is a file of its own beside the store, "<store file>.monitor.lock" (metrics.db gives
// metrics.db.monitor.lock), locked with flock(). A store reached through a link (a second home
// whose metrics.db leads to the first one's) has its lock beside the file the link leads to: one
// lock per store, however it is reached. The kernel releases it when its holder ends, however
// it ends, so a Tesmar that was killed never keeps another from taking over. It is none of SQLite's
// files: opening and closing it leaves the locks SQLite holds on the store alone. The file is made
// owner-only (0600) and never through a link; one that is not a regular file of this user's is not
// used. It stays when Tesmar ends (removing it could let two later Tesmars lock two different
// files); while it is held it names the process that holds it and its computer.
//
// A lock counts only on the file at the path: one locked after it was removed or replaced is let go
// again. Someone may still remove the file (tidying the folder, restoring it from a backup): the
// holder keeps its lock on the file it has, looks now and then (keep()) and locks the file at the
// path again, and the one that waits keeps the file it found locked open and takes nothing in its
// place while that file's holder still holds it. So a file put in the place of a held one never
// makes two holders.
//
// Main thread only (one object per store path and user of it).
class MonitorLock {
public:
    enum class State {
        held,        // this object holds the lock
        busy,        // another holder has it (another Tesmar, in this process or another)
        unavailable, // the file cannot be made, opened or locked (see problem())
    };

    explicit MonitorLock(QString storePath);
    ~MonitorLock(); // releases the lock
    MonitorLock(const MonitorLock &) = delete;
    MonitorLock &operator=(const MonitorLock &) = delete;

    // Takes the lock unless this object holds it already; never waits. While the holder found last
    // time still holds its file, busy, whatever stands at the path now; otherwise the file at the
    // path is opened afresh (made when missing), so a file put in the place of the old one is the
    // one locked.
    State tryLock();
    // While held: whether the lock still stands at the path, mended where it can be. A file that
    // was removed is made again and locked, and one put in its place is locked (`retaken`); held
    // then. Busy when another holder has locked the file at the path: this object holds nothing
    // from then on, and waits on that holder as tryLock() does. Unavailable when the file at the path
    // cannot be made or locked (problem()): the lock is still held, on the file it had.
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

private:
    // Opens the file at the path (made when missing): its descriptor, or -1 with problem() set.
    int openAtPath();
    // Opens the file at the path and locks it: held, or busy when another holder has it (`fd` is
    // the file, open, either way); unavailable otherwise (problem()).
    State lockAtPath(int &fd);
    // Whether `fd` is the file at the path.
    bool isAtPath(int fd) const;
    // Keeps `fd`, whose lock another holder has, to learn when it lets go.
    void watch(int fd);
    void stopWatching();
    void takeHeld(int fd);

    QString path_;
    QString problem_;
    QString holderComputer_;
    int fd_ = -1;      // the file locked, while held
    int watched_ = -1; // the file another holder was found to hold, while waiting
};

} // namespace tesmar
