#include "Services/StoreFileSettling.h"

#include <algorithm>
#include <utility>

namespace tesmar {

StoreFileSettling::StoreFileSettling(StoreFileAtPath &file, QString path, Options options)
    : file_(file), path_(std::move(path)), options_(options)
{
}

StoreFileSettling::~StoreFileSettling() { end(); }

QString StoreFileSettling::Records::text() const
{
    QString what = QString::number(samples) + (samples == 1 ? QStringLiteral(" sample") : QStringLiteral(" samples"));
    if (others > 0)
        what += QStringLiteral(" and %1 other record(s)").arg(others);
    return what;
}

QString StoreFileSettling::olderSamplesText(qint64 count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" older sample") : QStringLiteral(" older samples"));
}

std::optional<QString> StoreFileSettling::savedText(const Records &waited, qint64 givenUp)
{
    if (waited.total() == 0 && givenUp <= 0)
        return std::nullopt;
    return QStringLiteral("[Database] ") + waited.text() +
           (waited.total() == 1 ? QStringLiteral(" that waited for the history file being put in place is")
                                : QStringLiteral(" that waited for the history file being put in place are")) +
           QStringLiteral(" saved into it") +
           (givenUp > 0 ? QStringLiteral("; ") + olderSamplesText(givenUp) + QStringLiteral(" could not be kept meanwhile (too many waited)")
                        : QString());
}

void StoreFileSettling::begin(bool rewritten, bool copy, std::optional<DatabaseService::HistoryTip> tipBefore,
    qint64 droppedBefore, bool logWrittenOver)
{
    Wait wait;
    wait.rewritten = rewritten;
    wait.logWrittenOver = logWrittenOver;
    wait.copy = copy;
    wait.tipBefore = tipBefore;
    wait.droppedBefore = droppedBefore;
    // Another file being put in place is opened by no other connection of this process
    // meanwhile; the same file written on (by a copy, or by another program) stays readable.
    if (!rewritten)
        file_.setSettling(true);
    wait.set = StoreFileAtPath::setAt(path_);
    wait.since = Clock::now();
    wait.began = wait.since;
    // The same file written on is opened again at once when it reads whole: waiting would hold
    // up the writes and the work asked for (a prune) behind another program's checkpoint.
    if (rewritten) {
        wait.since -= std::chrono::milliseconds(options_.settleMs);
        wait.atOnce = true;
    }
    wait_ = wait;
}

void StoreFileSettling::waitAgain(Wait wait)
{
    // (A copy under way: it has moved, and goes on from when the wait began.)
    wait.atOnce = false;
    wait.moved = true;
    wait.set = StoreFileAtPath::setAt(path_);
    wait_ = wait;
    file_.setSettling(true);
}

void StoreFileSettling::end()
{
    if (std::exchange(wait_, std::nullopt))
        file_.setSettling(false);
}

bool StoreFileSettling::isLong() const
{
    return wait_ && wait_->moved && Clock::now() >= wait_->began + std::chrono::milliseconds(options_.settleMs);
}

std::optional<StoreFileSettling::Clock::time_point> StoreFileSettling::due() const
{
    if (!wait_)
        return std::nullopt;
    Clock::time_point due = wait_->since + std::chrono::milliseconds(options_.settleMs);
    // The limit, until it has passed (a reading of this process's that holds the old file's log
    // is then waited for as before, looked at again every retryMs).
    if (const auto limit = wait_->began + limitDuration(); Clock::now() < limit)
        due = std::min(due, limit);
    // The moment the wait turns long, to say so then.
    if (wait_->moved && !isLong())
        due = std::min(due, wait_->began + std::chrono::milliseconds(options_.settleMs));
    return due;
}

std::optional<StoreFileSettling::Wait> StoreFileSettling::look()
{
    if (!wait_)
        return std::nullopt;
    const StoreFileAtPath::Set set = StoreFileAtPath::setAt(path_);
    const auto now = Clock::now();
    const bool limitReached = now >= wait_->began + limitDuration();
    if (!set.stoodStillSince(wait_->set)) {
        wait_->set = set;
        wait_->since = now;
        wait_->moved = true;
        if (!limitReached)
            return std::nullopt;
    } else if (now < wait_->since + std::chrono::milliseconds(options_.settleMs) && !limitReached) {
        return std::nullopt;
    }
    // A reading of this process's still under way on the file that was replaced (an export)
    // has that file's log open at the path: the new file is opened once it is over.
    if (file_.logInUseByAnotherFile()) {
        wait_->since = now - std::chrono::milliseconds(options_.settleMs - options_.retryMs);
        return std::nullopt;
    }
    Wait settled = *std::exchange(wait_, std::nullopt);
    settled.set = set;
    settled.limitReached = now < settled.since + std::chrono::milliseconds(options_.settleMs);
    settled.since = now;
    file_.setSettling(false);
    return settled;
}

bool StoreFileSettling::putBack(const DatabaseService::HistoryTip &before, const std::optional<DatabaseService::HistoryTip> &now)
{
    return !now || now->generation < before.generation || now->newest.value_or(0) < before.newest.value_or(0);
}

} // namespace tesmar
