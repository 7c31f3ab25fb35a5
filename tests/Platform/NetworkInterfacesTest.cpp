#include <gtest/gtest.h>

#include <net/if.h>

#include <QDir>
#include <QFile>

#include "Platform/NetworkInterfaces.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

using namespace tesmar;
using Kind = NetworkInterfaces::Kind;

namespace {

constexpr const char *routeHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT            \n";

std::optional<NetworkInterfaces::DefaultRoute> parse(const QByteArray &lines)
{
    return NetworkInterfaces::defaultRouteFromProcNetRoute(QByteArray(routeHeader) + lines);
}

} // namespace

class ProcNetRoute : public testing::Test {
protected:
    void SetUp() override
    {
        if (Q_BYTE_ORDER != Q_LITTLE_ENDIAN)
            GTEST_SKIP() << "the fixtures are written as a little-endian kernel writes them";
    }
};

TEST_F(ProcNetRoute, LowestMetricDefaultRouteWins)
{
    const auto route = parse("wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
                             "eth0\t00000000\t0100000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                             "eth0\t0000000A\t00000000\t0001\t0\t0\t100\t0000FFFF\t0\t0\t0\n");
    ASSERT_TRUE(route);
    EXPECT_EQ(route->interfaceName, QStringLiteral("eth0"));
    EXPECT_EQ(route->gateway, QStringLiteral("10.0.0.1"));
    EXPECT_EQ(route->metric, 100u);
    EXPECT_FALSE(route->preferredSource);
}

TEST_F(ProcNetRoute, FirstOfEqualMetricsWins)
{
    const auto route = parse("wlan0\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
                             "eth0\t00000000\t0100000A\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");
    ASSERT_TRUE(route);
    EXPECT_EQ(route->interfaceName, QStringLiteral("wlan0"));
    EXPECT_EQ(route->gateway, QStringLiteral("192.168.1.1"));
}

TEST_F(ProcNetRoute, OnLinkDefaultRouteHasNoGateway)
{
    const auto route = parse("tun0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n");
    ASSERT_TRUE(route);
    EXPECT_EQ(route->interfaceName, QStringLiteral("tun0"));
    EXPECT_FALSE(route->gateway);
}

TEST_F(ProcNetRoute, LinesThatAreNotAUsableDefaultRoute)
{
    const struct {
        const char *what;
        const char *line;
    } cases[] = {
        {"not up", "eth0\t00000000\t0101A8C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n"},
        {"unreachable", "*\t00000000\t00000000\t0201\t0\t0\t0\t00000000\t0\t0\t0\n"},
        {"subnet", "eth0\t0001A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"},
        {"mask without destination", "eth0\t00000000\t0101A8C0\t0003\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"},
        {"too few fields", "eth0\t00000000\t0101A8C0\t0003\n"},
        {"not hexadecimal", "eth0\tzz000000\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"},
        {"metric out of range", "eth0\t00000000\t0101A8C0\t0003\t0\t0\t99999999999\t00000000\t0\t0\t0\n"},
        {"name with a slash", "a/b\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"},
    };
    for (const auto &c : cases)
        EXPECT_FALSE(parse(c.line)) << c.what;
    EXPECT_FALSE(NetworkInterfaces::defaultRouteFromProcNetRoute(QByteArray(routeHeader)));
    EXPECT_FALSE(NetworkInterfaces::defaultRouteFromProcNetRoute(QByteArray()));
    // A bad line does not hide a good one after it.
    const auto route = parse(QByteArray(cases[5].line) + "eth1\t00000000\t0100000A\t0003\t0\t0\t5\t00000000\t0\t0\t0\n");
    ASSERT_TRUE(route);
    EXPECT_EQ(route->interfaceName, QStringLiteral("eth1"));
}

class SysClassNet : public testing::Test {
protected:
    // One interface folder with the given files; a file named with a trailing '/' is a folder.
    void interface(const QString &name, std::initializer_list<std::pair<QString, QByteArray>> files)
    {
        QDir root(dir.path());
        ASSERT_TRUE(root.mkpath(name));
        for (const auto &[file, contents] : files) {
            const QString path = dir.path() + QLatin1Char('/') + name + QLatin1Char('/') + file;
            if (file.endsWith(QLatin1Char('/'))) {
                ASSERT_TRUE(QDir().mkpath(path));
                continue;
            }
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(contents);
        }
    }

    Kind kind(const QString &name) const { return NetworkInterfaces::kind(name, dir.path()); }

    test::ScratchDir dir;
};

TEST_F(SysClassNet, InterfaceKindsFromTheirFolders)
{
    interface(QStringLiteral("wlan0"), {{"type", "1\n"}, {"uevent", "DEVTYPE=wlan\nINTERFACE=wlan0\nIFINDEX=3\n"}});
    interface(QStringLiteral("wlp2s0"), {{"type", "1\n"}, {"uevent", "INTERFACE=wlp2s0\n"}, {"wireless/", {}}});
    interface(QStringLiteral("wlx0"), {{"type", "1\n"}, {"uevent", "INTERFACE=wlx0\n"}, {"phy80211/", {}}});
    interface(QStringLiteral("wwan0"), {{"type", "519\n"}, {"uevent", "DEVTYPE=wwan\nINTERFACE=wwan0\n"}});
    interface(QStringLiteral("eth0"), {{"type", "1\n"}, {"uevent", "INTERFACE=eth0\nIFINDEX=2\n"}});
    interface(QStringLiteral("lo"), {{"type", "772\n"}, {"uevent", "INTERFACE=lo\n"}});
    interface(QStringLiteral("tun0"), {{"type", "65534\n"}, {"uevent", "INTERFACE=tun0\n"}, {"tun_flags", "0x1001\n"}});
    interface(QStringLiteral("tap0"), {{"type", "1\n"}, {"uevent", "INTERFACE=tap0\n"}, {"tun_flags", "0x1002\n"}});
    interface(QStringLiteral("wg0"), {{"type", "65534\n"}, {"uevent", "DEVTYPE=wireguard\nINTERFACE=wg0\n"}});
    interface(QStringLiteral("gre1"), {{"type", "778\n"}, {"uevent", "INTERFACE=gre1\n"}});
    interface(QStringLiteral("sit1"), {{"type", "776\n"}});
    interface(QStringLiteral("ppp0"), {{"type", "512\n"}, {"uevent", "INTERFACE=ppp0\n"}});
    interface(QStringLiteral("odd0"), {{"type", "not a number\n"}});
    interface(QStringLiteral("bare0"), {});

    const struct {
        const char *name;
        Kind kind;
    } cases[] = {
        {"wlan0", Kind::wifi},
        {"wlp2s0", Kind::wifi},
        {"wlx0", Kind::wifi},
        {"wwan0", Kind::cellular},
        {"eth0", Kind::ethernet},
        {"lo", Kind::loopback},
        {"tun0", Kind::tunnel},
        {"tap0", Kind::tunnel},
        {"wg0", Kind::tunnel},
        {"gre1", Kind::tunnel},
        {"sit1", Kind::tunnel},
        {"ppp0", Kind::other},
        {"odd0", Kind::other},
        {"bare0", Kind::other},
        {"missing0", Kind::other},
    };
    for (const auto &c : cases)
        EXPECT_EQ(kind(QString::fromLatin1(c.name)), c.kind) << c.name;
}

TEST_F(SysClassNet, NamesThatCouldLeaveTheFolderAreRefused)
{
    interface(QStringLiteral("wlan0"), {{"type", "1\n"}, {"uevent", "DEVTYPE=wlan\n"}});
    for (const char *name : {"..", ".", "", "wlan0/../wlan0", "../x", "a b", "eth0:1", "averyveryverylongname"})
        EXPECT_EQ(kind(QString::fromLatin1(name)), Kind::other) << name;
    EXPECT_FALSE(NetworkInterfaces::isPlausibleInterfaceName(QStringLiteral("..")));
    EXPECT_TRUE(NetworkInterfaces::isPlausibleInterfaceName(QStringLiteral("enp0s31f6")));
}

TEST(NetworkInterfacesLive, LoopbackAddressIsListedWithItsPrefix)
{
    const auto addresses = NetworkInterfaces::ipv4Addresses();
    const auto loopback = std::find_if(addresses.begin(), addresses.end(),
        [](const NetworkInterfaces::Address &a) { return a.address == QStringLiteral("127.0.0.1"); });
    ASSERT_NE(loopback, addresses.end());
    EXPECT_EQ(loopback->interfaceName, QStringLiteral("lo"));
    EXPECT_EQ(loopback->prefixLength, 8);
    EXPECT_TRUE(loopback->flags & IFF_LOOPBACK);
    EXPECT_EQ(NetworkInterfaces::ipv4Address(QStringLiteral("lo"))->address, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(NetworkInterfaces::kind(QStringLiteral("lo")), Kind::loopback);
}

TEST(NetworkInterfacesLive, DefaultRouteMatchesTheProcRouteTable)
{
    // Reads only this machine's routing table.
    QFile routes(QStringLiteral("/proc/net/route"));
    ASSERT_TRUE(routes.open(QIODevice::ReadOnly));
    const auto fromProc = NetworkInterfaces::defaultRouteFromProcNetRoute(routes.readAll());
    const auto route = NetworkInterfaces::defaultRoute();
    ASSERT_EQ(route.has_value(), fromProc.has_value());
    if (route) {
        EXPECT_EQ(route->interfaceName, fromProc->interfaceName);
        EXPECT_EQ(route->gateway, fromProc->gateway);
        EXPECT_EQ(route->metric, fromProc->metric);
    }
}
