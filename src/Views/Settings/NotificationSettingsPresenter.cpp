#include "Views/Settings/NotificationSettingsPresenter.h"

#include "Views/Components/ThemeColors.h"

namespace tesmar {

using namespace SettingsItems;

QString NotificationSettingsPresenter::testBody() { return QStringLiteral("Notifications are working correctly! \U0001F389"); }

QString NotificationSettingsPresenter::statusText(const NotificationTestStatus &status)
{
    switch (status.kind) {
    case NotificationTestStatus::Kind::idle:
        return QStringLiteral("Test that notifications are working");
    case NotificationTestStatus::Kind::sent:
        return QStringLiteral("\u2713 Notification sent!");
    case NotificationTestStatus::Kind::noServer:
        return QStringLiteral("No notification server is running");
    case NotificationTestStatus::Kind::failed:
        return QStringLiteral("Failed: ") + status.error;
    }
    return {};
}

NamedColor NotificationSettingsPresenter::statusColor(const NotificationTestStatus &status)
{
    switch (status.kind) {
    case NotificationTestStatus::Kind::idle:
        return ThemeColors::textSecondary();
    case NotificationTestStatus::Kind::sent:
        return ThemeColors::statusGood();
    case NotificationTestStatus::Kind::noServer:
    case NotificationTestStatus::Kind::failed:
        return ThemeColors::statusWarning();
    }
    return ThemeColors::textSecondary();
}

SettingsPageModel NotificationSettingsPresenter::present(const AppSettings &s, const NotificationTestStatus &status)
{
    struct Switch {
        const char *title;
        const char *description;
        bool AppSettings::*field;
        const char *key;
    };
    const auto add = [&](std::vector<SettingsItemModel> &items, const Switch &sw, bool visible) {
        SettingsItemModel item = row(QLatin1String(sw.key), QLatin1String(sw.title), QLatin1String(sw.description), toggle(sw.field, s));
        item.visible = visible;
        items.push_back(item);
    };
    const auto header = [&](std::vector<SettingsItemModel> &items, const char *title, const char *icon, bool visible) {
        SettingsItemModel item = sectionHeader(QLatin1String(title), QLatin1String(icon));
        item.visible = visible;
        items.push_back(item);
    };
    const auto rule = [&](std::vector<SettingsItemModel> &items, const char *key, bool visible) {
        SettingsItemModel item = divider(QLatin1String(key));
        item.visible = visible;
        items.push_back(item);
    };

    const bool on = s.showNotifications;
    SettingsPageModel page;
    auto &items = page.items;
    header(items, "Notification Settings", "bell.fill", true);
    items.push_back(caption(QStringLiteral("notificationsCaption"), QStringLiteral("Control which network events trigger notifications.")));
    add(items, {"Enable Notifications", "Master toggle for all notifications", &AppSettings::showNotifications, "showNotifications"}, true);
    add(items, {"Notification Sounds", "Play sounds when notifications appear", &AppSettings::playNotificationSounds, "playNotificationSounds"}, on);
    rule(items, "divider-sounds", on);
    header(items, "Connection Events", "wifi.exclamationmark", on);
    add(items, {"Internet Drops", "Notify when internet connection is lost", &AppSettings::notifyOnInternetDrop, "notifyOnInternetDrop"}, on);
    add(items, {"WiFi Drops", "Notify when WiFi connection to router is lost", &AppSettings::notifyOnWiFiDrop, "notifyOnWiFiDrop"}, on);
    add(items, {"DNS Failures", "Notify when DNS resolution fails", &AppSettings::notifyOnDNSDrop, "notifyOnDNSDrop"}, on);
    add(items, {"Connection Restored", "Notify when connection is restored after a drop", &AppSettings::notifyOnConnectionRestored,
                   "notifyOnConnectionRestored"}, on);
    rule(items, "divider-connection", on);
    header(items, "Performance Events", "chart.line.downtrend.xyaxis", on);
    add(items, {"High Latency", "Notify when latency exceeds threshold", &AppSettings::notifyOnHighLatency, "notifyOnHighLatency"}, on);
    add(items, {"Packet Loss", "Notify when packet loss exceeds threshold", &AppSettings::notifyOnPacketLoss, "notifyOnPacketLoss"}, on);
    add(items, {"Slow HTTP Response", "Notify when HTTP response time is too slow", &AppSettings::notifyOnSlowHTTP, "notifyOnSlowHTTP"}, on);
    rule(items, "divider-performance", on);
    header(items, "Speed Test Events", "speedometer", on);
    add(items, {"Speed Test Complete", "Notify when a scheduled speed test completes", &AppSettings::notifyOnSpeedTestComplete,
                   "notifyOnSpeedTestComplete"}, on);
    add(items, {"Speed Degradation", "Notify when speed significantly decreases", &AppSettings::notifyOnSpeedDegradation,
                   "notifyOnSpeedDegradation"}, on);
    rule(items, "divider-test", true);

    SettingsItemModel test;
    test.kind = SettingsItemModel::Kind::testNotification;
    test.key = QStringLiteral("testNotification");
    test.icon = QStringLiteral("bell.badge");
    test.buttonText = QStringLiteral("Send Test Notification");
    test.buttonEnabled = on;
    test.description = statusText(status);
    test.color = statusColor(status);
    items.push_back(test);
    return page;
}

} // namespace tesmar
