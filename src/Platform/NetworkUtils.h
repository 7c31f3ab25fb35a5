#pragma once

#include <optional>
#include <vector>

#include "Platform/NetworkInterfaces.h"
#include "Platform/NetworkInfo.h"

namespace tesmar {

class NetlinkRouteState;

// Reads the machine's current network configuration.
class NetworkUtils {
public:
    // The interface of the default route the network in use is read by (the lowest-metric IPv4
    // one; without one the lowest-metric IPv6 one), that interface's address of the route's family
    // (see NetlinkRouteState::localAddress) and the route's gateway (a link-local IPv6 router with
    // its zone, "fe80::1%wlp2s0"). Without a default route all three are absent. Absent altogether
    // when the interface list cannot be read or holds no address. Synchronous, local reads only;
    // any thread.
    static std::optional<NetworkInfo> getNetworkInfo();

    // The same from a state already read.
    static std::optional<NetworkInfo> networkInfo(const NetlinkRouteState &state);

    // The same from an IPv4 route and the IPv4 addresses (pure; where rtnetlink cannot be used).
    static NetworkInfo networkInfo(const std::optional<NetworkInterfaces::DefaultRoute> &route,
        const std::vector<NetworkInterfaces::Address> &addresses);
};

} // namespace tesmar
