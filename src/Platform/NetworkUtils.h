#pragma once

#include <optional>
#include <vector>

#include "Platform/NetworkInterfaces.h"
#include "Platform/NetworkInfo.h"

namespace tesmar {

// Reads the machine's current network configuration.
class NetworkUtils {
public:
    // The interface of the IPv4 default route (lowest metric), that interface's IPv4 address (the
    // route's preferred source when the interface has it, else its first address) and the route's
    // gateway. Without a default route all three are absent. Absent altogether when the interface
    // list cannot be read or is empty. Synchronous, local reads only; any thread.
    static std::optional<NetworkInfo> getNetworkInfo();

    // The same from given facts (pure; for tests and for callers that already hold them).
    static NetworkInfo networkInfo(const std::optional<NetworkInterfaces::DefaultRoute> &route,
        const std::vector<NetworkInterfaces::Address> &addresses);
};

} // namespace tesmar
