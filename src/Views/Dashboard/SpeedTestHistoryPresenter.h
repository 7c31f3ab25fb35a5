#pragma once

#include <optional>
#include <vector>

#include <QString>
#include <QUuid>

#include "Models/SpeedTestResult.h"
#include "Utilities/Date.h"
#include "Utilities/NamedColor.h"

namespace tesmar {

class TimeProviding;

// What the speed-test history shows under its header: a loading line, the reason it could not
// load, the empty state, or the chart, the statistics and the ten newest tests.
struct SpeedTestHistoryModel {
    enum class State { loading, failed, empty, list };

    struct Point {
        Date time;
        double mbps = 0;
        bool operator==(const Point &) const = default;
    };
    struct StatCard {
        QString title; // "Avg Download"
        QString value; // "94.3 Mbps" (always megabits)
        QString icon;
        NamedColor color;
        bool operator==(const StatCard &) const = default;
    };
    struct Row {
        QUuid id;
        bool success = false;
        QString icon; // "checkmark.circle.fill" / "xmark.circle.fill"
        NamedColor iconColor;
        QString timeText;    // "5m ago"
        QString triggerText; // "Manual", "Scheduled", "After Degradation"
        QString downloadText; // "94.3 Mbps", "1.3 Gbps", "—"; successful tests only
        QString uploadText;
        QString failureText;  // failed tests: the test's message, or "Failed"
        bool operator==(const Row &) const = default;
    };

    State state = State::loading;
    QString title;     // "Speed Test History"
    QString countText; // "3 successful tests", "1 successful test"; empty when the load failed

    QString loadingText; // "Loading speed test history..."
    QString messageIcon; // failed and empty states
    NamedColor messageColor;
    QString messageTitle;
    QString messageText;
    std::optional<QString> retryText; // failed state: "Try Again"

    bool showsChart = false; // at least one successful test with a rate
    QString chartTitle;      // "Speed Over Time"
    std::vector<Point> downloadSeries; // oldest first
    std::vector<Point> uploadSeries;
    std::vector<StatCard> stats;
    QString listTitle; // "Recent Tests"
    std::vector<Row> rows; // the ten newest tests, failed ones included

    bool operator==(const SpeedTestHistoryModel &) const = default;
};

// The history's state: the tests of the last load, whether a load is under way and whether the last
// load failed. Loads are numbered, and the answer of a load that a newer one has overtaken is
// dropped, so the list on screen is always that of the newest request.
//
// A test that completes while the history is shown joins it at once and the store is read again.
// The completed test is kept until a load holds it, so a read that overtakes the test's own write
// to the store still lists it.
class SpeedTestHistoryPresenter {
public:
    // Every stored test newest first, or nothing when the store could not be read.
    using LoadResult = std::optional<std::vector<SpeedTestResult>>;

    // Marks a load as started (the loading line replaces what was shown); the number of the load.
    quint64 beginLoad();
    // A load that keeps what is shown until its answer arrives (a refresh after a test completed).
    quint64 beginRefresh();
    // A test just completed: listed at once (unless a load failed or none has finished yet) and in
    // every later load until the store holds it.
    void noteCompleted(const SpeedTestResult &result);
    // The history was cleared: completed tests are no longer added.
    void forgetCompleted() { completed_.clear(); }
    // The answer of load `ticket`; false (and ignored) when a newer load was started since.
    bool finishLoad(quint64 ticket, LoadResult result);

    bool isLoading() const { return loading_; }
    bool loadFailed() const { return failed_; }
    const std::vector<SpeedTestResult> &speedTests() const { return speedTests_; }

    SpeedTestHistoryModel present(Date now) const;

    static constexpr std::size_t listLimit = 10;
    // "94.3 Mbps" for a statistic, also from 1000 Mbps up; "—" when not a finite number.
    static QString statValue(double mbps);
    static std::size_t successfulCount(const std::vector<SpeedTestResult> &tests);

    // The load job: a connection of its own to the store at `storePath`, opened, read and closed on
    // the calling thread. Nothing when the store cannot be opened or read.
    static LoadResult loadFromStore(const QString &storePath, TimeProviding &clock);

private:
    quint64 latestTicket_ = 0;
    bool loading_ = true; // nothing has been loaded yet
    bool failed_ = false;
    std::vector<SpeedTestResult> speedTests_;
    std::vector<SpeedTestResult> completed_; // completed here, not yet seen in a load

    // Adds the completed tests missing from `tests`, in time order (newest first); forgets those
    // the store already had when `fromStore`.
    void mergeCompleted(std::vector<SpeedTestResult> &tests, bool fromStore);
};

} // namespace tesmar
