#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>
#include <QUuid>

#include "Models/NetworkEvent.h"
#include "Models/NetworkMetric.h"
#include "Models/SpeedTestResult.h"
#include "Services/DatabaseService.h"
#include "Services/StoreProblem.h"
#include "Utilities/Cancellation.h"
#include "Utilities/Date.h"

namespace tesmar {

// How patient a StoreWriter is; the defaults are the app's.
struct StoreWriterOptions {
    // Writes waiting for a store that refused them: at most this many (5.5 h of samples at 2 s).
    std::size_t maxWaitingWrites = 10'000;
    // Another attempt at what waits, at most this often.
    int retryIntervalMs = 5'000;
    // How long a statement waits for a lock held by another program.
    int busyTimeoutMs = 5'000;
    // Bulk work (the batches of a prune, the space given back after a prune or a clear) adds to the
    // write-ahead log only while it stays within this length, or can be emptied first. Another
    // program that holds a snapshot of the history open (a database browser showing a table) keeps
    // every checkpoint from emptying it: the bulk work then waits, looking again this often, while
    // samples go on being written.
    qint64 bulkLogLimitBytes = 32 * 1024 * 1024;
    int bulkWaitMs = 1'000;
    // The log is emptied after every write; held by a reader, it is tried again this soon.
    int logRetryMs = 50;
    // Another file put at the store's path, or the file written over, is opened once nothing of
    // it (the file, its log, the log's index) has changed for this long: a backup set restored
    // file by file is one restore.
    int settleMs = 5'000;
    // What has not stood still after this long (another program writes it all the time) is opened
    // as it is, read whole first; the writes asked for meanwhile wait for it until then.
    int settleLimitMs = 60'000;
    // Destroyed (Tesmar quits), the writer waits this long for the writes asked for; a thread held
    // up by the file longer finishes them on its own.
    int stopWaitMs = 2'000;
};

// The running app's way into its history. Every read and write of the app's own store happens on
// a thread of its own with a connection of its own, so the thread that asks never waits on the
// file: not for a lock held by a prune or by another program, not for a slow disk.
//
// Work runs in the order it was asked for. A prune deletes in small batches, each its own short
// transaction, and the writes asked for meanwhile run between them. While another program holds a
// snapshot of the history open and the write-ahead log has grown to its bound, the batches wait
// (the writes go on) and resume once it lets go; the log is emptied as soon as nothing holds it.
// A write the store refuses (a read-only file, a full disk, a lock held elsewhere) is not lost: it
// waits in a bounded queue and is written, in order, as soon as the store takes writes again; the
// queue is retried at each new write and every few seconds. When the queue is full the oldest
// waiting samples give way.
//
// Results come back on the thread that made the writer (an event loop must run there), and only
// while the writer exists.
class StoreWriter : public QObject {
    Q_OBJECT

public:
    // What the user is told about the history.
    struct Status {
        bool ready = false;  // the start-up work has run
        bool open = false;   // the history can be read
        bool saving = false; // writes reach the file
        std::optional<StoreProblem> problem;
        qint64 waiting = 0;  // writes kept until the store takes them
        qint64 dropped = 0;  // samples given up since start because too many were waiting
        // Another Tesmar monitors this store and saves its history; this one only reads it (set by
        // the app's state, which knows; the writer never does).
        bool monitoredElsewhere = false;
        // The computer it monitors on when that is another computer (a home folder shared over the
        // network): its name; empty for this computer.
        QString monitoredOn{};
        bool operator==(const Status &) const = default;

        // A store that is open and saving.
        static Status fine()
        {
            Status s;
            s.ready = s.open = s.saving = true;
            return s;
        }
    };

    // What start() found in the store.
    struct StartUp {
        std::vector<NetworkMetric> recentMetrics; // oldest first
        std::vector<NetworkEvent> recentEvents;   // newest first
        // The interface the samples around each of those events went over, for the events whose
        // words depend on their link and whose samples name one (StoredEventLinks::interfaceOf).
        std::map<QUuid, QString> eventInterfaces;
        std::optional<SpeedTestResult> latestSpeedTest;
        // The events left open by the previous run as it left them (still open), newest first.
        std::vector<NetworkEvent> leftOpen;
        // The store's mark (DatabaseService::historyMark()); nothing when the store cannot be read.
        std::optional<qint64> historyMark;
        // The oldest stored sample's time: it moves only when stored history is deleted.
        std::optional<Date> oldestSample;
    };

    struct PruneResult {
        bool succeeded = false;
        qint64 deletedRows = 0;
        // The moment the retention was counted from (nothing: nothing was stored early enough to
        // count from), and the rows older than the retention by the clock alone that were kept
        // because the history does not vouch for it.
        std::optional<Date> countedFrom;
        qint64 keptByClock = 0;
        // Nothing was pruned: the retention was for another history than the one in the file.
        bool otherHistory = false;
        std::optional<qint64> historyMark; // the store's mark, when it was read
    };

    using Options = StoreWriterOptions;

    // Nothing is opened before start().
    explicit StoreWriter(QString path, Options options = Options(), QObject *parent = nullptr);
    // Writes what was asked for before (a prune in progress stops between two batches), waiting
    // at most a short while for the file; what cannot be written by then is given up.
    ~StoreWriter() override;
    StoreWriter(const StoreWriter &) = delete;
    StoreWriter &operator=(const StoreWriter &) = delete;

    // The first work of the Tesmar that monitors the store, from `now` on: opens the file (made
    // when there is none) and reads the samples of the last `recentHours` as of `now`, the
    // `recentEventCount` newest events and the newest speed test. The events the previous run left
    // open are ended by endEventsLeftOpen(), once the monitor lock says so.
    void start(Date now, int recentHours, int recentEventCount, std::function<void(StartUp)> done);
    // Reads what start() reads, opening the file when it is not open, but ends no event and writes
    // nothing: for a Tesmar that shows a history which another Tesmar monitors, read again as that
    // one adds to it (the file is let go of after each reading), and for the monitor itself, to
    // show the file it followed. It follows the file at the path (another file there is read in
    // its place, and none is made where there is none). start() may follow, once this Tesmar
    // monitors the store itself.
    void read(Date now, int recentHours, int recentEventCount, std::function<void(StartUp)> done);
    // This Tesmar no longer monitors the store (another one took it over): from now on the writer
    // only reads it, as before start().
    void standBy();

    // Ends the events the store holds open that began before this Tesmar started to monitor the
    // file (start(), or a file followed): those the Tesmar that monitored it before left open, each
    // at the last sample taken before then (without any notification: nothing here notifies). The
    // events in `following`, this Tesmar's own under way, stay open. Nothing is ended once
    // `cancellation` is cancelled (this Tesmar stopped monitoring meanwhile). `done` gets those ended.
    void endEventsLeftOpen(std::vector<QUuid> following, Cancellation cancellation,
        std::function<void(std::vector<DatabaseService::EndedEvent>)> done);

    // What became of the file at the store's path: another one put in its place (`replaced`),
    // the file written over in place (`rewritten`), its log written over in place while a write had
    // it (`logReplaced`: the file left as it was), its log taken away (`logRemoved`), or nothing
    // there any more (`deleted`).
    enum class FileChange { none, replaced, rewritten, logReplaced, logRemoved, deleted };
    struct Followed {
        FileChange change = FileChange::none;
        bool recording = false; // the file now at the path takes the history
        // What keeps the file now at the path from being used (with `recording` false): not a
        // store, another program's, damaged (a copy that met Tesmar's writes), a log beside it
        // that is not its own, ...
        std::optional<StoreProblem> problem;
    };
    // Looks whether the file at the path is still the one open (DatabaseService::fileAtPath()), as
    // of `now`; the file is also looked at before every write. A change is told by fileFollowed()
    // as soon as it is followed:
    // - another file there, or the file written over in place: the writer lets go of the one it
    //   had at once (nothing of its log is left beside the new file or applied to it) and opens
    //   what stands at the path once it has stood unchanged for a while (StoreWriterOptions::
    //   settleMs), reading it whole first; the writes asked for meanwhile wait for it, and go in.
    //   The same file written over is opened again at once when it reads whole (another program's
    //   checkpoint, or a copy already over); one that is empty or does not (a copy under way) waits
    //   as another file does;
    // - its log written over in place while a write had it (another database's log copied over
    //   it), found by the write itself (StoreCheckpointGuard): nothing of that log goes into the
    //   file, both are left as they are, and the write's records wait; what stands at the path is
    //   opened once it has stood still, as another file is (a log there that is not the file's own
    //   is said, with the way out);
    // - its log taken away: it is opened again at once, with a log of its own;
    // - none there: the store stays closed and its writes wait until the next start(), which makes
    //   a new one (markNewHistory() may come first, as for a new history's first run).
    // `done` runs once the look is over.
    void followFile(Date now, std::function<void()> done = {});

    // The store is new, made for the history this run begins: once it is open, and only if it was
    // found empty, it is given `mark` (DatabaseService::markNewHistory).
    void markNewHistory(qint64 mark);

    void saveMetric(const NetworkMetric &metric);
    void saveEvent(const NetworkEvent &event);
    void saveSpeedTest(const SpeedTestResult &result);

    // Deletes rows older than `retentionDays` before `now`, batch by batch, then gives free space
    // back when much of the file is free. With `unvouchedSince`, the retention counts from the older
    // of `now` and the newest record stored by then (DatabaseService::pruneCutoff()), looked at when
    // the prune begins. With `onlyHistory`, only when the store bears that mark (looked at then
    // too): a retention that stands for a choice for that history alone deletes nothing of another.
    void prune(qint64 retentionDays, Date now, std::optional<Date> unvouchedSince, std::function<void(PruneResult)> done,
        std::optional<qint64> onlyHistory = std::nullopt);

    // The rows a prune asked for now (the same arguments) would delete, counted and not deleted;
    // nothing when they could not be counted (the store cannot be read now).
    void countPastRetention(qint64 retentionDays, Date now, std::optional<Date> unvouchedSince,
        std::function<void(std::optional<DatabaseService::OlderRows>)> done);

    // Deletes every sample, event and speed test stored or waiting to be stored, in one transaction,
    // then gives the space back step by step. On failure nothing is deleted and nothing waiting is
    // dropped. `done` runs once the space is given back and the log emptied, or as soon as that
    // must wait for another program (the deletion is done by then).
    void clearAll(std::function<void(bool succeeded)> done);

    // `done` runs once all work asked for before it is over (a prune to its end); writes waiting for
    // a store that refuses them do not hold it up.
    void whenIdle(std::function<void()> done);
    // `done` runs once the work asked for before it has had its turn: the writes asked for before
    // are in the file (or waiting for a store that refuses them); a prune may still go on.
    void whenWritten(std::function<void()> done);

    const Status &status() const { return status_; }
    const QString &path() const { return path_; }

    // Waiting writes are written this many to a transaction.
    static constexpr int flushBatchRows = 500;

signals:
    void statusChanged();
    // The file at the store's path was followed (followFile()).
    void fileFollowed(tesmar::StoreWriter::Followed followed);

private:
    struct Shared;
    class Worker;

    // `write`: a write asked for (saveMetric(), ...).
    void enqueue(std::function<void(Worker &)> task, bool write = false);

    QString path_;
    int stopWaitMs_;
    Status status_;
    std::shared_ptr<Shared> shared_;
};

} // namespace tesmar
