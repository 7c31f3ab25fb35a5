#pragma once

#include <optional>

#include <QString>

namespace tesmar {

// The current connection as the routing table shows it: the interface of the IPv4 default route,
// its IPv4 address and the default gateway. `ssid` is never filled here (the Wi-Fi layer knows it).
struct NetworkInfo {
    std::optional<QString> ssid;
    std::optional<QString> interfaceName;
    std::optional<QString> localIP;   // dotted IPv4
    std::optional<QString> gatewayIP; // dotted IPv4

    bool operator==(const NetworkInfo &) const = default;
};

} // namespace tesmar
