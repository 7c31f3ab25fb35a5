#include <gtest/gtest.h>

#include <linux/if_addr.h>
#include <linux/rtnetlink.h>

#include <algorithm>

#include <QFile>

#include "Platform/NetlinkRouteState.h"
#include "Platform/NetworkInterfaces.h"
#include "support/NetlinkMessages.h"
#include "support/QtPrinters.h"

using namespace tesmar;
namespace nl = tesmar::test::netlink;

namespace {

// eth0 (index 2) and wlan0 (index 3), both up with an address; default routes as each test adds.
class RouteState : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(state.apply(nl::link(1, "lo", IFF_UP | IFF_RUNNING | IFF_LOOPBACK, 772)
            + nl::link(2, "eth0", nl::upAndRunning) + nl::link(3, "wlan0", nl::upAndRunning)
            + nl::address(1, "127.0.0.1", 8) + nl::address(2, "192.168.1.10", 24) + nl::address(3, "10.0.0.7", 16)));
    }

    QString usableInterface() const
    {
        const auto usable = state.usableDefaultRoute();
        return usable ? usable->link.name : QString();
    }

    NetlinkRouteState state;
};

} // namespace

TEST_F(RouteState, LinksAndAddressesAreKept)
{
    ASSERT_EQ(state.links().size(), 3u);
    EXPECT_EQ(state.link(2)->name, QStringLiteral("eth0"));
    EXPECT_EQ(state.link(QStringLiteral("wlan0"))->index, 3);
    EXPECT_EQ(state.link(1)->type, 772);
    const NetlinkRouteState::Address expected{2, QStringLiteral("192.168.1.10"), 24};
    EXPECT_NE(std::find(state.addresses().begin(), state.addresses().end(), expected), state.addresses().end());
    EXPECT_FALSE(state.usableDefaultRoute());
}

TEST_F(RouteState, DefaultRouteOverAnUpLinkWithAnAddressIsUsable)
{
    state.apply(nl::route({.interfaceIndex = 2, .gateway = "192.168.1.1", .metric = 100}));
    const auto usable = state.usableDefaultRoute();
    ASSERT_TRUE(usable);
    EXPECT_EQ(usable->link.name, QStringLiteral("eth0"));
    EXPECT_EQ(usable->route.gateway, QStringLiteral("192.168.1.1"));
    EXPECT_EQ(usable->route.metric, 100u);
    EXPECT_EQ(usable->localAddress, QStringLiteral("192.168.1.10"));
}

TEST_F(RouteState, LowestMetricWinsAmongUsableRoutes)
{
    state.apply(nl::route({.interfaceIndex = 3, .gateway = "10.0.0.1", .metric = 600})
        + nl::route({.interfaceIndex = 2, .gateway = "192.168.1.1", .metric = 100}));
    EXPECT_EQ(usableInterface(), QStringLiteral("eth0"));
    EXPECT_EQ(state.bestDefaultRoute()->interfaceIndex, 2);

    // eth0 loses its carrier: the Wi-Fi route carries the traffic now.
    state.apply(nl::link(2, "eth0", nl::upWithoutCarrier));
    EXPECT_EQ(usableInterface(), QStringLiteral("wlan0"));
}

TEST_F(RouteState, WhatDoesNotCountAsADefaultRoute)
{
    const struct {
        const char *what;
        nl::RouteSpec spec;
    } cases[] = {
        {"subnet route", {.interfaceIndex = 2, .destinationLength = 24, .destination = "192.168.1.0"}},
        {"other table", {.interfaceIndex = 2, .gateway = "192.168.1.1", .table = 200}},
        {"local table", {.interfaceIndex = 2, .gateway = "192.168.1.1", .table = RT_TABLE_LOCAL}},
        {"unreachable route", {.interfaceIndex = 2, .type = RTN_UNREACHABLE}},
        {"blackhole route", {.interfaceIndex = 2, .type = RTN_BLACKHOLE}},
        {"no interface", {.interfaceIndex = 0, .gateway = "192.168.1.1"}},
    };
    for (const auto &c : cases) {
        NetlinkRouteState copy = state;
        copy.apply(nl::route(c.spec));
        EXPECT_TRUE(copy.defaultRoutes().empty()) << c.what;
        EXPECT_FALSE(copy.usableDefaultRoute()) << c.what;
    }
}

TEST_F(RouteState, TableGivenOnlyAsAttributeIsRead)
{
    state.apply(nl::route({.interfaceIndex = 2, .gateway = "192.168.1.1", .table = 1000, .tableOnlyAsAttribute = true}));
    EXPECT_TRUE(state.defaultRoutes().empty());
    state.apply(nl::route({.interfaceIndex = 2, .gateway = "192.168.1.1", .tableOnlyAsAttribute = true}));
    EXPECT_EQ(usableInterface(), QStringLiteral("eth0"));
}

TEST_F(RouteState, OnLinkDefaultRouteHasNoGateway)
{
    state.apply(nl::route({.interfaceIndex = 3}));
    const auto usable = state.usableDefaultRoute();
    ASSERT_TRUE(usable);
    EXPECT_EQ(usable->link.name, QStringLiteral("wlan0"));
    EXPECT_FALSE(usable->route.gateway);
}

TEST_F(RouteState, RemovalsEndTheRoute)
{
    const QByteArray add = nl::route({.interfaceIndex = 2, .gateway = "192.168.1.1", .metric = 100});
    const struct {
        const char *what;
        QByteArray change;
    } cases[] = {
        {"route deleted", nl::route({.interfaceIndex = 2, .gateway = "192.168.1.1", .metric = 100, .removed = true})},
        {"address deleted", nl::address(2, "192.168.1.10", 24, true)},
        {"link set down", nl::link(2, "eth0", nl::down)},
        {"carrier lost", nl::link(2, "eth0", nl::upWithoutCarrier)},
        {"link removed", nl::link(2, "eth0", nl::down, 1, true)},
    };
    for (const auto &c : cases) {
        NetlinkRouteState copy = state;
        copy.apply(add);
        ASSERT_TRUE(copy.usableDefaultRoute()) << c.what;
        copy.apply(c.change);
        EXPECT_FALSE(copy.usableDefaultRoute()) << c.what;
    }
}

TEST_F(RouteState, LinkGoingDownFlushesItsRoutesForGood)
{
    // The kernel drops the routes of a link that goes down without a message per route, and does
    // not bring them back when the link comes up again.
    state.apply(nl::route({.interfaceIndex = 2, .gateway = "192.168.1.1"}));
    state.apply(nl::link(2, "eth0", nl::down));
    state.apply(nl::link(2, "eth0", nl::upAndRunning));
    EXPECT_TRUE(state.defaultRoutes().empty());
    EXPECT_FALSE(state.usableDefaultRoute());
}

TEST_F(RouteState, SameRouteTwiceIsKeptOnceAndReplaceSwapsTheNextHop)
{
    const QByteArray add = nl::route({.interfaceIndex = 2, .gateway = "192.168.1.1", .metric = 100});
    state.apply(add);
    state.apply(add);
    EXPECT_EQ(state.defaultRoutes().size(), 1u);

    state.apply(nl::route({.interfaceIndex = 3, .gateway = "10.0.0.1", .metric = 100, .messageFlags = NLM_F_REPLACE}));
    ASSERT_EQ(state.defaultRoutes().size(), 1u);
    EXPECT_EQ(usableInterface(), QStringLiteral("wlan0"));
}

TEST_F(RouteState, PreferredSourcePicksTheLocalAddress)
{
    state.apply(nl::address(2, "192.168.1.20", 24));
    state.apply(nl::route({.interfaceIndex = 2, .gateway = "192.168.1.1", .preferredSource = "192.168.1.20"}));
    EXPECT_EQ(state.usableDefaultRoute()->localAddress, QStringLiteral("192.168.1.20"));
}

TEST_F(RouteState, MultipathRouteStandsForItsFirstHop)
{
    state.apply(nl::multipathRoute(3, "10.0.0.1", 50));
    const auto usable = state.usableDefaultRoute();
    ASSERT_TRUE(usable);
    EXPECT_EQ(usable->link.name, QStringLiteral("wlan0"));
    EXPECT_EQ(usable->route.gateway, QStringLiteral("10.0.0.1"));
}

TEST_F(RouteState, MalformedInputKeepsWhatCameBefore)
{
    const QByteArray good = nl::route({.interfaceIndex = 2, .gateway = "192.168.1.1"});
    QByteArray lyingLength = nl::link(9, "bad0", nl::upAndRunning);
    const quint32 tooLong = 4096;
    std::memcpy(lyingLength.data(), &tooLong, sizeof tooLong);

    state.apply(good + lyingLength);
    EXPECT_EQ(usableInterface(), QStringLiteral("eth0"));
    EXPECT_FALSE(state.link(9));

    // Truncated pieces, empty input and noise are ignored.
    const QByteArray more = nl::link(4, "eth1", nl::upAndRunning);
    for (qsizetype cut = 0; cut < more.size(); ++cut)
        state.apply(more.first(cut));
    state.apply(QByteArray(3, '\xff'));
    state.apply(QByteArray());
    EXPECT_FALSE(state.link(4));
    EXPECT_EQ(usableInterface(), QStringLiteral("eth0"));
}

TEST_F(RouteState, UnknownMessagesAreIgnored)
{
    EXPECT_FALSE(state.apply(nl::message(RTM_NEWNEIGH, QByteArray(12, '\0'), {})));
    rtmsg info{};
    info.rtm_family = AF_MPLS;
    info.rtm_table = RT_TABLE_MAIN;
    info.rtm_type = RTN_UNICAST;
    EXPECT_FALSE(state.apply(nl::message(RTM_NEWROUTE, nl::bytesOf(&info, sizeof info), {{RTA_OIF, nl::u32(2)}})));
    EXPECT_TRUE(state.defaultRoutes().empty());
}

namespace {

// An IPv6-only network on eth0 (index 2): the link-local address every IPv6 link has, a global
// address formed from the router's prefix, and the router's default route, announced from its
// link-local address fe80::1 (as routers announce themselves). wlan0 (index 3) is up with no
// address. No IPv4 address beyond the loopback's and no IPv4 route.
class IPv6OnlyState : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(state.apply(nl::link(1, "lo", IFF_UP | IFF_RUNNING | IFF_LOOPBACK, 772)
            + nl::link(2, "eth0", nl::upAndRunning) + nl::link(3, "wlan0", nl::upAndRunning)
            + nl::address(1, "127.0.0.1", 8) + nl::address6(1, "::1", 128, RT_SCOPE_HOST)
            + nl::address6(2, "fe80::5054:ff:fe12:3456", 64, RT_SCOPE_LINK)
            + nl::address6(2, "2001:db8:1:0:5054:ff:fe12:3456", 64, RT_SCOPE_UNIVERSE, 0)));
    }

    static QByteArray router(int index = 2, const char *gateway = "fe80::1", quint32 metric = 1024, bool removed = false)
    {
        return nl::route({.interfaceIndex = index, .gateway = gateway, .metric = metric, .removed = removed,
            .family = AF_INET6});
    }

    QString usableInterface() const
    {
        const auto usable = state.usableDefaultRoute();
        return usable ? usable->link.name : QString();
    }

    NetlinkRouteState state;
};

} // namespace

TEST_F(IPv6OnlyState, TheRouterAnnouncedOnTheLinkCarriesTheNetwork)
{
    state.apply(router());
    const auto usable = state.usableDefaultRoute();
    ASSERT_TRUE(usable);
    EXPECT_EQ(usable->link.name, QStringLiteral("eth0"));
    EXPECT_EQ(usable->route.family, AF_INET6);
    EXPECT_EQ(usable->route.gateway, QStringLiteral("fe80::1"));
    EXPECT_EQ(usable->localAddress, QStringLiteral("2001:db8:1:0:5054:ff:fe12:3456")) << "a global address, not fe80::";
    EXPECT_EQ(state.gatewayAddress(usable->route), QStringLiteral("fe80::1%eth0")) << "a link-local router with its link";
    ASSERT_TRUE(state.currentDefaultRoute());
    EXPECT_EQ(state.currentDefaultRoute()->family, AF_INET6);
    EXPECT_FALSE(state.bestDefaultRoute()) << "no IPv4 default route";

    // A router with a global address needs no zone.
    state.apply(router(2, "fe80::1", 1024, true) + router(2, "2001:db8:1::1"));
    EXPECT_EQ(state.gatewayAddress(*state.currentDefaultRoute()), QStringLiteral("2001:db8:1::1"));
}

TEST_F(IPv6OnlyState, WhatKeepsAnIPv6RouteFromCarryingTraffic)
{
    const struct {
        const char *what;
        QByteArray change;
    } cases[] = {
        {"route withdrawn", router(2, "fe80::1", 1024, true)},
        {"global address gone", nl::address6(2, "2001:db8:1:0:5054:ff:fe12:3456", 64, RT_SCOPE_UNIVERSE, 0, true)},
        {"global address still tentative",
            nl::address6(2, "2001:db8:1:0:5054:ff:fe12:3456", 64, RT_SCOPE_UNIVERSE, IFA_F_TENTATIVE)},
        {"global address a duplicate", nl::address6(2, "2001:db8:1:0:5054:ff:fe12:3456", 64, RT_SCOPE_UNIVERSE,
                                           IFA_F_TENTATIVE | IFA_F_DADFAILED)},
        {"carrier lost", nl::link(2, "eth0", nl::upWithoutCarrier)},
        {"link set down", nl::link(2, "eth0", nl::down)},
        {"link removed", nl::link(2, "eth0", nl::down, 1, true)},
    };
    for (const auto &c : cases) {
        NetlinkRouteState copy = state;
        copy.apply(router());
        ASSERT_TRUE(copy.usableDefaultRoute()) << c.what;
        copy.apply(c.change);
        EXPECT_FALSE(copy.usableDefaultRoute()) << c.what;
    }

    // Only a link-local address: no way to the internet. A route over a link without any address.
    NetlinkRouteState linkLocalOnly = state;
    linkLocalOnly.apply(nl::address6(2, "2001:db8:1:0:5054:ff:fe12:3456", 64, RT_SCOPE_UNIVERSE, 0, true) + router());
    EXPECT_FALSE(linkLocalOnly.usableDefaultRoute());
    NetlinkRouteState noAddress = state;
    noAddress.apply(router(3));
    EXPECT_FALSE(noAddress.usableDefaultRoute());
}

TEST_F(IPv6OnlyState, AnAddressThatPassesDuplicateDetectionMakesTheRouteUsable)
{
    // The kernel reports the address again, without its tentative flag, once detection passed.
    state.apply(nl::address6(2, "2001:db8:1:0:5054:ff:fe12:3456", 64, RT_SCOPE_UNIVERSE, IFA_F_TENTATIVE) + router());
    EXPECT_FALSE(state.usableDefaultRoute());
    state.apply(nl::address6(2, "2001:db8:1:0:5054:ff:fe12:3456", 64, RT_SCOPE_UNIVERSE, 0));
    EXPECT_EQ(usableInterface(), QStringLiteral("eth0"));
    EXPECT_EQ(std::count_if(state.addresses().begin(), state.addresses().end(),
                  [](const NetlinkRouteState::Address &a) { return a.interfaceIndex == 2; }),
        2) << "the same address once";

    // A deprecated address gives way to a preferred one; alone, it still serves.
    state.apply(nl::address6(2, "2001:db8:1:0:5054:ff:fe12:3456", 64, RT_SCOPE_UNIVERSE, IFA_F_DEPRECATED)
        + nl::address6(2, "2001:db8:1::77", 64, RT_SCOPE_UNIVERSE, 0));
    EXPECT_EQ(state.usableDefaultRoute()->localAddress, QStringLiteral("2001:db8:1::77"));
    state.apply(nl::address6(2, "2001:db8:1::77", 64, RT_SCOPE_UNIVERSE, 0, true));
    EXPECT_EQ(state.usableDefaultRoute()->localAddress, QStringLiteral("2001:db8:1:0:5054:ff:fe12:3456"));
}

TEST_F(IPv6OnlyState, DualStackStaysIPv4First)
{
    // IPv4 on wlan0 beside IPv6 on eth0, the IPv6 route of the lower metric: IPv4 is read first.
    state.apply(router(2, "fe80::1", 100) + nl::address(3, "192.168.1.10", 24)
        + nl::route({.interfaceIndex = 3, .gateway = "192.168.1.1", .metric = 600}));
    EXPECT_EQ(usableInterface(), QStringLiteral("wlan0"));
    EXPECT_EQ(state.currentDefaultRoute()->gateway, QStringLiteral("192.168.1.1"));
    EXPECT_EQ(state.usableDefaultRoute()->localAddress, QStringLiteral("192.168.1.10"));

    // The IPv4 route's link loses its carrier: its route stays (the kernel keeps it), so it still
    // names the network, but IPv6 carries the traffic.
    state.apply(nl::link(3, "wlan0", nl::upWithoutCarrier));
    EXPECT_EQ(state.currentDefaultRoute()->family, AF_INET);
    EXPECT_EQ(usableInterface(), QStringLiteral("eth0"));

    // The IPv4 route gone: IPv6 names the network too. A route of one family never replaces the
    // other's.
    state.apply(nl::route({.interfaceIndex = 3, .gateway = "192.168.1.1", .metric = 100, .messageFlags = NLM_F_REPLACE}));
    EXPECT_EQ(state.defaultRoutes().size(), 3u);
    state.apply(nl::route({.interfaceIndex = 3, .gateway = "192.168.1.1", .metric = 100, .removed = true})
        + nl::route({.interfaceIndex = 3, .gateway = "192.168.1.1", .metric = 600, .removed = true}));
    EXPECT_EQ(state.currentDefaultRoute()->family, AF_INET6);
    EXPECT_EQ(state.gatewayAddress(*state.currentDefaultRoute()), QStringLiteral("fe80::1%eth0"));
}

TEST(RouteStateSnapshot, AgreesWithTheProcRouteTable)
{
    // Both read this machine's kernel state; nothing is sent anywhere.
    const std::optional<NetlinkRouteState> snapshot = NetlinkRouteState::snapshot();
    if (!snapshot)
        GTEST_SKIP() << "rtnetlink is not available";
    ASSERT_TRUE(snapshot->link(QStringLiteral("lo")));
    EXPECT_TRUE(snapshot->link(QStringLiteral("lo"))->flags & IFF_LOOPBACK);

    QFile routes(QStringLiteral("/proc/net/route"));
    ASSERT_TRUE(routes.open(QIODevice::ReadOnly));
    const auto fromProc = NetworkInterfaces::defaultRouteFromProcNetRoute(routes.readAll());
    const auto best = snapshot->bestDefaultRoute();
    ASSERT_EQ(best.has_value(), fromProc.has_value());
    if (best) {
        EXPECT_EQ(snapshot->link(best->interfaceIndex)->name, fromProc->interfaceName);
        EXPECT_EQ(best->gateway, fromProc->gateway);
        EXPECT_EQ(best->metric, fromProc->metric);
    }
}
