#include "Insight/TracerouteResult.h"

namespace tesmar {

bool TracerouteResult::reachedDestination() const
{
    return !hops.empty() && hops.back().address.has_value() && completed;
}

std::optional<std::size_t> TracerouteResult::firstBadHopIndex() const
{
    for (std::size_t i = 1; i < hops.size(); ++i) {
        const TracerouteHop &hop = hops[i];
        const TracerouteHop &previous = hops[i - 1];
        if (hop.isTimeout)
            return i;
        if (hop.latencyMs && previous.latencyMs && *hop.latencyMs - *previous.latencyMs > badLatencyJumpMs)
            return i;
    }
    return std::nullopt;
}

} // namespace tesmar
