#include "Insight/ReportData.h"

#include <cmath>
#include <limits>

#include <QTextStream>

#include "Services/DatabaseService.h"
#include "Services/TimeRange.h"

namespace tesmar {

namespace {

// The store reads windows of whole hours back from its own clock: the smallest window that holds
// the period's start, or nothing (every row) when no window of whole hours does.
std::optional<int> hoursBackTo(Date start, Date storeNow)
{
    const double hours = std::ceil(secondsBetween(start, storeNow) / 3600.0) + 1.0;
    if (!std::isfinite(hours) || hours >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::nullopt;
    return static_cast<int>(std::max(hours, 1.0));
}

void logFailure(const char *what)
{
    QTextStream(stdout) << "[Report] Could not read the " << what << " of the report period" << Qt::endl;
}

} // namespace

std::optional<ReportData> ReportData::load(DatabaseService &store, ReportPeriod period)
{
    if (!store.isOpen()) {
        QTextStream(stdout) << "[Report] The store is not open; no report was made" << Qt::endl;
        return std::nullopt;
    }
    ReportData data;
    data.period = period;
    data.metrics = MetricSummary(MetricSummary::ChartPoints::leftOut);
    const std::optional<int> hours = hoursBackTo(period.start, store.clock().now());

    // Every sample of the period, however many, in one pass over the timestamp index: the figures
    // only, and the network of the newest.
    DatabaseService::MetricNetwork newest;
    const bool metricsRead = store.forEachMetricFigures(period.start, period.end,
        [&](const DatabaseService::MetricFigures &f) {
            if (period.contains(f.timestamp))
                data.metrics.add(f);
        },
        &newest);
    if (!metricsRead) {
        logFailure("samples");
        return std::nullopt;
    }
    data.metrics.setLastNetwork(newest);
    const bool eventsRead = store.forEachEvent(hours.value_or(allHours), [&](const NetworkEvent &e) {
        if (period.contains(e.startTime))
            data.events.push_back(e);
    });
    if (!eventsRead) {
        logFailure("events");
        return std::nullopt;
    }
    std::optional<std::vector<SpeedTestResult>> speedTests = store.tryLoadAllSpeedTests();
    if (!speedTests) {
        logFailure("speed tests");
        return std::nullopt;
    }
    for (SpeedTestResult &test : *speedTests) {
        if (period.contains(test.timestamp))
            data.speedTests.push_back(std::move(test));
    }
    return data;
}

} // namespace tesmar
