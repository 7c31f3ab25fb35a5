#pragma once

#include <optional>
#include <vector>

#include "Insight/MetricSummary.h"
#include "Insight/ReportPeriod.h"
#include "Models/NetworkEvent.h"
#include "Models/SpeedTestResult.h"

namespace tesmar {

class DatabaseService;

// What a report says about one period of the stored history: every sample of the period folded
// into a summary (without chart points), and the period's events and speed tests (those that began
// within it, both ends included), newest first as the store lists them.
struct ReportData {
    ReportPeriod period;
    MetricSummary metrics;
    std::vector<NetworkEvent> events;
    std::vector<SpeedTestResult> speedTests;

    // Reads the period from the store: samples are streamed (every one of the period, however many,
    // in memory that does not grow with them), events and speed tests kept. Nothing when the store
    // is not open or a read failed part-way, so a failure is never told as an empty period. Uses the
    // store on the calling thread.
    static std::optional<ReportData> load(DatabaseService &store, ReportPeriod period);

    bool operator==(const ReportData &) const = default;
};

} // namespace tesmar
