#include <gtest/gtest.h>

#include <linux/rtnetlink.h>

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
    const auto ip = [](const QString &arguments) {
        QByteArray output;
        const int status = test::runCommand(QStringLiteral("ip"), arguments.split(QLatin1Char(' ')), &output);
        EXPECT_EQ(status, 0) << "ip " << arguments.toStdString() << ": " << output.toStdString();
        return status == 0;
    };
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
    EXPECT_FALSE(RouteLookup::routeTo(QStringLiteral("2001:db8::1"))) << "IPv4 only";
}
