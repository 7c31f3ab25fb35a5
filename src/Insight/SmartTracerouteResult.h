#pragma once

#include <optional>

#include "Insight/PathChangeDetails.h"
#include "Insight/TracerouteAnalysis.h"
#include "Insight/TracerouteResult.h"

namespace tesmar {

// One answer of the smart traceroute: the trace with its analysis and any change of route, or a
// refusal because the last trace was too recent.
struct SmartTracerouteResult {
    std::optional<TracerouteResult> result;
    bool wasRateLimited = false;
    bool pathChanged = false;
    std::optional<PathChangeDetails> pathChangeDetails;
    std::optional<TracerouteAnalysis> analysis;

    bool operator==(const SmartTracerouteResult &) const = default;
};

} // namespace tesmar
