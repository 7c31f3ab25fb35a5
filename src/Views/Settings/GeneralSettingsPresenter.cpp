#include "Views/Settings/GeneralSettingsPresenter.h"

#include <cmath>

#include "Views/Components/ThemeColors.h"

namespace tesmar {

using namespace SettingsItems;
using SettingValidation::TextKind;

QString GeneralSettingsPresenter::intervalText(double seconds)
{
    if (!std::isfinite(seconds) || std::abs(seconds) >= 1e15)
        return QStringLiteral("\u2014");
    return valueText(static_cast<qint64>(std::trunc(seconds)), QStringLiteral("s"));
}

SettingsPageModel GeneralSettingsPresenter::present(const AppSettings &s, const TextDrafts &drafts)
{
    SettingsPageModel page;
    auto &items = page.items;

    items.push_back(sectionHeader(QStringLiteral("Startup"), QStringLiteral("power")));
    items.push_back(row(QStringLiteral("launchAtLogin"), QStringLiteral("Launch at Login"),
        QStringLiteral("Automatically start Tesmar when you log in"), toggle(&AppSettings::launchAtLogin, s)));
    items.push_back(divider(QStringLiteral("divider-startup")));

    items.push_back(sectionHeader(QStringLiteral("Health Check"), QStringLiteral("heart.text.square")));
    SettingControlModel interval;
    interval.kind = SettingControlModel::Kind::slider;
    interval.binding = &AppSettings::healthCheckInterval;
    interval.range = SettingValidation::healthCheckIntervalRange;
    interval.value = s.healthCheckInterval;
    interval.valueText = intervalText(s.healthCheckInterval);
    interval.controlWidth = 150;
    interval.labelWidth = 40;
    items.push_back(row(QStringLiteral("healthCheckInterval"), QStringLiteral("Check Interval"),
        QStringLiteral("How often to run network health checks"), interval));
    items.push_back(divider(QStringLiteral("divider-health")));

    items.push_back(sectionHeader(QStringLiteral("Targets"), QStringLiteral("target")));
    items.push_back(row(QStringLiteral("pingTarget"), QStringLiteral("Ping Target"),
        QStringLiteral("IP address for internet reachability check"),
        textField(&AppSettings::pingTarget, QStringLiteral("pingTarget"), s, drafts, AppSettings::defaultPingTarget(),
            TextKind::pingTarget, 150)));
    items.push_back(row(QStringLiteral("httpTarget"), QStringLiteral("HTTP Target"), QStringLiteral("URL for HTTP response check"),
        textField(&AppSettings::httpTarget, QStringLiteral("httpTarget"), s, drafts, AppSettings::defaultHttpTarget(),
            TextKind::webAddress, 200)));
    items.push_back(row(QStringLiteral("dnsTarget"), QStringLiteral("DNS Target"), QStringLiteral("Domain for DNS resolution check"),
        textField(&AppSettings::dnsTarget, QStringLiteral("dnsTarget"), s, drafts, AppSettings::defaultDnsTarget(),
            TextKind::dnsTarget, 150)));
    items.push_back(divider(QStringLiteral("divider-targets")));

    items.push_back(sectionHeader(QStringLiteral("Notifications"), QStringLiteral("bell")));
    items.push_back(row(QStringLiteral("showNotifications"), QStringLiteral("Show Notifications"),
        QStringLiteral("Display alerts for network events"), toggle(&AppSettings::showNotifications, s)));
    items.push_back(row(QStringLiteral("playNotificationSounds"), QStringLiteral("Notification Sounds"),
        QStringLiteral("Play sounds for network events"), toggle(&AppSettings::playNotificationSounds, s)));
    items.push_back(divider(QStringLiteral("divider-notifications")));

    items.push_back(sectionHeader(QStringLiteral("Keyboard Shortcuts"), QStringLiteral("command")));
    SettingsItemModel shortcuts;
    shortcuts.kind = SettingsItemModel::Kind::shortcuts;
    shortcuts.key = QStringLiteral("shortcuts");
    shortcuts.color = ThemeColors::primaryPurple();
    shortcuts.shortcuts = {
        {QStringLiteral("Ctrl+,"), QStringLiteral("Open Settings")},
        {QStringLiteral("Ctrl+D"), QStringLiteral("Open Dashboard")},
        {QStringLiteral("Ctrl+R"), QStringLiteral("Run Speed Test")},
        {QStringLiteral("Ctrl+E"), QStringLiteral("Export Data")},
    };
    items.push_back(shortcuts);
    return page;
}

} // namespace tesmar
