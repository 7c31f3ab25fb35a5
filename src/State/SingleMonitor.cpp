#include "State/SingleMonitor.h"

#include <algorithm>

#include <QTextStream>

#include "Platform/MonitorLock.h"

namespace tesmar {

SingleMonitor::SingleMonitor(const QString &storePath, Options options, QObject *parent)
    : QObject(parent), storePath_(storePath)
{
    lockRetryTimer_.setInterval(std::max(1, options.lockRetryMs));
    historyRefreshTimer_.setInterval(std::max(1, options.historyRefreshMs));
    connect(&lockRetryTimer_, &QTimer::timeout, this, &SingleMonitor::tryTakingOver);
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
        return true;
    case MonitorLock::State::unavailable:
        // Most likely the history's folder cannot be written, and then neither can the history;
        // never monitoring for it would lose more than a second Tesmar beside this one might.
        QTextStream(stdout) << "[Tesmar] No monitor lock (" << lock_->problem()
                            << "): monitoring without it, so a Tesmar of another session may monitor this history too"
                            << Qt::endl;
        lock_.reset();
        return true;
    case MonitorLock::State::busy:
        break;
    }
    monitoredElsewhere_ = true;
    QTextStream(stdout) << "[Tesmar] Another Tesmar of yours (another session's) is monitoring the history " << storePath_
                        << ": this one shows it without monitoring and takes over when that one ends" << Qt::endl;
    lockRetryTimer_.start();
    historyRefreshTimer_.start();
    return false;
}

void SingleMonitor::tryTakingOver()
{
    if (!monitoredElsewhere_ || takingOver_ || !lock_ || lock_->tryLock() != MonitorLock::State::held)
        return;
    takingOver_ = true;
    lockRetryTimer_.stop();
    historyRefreshTimer_.stop();
    QTextStream(stdout) << "[Tesmar] The Tesmar that monitored the history has ended: this one monitors from now on"
                        << Qt::endl;
    emit takeOverDue();
}

void SingleMonitor::tookOver()
{
    takingOver_ = false;
    monitoredElsewhere_ = false;
}

} // namespace tesmar
