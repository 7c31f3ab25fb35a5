#include "Views/Settings/SettingsWindowPresenter.h"

#include <QDir>
#include <QLocale>
#include <QStringList>

#include "Models/AppSettings.h"
#include "Views/Components/ThemeColors.h"

namespace tesmar {

SettingsSidebarModel SettingsWindowPresenter::sidebar(SettingsTab selected)
{
    SettingsSidebarModel model;
    for (const SettingsTab tab : allCases<SettingsTab>()) {
        const bool isSelected = tab == selected;
        model.tabs.push_back({tab, text(tab), icon(tab), isSelected ? ThemeColors::primaryPurple() : ThemeColors::textSecondary(),
            isSelected ? ThemeColors::primaryPurple(0.1) : ThemeColors::clear(), isSelected});
    }
    model.resetTitle = QStringLiteral("Reset to Defaults");
    model.resetIcon = QStringLiteral("arrow.counterclockwise");
    return model;
}

SettingsAlertModel SettingsWindowPresenter::alert(SettingsAlertModel::Kind kind)
{
    switch (kind) {
    case SettingsAlertModel::Kind::clearConfirmation:
        return {kind, QStringLiteral("Clear All Data"),
            QStringLiteral("This will permanently delete all health checks, events, and speed test history, the Wi-Fi "
                           "connection log and the daily bandwidth totals. This action cannot be undone."),
            QStringLiteral("Clear All Data"), QStringLiteral("Cancel")};
    case SettingsAlertModel::Kind::dataCleared:
        return {kind, QStringLiteral("Data Cleared"), QStringLiteral("All data has been successfully cleared."), QString(),
            QStringLiteral("OK")};
    case SettingsAlertModel::Kind::clearFailed:
        return {kind, QStringLiteral("Data Not Cleared"),
            QStringLiteral("The history could not be deleted, so nothing was removed. Another program may be using "
                           "it; try again in a moment."),
            QString(), QStringLiteral("OK")};
    case SettingsAlertModel::Kind::retentionConfirmation:
        return retentionConfirmation(AppSettings().dataRetentionDays, std::nullopt);
    case SettingsAlertModel::Kind::notSaved:
        return notSaved(QStringLiteral("the settings file cannot be written"));
    case SettingsAlertModel::Kind::unreadableKept:
        return unreadableKept(QString(), QString(), QString());
    }
    return {};
}

namespace {

// "8,663 health checks": grouped the same way whatever the user's language.
QString count(qint64 n, const char *one, const char *many)
{
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(n) + QLatin1Char(' ')
        + QString::fromLatin1(n == 1 ? one : many);
}

} // namespace

namespace {

QString daysText(qint64 days) { return QString::number(days) + (days == 1 ? QStringLiteral(" day") : QStringLiteral(" days")); }

} // namespace

SettingsAlertModel SettingsWindowPresenter::retentionConfirmation(qint64 retentionDays, const std::optional<DatabaseService::OlderRows> &older)
{
    QString what = QStringLiteral("everything stored before then");
    if (older) {
        QStringList parts;
        if (older->healthChecks > 0)
            parts << count(older->healthChecks, "health check", "health checks");
        if (older->events > 0)
            parts << count(older->events, "event", "events");
        if (older->speedTests > 0)
            parts << count(older->speedTests, "speed test", "speed tests");
        if (!parts.isEmpty()) {
            const QString last = parts.takeLast();
            what = (parts.isEmpty() ? last : parts.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last)
                + QStringLiteral(" stored before then");
        }
    }
    return {SettingsAlertModel::Kind::retentionConfirmation, QStringLiteral("Delete Older History?"),
        QStringLiteral("Keeping %1 of history deletes %2. This cannot be undone.").arg(daysText(retentionDays), what),
        QStringLiteral("Delete Older History"), QStringLiteral("Cancel")};
}

SettingsAlertModel SettingsWindowPresenter::keptHistoryConfirmation(qint64 retentionDays,
    const std::optional<DatabaseService::OlderRows> &older, RetentionInForce::Reason why)
{
    SettingsAlertModel alert = retentionConfirmation(retentionDays, older);
    QString kept = RetentionInForce{std::nullopt, why}.whyKept();
    kept[0] = kept[0].toUpper();
    kept += QStringLiteral(", so no history has been deleted. ");
    alert.message = kept + alert.message;
    return alert;
}

SettingsAlertModel SettingsWindowPresenter::unsavedRetentionConfirmation(qint64 retentionDays,
    const std::optional<DatabaseService::OlderRows> &older, std::optional<qint64> inForce)
{
    SettingsAlertModel alert = retentionConfirmation(retentionDays, older);
    alert.message = QStringLiteral("You chose to keep %1 of history while your settings could not be saved; they can be now. ")
                        .arg(daysText(retentionDays))
        + alert.message
        + (inForce ? QStringLiteral(" If you cancel, the stored data retention of %1 stays.").arg(daysText(*inForce))
                   : QStringLiteral(" If you cancel, the history is kept as it is."));
    return alert;
}

SettingsAlertModel SettingsWindowPresenter::prunedElsewhere(SettingsAlertModel question, const QString &monitoredOn)
{
    const QString where = monitoredOn.isEmpty() ? QStringLiteral("in your other session")
                                                : QStringLiteral("on the computer \u201c%1\u201d").arg(monitoredOn);
    question.message += QStringLiteral(" Tesmar %1 monitors this history: it deletes them about a minute after you "
                                       "confirm.")
                            .arg(where);
    return question;
}

QString SettingsWindowPresenter::shortPath(const QString &path, const QString &home)
{
    const QString cleanHome = QDir::cleanPath(home);
    if (!home.isEmpty() && cleanHome != QLatin1String("/") && path.startsWith(cleanHome + QLatin1Char('/')))
        return QLatin1Char('~') + path.mid(cleanHome.size());
    return path;
}

QString SettingsWindowPresenter::reasonOf(const QString &problem, const QString &file)
{
    if (file.isEmpty() || !problem.startsWith(file))
        return {};
    QString why = problem.mid(file.size()).trimmed();
    if (why.startsWith(QLatin1Char(':')))
        why = why.mid(1).trimmed();
    if (why.isEmpty())
        return {};
    return why.startsWith(QLatin1String("its ")) ? why : QStringLiteral("it ") + why;
}

SettingsAlertModel SettingsWindowPresenter::notSaved(const QString &problem, const QString &file, bool retentionOnly)
{
    // The file on a line of its own (a path has no place to wrap), then why in words.
    QString message;
    if (QString why = reasonOf(problem, file); !why.isEmpty()) {
        why[0] = why[0].toUpper();
        message = QStringLiteral("Tesmar cannot save your settings in this file:\n%1\n%2.\n\nTesmar needs a file of yours "
                                 "there that it can read and write, in a folder it can write. Change or remove what "
                                 "is there, then change the setting again.")
                      .arg(shortPath(file, QDir::homePath()), why);
    } else {
        message = QStringLiteral("Tesmar cannot save your settings: %1.").arg(problem);
    }
    message += retentionOnly
        ? QStringLiteral("\n\nThe data retention you chose is not in force until it is saved: it deletes no history.")
        : QStringLiteral("\n\nYour changes apply until Tesmar quits. A data retention that is not saved deletes no history.");
    return {SettingsAlertModel::Kind::notSaved, QStringLiteral("Settings Not Saved"), message, QString(), QStringLiteral("OK")};
}

SettingsAlertModel SettingsWindowPresenter::unreadableKept(const QString &keptAs, const QString &why, const QString &file,
    const QStringList &onlyKept, bool retentionSaved)
{
    const QString home = QDir::homePath();
    // Why, once: a file that cannot be used says what it is, a document that cannot be parsed where
    // its reader stopped.
    QString reason = reasonOf(why, file);
    const QString heading = reason.isEmpty() ? QStringLiteral("Tesmar could not read the settings in this file:")
                                             : QStringLiteral("Tesmar could not use this settings file:");
    if (reason.isEmpty())
        reason = why.isEmpty() ? QStringLiteral("they are not a settings document it can read") : why;
    reason[0] = reason[0].toUpper();
    QString message = heading + QLatin1Char('\n') + shortPath(file, home) + QLatin1Char('\n') + reason
        + QStringLiteral(".\n\nYour change is saved there, with the other settings as shown here.");
    if (!retentionSaved)
        message += QStringLiteral(" No data retention is saved: no history is deleted until you choose one.");
    message += QStringLiteral("\n\nThe file as it was is kept, unchanged:\n") + shortPath(keptAs, home) + QStringLiteral("\n\n");
    message += onlyKept.isEmpty()
        ? QStringLiteral("What it held is in that copy alone.")
        : QStringLiteral("These values are in that copy alone, and not in force: %1.").arg(onlyKept.join(QStringLiteral(", ")));
    message += QStringLiteral(" To go back to it, correct it and put it in place of the settings file.");
    return {SettingsAlertModel::Kind::unreadableKept, QStringLiteral("Settings File Kept"), message, QString(), QStringLiteral("OK")};
}

QString SettingsWindowPresenter::clearedElsewhere(const QString &monitoredOn)
{
    return monitoredOn.isEmpty()
        ? QStringLiteral("Tesmar in your other session monitors this history: clear it there")
        : QStringLiteral("Tesmar on the computer \u201c%1\u201d monitors this history: clear it there").arg(monitoredOn);
}

SettingsAlertModel SettingsWindowPresenter::clearRefused(const QString &monitoredOn)
{
    const QString where = monitoredOn.isEmpty() ? QStringLiteral("in your other session")
                                                : QStringLiteral("on the computer \u201c%1\u201d").arg(monitoredOn);
    return {SettingsAlertModel::Kind::clearFailed, QStringLiteral("Data Not Cleared"),
        QStringLiteral("Nothing was removed: the Tesmar %1 monitors this history and goes on saving it. Clear it there; "
                       "this Tesmar shows what it saves.")
            .arg(where),
        QString(), QStringLiteral("OK")};
}

} // namespace tesmar
