#include "State/StoreFollower.h"

#include <algorithm>

#include <QPointer>

#include "Services/SqliteStatement.h"

namespace tesmar {

StoreFollower::StoreFollower(StoreWriter &writer, TimeProviding &clock, Reading reading, int lookIntervalMs, QObject *parent)
    : QObject(parent), writer_(writer), clock_(clock), reading_(reading)
{
    timer_.setInterval(std::max(1, lookIntervalMs));
    connect(&timer_, &QTimer::timeout, this, &StoreFollower::look);
}

void StoreFollower::setFollowing(bool following)
{
    if (following == timer_.isActive())
        return;
    ++generation_;
    looking_ = false;
    if (following)
        timer_.start();
    else
        timer_.stop();
}

void StoreFollower::look()
{
    // One look at a time: on a slow store the next waits for its turn rather than queue behind.
    if (looking_)
        return;
    looking_ = true;
    QPointer<StoreFollower> self(this);
    const int generation = generation_;
    writer_.followFile(clock_.now(), [self, generation](StoreWriter::FileChange change) {
        if (!self || generation != self->generation_)
            return;
        self->looking_ = false;
        self->follow(change);
    });
}

void StoreFollower::follow(StoreWriter::FileChange change)
{
    if (change == StoreWriter::FileChange::none)
        return;
    QPointer<StoreFollower> self(this);
    const auto show = [self](StoreWriter::StartUp stored) {
        if (self)
            emit self->historyFollowed(std::move(stored));
    };
    const QString path = writer_.path();
    if (change == StoreWriter::FileChange::replaced) {
        logStoreLine(QStringLiteral("[Database] ") + path +
                     QStringLiteral(" was replaced while Tesmar ran (another file was put in its place, as a backup "
                                    "restored is): Tesmar let go of the one it had, leaving nothing of it beside the new "
                                    "one, and records into the one now at the path"));
        writer_.read(clock_.now(), reading_.recentHours, reading_.recentEventCount, show);
        return;
    }
    logStoreLine(QStringLiteral("[Database] ") + path +
                 QStringLiteral(" was deleted or moved away while Tesmar ran: a new history begins there, as at a first start"));
    emit newHistoryDue();
    writer_.start(clock_.now(), reading_.recentHours, reading_.recentEventCount, show);
}

} // namespace tesmar
