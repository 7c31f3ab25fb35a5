#pragma once

#include <optional>
#include <vector>

#include "Models/NetworkEvent.h"
#include "Models/NetworkStatus.h"

namespace tesmar {

// What is wrong right now, as the popover, the status card, the tray and the desktop actions tell
// it: of the events
// still under way, a drop before any dip, and of those the newest. A restoration is never a
// problem. The status shown beside it agrees with it: while a drop lasts the connection is not
// shown better than poor, while a dip lasts not better than fair, whatever the newest sample's
// grade says (a drop of HTTP alone leaves the probes' grade good).
class CurrentProblem {
public:
    CurrentProblem() = delete;

    static std::optional<NetworkEvent> worstOngoing(const std::vector<NetworkEvent> &events);
    static NetworkStatus agreeingStatus(NetworkStatus graded, const std::optional<NetworkEvent> &problem);
};

} // namespace tesmar
