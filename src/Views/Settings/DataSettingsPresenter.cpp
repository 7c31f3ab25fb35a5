#include "Views/Settings/DataSettingsPresenter.h"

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

SettingsPageModel DataSettingsPresenter::present(const AppSettings &s, const QString &dataFolder, bool clearing,
    const std::optional<QString> &monitoredOn)
{
    SettingsPageModel page;
    auto &items = page.items;
    items.push_back(sectionHeader(QStringLiteral("Storage"), QStringLiteral("cylinder")));
    // A shorter retention may ask before it deletes history: not in the middle of a drag.
    SettingControlModel retention = slider(&AppSettings::dataRetentionDays, s, QStringLiteral(" days"), 120, sliderLabelWidth);
    retention.commitsOnRelease = true;
    items.push_back(row(QStringLiteral("dataRetentionDays"), QStringLiteral("Data Retention"),
        QStringLiteral("How long to keep historical data"), retention));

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
