#include "Views/Settings/DataSettingsPresenter.h"

#include <algorithm>

#include <QDir>

#include "Views/Components/ThemeColors.h"
#include "Views/Settings/SettingsWindowPresenter.h"

namespace tesmar {

using namespace SettingsItems;

QString DataSettingsPresenter::displayPath(const QString &folder, const QString &home)
{
    QString path = QDir::cleanPath(folder);
    const QString cleanHome = QDir::cleanPath(home);
    if (!home.isEmpty() && cleanHome != QLatin1String("/")) {
        if (path == cleanHome)
            path = QStringLiteral("~");
        else if (path.startsWith(cleanHome + QLatin1Char('/')))
            path = QLatin1Char('~') + path.mid(cleanHome.size());
    }
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

namespace {

QString days(qint64 n) { return QString::number(n) + (n == 1 ? QStringLiteral(" day") : QStringLiteral(" days")); }

// Why nothing is deleted while no retention is in force, and what to do, as the row says it.
// `settingsProblem`: why the settings file cannot be used ("it is a FIFO"), when it cannot.
QString keptBecause(const RetentionInForce &retention, const QString &settingsProblem)
{
    const QString todo = retention.reason == RetentionInForce::Reason::unreadable && !settingsProblem.isEmpty()
        ? QStringLiteral("Make it a file of yours that Tesmar can read, or remove it, then choose how long to keep history")
        : QStringLiteral("Choose how long to keep history");
    return QStringLiteral("Nothing is deleted: ") + retention.whyKept(settingsProblem) + QStringLiteral(". ") + todo;
}

} // namespace

SettingsPageModel DataSettingsPresenter::present(const AppSettings &s, const QString &dataFolder, bool clearing,
    const std::optional<RetentionInForce> &inForce, std::optional<qint64> notSaved, const std::optional<QString> &monitoredOn,
    const QString &settingsProblem, const std::optional<WaitingRetention> &waiting)
{
    SettingsPageModel page;
    auto &items = page.items;
    items.push_back(sectionHeader(QStringLiteral("Storage"), QStringLiteral("cylinder")));
    // The retention that prunes is shown, and only it: while none does, the history is kept whole
    // and the slider shows no value until one is chosen.
    const RetentionInForce retention = inForce.value_or(RetentionInForce{s.dataRetentionDays, RetentionInForce::Reason::chosen});
    AppSettings shown = s;
    if (retention.days)
        shown.dataRetentionDays = *retention.days;
    // A shorter retention may ask before it deletes history: not in the middle of a drag.
    SettingControlModel slider = SettingsItems::slider(&AppSettings::dataRetentionDays, shown, QStringLiteral(" days"), 120, sliderLabelWidth);
    slider.commitsOnRelease = true;
    QString description = QStringLiteral("How long to keep historical data");
    if (!retention.days) {
        slider.valueText = QLatin1String(keptCaption);
        slider.showsValue = false;
        description = keptBecause(retention, settingsProblem);
    }
    // Stored, and in force once it has stood: not yet what deletes.
    if (waiting) {
        const qint64 left = std::max<qint64>(1, waiting->secondsLeft);
        const QString inForceIn = QStringLiteral("in force in %1 %2")
                                      .arg(left)
                                      .arg(left == 1 ? QStringLiteral("second") : QStringLiteral("seconds"));
        description = retention.days
            ? QStringLiteral("%1 is stored in your settings and %2; until then history is kept for %3")
                  .arg(days(waiting->days), inForceIn, days(*retention.days))
            : QStringLiteral("Nothing is deleted yet: the data retention of %1 stored in your settings is %2")
                  .arg(days(waiting->days), inForceIn);
    }
    if (notSaved && notSaved != retention.days)
        description = days(*notSaved) + QStringLiteral(" could not be saved; ")
            + (retention.days ? QStringLiteral("the retention in force is ") + days(*retention.days)
                              : QStringLiteral("history is kept until a retention is saved"));
    items.push_back(row(QStringLiteral("dataRetentionDays"), QStringLiteral("Data Retention"), description, slider));

    SettingsItemModel location;
    location.kind = SettingsItemModel::Kind::dataLocation;
    location.key = QStringLiteral("dataLocation");
    location.icon = QStringLiteral("folder");
    location.color = ThemeColors::primaryPurple();
    location.title = QStringLiteral("Data Location");
    location.description = displayPath(dataFolder, QDir::homePath());
    items.push_back(location);
    items.push_back(divider(QStringLiteral("divider-storage")));

    items.push_back(sectionHeader(QStringLiteral("Maintenance"), QStringLiteral("wrench.and.screwdriver")));
    SettingsItemModel clear;
    clear.kind = SettingsItemModel::Kind::clearData;
    clear.key = QStringLiteral("clearData");
    clear.buttonText = QStringLiteral("Clear All Data");
    clear.buttonEnabled = !clearing && !monitoredOn;
    clear.busy = clearing;
    clear.description = QStringLiteral("This action cannot be undone");
    clear.color = ThemeColors::statusBad();
    if (monitoredOn) {
        clear.description = SettingsWindowPresenter::clearedElsewhere(*monitoredOn);
        clear.color = ThemeColors::textSecondary();
    }
    items.push_back(clear);
    return page;
}

} // namespace tesmar
