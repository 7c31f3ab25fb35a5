#include "Views/Settings/AlertSettingsPresenter.h"

namespace tesmar {

using namespace SettingsItems;

SettingsPageModel AlertSettingsPresenter::present(const AppSettings &s)
{
    SettingsPageModel page;
    auto &items = page.items;
    items.push_back(sectionHeader(QStringLiteral("Custom Alerts"), QStringLiteral("bell.badge")));
    items.push_back(caption(QStringLiteral("alertsCaption"), QStringLiteral("Get notified when specific thresholds are exceeded.")));
    items.push_back(notActedOnNote(QStringLiteral("notActedOnNote"),
        QStringLiteral("These alerts are recorded but not acted on: notifications follow the Notifications tab.")));
    items.push_back(row(QStringLiteral("alertOnHighLatency"), QStringLiteral("High Latency Alert"),
        QStringLiteral("Alert when latency exceeds threshold"), toggle(&AppSettings::alertOnHighLatency, s)));
    SettingsItemModel latency = row(QStringLiteral("alertLatencyThreshold"), QStringLiteral("Latency Threshold"),
        QStringLiteral("Alert when latency exceeds this value"),
        slider(&AppSettings::alertLatencyThreshold, s, QStringLiteral(" ms"), 120, sliderLabelWidth));
    latency.visible = s.alertOnHighLatency;
    items.push_back(latency);
    items.push_back(divider(QStringLiteral("divider-latency")));
    items.push_back(row(QStringLiteral("alertOnPacketLoss"), QStringLiteral("Packet Loss Alert"),
        QStringLiteral("Alert when packet loss exceeds threshold"), toggle(&AppSettings::alertOnPacketLoss, s)));
    SettingsItemModel loss = row(QStringLiteral("alertPacketLossThreshold"), QStringLiteral("Packet Loss Threshold"),
        QStringLiteral("Alert when packet loss exceeds this value"),
        slider(&AppSettings::alertPacketLossThreshold, s, QStringLiteral("%"), 120, sliderLabelWidth));
    loss.visible = s.alertOnPacketLoss;
    items.push_back(loss);
    items.push_back(divider(QStringLiteral("divider-loss")));
    items.push_back(row(QStringLiteral("alertOnDisconnect"), QStringLiteral("Disconnect Alert"),
        QStringLiteral("Alert when internet connection is lost"), toggle(&AppSettings::alertOnDisconnect, s)));
    return page;
}

} // namespace tesmar
