#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Core/Protocols/MockTimeProvider.h"
#include "Platform/NetlinkRouteState.h"
#include "Services/NetworkMonitorService.h"
#include "Platform/NetworkUtils.h"
#include "support/EventLoopWait.h"
#include "support/IsolatedNetwork.h"
#include "support/NetlinkMessages.h"
#include "support/QtPrinters.h"

using namespace tesmar;
namespace nl = tesmar::test::netlink;
using LinkType = NetworkMonitorService::ConnectionType;
using Path = NetworkMonitorService::Path;
using Kind = NetworkInterfaces::Kind;

namespace {

Path satisfied(const QString &name, LinkType type)
{
    return Path{true, name, type, type == LinkType::cellular, false};
}

// Applies paths to a fresh service and returns what it printed.
std::string printedBy(const std::vector<Path> &paths, NetworkMonitorService &service)
{
    testing::internal::CaptureStdout();
    for (const Path &p : paths)
        service.handlePathUpdate(p);
    return testing::internal::GetCapturedStdout();
}

// Interfaces with known kinds: eth0 wired, wlan0 Wi-Fi, wwan0 cellular, tun0 a tunnel.
class PathFromKernel : public testing::Test {
protected:
    void SetUp() override
    {
        state.apply(nl::link(2, "eth0", nl::upAndRunning) + nl::link(3, "wlan0", nl::upAndRunning)
            + nl::link(4, "wwan0", nl::upAndRunning, 519) + nl::link(5, "tun0", nl::upAndRunning, 65534)
            + nl::address(2, "192.168.1.10", 24) + nl::address(3, "192.168.2.10", 24)
            + nl::address(4, "100.70.1.2", 30) + nl::address(5, "10.8.0.2", 24));
    }

    Path path() const
    {
        const std::map<QString, Kind> kinds{{QStringLiteral("eth0"), Kind::ethernet},
            {QStringLiteral("wlan0"), Kind::wifi}, {QStringLiteral("wwan0"), Kind::cellular},
            {QStringLiteral("tun0"), Kind::tunnel}};
        return NetworkMonitorService::pathFrom(state, [&kinds](const QString &name) {
            const auto found = kinds.find(name);
            return found == kinds.end() ? Kind::other : found->second;
        });
    }

    NetlinkRouteState state;
};

} // namespace

TEST_F(PathFromKernel, NoDefaultRouteIsUnsatisfied)
{
    EXPECT_EQ(path(), Path{});
}

TEST_F(PathFromKernel, TypeComesFromTheDefaultRoutesInterface)
{
    const struct {
        int index;
        Path expected;
    } cases[] = {
        {2, satisfied(QStringLiteral("eth0"), LinkType::wired)},
        {3, satisfied(QStringLiteral("wlan0"), LinkType::wifi)},
        {4, satisfied(QStringLiteral("wwan0"), LinkType::cellular)}, // expensive
        {5, satisfied(QStringLiteral("tun0"), LinkType::unknown)},
    };
    for (const auto &c : cases) {
        NetlinkRouteState copy = state;
        state.apply(nl::route({.interfaceIndex = c.index, .gateway = "192.168.1.1"}));
        EXPECT_EQ(path(), c.expected) << c.index;
        state = copy;
    }
}

TEST_F(PathFromKernel, ScriptedChangesMoveThePath)
{
    // Wi-Fi and Ethernet both have a default route; the lower metric carries the traffic.
    state.apply(nl::route({.interfaceIndex = 3, .gateway = "192.168.2.1", .metric = 600})
        + nl::route({.interfaceIndex = 2, .gateway = "192.168.1.1", .metric = 100}));
    EXPECT_EQ(path(), satisfied(QStringLiteral("eth0"), LinkType::wired));

    state.apply(nl::link(2, "eth0", nl::upWithoutCarrier)); // cable pulled
    EXPECT_EQ(path(), satisfied(QStringLiteral("wlan0"), LinkType::wifi));

    state.apply(nl::address(3, "192.168.2.10", 24, true)); // Wi-Fi lost its lease
    EXPECT_EQ(path(), Path{});

    state.apply(nl::address(3, "192.168.2.11", 24));
    EXPECT_EQ(path(), satisfied(QStringLiteral("wlan0"), LinkType::wifi));

    state.apply(nl::route({.interfaceIndex = 3, .gateway = "192.168.2.1", .metric = 600, .removed = true}));
    EXPECT_EQ(path(), Path{});
}

TEST(NetworkMonitor, StartsConnectedWithUnknownTypeAndNoHistory)
{
    MockTimeProvider clock;
    NetworkMonitorService service(clock);
    EXPECT_TRUE(service.isConnected());
    EXPECT_EQ(service.connectionType(), LinkType::unknown);
    EXPECT_FALSE(service.isExpensive());
    EXPECT_FALSE(service.isConstrained());
    EXPECT_FALSE(service.currentPath());
    EXPECT_TRUE(service.pathChanges().empty());
}

TEST(NetworkMonitor, LogsOnlyWhenTheConnectedStateFlips)
{
    MockTimeProvider clock;
    NetworkMonitorService service(clock);
    // Starting connected, a first satisfied path says nothing.
    EXPECT_EQ(printedBy({satisfied(QStringLiteral("wlan0"), LinkType::wifi)}, service), "");
    // Another interface type while still connected: no line, the type changes.
    EXPECT_EQ(printedBy({satisfied(QStringLiteral("eth0"), LinkType::wired)}, service), "");
    EXPECT_EQ(service.connectionType(), LinkType::wired);
    EXPECT_EQ(service.connectionTypeText(), QStringLiteral("Ethernet"));

    EXPECT_EQ(printedBy({Path{}}, service), "[NetworkMonitor] Network disconnected via Unknown\n");
    EXPECT_FALSE(service.isConnected());
    EXPECT_EQ(printedBy({Path{}}, service), "");
    EXPECT_EQ(printedBy({satisfied(QStringLiteral("wwan0"), LinkType::cellular)}, service),
        "[NetworkMonitor] Network connected via Cellular\n");
    EXPECT_TRUE(service.isExpensive());
    EXPECT_EQ(service.currentPath(), satisfied(QStringLiteral("wwan0"), LinkType::cellular));
}

TEST(NetworkMonitor, FirstUnsatisfiedPathLogsDisconnected)
{
    MockTimeProvider clock;
    NetworkMonitorService service(clock);
    EXPECT_EQ(printedBy({Path{}}, service), "[NetworkMonitor] Network disconnected via Unknown\n");
}

TEST(NetworkMonitor, EveryUpdateIsAnnouncedAndRecorded)
{
    MockTimeProvider clock;
    NetworkMonitorService service(clock);
    int connected = 0, type = 0, expensive = 0, constrained = 0, current = 0;
    QObject::connect(&service, &NetworkMonitorService::isConnectedChanged, [&] { ++connected; });
    QObject::connect(&service, &NetworkMonitorService::connectionTypeChanged, [&] { ++type; });
    QObject::connect(&service, &NetworkMonitorService::isExpensiveChanged, [&] { ++expensive; });
    QObject::connect(&service, &NetworkMonitorService::isConstrainedChanged, [&] { ++constrained; });
    QObject::connect(&service, &NetworkMonitorService::currentPathChanged, [&] { ++current; });
    const Path same = satisfied(QStringLiteral("wlan0"), LinkType::wifi);
    service.handlePathUpdate(same);
    clock.advance(5);
    service.handlePathUpdate(same);
    EXPECT_EQ(connected, 2);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(expensive, 2);
    EXPECT_EQ(constrained, 2);
    EXPECT_EQ(current, 2);
    ASSERT_EQ(service.pathChanges().size(), 2u);
    EXPECT_EQ(service.pathChanges()[1].first, clock.now());
    EXPECT_EQ(secondsBetween(service.pathChanges()[0].first, service.pathChanges()[1].first), 5.0);
}

TEST(NetworkMonitor, HistoryKeepsTheNewestHundredOldestFirst)
{
    MockTimeProvider clock;
    NetworkMonitorService service(clock);
    for (int i = 0; i < 150; ++i) {
        service.handlePathUpdate(satisfied(QStringLiteral("if%1").arg(i), LinkType::wired));
        clock.advance(1);
    }
    const auto &history = service.pathChanges();
    ASSERT_EQ(history.size(), 100u);
    EXPECT_EQ(history.front().second.interfaceName, QStringLiteral("if50"));
    EXPECT_EQ(history.back().second.interfaceName, QStringLiteral("if149"));
    for (std::size_t i = 1; i < history.size(); ++i)
        EXPECT_LT(history[i - 1].first, history[i].first);
}

TEST(NetworkMonitor, ConnectionTypeTexts)
{
    EXPECT_EQ(text(LinkType::wifi), QStringLiteral("Wi-Fi"));
    EXPECT_EQ(text(LinkType::cellular), QStringLiteral("Cellular"));
    EXPECT_EQ(text(LinkType::wired), QStringLiteral("Ethernet"));
    EXPECT_EQ(text(LinkType::unknown), QStringLiteral("Unknown"));
    EXPECT_EQ(fromText<LinkType>(QStringLiteral("Ethernet")), LinkType::wired);
    EXPECT_EQ(fromText<LinkType>(QStringLiteral("Wi-Fi")), LinkType::wifi);
    for (const char *other : {"wifi", "WI-FI", "ethernet", "Wired", "", "Unknown "})
        EXPECT_FALSE(fromText<LinkType>(QString::fromLatin1(other))) << other;
}

TEST(NetworkMonitor, FollowsRealLinkAndRouteChangesInANamespace)
{
    // Runs in network and mount namespaces of its own: a veth pair made there, never a real link.
    TESMAR_RUN_TEST_ISOLATED();
    using test::ip;

    MockTimeProvider clock;
    NetworkMonitorService service(clock);
    testing::internal::CaptureStdout();
    service.start();
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "[NetworkMonitor] Network disconnected via Unknown\n");
    EXPECT_FALSE(service.isConnected());
    EXPECT_EQ(service.pathChanges().size(), 1u);

    testing::internal::CaptureStdout();
    ASSERT_TRUE(ip(QStringLiteral("link add tsm0 type veth peer name tsm1")));
    ASSERT_TRUE(ip(QStringLiteral("addr add 10.9.0.2/24 dev tsm0")));
    ASSERT_TRUE(ip(QStringLiteral("link set tsm1 up")));
    ASSERT_TRUE(ip(QStringLiteral("link set tsm0 up")));
    ASSERT_TRUE(ip(QStringLiteral("route add default via 10.9.0.1 dev tsm0")));
    EXPECT_TRUE(test::waitUntil([&] { return service.isConnected(); }, 10000));
    printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "[NetworkMonitor] Network connected via Ethernet\n");
    EXPECT_EQ(service.connectionType(), LinkType::wired);
    ASSERT_TRUE(service.currentPath());
    EXPECT_EQ(service.currentPath()->interfaceName, QStringLiteral("tsm0"));

    // The network information reads the same routing table.
    const std::optional<NetworkInfo> info = NetworkUtils::getNetworkInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->interfaceName, QStringLiteral("tsm0"));
    EXPECT_EQ(info->localIP, QStringLiteral("10.9.0.2"));
    EXPECT_EQ(info->gatewayIP, QStringLiteral("10.9.0.1"));

    testing::internal::CaptureStdout();
    ASSERT_TRUE(ip(QStringLiteral("link set tsm0 down")));
    EXPECT_TRUE(test::waitUntil([&] { return !service.isConnected(); }, 10000));
    printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "[NetworkMonitor] Network disconnected via Unknown\n");
    EXPECT_FALSE(service.currentPath()->satisfied);
}

// An IPv6-only network: a global address on the link and the router's default route by its
// link-local address, no IPv4 at all. It is a network, connected, with the router reached over its
// link; an IPv4 default route joining it takes the lead, and the link going down still ends both.
TEST(NetworkMonitor, FollowsAnIPv6OnlyNetworkInANamespace)
{
    TESMAR_RUN_TEST_ISOLATED();
    using test::ip;

    MockTimeProvider clock;
    NetworkMonitorService service(clock);
    testing::internal::CaptureStdout();
    service.start();
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(service.isConnected());

    testing::internal::CaptureStdout();
    ASSERT_TRUE(ip(QStringLiteral("link add tsm0 type veth peer name tsm1")));
    ASSERT_TRUE(ip(QStringLiteral("link set tsm1 up")));
    ASSERT_TRUE(ip(QStringLiteral("link set tsm0 up")));
    // The address passes duplicate address detection (a second or so) before it serves, as on a
    // real link.
    ASSERT_TRUE(ip(QStringLiteral("-6 addr add 2001:db8:1::2/64 dev tsm0")));
    ASSERT_TRUE(ip(QStringLiteral("-6 route add default via fe80::1 dev tsm0")));
    EXPECT_TRUE(test::waitUntil([&] { return service.isConnected(); }, 15000));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "[NetworkMonitor] Network connected via Ethernet\n");
    ASSERT_TRUE(service.currentPath());
    EXPECT_EQ(service.currentPath()->interfaceName, QStringLiteral("tsm0"));

    const std::optional<NetworkInfo> info = NetworkUtils::getNetworkInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->interfaceName, QStringLiteral("tsm0"));
    EXPECT_EQ(info->localIP, QStringLiteral("2001:db8:1::2"));
    EXPECT_EQ(info->gatewayIP, QStringLiteral("fe80::1%tsm0"));

    // Dual stack: IPv4 first.
    ASSERT_TRUE(ip(QStringLiteral("addr add 10.9.0.2/24 dev tsm0")));
    ASSERT_TRUE(ip(QStringLiteral("route add default via 10.9.0.1 dev tsm0")));
    const std::optional<NetworkInfo> dual = NetworkUtils::getNetworkInfo();
    ASSERT_TRUE(dual);
    EXPECT_EQ(dual->localIP, QStringLiteral("10.9.0.2"));
    EXPECT_EQ(dual->gatewayIP, QStringLiteral("10.9.0.1"));

    testing::internal::CaptureStdout();
    ASSERT_TRUE(ip(QStringLiteral("link set tsm0 down")));
    EXPECT_TRUE(test::waitUntil([&] { return !service.isConnected(); }, 10000));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[NetworkMonitor] Network disconnected via Unknown\n");
}
