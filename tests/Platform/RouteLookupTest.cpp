#include <gtest/gtest.h>

#include <linux/rtnetlink.h>
#include <netinet/in.h>

#include "Platform/RouteLookup.h"
#include "support/IsolatedNetwork.h"
#include "support/NetlinkMessages.h"
#include "support/QtPrinters.h"

using namespace tesmar;
namespace nl = tesmar::test::netlink;

namespace {

QByteArray errorReply(int error)
{
    nlmsgerr message{};
    message.error = -error;
    return nl::message(NLMSG_ERROR, nl::bytesOf(&message, sizeof message), {});
}

} // namespace

// The kernel's answer to "which way to this address": the interface and the next hop it names.
TEST(RouteLookupReply, TheRouteTheKernelNamesIsRead)
{
    using Route = RouteLookup::Route;
    const struct {
        const char *what;
        QByteArray reply;
        std::optional<Route> route;
    } cases[] = {
        {"through a router", nl::route({.interfaceIndex = 2, .gateway = "192.168.1.1", .destinationLength = 32,
                                  .destination = "203.0.113.5"}),
            Route{2, QString(), QStringLiteral("192.168.1.1")}},
        {"on the link", nl::route({.interfaceIndex = 7, .destinationLength = 32, .destination = "192.168.1.20"}),
            Route{7, QString(), std::nullopt}},
        {"an acknowledgement after it", nl::route({.interfaceIndex = 2, .gateway = "10.0.0.1"}) + errorReply(0),
            Route{2, QString(), QStringLiteral("10.0.0.1")}},
        {"IPv6 through a link-local router", nl::route({.interfaceIndex = 3, .gateway = "fe80::1", .destinationLength = 128,
                                                 .destination = "2001:db8:2::2", .family = AF_INET6}),
            Route{3, QString(), QStringLiteral("fe80::1")}},
        {"IPv6 on the link", nl::route({.interfaceIndex = 3, .destinationLength = 128, .destination = "fe80::1",
                                 .family = AF_INET6}),
            Route{3, QString(), std::nullopt}},
        {"refused: unreachable", nl::route({.interfaceIndex = 2, .type = RTN_UNREACHABLE}), std::nullopt},
        {"refused: blackhole", nl::route({.interfaceIndex = 2, .type = RTN_BLACKHOLE}), std::nullopt},
        {"no route (an error)", errorReply(ENETUNREACH), std::nullopt},
        {"cut short", nl::route({.interfaceIndex = 2, .gateway = "10.0.0.1"}).first(24), std::nullopt},
        {"nothing", QByteArray(), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RouteLookup::parseReply(c.reply), c.route) << c.what;
}

// In a network namespace of its own: a default route through a router on one link, and a more
// specific route over a second link (as a VPN's), asked of the real kernel.
TEST(RouteLookup, AsksTheKernelWhichWayAnAddressGoes)
{
    TESMAR_RUN_TEST_ISOLATED();
    using test::ip;
    EXPECT_FALSE(RouteLookup::routeTo(QStringLiteral("203.0.113.5"))) << "no route yet";

    ASSERT_TRUE(ip(QStringLiteral("link add tsm0 type veth peer name tsm1")));
    ASSERT_TRUE(ip(QStringLiteral("addr add 10.9.0.2/24 dev tsm0")));
    ASSERT_TRUE(ip(QStringLiteral("link set tsm1 up")));
    ASSERT_TRUE(ip(QStringLiteral("link set tsm0 up")));
    ASSERT_TRUE(ip(QStringLiteral("route add default via 10.9.0.1 dev tsm0")));
    ASSERT_TRUE(ip(QStringLiteral("link add tsm2 type veth peer name tsm3")));
    ASSERT_TRUE(ip(QStringLiteral("addr add 10.8.0.2/24 dev tsm2")));
    ASSERT_TRUE(ip(QStringLiteral("link set tsm3 up")));
    ASSERT_TRUE(ip(QStringLiteral("link set tsm2 up")));
    ASSERT_TRUE(ip(QStringLiteral("route add 198.51.100.0/24 dev tsm2")));

    const auto viaRouter = RouteLookup::routeTo(QStringLiteral("203.0.113.5"));
    ASSERT_TRUE(viaRouter);
    EXPECT_EQ(viaRouter->interfaceName, QStringLiteral("tsm0"));
    EXPECT_GT(viaRouter->interfaceIndex, 0);
    EXPECT_EQ(viaRouter->gateway, QStringLiteral("10.9.0.1"));

    const auto viaOtherLink = RouteLookup::routeTo(QStringLiteral("198.51.100.7"));
    ASSERT_TRUE(viaOtherLink);
    EXPECT_EQ(viaOtherLink->interfaceName, QStringLiteral("tsm2"));
    EXPECT_FALSE(viaOtherLink->gateway);

    const auto onLink = RouteLookup::routeTo(QStringLiteral("10.9.0.1"));
    ASSERT_TRUE(onLink);
    EXPECT_EQ(onLink->interfaceName, QStringLiteral("tsm0"));
    EXPECT_FALSE(onLink->gateway);

    ASSERT_TRUE(ip(QStringLiteral("route add prohibit 192.0.2.0/24")));
    EXPECT_FALSE(RouteLookup::routeTo(QStringLiteral("192.0.2.9"))) << "a route that refuses traffic";
    EXPECT_FALSE(RouteLookup::routeTo(QStringLiteral("not an address")));
    EXPECT_FALSE(RouteLookup::routeTo(QStringLiteral("2001:db8::1"))) << "no IPv6 route yet";

    // An IPv6-only way out: the router known by its link-local address on tsm0.
    ASSERT_TRUE(ip(QStringLiteral("-6 addr add 2001:db8:9::2/64 dev tsm0 nodad")));
    ASSERT_TRUE(ip(QStringLiteral("-6 route add default via fe80::1 dev tsm0")));
    const auto viaIPv6Router = RouteLookup::routeTo(QStringLiteral("2001:db8:2::2"));
    ASSERT_TRUE(viaIPv6Router);
    EXPECT_EQ(viaIPv6Router->interfaceName, QStringLiteral("tsm0"));
    EXPECT_EQ(viaIPv6Router->gateway, QStringLiteral("fe80::1%tsm0")) << "the router as it is reached";
    const auto router = RouteLookup::routeTo(QStringLiteral("fe80::1%tsm0"));
    ASSERT_TRUE(router);
    EXPECT_EQ(router->interfaceName, QStringLiteral("tsm0"));
    EXPECT_FALSE(router->gateway) << "on the link the zone names";
}

// Policy rules may route a flow by more than its destination: the internet probe's port sent one
// way, marked traffic or one source address another. Asked with what the packets carry, the kernel
// names the way they really went; asked with the destination alone, it names the main table's.
TEST(RouteLookup, AsksForTheWayAFlowGoesAsItsPacketsCarryIt)
{
    TESMAR_RUN_TEST_ISOLATED();
    using test::ip;
    // tsm0: the default router 10.9.0.1 (main table). tsm2: a second router 10.8.0.1 (table 100),
    // chosen by rules for TCP to port 443, for source port 5000, for mark 7 and for source 10.8.0.2.
    for (const char *command : {"link add tsm0 type veth peer name tsm1", "addr add 10.9.0.2/24 dev tsm0",
             "link set tsm1 up", "link set tsm0 up", "route add default via 10.9.0.1 dev tsm0",
             "link add tsm2 type veth peer name tsm3", "addr add 10.8.0.2/24 dev tsm2", "link set tsm3 up",
             "link set tsm2 up", "route add default via 10.8.0.1 dev tsm2 table 100",
             "rule add ipproto tcp dport 443 lookup 100", "rule add ipproto tcp sport 5000 lookup 100",
             "rule add fwmark 7 lookup 100", "rule add from 10.8.0.2 lookup 100"})
        ASSERT_TRUE(ip(QString::fromLatin1(command)));

    using Flow = RouteLookup::Flow;
    const auto flow = [](quint16 destinationPort, int protocol = IPPROTO_TCP) {
        Flow f;
        f.destination = QStringLiteral("203.0.113.5");
        f.destinationPort = destinationPort;
        f.sourcePort = 40000;
        f.protocol = protocol;
        f.mark = 0;
        return f;
    };
    Flow marked = flow(80);
    marked.mark = 7;
    Flow fromSecondLink = flow(80);
    fromSecondLink.source = QStringLiteral("10.8.0.2");
    Flow fromFirstLink = flow(80);
    fromFirstLink.source = QStringLiteral("10.9.0.2");
    Flow fromPort5000 = flow(80);
    fromPort5000.sourcePort = 5000;
    Flow destinationAlone;
    destinationAlone.destination = QStringLiteral("203.0.113.5");
    const struct {
        const char *what;
        Flow flow;
        const char *interfaceName;
        const char *gateway;
    } cases[] = {
        {"TCP to port 443", flow(443), "tsm2", "10.8.0.1"},
        {"TCP to port 80", flow(80), "tsm0", "10.9.0.1"},
        {"UDP to port 443", flow(443, IPPROTO_UDP), "tsm0", "10.9.0.1"},
        {"from source port 5000", fromPort5000, "tsm2", "10.8.0.1"},
        {"marked 7", marked, "tsm2", "10.8.0.1"},
        {"from the second link's address", fromSecondLink, "tsm2", "10.8.0.1"},
        {"from the first link's address", fromFirstLink, "tsm0", "10.9.0.1"},
        {"the destination alone", destinationAlone, "tsm0", "10.9.0.1"},
    };
    for (const auto &c : cases) {
        const std::optional<RouteLookup::Route> route = RouteLookup::routeOf(c.flow);
        ASSERT_TRUE(route) << c.what;
        EXPECT_EQ(route->interfaceName, QLatin1String(c.interfaceName)) << c.what;
        EXPECT_EQ(route->gateway, QLatin1String(c.gateway)) << c.what;
    }

    // What cannot be asked: no address, or a source of the other family.
    Flow mixed = flow(443);
    mixed.source = QStringLiteral("2001:db8::2");
    EXPECT_FALSE(RouteLookup::routeOf(mixed));
    EXPECT_TRUE(RouteLookup::request(mixed).isEmpty());
    EXPECT_TRUE(RouteLookup::request(Flow{}).isEmpty());
}
