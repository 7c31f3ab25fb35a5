#include "Services/StoreWriter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <QMetaObject>

#include "Core/Protocols/FixedTimeProvider.h"
#include "Services/SqliteStatement.h"
#include "Services/StoreFileAtPath.h"
#include "Services/StoreFileSettling.h"
#include "Services/StoredEventLinks.h"

namespace tesmar {

namespace {

using Clock = std::chrono::steady_clock;

using Write = std::variant<NetworkMetric, NetworkEvent, SpeedTestResult>;

QString waitingText(qint64 count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" write waits") : QStringLiteral(" writes wait"));
}

// The writes in `writes`, counted as they are said.
StoreFileSettling::Records recordsOf(const std::deque<Write> &writes)
{
    const auto samples = std::count_if(
        writes.begin(), writes.end(), [](const Write &w) { return std::holds_alternative<NetworkMetric>(w); });
    return {static_cast<qint64>(samples), static_cast<qint64>(writes.size()) - static_cast<qint64>(samples)};
}

} // namespace

// Shared by the asking thread and the worker. The work queue and the receiver have a lock each, so
// asking for work never waits while the worker hands a result back.
struct StoreWriter::Shared {
    struct Task {
        std::function<void(Worker &)> run;
        bool write = false; // a write asked for (saveMetric(), ...)
    };
    std::mutex mutex; // guards tasks, stopping, finished
    std::condition_variable wake;
    std::deque<Task> tasks;
    bool stopping = false;
    bool finished = false;
    std::condition_variable finishedChanged;

    std::mutex receiverMutex; // guards receiver
    // The writer, while it exists: results are posted to it and dropped once it is gone.
    StoreWriter *receiver = nullptr;

    // Whether the work next in line is a write asked for.
    bool nextIsAWrite()
    {
        std::lock_guard lock(mutex);
        return !tasks.empty() && tasks.front().write;
    }

    // Runs `fn` on the writer's thread, unless the writer is gone by then.
    void post(std::function<void(StoreWriter &)> fn)
    {
        std::lock_guard lock(receiverMutex);
        if (!receiver)
            return;
        StoreWriter *writer = receiver;
        QMetaObject::invokeMethod(
            writer, [writer, fn = std::move(fn)] { fn(*writer); }, Qt::QueuedConnection);
    }
};

// Lives on the worker thread and owns the connection.
class StoreWriter::Worker {
public:
    Worker(QString path, Options options, std::shared_ptr<Shared> shared)
        : options_(options), shared_(std::move(shared)), store_(std::move(path), clock_),
          settling_(store_.file(), store_.path(), {options_.settleMs, options_.logRetryMs, options_.settleLimitMs})
    {
        store_.setBusyTimeout(options_.busyTimeoutMs);
    }

    void run()
    {
        for (;;) {
            std::function<void(Worker &)> task;
            {
                std::unique_lock lock(shared_->mutex);
                const auto ready = [this] { return shared_->stopping || !shared_->tasks.empty(); };
                if (const auto due = nextTimer())
                    shared_->wake.wait_until(lock, *due, ready);
                else
                    shared_->wake.wait(lock, ready);
                if (shared_->tasks.empty()) {
                    if (shared_->stopping)
                        break;
                    lock.unlock();
                    timersDue();
                    letGoWhenIdle();
                    continue;
                }
                task = std::move(shared_->tasks.front().run);
                shared_->tasks.pop_front();
                stopping_ = shared_->stopping;
            }
            task(*this);
            publishStatus();
            letGoWhenIdle();
        }
        // Stopping: one last try for what still waits. Bulk work waiting for the log stays undone.
        if (!waiting_.empty())
            flush(Attempt::last);
        // The log is left empty. The file may have another name (a hard link from a second home)
        // whose Tesmar monitors next, with a log of that name's: frames left in this one would be
        // read over its writes when this name opens the file again. SQLite's own copying as it
        // closes does not happen while that one has the file open.
        if (store_.isWritable() && store_.truncateWriteAheadLog())
            unsettled_.clear();
        // Writes the file refused (its log or itself written over meanwhile) are given up with
        // those that still wait.
        if (store_.ownWorkRefused() != StoreCheckpointGuard::Refusal::none)
            requeueUnsettled();
        if (!waiting_.empty())
            sayGivenUp();
        settling_.end();
    }

    // `monitoring`: the first work of the Tesmar that monitors the store. Without it the file is
    // only read, and opened only when it is not open (quietly after the first attempt), following
    // the file at the path.
    void start(Date now, int recentHours, int recentEventCount, const std::function<void(StartUp)> &done,
        bool monitoring = true)
    {
        clock_.set(now);
        lastLook_ = now;
        if (monitoring) {
            monitoring_ = true;
            awaitingNewHistory_ = false;
            monitoringSince_ = now;
            // (Whatever stands at the path is the history from now on.)
            left_.reset();
            open(false);
        } else if (monitoring_) {
            // The monitor reads what the file it followed holds: looked at first, as before a write
            // (it was let go of since, and may have been replaced again).
            lookAtFile();
            if (!store_.isOpen() && !settling_.waiting() && !awaitingNewHistory_ && !StoreFiles::isAbsent(store_.path()))
                open(true);
        } else {
            // Another file in the place of the one read is read instead; where there is none, none
            // is made (the Tesmar that monitors makes it).
            // (A file written over in place is read afresh once the Tesmar that monitors writes again.)
            if (const auto change = store_.fileAtPath();
                change != DatabaseService::FileAtPath::same && change != DatabaseService::FileAtPath::rewritten)
                store_.closeAfter(change);
            if (StoreFiles::isAbsent(store_.path()))
                closedWhenIdle_ = false;
            else if (!store_.isOpen())
                open(started_);
        }
        started_ = true;
        StartUp result;
        if (monitoring && store_.isWritable()) {
            // Events open when the previous run stopped, as it left them: the takeover's notification
            // gate knows them told. They are ended once this Tesmar's lock has stood
            // (endEventsLeftOpen()).
            result.leftOpen = store_.loadOpenEvents();
            // Samples dated later than now were taken while the clock ran ahead (it was set right
            // since). They stay, and are said once.
            if (const std::optional<Date> newest = store_.getDateRange().newest; newest && now < *newest) {
                logStoreLine(QStringLiteral("[Database] The history holds samples dated up to %1, later than the clock "
                                            "reads now (%2): they were taken while the clock ran ahead, and are kept")
                                 .arg(toQDateTime(*newest).toString(Qt::ISODate), toQDateTime(now).toString(Qt::ISODate)));
            }
        }
        // Writes asked for while there was no file (deleted, and not yet begun anew) go in now: the
        // history read next holds them, and nothing waits that the store would take.
        if (monitoring)
            writeWaitingOnOpen();
        if (store_.isOpen()) {
            result.recentMetrics = store_.loadRecentMetrics(recentHours);
            result.recentEvents = store_.loadRecentEvents(recentEventCount);
            for (const NetworkEvent &event : result.recentEvents) {
                if (auto name = StoredEventLinks::interfaceOf(store_, event))
                    result.eventInterfaces.emplace(event.id, std::move(*name));
            }
            result.latestSpeedTest = store_.loadLatestSpeedTest();
            result.historyMark = store_.historyMark();
            result.oldestSample = store_.getDateRange().oldest;
        }
        ready_ = true;
        // The status first: whoever takes the loaded history finds the store's state current.
        publishStatus();
        if (done)
            shared_->post([done, result = std::move(result)](StoreWriter &) mutable { done(std::move(result)); });
    }

    void standBy() { monitoring_ = false; }

    void endEventsLeftOpen(const std::vector<QUuid> &following, const Cancellation &cancellation,
        const std::function<void(std::vector<DatabaseService::EndedEvent>)> &done)
    {
        std::vector<DatabaseService::EndedEvent> ended;
        if (monitoringSince_ && !cancellation.isCancelled() && openToWrite()) {
            if (auto closed = store_.closeOpenEvents(monitoringSince_, following)) {
                ended = std::move(*closed);
                if (!ended.empty())
                    logStoreLine(QStringLiteral("[Database] Ended %1 event(s) left open when Tesmar last stopped").arg(ended.size()));
            }
        }
        if (done)
            shared_->post([done, ended = std::move(ended)](StoreWriter &) { done(ended); });
    }

    void followFile(Date now, const std::function<void()> &done)
    {
        lastLook_ = now;
        lookAtFile();
        if (done)
            shared_->post([done](StoreWriter &) { done(); });
    }

    // Looks whether the file at the path is still the one in use, and follows it when it is not.
    // Whether the store can be written now.
    bool lookAtFile()
    {
        if (settling_.waiting())
            settle();
        else if (store_.isOpen() && !awaitingNewHistory_) {
            if (const auto change = store_.fileAtPath(); change != DatabaseService::FileAtPath::same)
                follow(change, false);
        } else if (left_ && !awaitingNewHistory_) {
            if (const auto change = StoreFileAtPath::changeSince(store_.path(), *left_); change != DatabaseService::FileAtPath::same)
                follow(change, false);
        }
        return store_.isWritable() && !settling_.waiting() && !awaitingNewHistory_;
    }

    // The monitor's store, open to be written, unless a file is being put at the path or a new
    // history is awaited. Whether it is.
    bool openToWrite()
    {
        if (store_.isWritable())
            return true;
        lookAtFile();
        if (settling_.waiting() || awaitingNewHistory_)
            return false;
        open(true);
        return store_.isWritable();
    }

    // Between writes the monitor holds nothing of the file: its log is emptied and the connection
    // closed, so that the log and its index leave the path with it (when no other program has the
    // file open). A file put at the path meanwhile is then read alone by whoever opens it, with no
    // log of another file's beside it; what Tesmar left is remembered, and the file at the path is
    // told from it at the next look or write. A Tesmar that only reads (another one monitors)
    // lets go of the file after each reading, for the same reason.
    void letGoWhenIdle()
    {
        if (!store_.isOpen() || settling_.waiting() || awaitingNewHistory_ || bulkJobs_ > 0 || !waiting_.empty() ||
            logToEmpty_ || !waitingForLog_.empty())
            return;
        if (monitoring_ && (!store_.isWritable() || store_.problem()))
            return;
        {
            std::lock_guard lock(shared_->mutex);
            if (!shared_->tasks.empty() || shared_->stopping)
                return;
        }
        if (!monitoring_) {
            // A reader lets go whatever became of the file since it opened it (the monitor's
            // checkpoint writes it too): a connection it kept would keep the log and its index
            // beside the file for as long as it stays open. The next reading opens what is there.
            store_.close();
            closedWhenIdle_ = true;
            return;
        }
        // The file in use, found at its path before the look below says it is still there: another
        // file put in its place later (while the log is emptied and the connection closed) is told
        // from it, not taken for the one left.
        const std::optional<StoreFiles::Identity> inUse = StoreFiles::identityOf(store_.path());
        if (store_.fileAtPath() != DatabaseService::FileAtPath::same)
            return; // followed at the next look, or at the next write
        const std::optional<DatabaseService::HistoryTip> tip = store_.historyTip();
        if (!settleOwnWork())
            return;
        store_.close();
        closedWhenIdle_ = true;
        left_ = StoreFileAtPath::setAt(store_.path());
        if (left_->file != inUse)
            left_->file = inUse;
        leftTip_ = tip;
    }

    // The file in use is no longer the history as it was. `ownWritesAfter`: writes of this
    // Tesmar's went into the file after the change (they are written again into the one now there).
    void follow(DatabaseService::FileAtPath change, bool ownWritesAfter, bool logWrittenOver = false)
    {
        using FileAtPath = DatabaseService::FileAtPath;
        // Every other connection of this process to the file (the dashboard's, reading) lets go
        // of it now, not once its reading is over.
        if (change != FileAtPath::same && change != FileAtPath::logRemoved)
            store_.file().askToYield();
        // Writes still in the log go into the history only with it, when the log is the file's
        // own and the file is still the history: otherwise they are written again into the file
        // that stands at the path once it can be (a write that is already in it replaces itself).
        // A history deleted takes them with it: they were written while it was at its path (each
        // write looks after it), and the new one begins as at a first start.
        if (change == FileAtPath::absent)
            unsettled_.clear();
        else if (change != FileAtPath::same && change != FileAtPath::logRemoved)
            requeueUnsettled();
        switch (change) {
        case FileAtPath::same:
            return;
        case FileAtPath::absent:
            left_.reset();
            store_.closeAfter(change);
            monitoringSince_ = lastLook_;
            awaitingNewHistory_ = true;
            tell({FileChange::deleted, false, std::nullopt});
            return;
        case FileAtPath::logRemoved:
            // The file is still the history; its log begins anew.
            left_.reset();
            store_.closeAfter(change);
            open(false);
            tell({FileChange::logRemoved, store_.isWritable(), store_.problem()});
            return;
        case FileAtPath::replaced:
        case FileAtPath::logReplaced:
        case FileAtPath::rewritten:
            break;
        }
        // Another file put in place, or the file written over: let go of it at once, and open what
        // stands at the path once nothing of it has changed for a while (StoreFileSettling); writes
        // wait for it meanwhile.
        const bool rewritten = change == FileAtPath::rewritten;
        // In write-ahead mode only checkpoints write the file: with the log empty since this
        // Tesmar's last checkpoint and nothing written by another connection since, nothing but a
        // copy can have changed it. Otherwise it may be another program's checkpoint (a database
        // browser's), which is no copy: its log is kept, and nothing is said unless the file then
        // does not read whole.
        // Only the change time moved (a mode changed, a name added, or a copy whose times were put
        // back): the file's own record of its history tells, below, not the log.
        const StoreFileAtPath::Stamp before = store_.isOpen() ? store_.file().stamp() : left_ ? left_->stamp : StoreFileAtPath::Stamp{};
        const bool timesOnly = rewritten && StoreFileAtPath::stampAt(store_.path()).onlyChangeTimeSince(before);
        const bool copy = rewritten && !timesOnly && (ownWritesAfter || (store_.isOpen() && store_.logEmptySinceOwnWork()));
        const std::optional<DatabaseService::HistoryTip> tipBefore = store_.isOpen() ? std::nullopt : leftTip_;
        store_.closeAfter(change, ownWritesAfter);
        left_.reset();
        closedWhenIdle_ = false;
        monitoringSince_ = lastLook_;
        settling_.begin(rewritten, copy, tipBefore, dropped_, logWrittenOver);
        if (rewritten)
            settle();
    }

    // Opens what stands at the path once it has stood unchanged for the settling time.
    void settle()
    {
        const std::optional<StoreFileSettling::Wait> settled = settling_.look();
        if (!settled)
            return;
        if (settled->set.absent) {
            // Gone meanwhile (its folder renamed away): a new history begins there.
            awaitingNewHistory_ = true;
            tell({FileChange::deleted, false, std::nullopt});
            return;
        }
        // A copy under way is not yet the file it will be: `cp` empties the file, then writes the
        // backup into it piece by piece. The same file written on that is empty (a new store would
        // be made in it, and checkpointed over the copy), or that does not read whole, is opened
        // once it has stood still, as a file put in place is, and only then told.
        if (settled->atOnce) {
            if (StoreFiles::lengthOf(store_.path()) > 0) {
                open(true, true);
                if (store_.isOpen() && !mustVerify_) {
                    tellSettled(*settled);
                    return;
                }
                store_.close();
            }
            settling_.waitAgain(*settled);
            return;
        }
        // What never stood still (another program writes it all the time) is opened as it is now.
        if (settled->limitReached) {
            logStoreLine(QStringLiteral("[Database] ") + store_.path() +
                         QStringLiteral(" has not stood still for %1 s since it was put in place (another program goes on "
                                        "writing it): Tesmar opens it as it is now, reading it whole first")
                             .arg(QString::number(settling_.options().limitMs / 1000.0)));
        }
        // Read whole before anything is written to it: a log beside it that is not its own, or a
        // copy that met a checkpoint, is told rather than written into.
        open(false, true);
        tellSettled(*settled);
    }

    // The file put in place, or written over, has been opened (or found unusable): tells what
    // became of it, and writes what waits into it.
    void tellSettled(const StoreFileSettling::Wait &settled)
    {
        const bool whole = !mustVerify_;
        // A file that cannot be used is watched as the one left there: another put in its place
        // is followed in turn.
        // (As it is now, when it is still the file that stood still: opening it may have made it
        // the user's alone, which moves its change time.)
        if (!store_.isOpen()) {
            const StoreFileAtPath::Set now = StoreFileAtPath::setAt(store_.path());
            left_ = now.file == settled.set.file ? now : settled.set;
            leftTip_.reset();
        }
        Followed followed{settled.logWrittenOver ? FileChange::logReplaced
                          : settled.rewritten    ? FileChange::rewritten
                                                 : FileChange::replaced,
            store_.isWritable(), store_.problem()};
        const bool copy = settled.copy || (settled.tipBefore && store_.isOpen() &&
                                              StoreFileSettling::putBack(*settled.tipBefore, store_.historyTip()));
        if (settled.rewritten && whole && !copy)
            followed.change = FileChange::none; // another program's checkpoint
        // Told before what waited is written: a change of the file those writes then find (another
        // program that goes on writing it) is told after this one, as it came after it.
        tell(followed);
        // What waited for it goes in now, and is said with what could not be kept meanwhile. (The
        // same file opened again at once, nothing waited: the write of the moment is no news.)
        const StoreFileSettling::Records waited = settled.atOnce ? StoreFileSettling::Records{} : recordsOf(waiting_);
        writeWaitingOnOpen();
        if (!settled.atOnce && waiting_.empty()) {
            if (const auto said = StoreFileSettling::savedText(waited, dropped_ - settled.droppedBefore))
                logStoreLine(*said);
        }
    }

    void tell(Followed followed)
    {
        shared_->post([followed](StoreWriter &writer) { emit writer.fileFollowed(followed); });
    }

    // Quitting with writes the store refuses: how many are given up.
    void sayGivenUp()
    {
        const QString what = recordsOf(waiting_).text();
        // (A file put in place that has not stood still yet is not opened now: it may be a restore
        // still under way.)
        const StoreProblem why = settling_.waiting() ? StoreProblem::beingReplaced : store_.problem().value_or(StoreProblem::writeFailed);
        logStoreLine(QStringLiteral("[Database] Tesmar stops with ") + what + QStringLiteral(" not saved (") + text(why) +
                     QStringLiteral("): they are given up"));
    }

    void save(Write write)
    {
        const std::size_t room = std::max<std::size_t>(1, options_.maxWaitingWrites);
        if (waiting_.size() >= room)
            makeRoom();
        waiting_.push_back(std::move(write));
        // Stopping (Tesmar quits): writes asked for one after another go in together with the last
        // of them, a few hundred to a transaction and one checkpoint, not each with its own; the
        // short while the stop waits is for a file that holds them up, not for the disk's syncs.
        if (stopping_ && waiting_.size() < room && shared_->nextIsAWrite())
            return;
        flush(Attempt::newWrite);
    }

    // A prune, or the space given back after a clear: steps that each write many pages.
    struct BulkJob {
        QString name; // for the log: "Pruning", ...
        double cutoff = 0;
        // A prune's retention and clock, from which the cut-off is found when it begins.
        qint64 retentionDays = 0;
        Date now;
        std::optional<Date> unvouchedSince;
        std::optional<Date> countedFrom;
        qint64 deleted = 0;
        bool reclaiming = false;
        bool waitingForLog = false;
        // The most one step of this job added to the write-ahead log.
        qint64 largestStep = 0;
        std::function<void(PruneResult)> pruned; // set for a prune
        std::function<void(bool)> cleared;       // runs once, with true: the rows are gone by then
        std::optional<qint64> onlyHistory;       // a prune of the history with this mark alone
    };

    void prune(const std::shared_ptr<BulkJob> &job)
    {
        openToWrite();
        if (job->onlyHistory && store_.isWritable()) {
            const std::optional<qint64> mark = store_.historyMark();
            if (mark != job->onlyHistory) {
                PruneResult result;
                result.otherHistory = true;
                result.historyMark = mark;
                shared_->post([done = job->pruned, result](StoreWriter &) { done(result); });
                return;
            }
        }
        ++bulkJobs_;
        if (store_.isWritable()) {
            const std::optional<double> cutoff = store_.pruneCutoff(job->retentionDays, job->now, job->unvouchedSince);
            if (!cutoff || !std::isfinite(*cutoff)) {
                // Not read, or nothing stored early enough to count from: nothing is deleted.
                endBulk(job, cutoff.has_value());
                return;
            }
            job->cutoff = *cutoff;
            job->countedFrom = job->unvouchedSince
                ? dateFromSecondsSince1970(*cutoff + static_cast<double>(job->retentionDays) * 86400.0)
                : job->now;
        }
        bulkStep(job);
    }

    void countPastRetention(qint64 retentionDays, Date now, std::optional<Date> unvouchedSince,
        const std::function<void(std::optional<DatabaseService::OlderRows>)> &done)
    {
        std::optional<DatabaseService::OlderRows> older;
        if (openToWrite()) {
            if (const std::optional<double> cutoff = store_.pruneCutoff(retentionDays, now, unvouchedSince))
                older = std::isfinite(*cutoff) ? store_.countOlderThan(*cutoff) : DatabaseService::OlderRows{};
        }
        if (done)
            shared_->post([done, older](StoreWriter &) { done(older); });
    }

    void markNewHistory(qint64 mark)
    {
        newHistoryMark_ = mark;
        if (store_.isWritable())
            applyNewHistoryMark();
    }

    void clearAll(const std::function<void(bool)> &done)
    {
        if (!store_.isWritable())
            open(true);
        if (!store_.deleteAllRows()) {
            if (done)
                shared_->post([done](StoreWriter &) { done(false); });
            return;
        }
        waiting_.clear();
        unsettled_.clear();
        auto job = std::make_shared<BulkJob>();
        job->name = QStringLiteral("Giving the cleared space back");
        job->reclaiming = true;
        job->cleared = done;
        ++bulkJobs_;
        if (!store_.shouldReclaimFreeSpace(true)) {
            endBulk(job, true);
            return;
        }
        bulkStep(job);
    }

    void reply(const std::function<void()> &done)
    {
        if (done)
            shared_->post([done](StoreWriter &) { done(); });
    }

    void whenIdle(const std::function<void()> &done)
    {
        // A prune in progress comes back behind this, or waits for the log: wait for its end.
        if (bulkJobs_ > 0 && !stopping_) {
            idleWaiters_.push_back(done);
            return;
        }
        if (done)
            shared_->post([done](StoreWriter &) { done(); });
    }

private:
    void requeue(std::function<void(Worker &)> task)
    {
        std::lock_guard lock(shared_->mutex);
        shared_->tasks.push_back({std::move(task)});
    }

    // Opens the file. Quiet when it is only another attempt. Nothing while a deleted store waits
    // for the start of its new history.
    // With `verify`, the file is read whole before anything is written to it.
    void open(bool quiet, bool verify = false)
    {
        if (awaitingNewHistory_)
            return;
        std::optional<QuietSqlErrors> silence;
        if (quiet)
            silence.emplace();
        closedWhenIdle_ = false;
        // The file as the monitor left it between its writes, looked at before this open: one written
        // over or put in its place since that look is followed, not taken for the one left (a copy
        // still under way would read as damaged, and one that is over would take writes unsaid).
        // Nothing is written through this open then: it is let go again, and the file followed as
        // one found changed while let go (another program's checkpoint is no copy).
        const std::optional<StoreFileAtPath::Set> left = monitoring_ ? left_ : std::nullopt;
        store_.initialize();
        if (left && store_.isOpen()) {
            if (const auto change = StoreFileAtPath::changeSince(store_.path(), *left); change != DatabaseService::FileAtPath::same) {
                store_.closeAfter(change);
                follow(change, false);
                return;
            }
            left_.reset();
        }
        // A log left with writes in it (by a run that stopped unexpectedly) is read whole with the
        // file before this Tesmar writes: one that is not the file's own (a backup put back by hand
        // beside it) is told, and neither is changed; so until the file reads whole.
        if (store_.isOpen() && (verify || mustVerify_ || (monitoring_ && store_.foundLogWithWrites())))
            mustVerify_ = !store_.verify();
        if (newHistoryMark_ && store_.isWritable())
            applyNewHistoryMark();
    }

    // The first open that can write settles it: a store found empty is the new history's.
    void applyNewHistoryMark()
    {
        if (store_.markNewHistory(*newHistoryMark_))
            logStoreLine(QStringLiteral("[Database] A new history: its store is marked as the one its first run's settings stand for"));
        newHistoryMark_.reset();
    }

    // The store has just been opened: what waits (writes asked for while another file was being
    // put in place, or while there was none) is written now rather than at the next retry, so the
    // history is not said to be unsaved in the meantime.
    void writeWaitingOnOpen()
    {
        if (store_.isWritable() && !store_.problem())
            flush(Attempt::retry);
    }

    void scheduleRetry() { nextRetry_ = Clock::now() + std::chrono::milliseconds(options_.retryIntervalMs); }

    // When the loop must wake with no work asked for: another attempt at the writes that wait, or at
    // the bulk work that waits for the log.
    std::optional<Clock::time_point> nextTimer() const
    {
        std::optional<Clock::time_point> due;
        if (started_ && !waiting_.empty())
            due = nextRetry_;
        if (!waitingForLog_.empty() || logToEmpty_)
            due = due ? std::min(*due, logCheckAt_) : logCheckAt_;
        if (const auto settled = settling_.due())
            due = due ? std::min(*due, *settled) : *settled;
        return due;
    }

    void timersDue()
    {
        if (settling_.waiting()) {
            settle();
            publishStatus();
        }
        const auto now = Clock::now();
        if (started_ && !waiting_.empty() && now >= nextRetry_)
            retry();
        if ((waitingForLog_.empty() && !logToEmpty_) || now < logCheckAt_)
            return;
        // Bulk work that waits looks again itself; otherwise the log left behind by the last is
        // emptied as soon as nothing holds it (and the store file cut to its size with it).
        if (waitingForLog_.empty())
            emptyLog();
        std::lock_guard lock(shared_->mutex);
        for (auto &step : waitingForLog_)
            shared_->tasks.push_back({std::move(step)});
        waitingForLog_.clear();
    }

    // One step of bulk work, when the write-ahead log has room for it.
    void bulkStep(const std::shared_ptr<BulkJob> &job)
    {
        if (stopping_ || !store_.isWritable()) {
            endBulk(job, false);
            return;
        }
        if (!logHasRoomFor(job->largestStep)) {
            if (!job->waitingForLog) {
                job->waitingForLog = true;
                logStoreLine(QStringLiteral("[Database] ") + job->name +
                             QStringLiteral(" waits: a reader holds an older snapshot of the history open (another "
                                            "program, such as a database browser), so its write-ahead log (%1 MB) "
                                            "cannot be emptied yet; samples are saved meanwhile")
                                 .arg(store_.writeAheadLogSize() / (1024 * 1024)));
                // The deletion is done: whoever cleared need not wait for the space.
                if (job->cleared)
                    shared_->post([done = std::exchange(job->cleared, {})](StoreWriter &) { done(true); });
            }
            waitingForLog_.push_back([job](Worker &w) { w.bulkStep(job); });
            logCheckAt_ = Clock::now() + std::chrono::milliseconds(options_.bulkWaitMs);
            return;
        }
        if (std::exchange(job->waitingForLog, false))
            logStoreLine(QStringLiteral("[Database] ") + job->name + QStringLiteral(" goes on"));

        const qint64 logBefore = store_.writeAheadLogSize();
        std::optional<bool> more;
        if (!job->reclaiming) {
            const auto deleted = store_.deleteOlderThan(job->cutoff, DatabaseService::pruneBatchRows);
            if (deleted) {
                job->deleted += *deleted;
                more = *deleted >= DatabaseService::pruneBatchRows;
                if (!*more && store_.shouldReclaimFreeSpace(false)) {
                    job->reclaiming = true;
                    more = true;
                }
            }
        } else {
            more = store_.reclaimFreeSpaceStep(DatabaseService::reclaimBatchPages);
        }
        job->largestStep = std::max(job->largestStep, store_.writeAheadLogSize() - logBefore);
        if (more && *more)
            requeue([job](Worker &w) { w.bulkStep(job); });
        else
            endBulk(job, more.has_value());
    }

    // Whether one more step that adds about `stepBytes` keeps the write-ahead log within its bound,
    // emptying it first when it would not and nothing holds it.
    bool logHasRoomFor(qint64 stepBytes)
    {
        if (store_.writeAheadLogSize() + stepBytes <= options_.bulkLogLimitBytes)
            return true;
        if (store_.truncateWriteAheadLog()) {
            unsettled_.clear();
            return true;
        }
        followRefusal();
        return false;
    }

    // Empties the write-ahead log, or tries again a moment later while something holds it. At the
    // end of bulk work a reader that is just reading is waited for that moment, so the store file
    // has its new size when the work is reported done.
    void emptyLog(int waitMs = 0)
    {
        logToEmpty_ = !store_.truncateWriteAheadLog(waitMs);
        if (!logToEmpty_)
            unsettled_.clear();
        else if (followRefusal())
            logToEmpty_ = false;
        else
            logCheckAt_ = Clock::now() + std::chrono::milliseconds(options_.bulkWaitMs);
    }

    // Written into the log: the writes are the history's once the log is in the file. It is
    // emptied into it now, or as soon as no reader holds it. Whether it was.
    bool settleOwnWork()
    {
        if (store_.emptyLog()) {
            unsettled_.clear();
            return true;
        }
        if (!followRefusal() && !logToEmpty_) {
            logToEmpty_ = true;
            logCheckAt_ = Clock::now() + std::chrono::milliseconds(options_.logRetryMs);
        }
        return false;
    }

    // The file refused this Tesmar's own work on it: its log was written over in place (another
    // database's log copied over it), or the file was (a backup copied over it) since this
    // Tesmar's last work. What went into the log never reached the file: it waits again, and the
    // file is followed as any file written over is, nothing of the log copied into it. Whether it
    // was refused.
    bool followRefusal()
    {
        switch (store_.ownWorkRefused()) {
        case StoreCheckpointGuard::Refusal::none:
        case StoreCheckpointGuard::Refusal::readerHoldsTheLog:
            return false;
        case StoreCheckpointGuard::Refusal::logNotItsOwn:
            logToEmpty_ = false;
            follow(DatabaseService::FileAtPath::logReplaced, true, true);
            return true;
        case StoreCheckpointGuard::Refusal::fileChanged:
            logToEmpty_ = false;
            follow(DatabaseService::FileAtPath::rewritten, true);
            return true;
        }
        return false;
    }

    // The writes in the log that never reached the file wait again, ahead of those asked for since.
    void requeueUnsettled()
    {
        waiting_.insert(waiting_.begin(), std::make_move_iterator(unsettled_.begin()), std::make_move_iterator(unsettled_.end()));
        unsettled_.clear();
        while (waiting_.size() > std::max<std::size_t>(1, options_.maxWaitingWrites))
            makeRoom();
    }

    void endBulk(const std::shared_ptr<BulkJob> &job, bool succeeded)
    {
        --bulkJobs_;
        if (job->pruned && succeeded && job->deleted > 0)
            logStoreLine(QStringLiteral("[Database] Pruned %1 row(s) older than the retention").arg(job->deleted));
        // The steps went through the log: give its space back.
        if (succeeded && (job->deleted > 0 || job->reclaiming))
            emptyLog(options_.bulkWaitMs);
        if (job->pruned) {
            PruneResult result;
            result.succeeded = succeeded;
            result.deletedRows = job->deleted;
            result.countedFrom = job->countedFrom;
            // What the clock alone would have deleted besides.
            if (succeeded && job->unvouchedSince && (!job->countedFrom || *job->countedFrom < job->now)) {
                const auto older = store_.countOlderThan(DatabaseService::retentionCutoff(job->retentionDays, job->now));
                result.keptByClock = older ? older->total() : 0;
            }
            shared_->post([done = job->pruned, result](StoreWriter &) { done(result); });
        }
        // A clear has deleted its rows whether or not the space could be given back.
        if (job->cleared)
            shared_->post([done = std::exchange(job->cleared, {})](StoreWriter &) { done(true); });
        if (bulkJobs_ == 0) {
            for (auto &done : std::exchange(idleWaiters_, {})) {
                if (done)
                    shared_->post([done](StoreWriter &) { done(); });
            }
        }
    }

    // Another attempt at what waits, when the store refused it.
    void retry()
    {
        flush(Attempt::retry);
        publishStatus();
    }

    enum class Attempt {
        newWrite, // a write was just asked for
        retry,    // the retry time has come
        last,     // the writer stops: whatever the retry time
    };

    // Writes what waits, oldest first, several to a transaction. Stops at the first refusal of the
    // store and tries again only when the retry time has come; a row the store will not take (not
    // the store's fault) is given up with a log line.
    void flush(Attempt attempt)
    {
        if (waiting_.empty())
            return;
        // (A store closed between the monitor's writes refuses nothing.)
        const bool refusing = store_.problem().has_value() || (!store_.isWritable() && !closedWhenIdle_);
        if (refusing && attempt == Attempt::newWrite && Clock::now() < nextRetry_)
            return;
        // The file at the path is looked at before it is written: a file put in place, or written
        // over, is followed first, and the writes wait for it.
        lookAtFile();
        if (settling_.waiting() || awaitingNewHistory_) {
            scheduleRetry();
            return;
        }
        // Once the store is known to refuse writes, another attempt does not log each failure.
        std::optional<QuietSqlErrors> silence;
        if (refusing)
            silence.emplace();
        if (!store_.isWritable()) {
            open(true);
            if (!store_.isWritable()) {
                scheduleRetry();
                return;
            }
        }
        while (!waiting_.empty()) {
            const std::size_t n = std::min<std::size_t>(waiting_.size(), flushBatchRows);
            const bool written = n == 1 ? write(waiting_.front())
                                        : store_.writeTransaction([this, n] {
                                              for (std::size_t i = 0; i < n; ++i) {
                                                  if (!write(waiting_[i]))
                                                      return false;
                                              }
                                              return true;
                                          });
            if (written) {
                // Looked at again: a file that left its path, or was written over, while these were
                // written is followed, and they are written again into the one now there.
                if (const auto change = store_.fileAtPath(); change != DatabaseService::FileAtPath::same) {
                    const bool inTheHistory = change == DatabaseService::FileAtPath::logRemoved;
                    follow(change, !inTheHistory);
                    if (!inTheHistory)
                        return;
                }
                // In the log: they are the history's once the log is in the file.
                unsettled_.insert(unsettled_.end(), std::make_move_iterator(waiting_.begin()),
                    std::make_move_iterator(waiting_.begin() + static_cast<std::ptrdiff_t>(n)));
                waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(n));
                while (unsettled_.size() > std::max<std::size_t>(1, options_.maxWaitingWrites))
                    unsettled_.pop_front();
                continue;
            }
            if (followRefusal())
                return;
            if (storeProblemFor(store_.lastErrorCode())) {
                scheduleRetry();
                return;
            }
            // A row the store will not take: find it (one at a time) and give it up.
            if (n > 1 && write(waiting_.front())) {
                waiting_.pop_front();
                continue;
            }
            if (storeProblemFor(store_.lastErrorCode())) {
                scheduleRetry();
                return;
            }
            logStoreLine(QStringLiteral("[Database] A row the history does not take is given up (SQLite code ") +
                         QString::number(store_.lastErrorCode()) + QLatin1Char(')'));
            waiting_.pop_front();
        }
        settleOwnWork();
    }

    bool write(const Write &w)
    {
        return std::visit(
            [this](const auto &record) {
                using T = std::decay_t<decltype(record)>;
                if constexpr (std::is_same_v<T, NetworkMetric>)
                    return store_.saveMetric(record);
                else if constexpr (std::is_same_v<T, NetworkEvent>)
                    return store_.saveEvent(record);
                else
                    return store_.saveSpeedTest(record);
            },
            w);
    }

    // The queue is full: the oldest waiting sample gives way (events and speed tests are rare and
    // are kept while there are samples to drop).
    void makeRoom()
    {
        for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
            if (std::holds_alternative<NetworkMetric>(*it)) {
                waiting_.erase(it);
                ++dropped_;
                return;
            }
        }
        waiting_.pop_front();
        ++dropped_;
    }

    void publishStatus()
    {
        // A deleted store is closed only until its new history starts, a moment later: no failure.
        if (awaitingNewHistory_)
            return;
        Status next = status_;
        next.ready = ready_;
        if (settling_.waiting()) {
            // The writes wait for a file being put in place: counted all along, and said not to be
            // saved once it has moved for longer than a moment (a restore that goes on, or a file
            // that never stands still). The history shown is the one there was until then.
            next.saving = !settling_.isLong();
            next.problem = next.saving ? std::nullopt : std::optional(StoreProblem::beingReplaced);
        } else {
            // Closed between the monitor's writes (or a reader's readings), it is as open as before.
            const bool betweenWrites = closedWhenIdle_ && !store_.isOpen();
            next.open = store_.isOpen() || betweenWrites;
            next.saving = (store_.isWritable() || betweenWrites) && waiting_.empty();
            next.problem = next.saving ? std::nullopt : std::optional(store_.problem().value_or(StoreProblem::writeFailed));
        }
        next.waiting = static_cast<qint64>(waiting_.size());
        next.dropped = dropped_;
        if (next == status_)
            return;
        logChange(status_, next);
        status_ = next;
        shared_->post([next](StoreWriter &writer) {
            writer.status_ = next;
            emit writer.statusChanged();
        });
    }

    void logChange(const Status &before, const Status &after)
    {
        if (!after.ready)
            return;
        if (!after.saving && (before.saving || !before.ready || before.problem != after.problem)) {
            if (before.saving || !before.ready)
                droppedWhenStopped_ = before.dropped;
            logStoreLine(QStringLiteral("[Database] History is not being saved: ") + text(*after.problem) +
                         (after.waiting > 0 ? QStringLiteral(" (") + waitingText(after.waiting) + QLatin1Char(')') : QString()));
        } else if (after.saving && before.ready && !before.saving) {
            // With the samples given up meanwhile, counted.
            const qint64 givenUp = after.dropped - droppedWhenStopped_;
            logStoreLine(QStringLiteral("[Database] History is being saved again") +
                         (givenUp > 0 ? QStringLiteral("; ") + StoreFileSettling::olderSamplesText(givenUp) +
                                            QStringLiteral(" could not be kept meanwhile (too many waited)")
                                      : QString()));
        }
        if (after.dropped > before.dropped && before.dropped == 0)
            logStoreLine(QStringLiteral("[Database] Too many writes wait; the oldest samples are given up"));
    }

    Options options_;
    std::shared_ptr<Shared> shared_;
    // Set to the moment each piece of work was asked for at, so the store's time windows end where
    // the asking thread's clock stood.
    FixedTimeProvider clock_;
    DatabaseService store_;
    // Another file put at the path, or the file written over: what stands there is opened once it
    // has stood still.
    StoreFileSettling settling_;
    std::deque<Write> waiting_;
    // Written into the log, and not yet in the file (a reader held the log when it was to be
    // emptied): written again should the log or the file turn out not to take them.
    std::deque<Write> unsettled_;
    std::optional<qint64> newHistoryMark_; // to give the store once it is open (markNewHistory)
    // Since when this Tesmar monitors the file open (start(), or a file followed): events that
    // began before are those left open by another.
    std::optional<Date> monitoringSince_;
    // The file at the path was deleted: none is opened (nor made) until start().
    bool awaitingNewHistory_ = false;
    bool monitoring_ = false;  // this Tesmar monitors the store (from start() until standBy())
    // The file as the monitor left it between its writes, and what it held then.
    std::optional<StoreFileAtPath::Set> left_;
    std::optional<DatabaseService::HistoryTip> leftTip_;
    bool closedWhenIdle_ = false; // closed by letGoWhenIdle(), and not opened since
    bool mustVerify_ = false;  // the file did not read whole: it is read whole at every open until it does
    // The moment of the last look at the file (or start): a file followed is monitored from then.
    Date lastLook_;
    qint64 dropped_ = 0;
    qint64 droppedWhenStopped_ = 0; // as the status last said saving stopped
    bool started_ = false;
    bool ready_ = false;
    bool stopping_ = false;
    Clock::time_point nextRetry_ = Clock::now();
    // Bulk work under way (in the queue or waiting for the log), and the whenIdle() calls that wait
    // for its end.
    int bulkJobs_ = 0;
    std::vector<std::function<void()>> idleWaiters_;
    // Steps of bulk work waiting until the log can take them, and whether the log left behind by
    // bulk work is still to be emptied; both are looked at again at logCheckAt_.
    std::vector<std::function<void(Worker &)>> waitingForLog_;
    bool logToEmpty_ = false;
    Clock::time_point logCheckAt_ = Clock::now();
    Status status_;
};

StoreWriter::StoreWriter(QString path, Options options, QObject *parent)
    : QObject(parent), path_(std::move(path)), stopWaitMs_(options.stopWaitMs), shared_(std::make_shared<Shared>())
{
    shared_->receiver = this;
    std::thread thread([shared = shared_, path = path_, options] {
        {
            Worker worker(path, options, shared);
            worker.run();
        }
        std::lock_guard lock(shared->mutex);
        shared->finished = true;
        shared->finishedChanged.notify_all();
    });
    thread.detach();
}

StoreWriter::~StoreWriter()
{
    {
        std::lock_guard receiverLock(shared_->receiverMutex);
        shared_->receiver = nullptr;
    }
    std::unique_lock lock(shared_->mutex);
    shared_->stopping = true;
    shared_->wake.notify_all();
    // The thread owns what it uses (the connection, the shared state), so one that is still held up
    // by the file after this wait finishes on its own; it can no longer reach this object.
    shared_->finishedChanged.wait_for(lock, std::chrono::milliseconds(stopWaitMs_), [this] { return shared_->finished; });
}

void StoreWriter::enqueue(std::function<void(Worker &)> task, bool write)
{
    {
        std::lock_guard lock(shared_->mutex);
        shared_->tasks.push_back({std::move(task), write});
    }
    shared_->wake.notify_one();
}

void StoreWriter::start(Date now, int recentHours, int recentEventCount, std::function<void(StartUp)> done)
{
    enqueue([now, recentHours, recentEventCount, done = std::move(done)](Worker &w) {
        w.start(now, recentHours, recentEventCount, done);
    });
}

void StoreWriter::read(Date now, int recentHours, int recentEventCount, std::function<void(StartUp)> done)
{
    enqueue([now, recentHours, recentEventCount, done = std::move(done)](Worker &w) {
        w.start(now, recentHours, recentEventCount, done, false);
    });
}

void StoreWriter::endEventsLeftOpen(std::vector<QUuid> following, Cancellation cancellation,
    std::function<void(std::vector<DatabaseService::EndedEvent>)> done)
{
    enqueue([following = std::move(following), cancellation = std::move(cancellation), done = std::move(done)](Worker &w) {
        w.endEventsLeftOpen(following, cancellation, done);
    });
}

void StoreWriter::standBy()
{
    enqueue([](Worker &w) { w.standBy(); });
}

void StoreWriter::followFile(Date now, std::function<void()> done)
{
    enqueue([now, done = std::move(done)](Worker &w) { w.followFile(now, done); });
}

void StoreWriter::markNewHistory(qint64 mark)
{
    enqueue([mark](Worker &w) { w.markNewHistory(mark); });
}

void StoreWriter::saveMetric(const NetworkMetric &metric)
{
    enqueue([metric](Worker &w) { w.save(metric); }, true);
}

void StoreWriter::saveEvent(const NetworkEvent &event)
{
    enqueue([event](Worker &w) { w.save(event); }, true);
}

void StoreWriter::saveSpeedTest(const SpeedTestResult &result)
{
    enqueue([result](Worker &w) { w.save(result); }, true);
}

void StoreWriter::prune(qint64 retentionDays, Date now, std::optional<Date> unvouchedSince,
    std::function<void(PruneResult)> done, std::optional<qint64> onlyHistory)
{
    auto job = std::make_shared<Worker::BulkJob>();
    job->name = QStringLiteral("Pruning");
    job->retentionDays = retentionDays;
    job->now = now;
    job->unvouchedSince = unvouchedSince;
    job->pruned = done ? std::move(done) : [](PruneResult) {};
    job->onlyHistory = onlyHistory;
    enqueue([job](Worker &w) { w.prune(job); });
}

void StoreWriter::countPastRetention(qint64 retentionDays, Date now, std::optional<Date> unvouchedSince,
    std::function<void(std::optional<DatabaseService::OlderRows>)> done)
{
    enqueue([retentionDays, now, unvouchedSince, done = std::move(done)](Worker &w) {
        w.countPastRetention(retentionDays, now, unvouchedSince, done);
    });
}

void StoreWriter::clearAll(std::function<void(bool)> done)
{
    enqueue([done = std::move(done)](Worker &w) { w.clearAll(done); });
}

void StoreWriter::whenIdle(std::function<void()> done)
{
    enqueue([done = std::move(done)](Worker &w) { w.whenIdle(done); });
}

void StoreWriter::whenWritten(std::function<void()> done)
{
    enqueue([done = std::move(done)](Worker &w) { w.reply(done); });
}

} // namespace tesmar
