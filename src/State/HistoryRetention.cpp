#include "State/HistoryRetention.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QPointer>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStringList>
#include <QTextStream>

#include "Core/Protocols/TimeProviding.h"
#include "Services/DatabaseService.h"
#include "Services/StoreFiles.h"
#include "Services/StoreWriter.h"
#include "State/StoredSettings.h"

namespace tesmar {

namespace {

void say(const QString &line) { QTextStream(stdout) << "[Tesmar] " << line << Qt::endl; }

QString daysText(qint64 days) { return QString::number(days) + (days == 1 ? QStringLiteral(" day") : QStringLiteral(" days")); }

} // namespace

HistoryRetention::HistoryRetention(StoredSettings &stored, StoreWriter *writer, TimeProviding &clock, Options options,
    QObject *parent)
    : QObject(parent), stored_(stored), writer_(writer), clock_(clock), options_(options)
{
    // What is stored at start stood before this Tesmar started: it is in force as it is.
    inForce_ = RetentionInForce::of(stored_.current(), historyMark_);
    standTimer_.setSingleShot(true);
    connect(&standTimer_, &QTimer::timeout, this, [this] {
        // The value stored when the wait ends decides: read again (a change is taken up through
        // the state, which hands it here).
        if (!stored_.check(true))
            takeUp();
    });
    // Never early: by the daily prune the clock has run a day since pruning started, by the uptime
    // too (which runs on while the machine sleeps, as the timer does not).
    pruneTimer_.setTimerType(Qt::PreciseTimer);
    pruneTimer_.setInterval(pruneIntervalMs);
    connect(&pruneTimer_, &QTimer::timeout, this, &HistoryRetention::prune);
}

HistoryRetention::~HistoryRetention() = default;

bool HistoryRetention::deletesNoMore(const RetentionInForce &next, const RetentionInForce &current) const
{
    if (!next.deletesNoMoreThan(current))
        return false;
    // A retention the user chose applies to any history, the default a first run stored to that
    // run's history alone: while the store's mark is not known, the one may delete what the other
    // keeps.
    using Reason = RetentionInForce::Reason;
    return !next.days || historyMark_ || next.reason != Reason::chosen || current.reason != Reason::firstRunDefault;
}

void HistoryRetention::takeUp()
{
    // Told once the retention in force is as it is to be.
    const auto tell = qScopeGuard([this, before = waiting_] { sayIfWaitingChanged(before); });
    const RetentionInForce stored = RetentionInForce::of(stored_.current(), historyMark_);
    if (deletesNoMore(stored, inForce_)) {
        waiting_.reset();
        standTimer_.stop();
        setInForce(stored);
        return;
    }
    const double uptime = clock_.uptimeSeconds();
    if (!waiting_ || waiting_->retention != stored) {
        waiting_ = Waiting{stored, uptime};
        // Said once the event loop has it: a retention this Tesmar stored itself (its window's, a
        // first run's) is taken at once right after it was read, and waits for nothing.
        QPointer<HistoryRetention> self(this);
        QTimer::singleShot(0, this, [self, stored] {
            if (!self || !self->waiting_ || self->waiting_->retention != stored)
                return;
            say(QStringLiteral("The data retention stored in %1 is now %2: it deletes history once it has stood for %3 s")
                    .arg(self->stored_.filePath(), daysText(*stored.days))
                    .arg(self->options_.standMs / 1000));
        });
    }
    if ((uptime - waiting_->sinceUptime) * 1000.0 >= options_.standMs) {
        const RetentionInForce stood = waiting_->retention;
        waiting_.reset();
        standTimer_.stop();
        say(QStringLiteral("The data retention of %1 stored in %2 has stood for %3 s: it is in force now")
                .arg(daysText(*stood.days), stored_.filePath())
                .arg(options_.standMs / 1000));
        setInForce(stood);
        return;
    }
    armStandTimer();
}

void HistoryRetention::armStandTimer()
{
    // Woken when the wait is over; a timer that fires early only makes it look again then.
    const double left = options_.standMs - (clock_.uptimeSeconds() - waiting_->sinceUptime) * 1000.0;
    standTimer_.start(static_cast<int>(std::clamp(std::ceil(left), 1.0, std::max(1.0, double(options_.standMs)))));
}

void HistoryRetention::takeConfirmed(qint64 days)
{
    const RetentionInForce stored = RetentionInForce::of(stored_.current(), historyMark_);
    if (stored.days != days)
        return;
    const std::optional<Waiting> before = waiting_;
    waiting_.reset();
    standTimer_.stop();
    setInForce(stored);
    sayIfWaitingChanged(before);
}

void HistoryRetention::sayIfWaitingChanged(const std::optional<Waiting> &before)
{
    const auto same = [](const std::optional<Waiting> &a, const std::optional<Waiting> &b) {
        return a.has_value() == b.has_value() && (!a || (a->retention == b->retention && a->sinceUptime == b->sinceUptime));
    };
    if (!same(before, waiting_))
        emit waitingChanged();
}

std::optional<qint64> HistoryRetention::waitingMsLeft() const
{
    if (!waiting_)
        return std::nullopt;
    const double left = options_.standMs - (clock_.uptimeSeconds() - waiting_->sinceUptime) * 1000.0;
    return std::max<qint64>(0, static_cast<qint64>(std::ceil(left)));
}

void HistoryRetention::setInForce(const RetentionInForce &next)
{
    if (next == inForce_)
        return;
    const bool deletesMore = !deletesNoMore(next, inForce_);
    inForce_ = next;
    emit inForceChanged();
    // What it no longer keeps goes now, not at the next daily prune: once this Tesmar prunes at all.
    if (deletesMore && pruning_)
        prune();
}

void HistoryRetention::noteHistoryMark(std::optional<qint64> mark)
{
    if (!mark || mark == historyMark_)
        return;
    historyMark_ = mark;
    // The settings have not changed, only what is known of the history: what they hold for it is
    // in force as it is (a retention still waiting to stand goes on waiting).
    if (waiting_)
        takeUp();
    else
        setInForce(RetentionInForce::of(stored_.current(), historyMark_));
}

std::optional<qint64> HistoryRetention::beginNewHistoryIfAbsent(const QString &storePath, const AppSettings &settings)
{
    // Looked at by its path alone, before the store's thread opens (and so makes) it.
    if (!writer_ || !StoreFiles::isAbsent(storePath))
        return std::nullopt;
    stored_.check(true);
    const AppSettingsInspection &stored = stored_.current();
    if (stored.stored) {
        if (stored.firstRunHistory && *stored.firstRunHistory > 0)
            return stored.firstRunHistory;
        return std::nullopt;
    }
    // Begun by this Tesmar a moment ago (the store deleted again before its settings are on disk):
    // recorded under the same first run's default, as it will be once they are.
    if (markBeingStored_)
        return markBeingStored_;
    // The default retention stands for a choice for this history alone: the settings and the store
    // bear the same mark, so a history put in its place later (a backup restored) is not pruned by
    // it.
    const qint64 mark = QRandomGenerator::system()->bounded(qint64(1), DatabaseService::historyMarkLimit + 1);
    markBeingStored_ = mark;
    QPointer<HistoryRetention> self(this);
    const QString file = stored_.filePath();
    const qint64 days = settings.dataRetentionDays;
    stored_.saveForNewHistory(settings, mark, [self, file, days](bool saved, const QString &problem) {
        if (self)
            self->markBeingStored_.reset();
        if (!saved) {
            say(QStringLiteral("A new history, but its settings could not be stored (%1); no history is deleted until they are")
                    .arg(problem));
            return;
        }
        say(QStringLiteral("A new history: its settings are stored as they stand (data retention %1) in %2")
                .arg(daysText(days), file));
        // Stored by this Tesmar for the history it begins: in force at once.
        if (self)
            self->takeConfirmed(days);
    });
    return mark;
}

void HistoryRetention::startPruning()
{
    pruning_ = true;
    // The history may be another Tesmar's until now (a takeover): the clock is vouched for by it
    // as at a start.
    course_.reset();
    followClock();
    // Asked for from the event loop, after the start-up work was asked of the store.
    QPointer<HistoryRetention> self(this);
    QTimer::singleShot(std::max(0, options_.firstPruneDelayMs), this, [self] {
        if (self && self->pruning_)
            self->prune();
    });
    pruneTimer_.start();
}

void HistoryRetention::stopPruning()
{
    pruning_ = false;
    pruneTimer_.stop();
}

void HistoryRetention::prune()
{
    if (!writer_)
        return;
    if (pruneUnderWay_) {
        // The prune under way may have begun with a longer retention: this one follows it.
        pruneAgain_ = true;
        return;
    }
    // The settings as stored now (the file may have been mended, or linked in, since the last
    // look); a shorter retention read only now waits as any other.
    if (!stored_.check(true))
        takeUp();
    const RetentionInForce rule = inForce_;
    if (!rule.days) {
        sayHistoryKept(rule.reason);
        return;
    }
    keptSaid_.clear();
    // The default a new history's first run stored is one for that history alone: the store is
    // asked for its mark when the prune begins.
    const std::optional<qint64> onlyHistory
        = rule.reason == RetentionInForce::Reason::firstRunDefault ? stored_.current().firstRunHistory : std::nullopt;
    pruneUnderWay_ = true;
    QPointer<HistoryRetention> self(this);
    const std::optional<Date> unvouched = clockUnvouchedSince();
    const Date now = clock_.now();
    const qint64 days = *rule.days;
    const int course = course_->number;
    const bool afterSet = course_->set;
    writer_->prune(days, now, unvouched, [self, now, days, course, afterSet](StoreWriter::PruneResult result) {
        if (!self)
            return;
        self->pruneUnderWay_ = false;
        if (result.deletedRows > 0)
            emit self->historyDeleted();
        if (result.succeeded && result.keptByClock > 0)
            self->sayKeptByClock(result.keptByClock, result.countedFrom, now, days, course, afterSet);
        if (result.otherHistory) {
            self->noteHistoryMark(result.historyMark);
            self->sayHistoryKept(RetentionInForce::Reason::otherHistory);
        }
        if (std::exchange(self->pruneAgain_, false))
            self->prune();
    }, onlyHistory);
}

void HistoryRetention::sayPastRetention()
{
    if (!writer_ || !pruning_ || !inForce_.days)
        return;
    const qint64 days = *inForce_.days;
    // The daily prune's, as the timer stands now; a start of Tesmar prunes too.
    const int dueMs = pruneTimer_.remainingTime();
    QPointer<HistoryRetention> self(this);
    // Counted by the clock: the daily prune counts so (the clock has run its day by then), and so
    // does the prune of a start, from the history's newest record, which is about now.
    writer_->countPastRetention(days, clock_.now(), std::nullopt,
        [self, days, dueMs](std::optional<DatabaseService::OlderRows> older) {
            if (!self || !older || older->total() == 0)
                return;
            QStringList what;
            const auto count = [&what](qint64 n, const char *one, const char *many) {
                if (n > 0)
                    what << QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
            };
            count(older->healthChecks, "sample", "samples");
            count(older->events, "event", "events");
            count(older->speedTests, "speed test", "speed tests");
            const QString list = what.size() > 1 ? what.mid(0, what.size() - 1).join(QStringLiteral(", ")) +
                                                       QStringLiteral(" and ") + what.last()
                                                 : what.first();
            const double hours = std::max(0, dueMs) / 3'600'000.0;
            const qint64 minutes = static_cast<qint64>(std::ceil(hours * 60));
            const QString when = hours >= 1 ? QStringLiteral("%1 hours").arg(QString::number(hours, 'f', 1))
                                 : minutes == 1 ? QStringLiteral("1 minute")
                                                : QStringLiteral("%1 minutes").arg(minutes);
            say(QStringLiteral("The history put in place holds %1 older than the data retention in force (%2): they are "
                               "kept until the next prune deletes them, the daily one in %3 or the one at Tesmar's next "
                               "start if that comes first")
                    .arg(list, daysText(days), when));
        });
}

void HistoryRetention::followClock()
{
    const Date now = clock_.now();
    const double uptime = clock_.uptimeSeconds();
    const double offset = secondsSince1970(now) - uptime;
    if (!course_) {
        course_ = ClockCourse{offset, uptime, now, false, ++courses_};
        return;
    }
    if (std::abs(offset - course_->offset) <= clockSetToleranceSeconds)
        return;
    // Set since it was last looked at, when is not known: what was stored since may bear the new
    // setting. The history vouches at most for what the clock would read had it not been set, and,
    // where the course it left had not run its day, no more than it vouched for that one.
    Date vouched = dateFromSecondsSince1970(course_->offset + uptime);
    if ((uptime - course_->sinceUptime) * 1000.0 < pruneIntervalMs)
        vouched = std::min(vouched, course_->unvouchedSince);
    course_ = ClockCourse{offset, uptime, vouched, true, ++courses_};
}

std::optional<Date> HistoryRetention::clockUnvouchedSince()
{
    followClock();
    if ((clock_.uptimeSeconds() - course_->sinceUptime) * 1000.0 >= pruneIntervalMs)
        return std::nullopt;
    return course_->unvouchedSince;
}

void HistoryRetention::sayKeptByClock(qint64 kept, std::optional<Date> countedFrom, Date now, qint64 days, int course,
    bool afterSet)
{
    // Said where the clock runs far from the history (a day or more), once for each course; a
    // start after a night away keeps a few hours more until the daily prune, without a word.
    if (keptByClockSaid_ == course || (countedFrom && secondsBetween(*countedFrom, now) < 86400.0))
        return;
    keptByClockSaid_ = course;
    const QString before = afterSet ? QStringLiteral("the clock was set") : QStringLiteral("Tesmar started monitoring");
    const QString records = QString::number(kept) + (kept == 1 ? QStringLiteral(" record") : QStringLiteral(" records"));
    const QString wait = QStringLiteral("until the clock has run a day without being set");
    if (!countedFrom) {
        say(QStringLiteral("History is not pruned by the clock: nothing was stored before %1, so the %2 older than %3 by "
                           "the clock are kept %4")
                .arg(before, records, daysText(days), wait));
        return;
    }
    say(QStringLiteral("History is pruned from the newest record stored before %1 (%2), not by the clock, which reads "
                       "%3 days later: the %4 older than %5 by the clock are kept %6")
            .arg(before, toQDateTime(*countedFrom).toString(Qt::ISODate))
            .arg(QString::number(secondsBetween(*countedFrom, now) / 86400.0, 'f', 1))
            .arg(records, daysText(days), wait));
}

void HistoryRetention::sayHistoryKept(RetentionInForce::Reason reason)
{
    const QString why = RetentionInForce{std::nullopt, reason}.whyKept();
    if (why == keptSaid_)
        return;
    keptSaid_ = why;
    say(QStringLiteral("History is kept as it is: %1; choose a data retention in the settings, stored in %2").arg(why, stored_.filePath()));
}

} // namespace tesmar
