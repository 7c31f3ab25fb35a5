#include <gtest/gtest.h>

#include "Platform/NetworkUtils.h"
#include "support/QtPrinters.h"

using namespace tesmar;
using Route = NetworkInterfaces::DefaultRoute;
using Address = NetworkInterfaces::Address;

namespace {

const std::vector<Address> addresses{
    {QStringLiteral("lo"), QStringLiteral("127.0.0.1"), 8, 0},
    {QStringLiteral("en0"), QStringLiteral("172.16.9.9"), 24, 0},
    {QStringLiteral("wlp2s0"), QStringLiteral("192.168.1.23"), 24, 0},
    {QStringLiteral("wlp2s0"), QStringLiteral("192.168.1.24"), 24, 0},
    {QStringLiteral("enp3s0"), QStringLiteral("10.1.2.3"), 8, 0},
};

} // namespace

TEST(NetworkUtils, CurrentInterfaceIsTheDefaultRoutesInterface)
{
    const struct {
        const char *what;
        std::optional<Route> route;
        NetworkInfo expected;
    } cases[] = {
        {"Wi-Fi default route: its first address",
            Route{QStringLiteral("wlp2s0"), QStringLiteral("192.168.1.1"), std::nullopt, 600},
            {std::nullopt, QStringLiteral("wlp2s0"), QStringLiteral("192.168.1.23"), QStringLiteral("192.168.1.1")}},
        {"preferred source chosen",
            Route{QStringLiteral("wlp2s0"), QStringLiteral("192.168.1.1"), QStringLiteral("192.168.1.24"), 600},
            {std::nullopt, QStringLiteral("wlp2s0"), QStringLiteral("192.168.1.24"), QStringLiteral("192.168.1.1")}},
        {"preferred source not on the interface: first address",
            Route{QStringLiteral("enp3s0"), QStringLiteral("10.0.0.1"), QStringLiteral("10.9.9.9"), 100},
            {std::nullopt, QStringLiteral("enp3s0"), QStringLiteral("10.1.2.3"), QStringLiteral("10.0.0.1")}},
        {"on-link route: no gateway",
            Route{QStringLiteral("enp3s0"), std::nullopt, std::nullopt, 0},
            {std::nullopt, QStringLiteral("enp3s0"), QStringLiteral("10.1.2.3"), std::nullopt}},
        {"route over an interface without IPv4 address",
            Route{QStringLiteral("wwan0"), QStringLiteral("100.64.0.1"), std::nullopt, 0},
            {std::nullopt, QStringLiteral("wwan0"), std::nullopt, QStringLiteral("100.64.0.1")}},
        {"no default route: nothing, not the first interface named en0",
            std::nullopt,
            {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NetworkUtils::networkInfo(c.route, addresses), c.expected) << c.what;
}

TEST(NetworkUtils, LiveInformationFollowsTheRoutingTable)
{
    // Reads only this machine's configuration.
    const std::optional<NetworkInfo> info = NetworkUtils::getNetworkInfo();
    ASSERT_TRUE(info); // the loopback always has an address
    EXPECT_FALSE(info->ssid);
    const auto route = NetworkInterfaces::defaultRoute();
    if (!route) {
        EXPECT_FALSE(info->interfaceName);
        EXPECT_FALSE(info->gatewayIP);
        return;
    }
    EXPECT_EQ(info->interfaceName, route->interfaceName);
    EXPECT_EQ(info->gatewayIP, route->gateway);
    if (info->localIP) {
        const auto address = NetworkInterfaces::ipv4Address(route->interfaceName, route->preferredSource);
        ASSERT_TRUE(address);
        EXPECT_EQ(info->localIP, address->address);
    }
}
