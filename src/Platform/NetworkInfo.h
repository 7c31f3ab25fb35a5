#pragma once

#include <optional>

#include <QString>

namespace tesmar {

// The current connection as the routing table shows it: the interface of the default route (the
// IPv4 one; on a network without one, the IPv6 one), its address there and the default gateway.
// `ssid` is never filled here (the Wi-Fi layer knows it).
struct NetworkInfo {
    std::optional<QString> ssid;
    std::optional<QString> interfaceName;
    std::optional<QString> localIP;   // dotted IPv4, or IPv6
    // Dotted IPv4, or IPv6: a link-local router with its zone ("fe80::1%eth0"), as it is reached.
    std::optional<QString> gatewayIP;

    bool operator==(const NetworkInfo &) const = default;
};

} // namespace tesmar
