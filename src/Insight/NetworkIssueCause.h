#pragma once

#include <array>

#include <QString>

#include "Insight/CauseCategory.h"
#include "Utilities/EnumText.h"

namespace tesmar {

// Why the network misbehaved: the catalogue of causes a verdict can name.
enum class NetworkIssueCause {
    wifiSignalWeak,
    wifiInterference,
    wifiRoaming,
    wifiDriverIssue,
    routerOverloaded,
    routerFirmware,
    lanCongestion,
    deviceCongestion,
    ispOutage,
    ispCongestion,
    ispRouting,
    dnsServerIssue,
    dnsHijacking,
    remoteSiteDown,
    remoteSiteSlow,
    peakHoursCongestion,
    internetBackbone,
    unknown,
};

template <> struct EnumCases<NetworkIssueCause> {
    using C = NetworkIssueCause;
    static constexpr std::array values{C::wifiSignalWeak, C::wifiInterference, C::wifiRoaming, C::wifiDriverIssue,
        C::routerOverloaded, C::routerFirmware, C::lanCongestion, C::deviceCongestion, C::ispOutage, C::ispCongestion,
        C::ispRouting, C::dnsServerIssue, C::dnsHijacking, C::remoteSiteDown, C::remoteSiteSlow,
        C::peakHoursCongestion, C::internetBackbone, C::unknown};
};

// The display text, which is also the stored text: "Weak WiFi Signal", ... Three do not follow
// their case names: routerFirmware is "Router Issue", deviceCongestion "Device Bandwidth
// Congestion", dnsHijacking "DNS Issue".
QString text(NetworkIssueCause cause);

// The part of the network the cause lies in: the Wi-Fi link, the local network (router, LAN, this
// computer's own traffic), the provider (its outages, congestion, routing and peak hours), DNS, or
// the far end (remote sites and the internet backbone).
CauseCategory category(NetworkIssueCause cause);

} // namespace tesmar
