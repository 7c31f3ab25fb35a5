#pragma once

#include <utility>
#include <vector>

#include <QString>

#include "Insight/PacketLossLocalization.h"
#include "Insight/RouteHealth.h"
#include "Insight/TracerouteHop.h"
#include "Insight/TracerouteIssue.h"

namespace tesmar {

// What a trace says about its route: the issues found, a grade, the hops suspected of losing
// packets, the segment of every hop and a one-line summary.
struct TracerouteAnalysis {
    std::vector<TracerouteIssue> issues; // in the order found
    RouteHealth overallHealth = RouteHealth::good;
    std::vector<PacketLossLocalization> packetLossLocalization; // in hop order
    std::vector<std::pair<int, TracerouteHop::HopCategory>> hopCategories; // hop number and segment, in hop order
    QString summary;

    bool operator==(const TracerouteAnalysis &) const = default;
};

} // namespace tesmar
