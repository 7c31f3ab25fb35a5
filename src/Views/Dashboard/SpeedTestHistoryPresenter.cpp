#include "Views/Dashboard/SpeedTestHistoryPresenter.h"

#include <algorithm>
#include <cmath>

#include "Services/DatabaseService.h"
#include "Utilities/DateFormatters.h"
#include "Utilities/NumberFormatters.h"
#include "Views/Components/ThemeColors.h"

namespace tesmar {

namespace {

// A stored rate that can be drawn and averaged: present and a finite number.
std::optional<double> usable(const std::optional<double> &mbps)
{
    if (mbps && std::isfinite(*mbps))
        return mbps;
    return std::nullopt;
}

void addStats(std::vector<SpeedTestHistoryModel::StatCard> &cards, const std::vector<SpeedTestHistoryModel::Point> &series,
    const QString &direction, const QString &averageIcon, const NamedColor &color)
{
    if (series.empty())
        return;
    double sum = 0;
    double maximum = series.front().mbps;
    for (const auto &point : series) {
        sum += point.mbps;
        maximum = std::max(maximum, point.mbps);
    }
    const double average = sum / static_cast<double>(series.size());
    cards.push_back({QStringLiteral("Avg ") + direction, SpeedTestHistoryPresenter::statValue(average), averageIcon, color});
    cards.push_back({QStringLiteral("Max ") + direction, SpeedTestHistoryPresenter::statValue(maximum),
        QStringLiteral("arrow.up.right.circle.fill"), color});
}

} // namespace

quint64 SpeedTestHistoryPresenter::beginLoad()
{
    loading_ = true;
    return ++latestTicket_;
}

quint64 SpeedTestHistoryPresenter::beginRefresh()
{
    return ++latestTicket_;
}

bool SpeedTestHistoryPresenter::finishLoad(quint64 ticket, LoadResult result)
{
    if (ticket != latestTicket_)
        return false;
    loading_ = false;
    failed_ = !result.has_value();
    speedTests_ = result ? std::move(*result) : std::vector<SpeedTestResult>{};
    if (!failed_)
        mergeCompleted(speedTests_, true);
    return true;
}

void SpeedTestHistoryPresenter::noteCompleted(const SpeedTestResult &result)
{
    const auto same = [&result](const SpeedTestResult &t) { return t.id == result.id; };
    if (std::none_of(completed_.begin(), completed_.end(), same))
        completed_.push_back(result);
    if (!loading_ && !failed_)
        mergeCompleted(speedTests_, false);
}

void SpeedTestHistoryPresenter::mergeCompleted(std::vector<SpeedTestResult> &tests, bool fromStore)
{
    std::vector<SpeedTestResult> pending;
    for (const SpeedTestResult &result : completed_) {
        const auto same = [&result](const SpeedTestResult &t) { return t.id == result.id; };
        if (std::any_of(tests.begin(), tests.end(), same)) {
            if (!fromStore)
                pending.push_back(result);
            continue;
        }
        // Newest first: before the first test that is older.
        const auto at = std::find_if(tests.begin(), tests.end(),
            [&result](const SpeedTestResult &t) { return t.timestamp < result.timestamp; });
        tests.insert(at, result);
        pending.push_back(result);
    }
    completed_ = std::move(pending);
}

std::size_t SpeedTestHistoryPresenter::successfulCount(const std::vector<SpeedTestResult> &tests)
{
    return static_cast<std::size_t>(
        std::count_if(tests.begin(), tests.end(), [](const SpeedTestResult &t) { return t.success; }));
}

QString SpeedTestHistoryPresenter::statValue(double mbps)
{
    if (!std::isfinite(mbps))
        return QStringLiteral("\u2014");
    return NumberFormatters::fixed(mbps, 1) + QStringLiteral(" Mbps");
}

SpeedTestHistoryModel SpeedTestHistoryPresenter::present(Date now) const
{
    using Model = SpeedTestHistoryModel;
    Model m;
    m.title = QStringLiteral("Speed Test History");
    const std::size_t successful = successfulCount(speedTests_);
    m.countText = QString::number(successful) + (successful == 1 ? QStringLiteral(" successful test") : QStringLiteral(" successful tests"));

    if (loading_) {
        m.state = Model::State::loading;
        m.loadingText = QStringLiteral("Loading speed test history...");
        return m;
    }
    if (failed_) {
        m.state = Model::State::failed;
        // Nothing is known about the tests: no count rather than a false "0".
        m.countText.clear();
        m.messageIcon = QStringLiteral("exclamationmark.triangle");
        m.messageColor = ThemeColors::statusWarning();
        m.messageTitle = QStringLiteral("Could Not Load Speed Tests");
        m.messageText = QStringLiteral("The speed test history could not be read from the database.");
        m.retryText = QStringLiteral("Try Again");
        return m;
    }
    if (speedTests_.empty()) {
        m.state = Model::State::empty;
        m.messageIcon = QStringLiteral("speedometer");
        m.messageColor = ThemeColors::textSecondary();
        m.messageTitle = QStringLiteral("No Speed Tests Yet");
        m.messageText = QStringLiteral("Run your first speed test to see historical data here.");
        return m;
    }

    m.state = Model::State::list;
    // The store lists newest first; the chart runs from the oldest.
    for (auto it = speedTests_.rbegin(); it != speedTests_.rend(); ++it) {
        if (!it->success)
            continue;
        if (const auto down = usable(it->downloadSpeedMbps))
            m.downloadSeries.push_back({it->timestamp, *down});
        if (const auto up = usable(it->uploadSpeedMbps))
            m.uploadSeries.push_back({it->timestamp, *up});
    }
    m.showsChart = !m.downloadSeries.empty() || !m.uploadSeries.empty();
    m.chartTitle = QStringLiteral("Speed Over Time");
    addStats(m.stats, m.downloadSeries, QStringLiteral("Download"), QStringLiteral("arrow.down.circle.fill"),
        ThemeColors::statusGood());
    addStats(m.stats, m.uploadSeries, QStringLiteral("Upload"), QStringLiteral("arrow.up.circle.fill"),
        ThemeColors::primaryPurple());

    m.listTitle = QStringLiteral("Recent Tests");
    const std::size_t shown = std::min(listLimit, speedTests_.size());
    for (std::size_t i = 0; i < shown; ++i) {
        const SpeedTestResult &test = speedTests_[i];
        Model::Row row;
        row.id = test.id;
        row.success = test.success;
        row.icon = test.success ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.circle.fill");
        row.iconColor = test.success ? ThemeColors::statusGood() : ThemeColors::statusBad();
        row.timeText = DateFormatters::relativeTime(test.timestamp, now);
        row.triggerText = text(test.trigger);
        if (test.success) {
            row.downloadText = test.downloadSpeedFormatted();
            row.uploadText = test.uploadSpeedFormatted();
        } else {
            const QString message = test.errorMessage.value_or(QString()).trimmed();
            row.failureText = message.isEmpty() ? QStringLiteral("Failed") : message;
        }
        m.rows.push_back(std::move(row));
    }
    return m;
}

SpeedTestHistoryPresenter::LoadResult SpeedTestHistoryPresenter::loadFromStore(const QString &storePath, TimeProviding &clock)
{
    // None is made where there is none (the history deleted, about to be begun anew): no test.
    DatabaseService store(storePath, clock);
    if (!store.openIfThere())
        return store.problem() ? LoadResult() : LoadResult(std::vector<SpeedTestResult>());
    return store.tryLoadAllSpeedTests();
}

} // namespace tesmar
