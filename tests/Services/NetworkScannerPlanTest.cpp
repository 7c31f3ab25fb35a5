#include <gtest/gtest.h>

#include <net/if.h>

#include "Services/SweepPlan.h"

using tesmar::NetworkInfo;
using tesmar::NetworkInterfaces;
using tesmar::SweepPlan;

namespace {

SweepPlan::Source source(const QString &local, std::optional<int> prefix, std::optional<QString> gateway = std::nullopt,
    NetworkInterfaces::Kind kind = NetworkInterfaces::Kind::ethernet, unsigned flags = IFF_UP | IFF_BROADCAST)
{
    SweepPlan::Source s;
    NetworkInfo info;
    info.interfaceName = QStringLiteral("eth0");
    info.localIP = local;
    info.gatewayIP = gateway;
    s.info = info;
    s.prefixLength = prefix;
    s.kind = kind;
    s.interfaceFlags = flags;
    return s;
}

} // namespace

TEST(SweepPlan, CoversTheOverlapOfTheOnLinkPrefixAndTheSlash24)
{
    struct Case {
        const char *what;
        SweepPlan::Source source;
        std::size_t count;
        const char *first;
        const char *last;
        const char *range;
        SweepPlan::Limit limit;
    };
    using K = NetworkInterfaces::Kind;
    using L = SweepPlan::Limit;
    const Case cases[] = {
        {"a /24", source("192.168.1.50", 24), 254, "192.168.1.1", "192.168.1.254", "192.168.1.0/24", L::none},
        {"a /16 sweeps only its own /24", source("10.20.30.40", 16), 254, "10.20.30.1", "10.20.30.254", "10.20.30.0/24", L::none},
        {"the upper half of a /25", source("192.168.1.200", 25), 126, "192.168.1.129", "192.168.1.254", "192.168.1.128/25", L::none},
        {"the lower half of a /25", source("192.168.1.5", 25), 126, "192.168.1.1", "192.168.1.126", "192.168.1.0/25", L::none},
        {"a /30", source("172.16.0.5", 30), 2, "172.16.0.5", "172.16.0.6", "172.16.0.4/30", L::none},
        {"a /31 has no network or broadcast address", source("172.31.255.10", 31), 2, "172.31.255.10", "172.31.255.11", "172.31.255.10/31", L::none},
        {"link-local", source("169.254.7.8", 16), 254, "169.254.7.1", "169.254.7.254", "169.254.7.0/24", L::none},
        {"a /32 has nobody on the link", source("10.0.0.9", 32), 0, nullptr, nullptr, "10.0.0.9/32", L::noNeighbours},
        {"a public address", source("203.0.113.10", 24), 0, nullptr, nullptr, "203.0.113.0/24", L::notPrivate},
        {"shared address space is not private", source("100.64.1.2", 24), 0, nullptr, nullptr, "100.64.1.0/24", L::notPrivate},
        {"just outside 172.16/12", source("172.32.0.1", 24), 0, nullptr, nullptr, "172.32.0.0/24", L::notPrivate},
        {"a VPN", source("10.8.0.2", 24, std::nullopt, K::tunnel), 0, nullptr, nullptr, "10.8.0.0/24", L::tunnel},
        {"no prefix known", source("192.168.1.50", std::nullopt), 0, nullptr, nullptr, "192.168.1.0/24", L::unknownPrefix},
    };
    for (const Case &c : cases) {
        const std::optional<SweepPlan> plan = SweepPlan::make(c.source);
        ASSERT_TRUE(plan.has_value()) << c.what;
        EXPECT_EQ(plan->addresses.size(), c.count) << c.what;
        if (c.first) {
            EXPECT_EQ(plan->addresses.front(), c.first) << c.what;
            EXPECT_EQ(plan->addresses.back(), c.last) << c.what;
        }
        EXPECT_EQ(plan->rangeText, c.range) << c.what;
        EXPECT_EQ(plan->limit, c.limit) << c.what;
    }
}

TEST(SweepPlan, AddressesAscendAndIncludeThisComputer)
{
    const std::optional<SweepPlan> plan = SweepPlan::make(source("192.168.1.50", 24, QStringLiteral("192.168.1.1")));
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->subnetPrefix, "192.168.1");
    EXPECT_EQ(plan->gatewayIP, QStringLiteral("192.168.1.1"));
    EXPECT_EQ(plan->addresses[49], "192.168.1.50");
    EXPECT_TRUE(std::is_sorted(plan->addresses.begin(), plan->addresses.end(),
        [](const QString &a, const QString &b) { return *SweepPlan::parseIpv4(a) < *SweepPlan::parseIpv4(b); }));
    EXPECT_TRUE(plan->resolvesNeighbours);
}

TEST(SweepPlan, TheLocalSubnetIsTheOnLinkPrefix)
{
    const std::optional<SweepPlan> plan = SweepPlan::make(source("10.1.2.3", 16));
    ASSERT_TRUE(plan);
    EXPECT_TRUE(plan->isInLocalSubnet("10.1.200.7")); // on the link, though outside the swept /24
    EXPECT_FALSE(plan->isInLocalSubnet("10.2.0.1"));
    EXPECT_FALSE(plan->isInLocalSubnet("192.168.1.1"));
    EXPECT_FALSE(plan->isInLocalSubnet("fe80::1"));
    EXPECT_FALSE(plan->isInLocalSubnet(""));

    const std::optional<SweepPlan> unknown = SweepPlan::make(source("10.1.2.3", std::nullopt));
    ASSERT_TRUE(unknown);
    EXPECT_FALSE(unknown->isInLocalSubnet("10.1.2.4"));
}

TEST(SweepPlan, NoGatewayMeansNoInventedOne)
{
    const std::optional<SweepPlan> plan = SweepPlan::make(source("192.168.1.50", 24));
    ASSERT_TRUE(plan);
    EXPECT_FALSE(plan->gatewayIP.has_value());
    EXPECT_EQ(plan->addresses.front(), "192.168.1.1"); // host number 1 is swept like any other
}

TEST(SweepPlan, LinksWithoutArpAreProbedDirectly)
{
    const std::optional<SweepPlan> plan = SweepPlan::make(source("10.0.0.2", 24, std::nullopt,
        NetworkInterfaces::Kind::other, IFF_UP | IFF_NOARP | IFF_POINTOPOINT));
    ASSERT_TRUE(plan);
    EXPECT_FALSE(plan->resolvesNeighbours);
}

TEST(SweepPlan, ScansThatCannotStart)
{
    const char *noRoute = "No network connection: this computer has no default route.";
    const char *noNetwork = "Unable to detect local network. Please check your Wi-Fi connection.";
    const char *badAddress = "Invalid IP address format detected.";
    const char *noIPv4 = "This network has no IPv4 addresses: devices are found on IPv4 networks only.";
    SweepPlan::Source none;
    SweepPlan::Source noDefaultRoute;
    noDefaultRoute.info = NetworkInfo{}; // addresses, but no default route: nothing is current
    SweepPlan::Source noAddress = source("", 24);
    noAddress.info->localIP.reset();
    const std::pair<SweepPlan::Source, const char *> cases[] = {
        {none, noRoute},
        {noDefaultRoute, noRoute},
        {noAddress, noNetwork},
        {source("", 24), noNetwork},
        {source("192.168.1", 24), badAddress},
        {source("192.168.1.2.3", 24), badAddress},
        {source("192.168..1", 24), badAddress},
        {source("a.b.c.d", 24), badAddress},
        // An IPv6-only network: its address is sound, only not one to sweep.
        {source("fd77:1:0:0:5054:ff:fe12:3456", 64), noIPv4},
    };
    for (const auto &[s, message] : cases) {
        QString error;
        EXPECT_FALSE(SweepPlan::make(s, &error).has_value()) << message;
        EXPECT_EQ(error, message);
    }
}
