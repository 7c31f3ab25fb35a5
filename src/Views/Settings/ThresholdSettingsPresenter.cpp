#include "Views/Settings/ThresholdSettingsPresenter.h"

namespace tesmar {

using namespace SettingsItems;

SettingsPageModel ThresholdSettingsPresenter::present(const AppSettings &s)
{
    const QString sec = QStringLiteral("s");
    const QString ms = QStringLiteral(" ms");
    const QString percent = QStringLiteral("%");

    SettingsPageModel page;
    auto &items = page.items;
    items.push_back(sectionHeader(QStringLiteral("Drop Detection"), QStringLiteral("wifi.slash")));
    items.push_back(caption(QStringLiteral("dropCaption"),
        QStringLiteral("Drops are complete failures that persist beyond the threshold duration.")));
    items.push_back(row(QStringLiteral("dropThresholdSeconds"), QStringLiteral("Internet Drop Threshold"),
        QStringLiteral("Seconds of failure before declaring internet drop"), stepper(&AppSettings::dropThresholdSeconds, s, sec)));
    items.push_back(row(QStringLiteral("wifiDropThresholdSeconds"), QStringLiteral("Wi-Fi Drop Threshold"),
        QStringLiteral("Seconds of gateway unreachable before declaring Wi-Fi drop"),
        stepper(&AppSettings::wifiDropThresholdSeconds, s, sec)));
    items.push_back(row(QStringLiteral("dnsDropThresholdSeconds"), QStringLiteral("DNS Drop Threshold"),
        QStringLiteral("Seconds of DNS failure before declaring DNS drop"), stepper(&AppSettings::dnsDropThresholdSeconds, s, sec)));
    items.push_back(divider(QStringLiteral("divider-drops")));

    items.push_back(sectionHeader(QStringLiteral("Dip Detection"), QStringLiteral("chart.line.downtrend.xyaxis")));
    items.push_back(caption(QStringLiteral("dipCaption"),
        QStringLiteral("Dips are degradations that persist beyond the window duration.")));
    items.push_back(row(QStringLiteral("latencyThreshold"), QStringLiteral("Latency Threshold"),
        QStringLiteral("Latency above this value triggers a dip event"), slider(&AppSettings::latencyThreshold, s, ms, 120, sliderLabelWidth)));
    items.push_back(row(QStringLiteral("latencyDipWindowSeconds"), QStringLiteral("Latency Window"),
        QStringLiteral("Duration latency must exceed threshold"), stepper(&AppSettings::latencyDipWindowSeconds, s, sec)));
    items.push_back(row(QStringLiteral("packetLossThreshold"), QStringLiteral("Packet Loss Threshold"),
        QStringLiteral("Packet loss above this value triggers a dip event"),
        slider(&AppSettings::packetLossThreshold, s, percent, 120, sliderLabelWidth)));
    items.push_back(row(QStringLiteral("httpTimeThreshold"), QStringLiteral("HTTP Time Threshold"),
        QStringLiteral("HTTP response time above this value triggers a dip event"),
        slider(&AppSettings::httpTimeThreshold, s, ms, 120, sliderLabelWidth)));
    return page;
}

} // namespace tesmar
