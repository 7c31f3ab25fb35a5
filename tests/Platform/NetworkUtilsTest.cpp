#include <gtest/gtest.h>

#include <linux/rtnetlink.h>

#include "Platform/NetlinkRouteState.h"
#include "Platform/NetworkUtils.h"
#include "support/NetlinkMessages.h"
#include "support/QtPrinters.h"

using namespace tesmar;
namespace nl = tesmar::test::netlink;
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

// From the kernel's state: the IPv4 default route first; on a network without one, the IPv6 default
// route, its router as it is reached (a link-local one with its link) and the interface's global
// address.
TEST(NetworkUtils, InformationFromTheKernelsStateReadsIPv6WhereThereIsNoIPv4Route)
{
    const QByteArray links = nl::link(1, "lo", IFF_UP | IFF_RUNNING | IFF_LOOPBACK, 772)
        + nl::link(2, "wlp2s0", nl::upAndRunning) + nl::address(1, "127.0.0.1", 8)
        + nl::address6(2, "fe80::1c2:3ff:fe45:6789", 64, RT_SCOPE_LINK)
        + nl::address6(2, "2001:db8:7:0:1c2:3ff:fe45:6789", 64);
    const QByteArray ipv6Router
        = nl::route({.interfaceIndex = 2, .gateway = "fe80::1", .metric = 1024, .family = AF_INET6});
    const QByteArray ipv4 = nl::address(2, "192.168.1.23", 24)
        + nl::route({.interfaceIndex = 2, .gateway = "192.168.1.1", .metric = 600});
    const struct {
        const char *what;
        QByteArray messages;
        std::optional<NetworkInfo> expected;
    } cases[] = {
        {"IPv6 only: the link-local router with its link, the global address", links + ipv6Router,
            NetworkInfo{std::nullopt, QStringLiteral("wlp2s0"), QStringLiteral("2001:db8:7:0:1c2:3ff:fe45:6789"),
                QStringLiteral("fe80::1%wlp2s0")}},
        {"a router with a global address",
            links + nl::route({.interfaceIndex = 2, .gateway = "2001:db8:7::1", .family = AF_INET6}),
            NetworkInfo{std::nullopt, QStringLiteral("wlp2s0"), QStringLiteral("2001:db8:7:0:1c2:3ff:fe45:6789"),
                QStringLiteral("2001:db8:7::1")}},
        {"dual stack: IPv4 first", links + ipv6Router + ipv4,
            NetworkInfo{std::nullopt, QStringLiteral("wlp2s0"), QStringLiteral("192.168.1.23"), QStringLiteral("192.168.1.1")}},
        {"no default route", links, NetworkInfo{}},
        {"no address at all", nl::link(2, "wlp2s0", nl::upAndRunning), std::nullopt},
    };
    for (const auto &c : cases) {
        NetlinkRouteState state;
        state.apply(c.messages);
        EXPECT_EQ(NetworkUtils::networkInfo(state), c.expected) << c.what;
    }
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
    if (info->localIP && !info->localIP->contains(QLatin1Char(':'))) {
        const auto address = NetworkInterfaces::ipv4Address(route->interfaceName, route->preferredSource);
        ASSERT_TRUE(address);
        EXPECT_EQ(info->localIP, address->address);
    }
}
