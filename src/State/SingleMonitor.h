#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QString>
#include <QTimer>

namespace tesmar {

class MonitorLock;

// One Tesmar monitors a history at a time: the one that holds the history's monitor lock
// (MonitorLock). SingleInstance keeps one Tesmar per session; this keeps one per history when two
// sessions of the user (a second login, a remote desktop beside the local one, another computer on
// a shared home folder) share it.
//
// A Tesmar that finds the lock held by another stands by: it is told to read the history that one
// saves every few seconds (refreshDue(); a reading still under way is not followed by another), and
// tries the lock every second. Once it has the lock it is told to take over (takeOverDue()); the
// state starts as the monitor (reading the history afresh) and says so with tookOver().
//
// The lock is the history file's own, however it is reached: a second home whose metrics.db is
// the same file, by a link or by another name (a hard link), has the one monitor too.
//
// The monitoring Tesmar looks every second that its lock still stands at the lock file's path: a
// file removed or replaced is locked again, and so is a store file made or put in place. When
// another Tesmar has locked the file at the path meanwhile (or holds the store file now there),
// that one monitors: this one is told to stop (stoodDown()) and stands by.
//
// A Tesmar that has just taken the lock cannot tell whether another still monitors on a lock file
// put aside a moment ago (removed or replaced, before that one looked): that one stops at its next
// look. So the events another Tesmar left open are ended only once the lock has stood through two
// looks (lockConfirmed()), by when every other has looked at its own.
//
// A Tesmar that cannot lock at all (the lock's folder read-only, something else at its path)
// monitors without the lock, as at a start, and says why: also one that waited for another Tesmar
// whose lock file could not be made again once that one ended.
//
// The state keeps what is its own (the lists, the loop, the store's reads and writes); this keeps
// the lock, the waiting and the moments of handing over. Main thread only.
class SingleMonitor : public QObject {
    Q_OBJECT

public:
    struct Options {
        // How often the lock is tried while another Tesmar monitors, and looked at while this one
        // does; how often the history the other saves is read again.
        int lockRetryMs = 1'000;
        int historyRefreshMs = 5'000;
        // What a start does before it locks, done again before the lock is tried once more when
        // the other Tesmar has ended and no lock can be taken (the store's folder renamed away, say).
        std::function<void()> prepareToLock;
    };

    // The monitor of the history at `storePath`; nothing is locked before start().
    SingleMonitor(const QString &storePath, Options options, QObject *parent = nullptr);
    ~SingleMonitor() override; // releases the lock
    SingleMonitor(const SingleMonitor &) = delete;
    SingleMonitor &operator=(const SingleMonitor &) = delete;

    // Takes the lock; whether this Tesmar monitors: it has the lock, or the lock cannot be had for
    // a reason other than another holder (then it monitors unguarded). Otherwise it stands by.
    bool start();

    // Another Tesmar monitors the history: this one only shows it (also while it takes over).
    bool monitoredElsewhere() const { return monitoredElsewhere_; }
    // The computer that other Tesmar runs on when it is not this one (its name); empty otherwise,
    // and while its lock file names none.
    const QString &otherComputer() const { return otherComputer_; }
    // The lock is held, and the state is starting as the monitor.
    bool isTakingOver() const { return takingOver_; }
    // The state monitors from now on.
    void tookOver();

    // A reading of the history the other Tesmar saves: whether one may start now (standing by,
    // none under way), and, once it is back, whether it is still of use (still standing by).
    bool startReading();
    bool finishReading();

signals:
    // Standing by: time to read the history the other Tesmar saves.
    void refreshDue();
    // The lock is held now: the state starts as the monitor, then calls tookOver().
    void takeOverDue();
    // Monitoring: another Tesmar holds the lock at its path now. The state stops its loop and
    // shows the history that one saves; this one stands by.
    void stoodDown();
    // otherComputer() changed while standing by.
    void otherComputerChanged();
    // Monitoring: the lock has stood through two looks since it was taken (at once for a Tesmar
    // that monitors without the lock): the events left open in the store may be ended now.
    void lockConfirmed();

private:
    void tick();
    void tryTakingOver();
    void keepLock();
    void standBy();
    void learnHolder();
    // The lock was taken (held), or monitoring goes on without it (no lock): lockConfirmed() once
    // it has stood, at once without one.
    void awaitConfirmation();
    // A look found the lock still held.
    void noteLook();

    QString storePath_;
    std::function<void()> prepareToLock_;
    std::unique_ptr<MonitorLock> lock_;
    bool monitoredElsewhere_ = false;
    bool takingOver_ = false;
    bool reading_ = false;
    QString otherComputer_;
    QString lockProblem_; // said once
    int looksHeld_ = 0;   // looks at the lock since it was taken, while unconfirmed
    bool confirmed_ = false;
    QTimer lockTimer_;
    QTimer historyRefreshTimer_;
};

} // namespace tesmar
