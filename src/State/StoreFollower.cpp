#include "State/StoreFollower.h"

#include <algorithm>

#include <QFileInfo>
#include <QPointer>

#include "Services/SqliteStatement.h"

namespace tesmar {

StoreFollower::StoreFollower(StoreWriter &writer, TimeProviding &clock, Reading reading, int lookIntervalMs, QObject *parent)
    : QObject(parent), writer_(writer), clock_(clock), reading_(reading)
{
    timer_.setInterval(std::max(1, lookIntervalMs));
    connect(&timer_, &QTimer::timeout, this, [this] {
        // A folder made again (after it was renamed away) is watched again.
        watchFolder();
        look();
    });
    connect(&folder_, &QFileSystemWatcher::directoryChanged, this, [this] {
        if (timer_.isActive())
            look();
    });
    connect(&writer_, &StoreWriter::fileFollowed, this, [this](const StoreWriter::Followed &followed) {
        if (timer_.isActive())
            follow(followed);
    });
}

void StoreFollower::setFollowing(bool following)
{
    if (following == timer_.isActive())
        return;
    ++generation_;
    looking_ = false;
    lookAgain_ = false;
    if (following) {
        watchFolder();
        timer_.start();
    } else {
        timer_.stop();
        if (!folder_.directories().isEmpty())
            folder_.removePaths(folder_.directories());
    }
}

void StoreFollower::watchFolder()
{
    const QString folder = QFileInfo(writer_.path()).absolutePath();
    if (folder_.directories().contains(folder))
        return;
    if (QFileInfo(folder).isDir())
        folder_.addPath(folder);
}

void StoreFollower::look()
{
    // One look at a time: on a slow store the next waits for its turn rather than queue behind
    // (a change of the folder meanwhile is looked at once that one is over).
    if (looking_) {
        lookAgain_ = true;
        return;
    }
    looking_ = true;
    lookAgain_ = false;
    QPointer<StoreFollower> self(this);
    const int generation = generation_;
    writer_.followFile(clock_.now(), [self, generation] {
        if (!self || generation != self->generation_)
            return;
        self->looking_ = false;
        if (self->lookAgain_)
            self->look();
    });
}

void StoreFollower::follow(const StoreWriter::Followed &followed)
{
    if (followed.change == StoreWriter::FileChange::none)
        return;
    QPointer<StoreFollower> self(this);
    const auto show = [self](StoreWriter::StartUp stored) {
        if (self)
            emit self->historyFollowed(std::move(stored));
    };
    const QString path = writer_.path();
    const QString said = QStringLiteral("[Database] ") + path;
    // What is recorded from now on: into the file at the path, or nothing until a usable one is there.
    const QString recording = followed.recording
        ? QStringLiteral("Tesmar records into it")
        : QStringLiteral("it cannot be used (") + text(followed.problem.value_or(StoreProblem::cannotOpen)) +
              QStringLiteral("), so nothing is recorded until a usable history file is there; the samples of the "
                             "meantime wait for it");
    switch (followed.change) {
    case StoreWriter::FileChange::none:
        return;
    case StoreWriter::FileChange::replaced:
        logStoreLine(said + QStringLiteral(" was replaced while Tesmar ran (another file was put in its place, as a "
                                           "backup restored is): Tesmar let go of the one it had, leaving nothing of it "
                                           "beside the new one, and ") +
                     recording);
        break;
    case StoreWriter::FileChange::rewritten:
        if (followed.problem == StoreProblem::damaged) {
            logStoreLine(said + QStringLiteral(
                " was written over in place while Tesmar was saving into it (a backup copied over the file): the copy "
                "met Tesmar's writes and what the file holds now cannot be told apart, so it is left as it is and "
                "nothing is recorded until a usable history file is there. Restore the backup again by renaming it over "
                "the file (as rsync and mv do), or copy it with Tesmar stopped"));
            break;
        }
        logStoreLine(said + QStringLiteral(" was written over in place while Tesmar ran (a backup copied over it): "
                                           "Tesmar let go of its log without applying it to the new content and opened "
                                           "the file as it now is, keeping what it holds; ") +
                     recording);
        break;
    case StoreWriter::FileChange::logReplaced:
        logStoreLine(said + QStringLiteral("-wal was written over in place while Tesmar was saving into it (another "
                                           "database's log copied over it): nothing of it went into the history, which "
                                           "is left as it is with that log beside it, and the samples of that write are "
                                           "kept; ") +
                     recording);
        break;
    case StoreWriter::FileChange::logRemoved:
        logStoreLine(said + QStringLiteral("-wal or -shm was removed while Tesmar ran: the history file is the same, "
                                           "and Tesmar opened it again with a log of its own; ") +
                     recording);
        return;
    case StoreWriter::FileChange::deleted:
        logStoreLine(said + QStringLiteral(" was deleted or moved away while Tesmar ran: a new history begins there, as at a first start"));
        emit newHistoryDue();
        writer_.start(clock_.now(), reading_.recentHours, reading_.recentEventCount, show);
        return;
    }
    writer_.read(clock_.now(), reading_.recentHours, reading_.recentEventCount, show);
}

} // namespace tesmar
