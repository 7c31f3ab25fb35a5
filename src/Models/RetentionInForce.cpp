#include "Models/RetentionInForce.h"

#include "Models/AppSettings.h"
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

QString RetentionInForce::whyKept(const QString &settingsProblem) const
{
    if (days)
        return {};
    switch (reason) {
    case Reason::chosen:
    case Reason::firstRunDefault:
    case Reason::noSettings:
    case Reason::notStored:
        break;
    case Reason::unreadable:
        if (!settingsProblem.isEmpty())
            return QStringLiteral("your settings file cannot be used (%1)").arg(settingsProblem);
        return QStringLiteral("the settings stored in your settings file cannot be read");
    case Reason::notValid:
        return QStringLiteral("the stored data retention is not a number of days from %1 to %2")
            .arg(AppSettings::minimumRetentionDays)
            .arg(AppSettings::longestRetentionDays);
    case Reason::otherHistory:
        return QStringLiteral("this history was put in place after Tesmar first stored its default data retention (as a "
                              "restored backup is)");
    }
    return QStringLiteral("no data retention is stored in your settings");
}

} // namespace tesmar
