#include "Models/RetentionInForce.h"

#include "Models/AppSettingsInspection.h"

namespace tesmar {

RetentionInForce RetentionInForce::of(const AppSettingsInspection &stored, std::optional<qint64> historyMark)
{
    const qint64 days = stored.settings.dataRetentionDays;
    if (!stored.stored)
        return {std::nullopt, Reason::noSettings};
    if (!stored.readable)
        return {std::nullopt, Reason::unreadable};
    if (stored.isAbsent("dataRetentionDays"))
        return {std::nullopt, Reason::notStored};
    if (stored.fellBack("dataRetentionDays") || !AppSettings::isValidRetentionDays(days))
        return {std::nullopt, Reason::notValid};
    if (!stored.firstRunHistory)
        return {days, Reason::chosen};
    // The history's mark not known yet: the store itself is asked when a prune acts.
    if (historyMark && *historyMark != *stored.firstRunHistory)
        return {std::nullopt, Reason::otherHistory};
    return {days, Reason::firstRunDefault};
}

} // namespace tesmar
