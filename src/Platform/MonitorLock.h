#pragma once

#include <QString>

namespace tesmar {

// Only one Tesmar monitors a store at a time: the one that holds the store's monitor lock. The
// instance lock keeps one Tesmar per session; two sessions of one user (a second login, a remote
// desktop beside the local one) share the history, and this lock keeps the second from measuring
// and writing beside the first.
//
// The lock is a file of its own beside the store, "<store file>.monitor.lock" (metrics.db gives
// metrics.db.monitor.lock), locked with flock(). The kernel releases it when its holder ends, however
// it ends, so a Tesmar that was killed never keeps another from taking over. It is none of SQLite's
// files: opening and closing it leaves the locks SQLite holds on the store alone. The file is made
// owner-only (0600) and never through a link; one that is not a regular file of this user's is not
// used. It stays when Tesmar ends (removing it could let two later Tesmars lock two different
// files); while it is held it names the process that holds it.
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

    // Takes the lock unless this object holds it already; never waits. The file is opened afresh
    // on every attempt, so a file put in the place of the old one is the one locked.
    State tryLock();
    void release();
    bool isHeld() const { return fd_ >= 0; }

    const QString &path() const { return path_; }
    // Why the last attempt found the lock unavailable ("…: Permission denied"); empty otherwise.
    const QString &problem() const { return problem_; }

    // The lock file of the store at `storePath`.
    static QString pathFor(const QString &storePath);

private:
    QString path_;
    QString problem_;
    int fd_ = -1;
};

} // namespace tesmar
