#include <gtest/gtest.h>

#include <linux/rtnetlink.h>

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

TEST_F(RouteState, IPv6AndUnknownMessagesAreIgnored)
{
    rtmsg info{};
    info.rtm_family = AF_INET6;
    info.rtm_table = RT_TABLE_MAIN;
    info.rtm_type = RTN_UNICAST;
    const QByteArray ipv6Route = nl::message(RTM_NEWROUTE, nl::bytesOf(&info, sizeof info),
        {{RTA_OIF, nl::u32(2)}});
    EXPECT_FALSE(state.apply(ipv6Route));
    EXPECT_FALSE(state.apply(nl::message(RTM_NEWNEIGH, QByteArray(12, '\0'), {})));
    EXPECT_TRUE(state.defaultRoutes().empty());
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
