#pragma once

#include <algorithm>
#include <chrono>
#include <optional>

#include <QString>

#include "Services/DatabaseService.h"
#include "Services/StoreFileAtPath.h"

namespace tesmar {

// The wait for what stands at the store's path to stand still: another file put in its place, or
// the file written over in place. A backup set restored file by file (the file, its log, the log's
// index, seconds apart) is then opened once, whole; a copy under way is opened once it is over.
// While another file is being put in place, no other connection of this process opens anything
// there (StoreFileAtPath::setSettling()).
//
// The wait is bounded: what never stands still (a file another program writes all the time) is
// opened as it is once the wait has lasted its limit, read whole first. The writes asked for
// meanwhile wait for it; once the file has moved for longer than the settling time (a restore that
// takes longer than a moment, or one that never ends), the wait is said (isLong()).
//
// The writer's: it lets go of its file, begins the wait, looks now and then (look()) and opens what
// stands there once the wait is over.
class StoreFileSettling {
public:
    using Clock = std::chrono::steady_clock;

    struct Options {
        // What stands at the path is opened once nothing of it (the file, its log with writes in
        // it) has changed for this long.
        int settleMs = 5'000;
        // While the log beside it is still in use by this process's connection to the file it
        // replaced, looked at again this often.
        int retryMs = 50;
        // What has not stood still after this long is opened as it is.
        int limitMs = 60'000;
    };

    // The writes that waited for the file (or are given up), as they are said: samples, and the
    // other records (events, speed tests).
    struct Records {
        qint64 samples = 0;
        qint64 others = 0;
        qint64 total() const { return samples + others; }
        // "7 samples", "1 sample and 2 other record(s)"
        QString text() const;
    };
    // "1 older sample", "3 older samples": those a full queue gave up.
    static QString olderSamplesText(qint64 count);
    // What is said once the writes that waited for the file went into it, with the samples given
    // up meanwhile; nothing when there is nothing to say.
    static std::optional<QString> savedText(const Records &waited, qint64 givenUp);

    // What was waited for, once the wait is over.
    struct Wait {
        // The same file written over in place (else another file put in its place).
        bool rewritten = false;
        // Its log written over in place, the file left as it was (else the file itself changed).
        bool logWrittenOver = false;
        // Surely a copy written over the file, not another program's checkpoint.
        bool copy = false;
        // The same file written on, opened at once when it reads whole (another program's
        // checkpoint): the writer tries that first, and waits as for another file when it does not.
        bool atOnce = false;
        // What the file held when the monitor left it (closed between its writes).
        std::optional<DatabaseService::HistoryTip> tipBefore;
        // What stands at the path, as last looked at, and since when it has stood so (once the wait
        // is over: when it was looked at last).
        StoreFileAtPath::Set set;
        Clock::time_point since;
        // When the wait began, and whether what stands there has moved since.
        Clock::time_point began;
        bool moved = false;
        // The wait reached its limit before the file stood still: it is opened as it is.
        bool limitReached = false;
        // The samples the writer had given up when the wait began (a full queue): those given up
        // during the wait are said with it.
        qint64 droppedBefore = 0;
    };

    // `file`: the writer's file at the path, whose connections are kept from opening meanwhile.
    StoreFileSettling(StoreFileAtPath &file, QString path, Options options);
    // Lets the path go (end()).
    ~StoreFileSettling();
    StoreFileSettling(const StoreFileSettling &) = delete;
    StoreFileSettling &operator=(const StoreFileSettling &) = delete;

    // The writer has let go of its file: waits for what stands at the path now. The same file
    // written over in place stays readable by the other connections of this process, and is due
    // at once (to be opened at once when it reads whole).
    // `logWrittenOver`: what changed is the log beside the file, written over while the writer had it.
    void begin(bool rewritten, bool copy, std::optional<DatabaseService::HistoryTip> tipBefore, qint64 droppedBefore,
        bool logWrittenOver = false);
    // The same file written on was opened at once and did not read whole (a copy under way): the
    // wait goes on from the look that ended it, as for another file put in its place.
    void waitAgain(Wait wait);
    // The wait is over without a file opened (the writer stops): the path is let go.
    void end();

    bool waiting() const { return wait_.has_value(); }
    // The wait has gone on longer than a moment: what stands at the path has moved for longer than
    // the settling time. The writes that wait are then said to wait.
    bool isLong() const;
    // When to look next while waiting.
    std::optional<Clock::time_point> due() const;
    const Options &options() const { return options_; }

    // Looks at what stands at the path: once it has stood still for the settling time, or the wait
    // has reached its limit, the wait is over and what was waited for is given (with `set.absent`:
    // nothing stands there any more); nothing while the wait goes on.
    std::optional<Wait> look();

    // Whether the file written over in place holds an older history than the monitor left in it
    // (`before`; `now` as it reads now, nothing when it cannot be read): then it was put back (a
    // backup copied in place). One that holds more is the same history, written on by another
    // program.
    static bool putBack(const DatabaseService::HistoryTip &before, const std::optional<DatabaseService::HistoryTip> &now);

private:
    std::chrono::milliseconds limitDuration() const
    {
        return std::chrono::milliseconds(std::max(options_.limitMs, options_.settleMs));
    }

    StoreFileAtPath &file_;
    QString path_;
    Options options_;
    std::optional<Wait> wait_;
};

} // namespace tesmar
