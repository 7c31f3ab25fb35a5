#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

#include "Core/Protocols/TimeProviding.h"
#include "Services/StoreWriter.h"

namespace tesmar {

// The history is the file at its path. While this Tesmar monitors, it looks whether the store it
// writes into is still the file at the store's path: at once when the store's folder changes (a
// file renamed into it, one removed), and every second besides (as SingleMonitor does for its
// lock); the writer also looks before every write, so nothing is written into a file that is no
// longer the history:
// - another file put in its place (a backup restored with rsync, which renames its copy over the
//   file; a backup set restored file by file), or the file written over in place (a backup copied
//   over it): the writer lets go of its own file, leaving nothing of it beside the new one and
//   applying nothing of its log to it, and opens the file at the path once it stands still; the
//   state shows the history that file holds (historyFollowed());
// - none at the path (deleted, its folder renamed): a new history begins there, as at a first
//   start: the state is told first (newHistoryDue()), so the new store is marked as a first run's
//   would be, then the writer makes it, and the state shows it (historyFollowed()).
// Each is said once in the log. Main thread only.
class StoreFollower : public QObject {
    Q_OBJECT

public:
    // What is read of a history followed: the samples of the last `recentHours`, the
    // `recentEventCount` newest events (as StoreWriter::start()).
    struct Reading {
        int recentHours = 1;
        int recentEventCount = 100;
    };

    StoreFollower(StoreWriter &writer, TimeProviding &clock, Reading reading, int lookIntervalMs, QObject *parent = nullptr);

    // Looks while this Tesmar monitors the store (true), not while another one does.
    void setFollowing(bool following);

signals:
    // Nothing stands at the store's path any more: what a first start does before its store is made
    // is due now (the writer makes the store only after this has run).
    void newHistoryDue();
    // The store is the file now at the path, read afresh: the history to show.
    void historyFollowed(tesmar::StoreWriter::StartUp stored);

private:
    void look();
    void follow(const StoreWriter::Followed &followed);
    void watchFolder();

    StoreWriter &writer_;
    TimeProviding &clock_;
    Reading reading_;
    QTimer timer_;
    QFileSystemWatcher folder_;
    bool looking_ = false; // a look is under way on the writer's thread
    bool lookAgain_ = false; // the folder changed while one was under way
    int generation_ = 0;   // moves when following stops: a look under way then is of no use
};

} // namespace tesmar
