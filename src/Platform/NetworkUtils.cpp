#include "Platform/NetworkUtils.h"

namespace tesmar {

std::optional<NetworkInfo> NetworkUtils::getNetworkInfo()
{
    const std::vector<NetworkInterfaces::Address> addresses = NetworkInterfaces::ipv4Addresses();
    if (addresses.empty())
        return std::nullopt;
    return networkInfo(NetworkInterfaces::defaultRoute(), addresses);
}

NetworkInfo NetworkUtils::networkInfo(const std::optional<NetworkInterfaces::DefaultRoute> &route,
    const std::vector<NetworkInterfaces::Address> &addresses)
{
    NetworkInfo info;
    if (!route)
        return info;
    info.interfaceName = route->interfaceName;
    info.gatewayIP = route->gateway;
    for (const NetworkInterfaces::Address &address : addresses) {
        if (address.interfaceName != route->interfaceName)
            continue;
        if (route->preferredSource && address.address == *route->preferredSource) {
            info.localIP = address.address;
            break;
        }
        if (!info.localIP)
            info.localIP = address.address;
    }
    return info;
}

} // namespace tesmar
