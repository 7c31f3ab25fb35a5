#include "Models/CurrentProblem.h"

namespace tesmar {

std::optional<NetworkEvent> CurrentProblem::worstOngoing(const std::vector<NetworkEvent> &events)
{
    const NetworkEvent *worst = nullptr;
    for (const NetworkEvent &e : events) {
        if (!e.isOngoing() || e.eventType == EventType::connectionRestored)
            continue;
        if (!worst) {
            worst = &e;
            continue;
        }
        const bool drop = isDrop(e.eventType), worstDrop = isDrop(worst->eventType);
        if (drop != worstDrop) {
            if (drop)
                worst = &e;
            continue;
        }
        if (e.startTime > worst->startTime)
            worst = &e;
    }
    return worst ? std::optional(*worst) : std::nullopt;
}

NetworkStatus CurrentProblem::agreeingStatus(NetworkStatus graded, const std::optional<NetworkEvent> &problem)
{
    using S = NetworkStatus;
    if (!problem)
        return graded;
    if (isDrop(problem->eventType))
        return graded == S::offline ? S::offline : S::poor;
    switch (graded) {
    case S::excellent:
    case S::good:
    case S::unknown: return S::fair;
    case S::fair:
    case S::poor:
    case S::offline: break;
    }
    return graded;
}

} // namespace tesmar
