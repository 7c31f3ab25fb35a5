#pragma once

#include <memory>

#include <QObject>
#include <QString>
#include <QTimer>

namespace tesmar {

class MonitorLock;

// One Tesmar monitors a history at a time: the one that holds the history's monitor lock
// (MonitorLock). SingleInstance keeps one Tesmar per session; this keeps one per history when two
// sessions of the user (a second login, a remote desktop beside the local one) share it.
//
// A Tesmar that finds the lock held by another stands by: it is told to read the history that one
// saves every few seconds (refreshDue()), and tries the lock every second. Once it has the lock
// it is told to take over (takeOverDue()); the state starts as the monitor (ending the events the
// other left open, reading the history afresh) and says so with tookOver().
//
// The state keeps what is its own (the lists, the loop, the store's reads and writes); this keeps
// the lock, the waiting and the moment of the takeover. Main thread only.
class SingleMonitor : public QObject {
    Q_OBJECT

public:
    struct Options {
        // While another Tesmar monitors: how often the lock is tried, and how often the history
        // it saves is read again.
        int lockRetryMs = 1'000;
        int historyRefreshMs = 5'000;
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
    // The lock is held, and the state is starting as the monitor.
    bool isTakingOver() const { return takingOver_; }
    // The state monitors from now on.
    void tookOver();

signals:
    // Standing by: time to read the history the other Tesmar saves.
    void refreshDue();
    // The lock is held now: the state starts as the monitor, then calls tookOver().
    void takeOverDue();

private:
    void tryTakingOver();

    QString storePath_;
    std::unique_ptr<MonitorLock> lock_;
    bool monitoredElsewhere_ = false;
    bool takingOver_ = false;
    QTimer lockRetryTimer_;
    QTimer historyRefreshTimer_;
};

} // namespace tesmar
