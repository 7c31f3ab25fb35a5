#include "Services/GatewayPresence.h"

namespace tesmar {

namespace {

using TimePoint = GatewayPresence::TimePoint;

bool later(TimePoint moment, const std::optional<TimePoint> &than) { return !than || moment > *than; }

void keepLatest(std::optional<TimePoint> &kept, TimePoint moment)
{
    if (later(moment, kept))
        kept = moment;
}

} // namespace

bool GatewayPresence::judge(const Check &check)
{
    // Another router (or the same address on another link): nothing of the last one counts.
    if (check.gateway != gateway_ || check.interfaceName != interfaceName_) {
        *this = GatewayPresence();
        gateway_ = check.gateway;
        interfaceName_ = check.interfaceName;
    }

    // The doubt this check's own internet probe raises: the start of the run of unanswered probes
    // it belongs to, in the order the checks started.
    std::optional<TimePoint> doubt;
    if (check.internetAnswered) {
        keepLatest(answeredAt_, check.startedAt);
        if (failingSince_ && check.startedAt > *failingSince_) {
            failingSince_.reset();
            provenInRun_.reset();
        }
    } else if (later(check.startedAt, answeredAt_)) {
        if (!failingSince_ || check.startedAt < *failingSince_)
            failingSince_ = check.startedAt;
        doubt = failingSince_;
    } else {
        // Older than a check answered since, which ended any run it began: its own silence.
        doubt = check.startedAt;
    }

    if (check.neighbour && check.neighbour->isUnanswered())
        keepLatest(unansweredAt_, check.readAt);

    if (answeredItself(check)) {
        noteProof(check.startedAt);
        return true;
    }

    std::optional<TimePoint> since = doubt;
    if (unansweredAt_ && later(*unansweredAt_, since))
        since = unansweredAt_;

    const std::optional<NeighbourTable::Entry> &entry = check.neighbour;
    if (entry && entry->isWatched() && entry->confirmedAge) {
        const TimePoint confirmedAt = check.readAt - *entry->confirmedAge;
        if (later(confirmedAt, since)) {
            noteProof(confirmedAt);
            return true;
        }
    }

    // It showed itself after this run of failures began and was not lost since: the failures lie
    // beyond it.
    return doubt && provenInRun_ && *provenInRun_ >= *doubt && later(*provenInRun_, unansweredAt_);
}

void GatewayPresence::noteProof(TimePoint at)
{
    if (failingSince_ && at >= *failingSince_)
        keepLatest(provenInRun_, at);
}

} // namespace tesmar
