#include "Views/Settings/SettingsTab.h"

namespace tesmar {

QString text(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general:
        return QStringLiteral("General");
    case SettingsTab::thresholds:
        return QStringLiteral("Thresholds");
    case SettingsTab::notifications:
        return QStringLiteral("Notifications");
    case SettingsTab::alerts:
        return QStringLiteral("Alerts");
    case SettingsTab::speedTest:
        return QStringLiteral("Speed Test");
    case SettingsTab::data:
        return QStringLiteral("Data");
    case SettingsTab::usage:
        return QStringLiteral("Usage");
    case SettingsTab::privacy:
        return QStringLiteral("Privacy");
    case SettingsTab::about:
        return QStringLiteral("About");
    }
    return {};
}

QString icon(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general:
        return QStringLiteral("gearshape");
    case SettingsTab::thresholds:
        return QStringLiteral("slider.horizontal.3");
    case SettingsTab::notifications:
        return QStringLiteral("bell");
    case SettingsTab::alerts:
        return QStringLiteral("bell.badge");
    case SettingsTab::speedTest:
        return QStringLiteral("speedometer");
    case SettingsTab::data:
        return QStringLiteral("cylinder");
    case SettingsTab::usage:
        return QStringLiteral("chart.bar.doc.horizontal");
    case SettingsTab::privacy:
        return QStringLiteral("hand.raised");
    case SettingsTab::about:
        return QStringLiteral("info.circle");
    }
    return {};
}

bool isEditingTab(SettingsTab tab)
{
    return tab != SettingsTab::usage && tab != SettingsTab::privacy && tab != SettingsTab::about;
}

} // namespace tesmar
