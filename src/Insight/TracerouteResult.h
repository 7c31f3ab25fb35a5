#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "Insight/TracerouteHop.h"
#include "Utilities/Date.h"

namespace tesmar {

// One whole path trace: the hops in path order and the provider's verdict.
struct TracerouteResult {
    QString destination;             // the host asked for, unchanged
    std::vector<TracerouteHop> hops; // hop 1 first
    bool completed = false;          // the provider's verdict that the run ended at an answering hop
    Date timestamp;                  // when the result was made
    double totalTimeMs = 0;
    std::optional<QString> error; // a failure of the run as a whole

    // Hops exist, the last one has an address, and the provider says the run completed.
    bool reachedDestination() const;

    // The index in `hops` (from 0, not the hop number) of the first hop where the path goes bad: a
    // hop after the first that timed out, or whose latency exceeds its predecessor's by more than
    // 100 ms. Absent with fewer than two hops or when no hop qualifies. The first hop is never the
    // answer; a hop whose predecessor has no latency is judged by its time-out flag alone.
    std::optional<std::size_t> firstBadHopIndex() const;

    static constexpr double badLatencyJumpMs = 100.0;

    bool operator==(const TracerouteResult &) const = default;
};

} // namespace tesmar
