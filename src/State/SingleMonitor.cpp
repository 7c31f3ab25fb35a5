#include "State/SingleMonitor.h"

#include <algorithm>

#include <QTextStream>

#include "Platform/MonitorLock.h"

namespace tesmar {

SingleMonitor::SingleMonitor(const QString &storePath, Options options, QObject *parent)
    : QObject(parent), storePath_(storePath), prepareToLock_(std::move(options.prepareToLock))
{
    lockTimer_.setInterval(std::max(1, options.lockRetryMs));
    historyRefreshTimer_.setInterval(std::max(1, options.historyRefreshMs));
    connect(&lockTimer_, &QTimer::timeout, this, &SingleMonitor::tick);
    connect(&historyRefreshTimer_, &QTimer::timeout, this, [this] {
        if (monitoredElsewhere_ && !takingOver_)
            emit refreshDue();
    });
}

SingleMonitor::~SingleMonitor() = default;

bool SingleMonitor::start()
{
    lock_ = std::make_unique<MonitorLock>(storePath_);
    switch (lock_->tryLock()) {
    case MonitorLock::State::held:
        lockTimer_.start();
        awaitConfirmation();
        return true;
    case MonitorLock::State::unavailable:
        // Most likely the history's folder cannot be written, and then neither can the history;
        // never monitoring for it would lose more than a second Tesmar beside this one might.
        QTextStream(stdout) << "[Tesmar] No monitor lock (" << lock_->problem()
                            << "): monitoring without it, so a Tesmar of another session may monitor this history too"
                            << Qt::endl;
        lock_.reset();
        awaitConfirmation();
        return true;
    case MonitorLock::State::busy:
        break;
    }
    learnHolder();
    QTextStream out(stdout);
    out << "[Tesmar] Another Tesmar of yours ";
    if (otherComputer_.isEmpty())
        out << "(another session's)";
    else
        out << "(on the computer " << otherComputer_ << ")";
    out << " is monitoring the history " << storePath_
        << ": this one shows it without monitoring and takes over when that one ends" << Qt::endl;
    standBy();
    return false;
}

void SingleMonitor::awaitConfirmation()
{
    looksHeld_ = 0;
    confirmed_ = false;
    if (lock_)
        return;
    // Without a lock there is nothing to wait for. Told from the event loop, after the start.
    confirmed_ = true;
    QTimer::singleShot(0, this, [this] {
        if (!monitoredElsewhere_)
            emit lockConfirmed();
    });
}

void SingleMonitor::standBy()
{
    monitoredElsewhere_ = true;
    confirmed_ = false;
    lockTimer_.start();
    historyRefreshTimer_.start();
}

void SingleMonitor::tick()
{
    if (!lock_ || takingOver_)
        return;
    if (monitoredElsewhere_)
        tryTakingOver();
    else
        keepLock();
}

void SingleMonitor::learnHolder()
{
    const QString named = lock_->holderComputer();
    const QString other = named == MonitorLock::thisComputer() ? QString() : named;
    if (other == otherComputer_)
        return;
    otherComputer_ = other;
    emit otherComputerChanged();
}

void SingleMonitor::tryTakingOver()
{
    MonitorLock::State state = lock_->tryLock();
    if (state == MonitorLock::State::unavailable && prepareToLock_) {
        // The other has ended: as a Tesmar started now would, this one makes what a start makes
        // (the store's folder, when it is gone) and tries once more.
        prepareToLock_();
        state = lock_->tryLock();
    }
    switch (state) {
    case MonitorLock::State::busy:
        // Its file may name its computer only now.
        learnHolder();
        return;
    case MonitorLock::State::unavailable:
        // The other has let go of its lock, and no file can be locked at the path now (its folder
        // read-only or renamed, something else in its place): as a Tesmar started now would, this
        // one monitors without the lock.
        QTextStream(stdout) << "[Tesmar] The Tesmar that monitored the history has ended, and the monitor lock cannot be "
                               "taken ("
                            << lock_->problem()
                            << "): this one monitors from now on without it, so a Tesmar of another session may monitor "
                               "this history too"
                            << Qt::endl;
        lock_.reset();
        break;
    case MonitorLock::State::held:
        QTextStream(stdout) << "[Tesmar] The Tesmar that monitored the history has ended: this one monitors from now on"
                            << Qt::endl;
        break;
    }
    takingOver_ = true;
    lockTimer_.stop();
    historyRefreshTimer_.stop();
    emit takeOverDue();
}

void SingleMonitor::tookOver()
{
    // The state tells the change of its store's status, this too.
    takingOver_ = false;
    monitoredElsewhere_ = false;
    otherComputer_.clear();
    lockTimer_.start();
    awaitConfirmation();
}

void SingleMonitor::noteLook()
{
    if (confirmed_ || ++looksHeld_ < 2)
        return;
    confirmed_ = true;
    emit lockConfirmed();
}

void SingleMonitor::keepLock()
{
    bool retaken = false;
    switch (lock_->keep(&retaken)) {
    case MonitorLock::State::held:
        lockProblem_.clear();
        if (retaken)
            QTextStream(stdout) << "[Tesmar] The monitor lock's file " << lock_->path()
                                << " was removed or replaced: locked again" << Qt::endl;
        noteLook();
        return;
    case MonitorLock::State::unavailable:
        // Still held, on the file it had: no other Tesmar can have the one at the path either.
        if (lock_->problem() != lockProblem_) {
            lockProblem_ = lock_->problem();
            QTextStream(stdout) << "[Tesmar] The monitor lock cannot be taken again at its path (" << lockProblem_
                                << "); this Tesmar monitors on" << Qt::endl;
        }
        noteLook();
        return;
    case MonitorLock::State::busy:
        break;
    }
    // The lock's file was replaced, and another Tesmar locked the new one before this one looked;
    // or the store file at the path is one another Tesmar holds (one put in place that it reaches
    // by another name): that one monitors. Never two: this one stops, and takes over once that one
    // ends.
    learnHolder();
    QTextStream(stdout) << "[Tesmar] Another Tesmar of yours holds the monitor lock now (the lock's file " << lock_->path()
                        << " was replaced, or the history at " << storePath_
                        << " is a file that one monitors by another name): this one stops monitoring, shows the "
                           "history and takes over when that one ends"
                        << Qt::endl;
    historyRefreshTimer_.stop();
    standBy();
    emit stoodDown();
}

bool SingleMonitor::startReading()
{
    if (!monitoredElsewhere_ || takingOver_ || reading_)
        return false;
    reading_ = true;
    return true;
}

bool SingleMonitor::finishReading()
{
    reading_ = false;
    return monitoredElsewhere_ && !takingOver_;
}

} // namespace tesmar
