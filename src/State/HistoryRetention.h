#pragma once

#include <optional>

#include <QObject>
#include <QString>
#include <QTimer>

#include "Models/AppSettings.h"
#include "Models/RetentionInForce.h"
#include "Utilities/Date.h"

namespace tesmar {

class StoreWriter;
class StoredSettings;
class TimeProviding;

// How long the history is kept, and the pruning that keeps it so: which retention prunes the store
// (the retention in force), the first run's mark, and the prunes themselves (once after start-up,
// then daily, and at once when the retention in force gets shorter).
//
// Only a retention the user chose prunes: one stored in the settings and valid. Nothing is pruned
// with a value out of range (never clamped into one), with the default that stands in for a stored
// retention that cannot be used, for settings that cannot be read at all or for settings that are
// not there beside a history that exists; the history is then kept whole, and the log says why.
// The default a new history's first run stores is a choice for that history alone: the settings
// and the store bear the same mark (PRAGMA user_version), so a history put in its place later (a
// backup restored) is not pruned by it, nor is a store made again by a takeover, which bears a
// mark of its own as a fresh start's does.
//
// A retention that deletes no more than the one in force is in force as soon as it is read. One
// that deletes more, read from the settings as stored outside this Tesmar's window (typed by hand
// in an editor that saves as you type, written by a dotfile manager or a sync tool, saved in the
// window of the Tesmar of another session), is in force only once it has stood unchanged for
// standMs: long enough for an editor's intermediate saves ("3", "36" on the way to "365") to be
// replaced, and short against what a retention keeps (days: a minute more deletes nothing the
// retention would keep). The value stored then decides: the settings are read again when the wait
// ends. A retention the user confirmed in this Tesmar's own window is in force at once
// (takeConfirmed()), as what its question said goes at once. How long a retention has stood is
// measured by the clock no one sets (TimeProviding::uptimeSeconds()): a wall clock set meanwhile
// neither shortens nor lengthens it.
//
// A prune deletes by no moment the history contradicts. Until the wall clock has run a day without
// being set (by the uptime: since pruning started, or since it was last seen set), the retention
// counts from the older of now and the newest record stored before then: a clock that starts ten
// days ahead of the history (a virtual machine resumed with a skewed host clock, a real-time clock
// set wrong before time sync), or one set ahead while Tesmar runs, deletes nothing the history's own
// newest moment would keep, and the log says so once. A start after a real absence prunes by the
// clock from the daily prune on. A clock set back deletes no more than by its own now.
//
// The state hands it the settings (StoredSettings, followed), the store and its clock. Main thread.
class HistoryRetention : public QObject {
    Q_OBJECT

public:
    // How long a retention that deletes more, stored outside this Tesmar's window, stands
    // unchanged before it is in force.
    static constexpr int defaultStandMs = 60'000;
    static constexpr int pruneIntervalMs = 86'400'000;

    struct Options {
        int standMs = defaultStandMs;
        // The first prune comes this long after pruning starts (then daily); it runs on the store's
        // own thread, after the start-up loads, in batches between the saves.
        int firstPruneDelayMs = 0;
    };

    // `writer` may be null (no store): nothing is then pruned or marked.
    HistoryRetention(StoredSettings &stored, StoreWriter *writer, TimeProviding &clock, Options options,
        QObject *parent = nullptr);
    ~HistoryRetention() override;
    HistoryRetention(const HistoryRetention &) = delete;
    HistoryRetention &operator=(const HistoryRetention &) = delete;

    // The retention that prunes this history now, or why none does (the history is then kept until
    // one is chosen).
    const RetentionInForce &inForce() const { return inForce_; }
    // A retention that deletes more than the one in force, stored outside this Tesmar's window, and
    // when it was first read (by the uptime): in force once it has stood (see above).
    struct Waiting {
        RetentionInForce retention;
        double sinceUptime = 0;
    };
    const std::optional<Waiting> &waiting() const { return waiting_; }
    // How long the retention that waits has still to stand (by the uptime), while one waits.
    std::optional<qint64> waitingMsLeft() const;

    // Looks again at the stored settings as last read (StoredSettings::current()): a retention that
    // deletes no more is in force at once, one that deletes more waits until it has stood. The state
    // calls it whenever the stored settings were read again.
    void takeUp();
    // The user confirmed `days` in this Tesmar's window and it has been stored: in force at once,
    // pruning at once what it no longer keeps. Nothing when the settings hold another retention
    // by now (that one is taken up as any other).
    void takeConfirmed(qint64 days);

    // The store's mark, as the store told it (nothing: not read). The settings' retention for the
    // history so marked is in force at once: they stood as they are.
    void noteHistoryMark(std::optional<qint64> mark);

    // Before the store at `storePath` is made: when nothing is at its path, a new history begins.
    // Where no settings are stored, `settings` (those in force) are stored with a new mark, which
    // the store is to bear too: their default retention is the one chosen for this history alone.
    // Beside the default a first run stored (the old history deleted, say), the new history is
    // recorded under that default's mark. Settings that are there but cannot be used may be the
    // user's, and are never written over. The mark the store is to bear, if any: the caller gives
    // it to the store once it has asked the store to start (StoreWriter::markNewHistory), so that
    // it is the new, empty store that bears it.
    std::optional<qint64> beginNewHistoryIfAbsent(const QString &storePath, const AppSettings &settings);

    // While this Tesmar monitors the store: the first prune after the delay, then daily, and a
    // prune at once whenever the retention in force gets shorter. stopPruning(): another Tesmar
    // monitors, and prunes.
    void startPruning();
    void stopPruning();
    bool isPruning() const { return pruning_; }

    // Another history was put in place of the store (a backup restored) and its mark noted: says
    // how much of it is older than the retention in force, and when the prune deletes that (nothing
    // is deleted before: a prune deletes what it deleted before). Nothing said when no retention
    // prunes this history or nothing in it is that old.
    void sayPastRetention();

    // Prunes now with the retention in force, the stored settings read again first, on the store's
    // own thread in batches (with the loop's saves in between). One prune at a time: one asked for
    // while one runs follows it.
    void prune();

    // The wall time from which the history does not vouch for the clock (see above): a prune now
    // counts the retention from the older of now and the newest record stored by then. Nothing:
    // the clock has run a day without being set, and a prune counts from now.
    std::optional<Date> clockUnvouchedSince();

signals:
    void inForceChanged();
    // A retention began to wait, another took its place, or the wait ended (after inForceChanged()).
    void waitingChanged();
    // A prune of this Tesmar's deleted some of the stored history.
    void historyDeleted();

private:
    // Whether `next` deletes no history that `current` keeps.
    bool deletesNoMore(const RetentionInForce &next, const RetentionInForce &current) const;
    void setInForce(const RetentionInForce &next);
    void armStandTimer();
    // Tells waitingChanged() when what waits is not `before`.
    void sayIfWaitingChanged(const std::optional<Waiting> &before);
    // Says in the log why the history is kept, once for each reason.
    void sayHistoryKept(RetentionInForce::Reason reason);

    // The wall clock's course: its offset from the uptime, since when (by the uptime) it has kept
    // it, and the wall time from which the history does not vouch for it.
    struct ClockCourse {
        double offset = 0;
        double sinceUptime = 0;
        Date unvouchedSince;
        bool set = false; // begun by the clock being set (else by pruning starting)
        int number = 0;
    };
    // Looks whether the wall clock was set since it was last looked at (beyond what time sync's
    // slewing does in a day): a new course then begins.
    void followClock();
    // Says once for each course that `kept` records the clock alone would delete were kept, the
    // retention of `days` counted from `countedFrom` (nothing: from no record) rather than `now`;
    // `afterSet`: the course began as the clock was set (else as pruning started).
    void sayKeptByClock(qint64 kept, std::optional<Date> countedFrom, Date now, qint64 days, int course, bool afterSet);
    static constexpr double clockSetToleranceSeconds = 60;

    StoredSettings &stored_;
    StoreWriter *writer_;
    TimeProviding &clock_;
    Options options_;
    RetentionInForce inForce_;
    std::optional<Waiting> waiting_;
    // The mark of the new history this Tesmar began, while its settings are being stored.
    std::optional<qint64> markBeingStored_;
    std::optional<ClockCourse> course_;
    int courses_ = 0;
    int keptByClockSaid_ = 0; // the course that was said of
    std::optional<qint64> historyMark_; // the store's mark, once read
    QString keptSaid_;                  // why the history is kept, as last said
    bool pruning_ = false;
    bool pruneUnderWay_ = false;
    bool pruneAgain_ = false; // asked for while one was under way
    QTimer pruneTimer_;
    QTimer standTimer_;
};

} // namespace tesmar
