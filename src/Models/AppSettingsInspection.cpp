#include "Models/AppSettingsInspection.h"

#include <algorithm>

#include <QJsonDocument>
#include <QJsonParseError>

#include "Utilities/JsonFields.h"

namespace tesmar {

AppSettingsInspection AppSettingsInspection::nothingStored() { return {}; }

AppSettingsInspection AppSettingsInspection::unreadable(QString problem)
{
    AppSettingsInspection found;
    found.stored = true;
    found.problem = std::move(problem);
    return found;
}

AppSettingsInspection AppSettingsInspection::ofDocument(const QByteArray &bytes)
{
    AppSettingsInspection result;
    result.stored = true;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        result.problem = error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not a JSON object");
        if (error.error != QJsonParseError::NoError)
            result.problemAt = error.offset;
        return result;
    }
    result.readable = true;
    const QJsonObject object = document.object();
    result.settings = AppSettings::fromJson(object, &result.fallbacks, &result.fallbackMembers, &result.absentMembers);
    // A first run's mark stands while the retention is still the default it stored: another value
    // was stored by the user (by hand, or by another version's window), and is theirs.
    const QLatin1String mark(AppSettings::firstRunHistoryMember);
    if (object.contains(mark) && !result.fellBack("dataRetentionDays")
        && result.settings.dataRetentionDays == AppSettings().dataRetentionDays) {
        const auto read = json::readInteger(object, mark);
        result.firstRunHistory = read.ok() && read.value > 0 ? read.value : -1;
    }
    result.settings.correctTargets();
    return result;
}

bool AppSettingsInspection::fellBack(const char *member) const
{
    return std::find(fallbackMembers.begin(), fallbackMembers.end(), QLatin1String(member)) != fallbackMembers.end();
}

bool AppSettingsInspection::isAbsent(const char *member) const
{
    return !stored || (readable && std::find(absentMembers.begin(), absentMembers.end(), QLatin1String(member)) != absentMembers.end());
}

} // namespace tesmar
