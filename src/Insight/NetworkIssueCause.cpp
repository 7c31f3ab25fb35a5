#include "Insight/NetworkIssueCause.h"

namespace tesmar {

QString text(NetworkIssueCause cause)
{
    using C = NetworkIssueCause;
    switch (cause) {
    case C::wifiSignalWeak: return QStringLiteral("Weak WiFi Signal");
    case C::wifiInterference: return QStringLiteral("WiFi Interference");
    case C::wifiRoaming: return QStringLiteral("WiFi Roaming");
    case C::wifiDriverIssue: return QStringLiteral("WiFi Driver Issue");
    case C::routerOverloaded: return QStringLiteral("Router Overloaded");
    case C::routerFirmware: return QStringLiteral("Router Issue");
    case C::lanCongestion: return QStringLiteral("LAN Congestion");
    case C::deviceCongestion: return QStringLiteral("Device Bandwidth Congestion");
    case C::ispOutage: return QStringLiteral("ISP Outage");
    case C::ispCongestion: return QStringLiteral("ISP Congestion");
    case C::ispRouting: return QStringLiteral("ISP Routing Issue");
    case C::dnsServerIssue: return QStringLiteral("DNS Server Issue");
    case C::dnsHijacking: return QStringLiteral("DNS Issue");
    case C::remoteSiteDown: return QStringLiteral("Remote Site Down");
    case C::remoteSiteSlow: return QStringLiteral("Remote Site Slow");
    case C::peakHoursCongestion: return QStringLiteral("Peak Hours Congestion");
    case C::internetBackbone: return QStringLiteral("Internet Backbone Issue");
    case C::unknown: return QStringLiteral("Unknown");
    }
    return {};
}

CauseCategory category(NetworkIssueCause cause)
{
    using C = NetworkIssueCause;
    switch (cause) {
    case C::wifiSignalWeak:
    case C::wifiInterference:
    case C::wifiRoaming:
    case C::wifiDriverIssue: return CauseCategory::wifi;
    case C::routerOverloaded:
    case C::routerFirmware:
    case C::lanCongestion:
    case C::deviceCongestion: return CauseCategory::localNetwork;
    case C::ispOutage:
    case C::ispCongestion:
    case C::ispRouting:
    case C::peakHoursCongestion: return CauseCategory::isp;
    case C::dnsServerIssue:
    case C::dnsHijacking: return CauseCategory::dns;
    case C::remoteSiteDown:
    case C::remoteSiteSlow:
    case C::internetBackbone: return CauseCategory::remote;
    case C::unknown: return CauseCategory::unknown;
    }
    return CauseCategory::unknown;
}

} // namespace tesmar
