#include "Views/Settings/SettingsWindowPresenter.h"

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
    }
    return {};
}

} // namespace tesmar
