#pragma once

#include <optional>

#include "Services/DatabaseService.h"

namespace tesmar {

// The three statistics the Overview and Statistics tabs show: the quality score of the samples in
// memory, the uptime over every stored sample and the latency of the last 24 hours. Each is absent
// until loaded (and stays absent without a store; the latency also when the day holds no sample).
struct DashboardStatistics {
    std::optional<DatabaseService::NetworkQualityScore> networkQualityScore;
    std::optional<DatabaseService::UptimeStats> uptimeStats;
    std::optional<DatabaseService::LatencyStats> latencyStats;

    bool operator==(const DashboardStatistics &) const = default;

    static constexpr int latencyHours = 24;
};

} // namespace tesmar
