#include "Platform/NetworkUtils.h"

#include "Platform/NetlinkRouteState.h"

namespace tesmar {

std::optional<NetworkInfo> NetworkUtils::getNetworkInfo()
{
    if (const std::optional<NetlinkRouteState> state = NetlinkRouteState::snapshot())
        return networkInfo(*state);
    const std::vector<NetworkInterfaces::Address> addresses = NetworkInterfaces::ipv4Addresses();
    if (addresses.empty())
        return std::nullopt;
    return networkInfo(NetworkInterfaces::defaultRoute(), addresses);
}

std::optional<NetworkInfo> NetworkUtils::networkInfo(const NetlinkRouteState &state)
{
    if (state.addresses().empty())
        return std::nullopt;
    NetworkInfo info;
    const std::optional<NetlinkRouteState::Route> route = state.currentDefaultRoute();
    const std::optional<NetworkInterfaces::DefaultRoute> named = NetworkInterfaces::defaultRoute(state);
    if (!route || !named)
        return info;
    info.interfaceName = named->interfaceName;
    info.gatewayIP = named->gateway;
    info.localIP = state.localAddress(*route);
    return info;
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
