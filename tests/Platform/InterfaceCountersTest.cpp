// Interface byte counters: /proc/net/dev text, rtnetlink link messages, and which interfaces
// count so that the computer's traffic is seen once.

#include <gtest/gtest.h>

#include <net/if.h>
#include <linux/if_arp.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>

#include <cstring>

#include <QDir>
#include <QFile>

#include "Platform/InterfaceCounters.h"
#include "support/TestEnvironment.h"

namespace tesmar {
namespace {

using Counter = InterfaceCounters::Counter;
using Link = InterfaceCounters::Link;

// --- /proc/net/dev ---------------------------------------------------------------------------

constexpr char procNetDevHeader[] =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls carrier compressed\n";

TEST(InterfaceCountersTest, ProcNetDevKeepsSixtyFourBitCountersWhateverTheSpacing)
{
    const QByteArray text = QByteArray(procNetDevHeader)
        + "    lo: 85282975    3097    0    0    0     0          0         0 85282975    3097    0    0    0     0       0          0\n"
          // Beyond 2^32, and touching the colon as the kernel prints wide numbers.
          "  eth0:5000000000 4000000 0 0 0 0 0 0 18446744073709551615 300 0 0 0 0 0 0\n"
          // Tabs and runs of spaces.
          "wlan0:\t 4294967296\t1  0 0 0 0 0 0   4294967297 2 0 0 0 0 0 0   \n"
          "\n";
    const std::vector<Counter> counters = InterfaceCounters::parseProcNetDev(text);
    const std::vector<Counter> expected{
        {QStringLiteral("lo"), 85282975ULL, 85282975ULL},
        {QStringLiteral("eth0"), 5000000000ULL, 18446744073709551615ULL},
        {QStringLiteral("wlan0"), 4294967296ULL, 4294967297ULL},
    };
    EXPECT_EQ(counters, expected);
}

TEST(InterfaceCountersTest, ProcNetDevSkipsLinesThatDoNotParse)
{
    struct Case {
        const char *line;
        const char *why;
    };
    const Case cases[] = {
        {"  eth1: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n", "fifteen fields"},
        {"  eth1: x 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n", "a word for the receive count"},
        {"  eth1: -1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n", "a negative count"},
        {"  eth1: 1 2 3 4 5 6 7 8 18446744073709551616 10 11 12 13 14 15 16\n", "beyond 64 bits"},
        {"  : 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n", "no name"},
        {"  my if: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n", "a name with a space"},
        {"eth1 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n", "no colon"},
    };
    for (const Case &c : cases) {
        const QByteArray text = QByteArray(procNetDevHeader) + c.line
            + "  eth0: 10 1 0 0 0 0 0 0 20 1 0 0 0 0 0 0\n";
        const std::vector<Counter> counters = InterfaceCounters::parseProcNetDev(text);
        ASSERT_EQ(counters.size(), 1u) << c.why;
        EXPECT_EQ(counters[0], (Counter{QStringLiteral("eth0"), 10, 20})) << c.why;
    }
}

TEST(InterfaceCountersTest, ProcNetDevWithoutInterfacesIsEmpty)
{
    EXPECT_TRUE(InterfaceCounters::parseProcNetDev("").empty());
    EXPECT_TRUE(InterfaceCounters::parseProcNetDev(procNetDevHeader).empty());
    // A text cut off in the middle of a line keeps the complete lines.
    const QByteArray cut = QByteArray(procNetDevHeader) + "  eth0: 10 1 0 0 0 0 0 0 20 1 0 0 0 0 0 0\n  wlan0: 30 1 0";
    EXPECT_EQ(InterfaceCounters::parseProcNetDev(cut), (std::vector<Counter>{{QStringLiteral("eth0"), 10, 20}}));
}

// --- rtnetlink link messages -----------------------------------------------------------------

void appendAttribute(QByteArray &body, int type, QByteArrayView payload)
{
    nlattr attribute{};
    attribute.nla_len = static_cast<quint16>(NLA_HDRLEN + payload.size());
    attribute.nla_type = static_cast<quint16>(type);
    body.append(reinterpret_cast<const char *>(&attribute), sizeof attribute);
    body.append(payload.data(), payload.size());
    body.append(QByteArray(NLA_ALIGN(attribute.nla_len) - attribute.nla_len, '\0'));
}

template <typename T> QByteArrayView bytesOf(const T &value)
{
    return QByteArrayView(reinterpret_cast<const char *>(&value), sizeof value);
}

struct LinkSpec {
    int index;
    QByteArray name;
    unsigned short type = ARPHRD_ETHER;
    unsigned flags = IFF_UP;
    QByteArray kind;
    int master = 0;
    std::optional<std::pair<quint64, quint64>> stats64 = std::nullopt;
    std::optional<std::pair<quint32, quint32>> stats32 = std::nullopt;
};

QByteArray linkMessage(const LinkSpec &spec)
{
    ifinfomsg info{};
    info.ifi_family = AF_UNSPEC;
    info.ifi_index = spec.index;
    info.ifi_type = spec.type;
    info.ifi_flags = spec.flags;
    QByteArray body(reinterpret_cast<const char *>(&info), sizeof info);
    body.append(QByteArray(NLMSG_ALIGN(sizeof info) - sizeof info, '\0'));
    appendAttribute(body, IFLA_IFNAME, spec.name + '\0');
    if (!spec.kind.isEmpty()) {
        QByteArray linkInfo;
        appendAttribute(linkInfo, IFLA_INFO_KIND, spec.kind + '\0');
        appendAttribute(body, IFLA_LINKINFO | NLA_F_NESTED, linkInfo);
    }
    if (spec.master > 0) {
        const quint32 master = quint32(spec.master);
        appendAttribute(body, IFLA_MASTER, bytesOf(master));
    }
    if (spec.stats32) {
        rtnl_link_stats stats{};
        stats.rx_bytes = spec.stats32->first;
        stats.tx_bytes = spec.stats32->second;
        appendAttribute(body, IFLA_STATS, bytesOf(stats));
    }
    if (spec.stats64) {
        rtnl_link_stats64 stats{};
        stats.rx_bytes = spec.stats64->first;
        stats.tx_bytes = spec.stats64->second;
        stats.rx_packets = 7; // neighbours of the byte counts must not be read for them
        stats.tx_packets = 9;
        appendAttribute(body, IFLA_STATS64, bytesOf(stats));
    }
    nlmsghdr header{};
    header.nlmsg_len = NLMSG_HDRLEN + body.size();
    header.nlmsg_type = RTM_NEWLINK;
    header.nlmsg_flags = NLM_F_MULTI;
    QByteArray message(reinterpret_cast<const char *>(&header), sizeof header);
    message.append(body);
    message.append(QByteArray(NLMSG_ALIGN(message.size()) - message.size(), '\0'));
    return message;
}

QByteArray doneMessage()
{
    nlmsghdr header{};
    header.nlmsg_len = NLMSG_LENGTH(sizeof(int));
    header.nlmsg_type = NLMSG_DONE;
    QByteArray message(reinterpret_cast<const char *>(&header), sizeof header);
    message.append(QByteArray(sizeof(int), '\0'));
    return message;
}

TEST(InterfaceCountersTest, LinkMessagesGiveKindMasterAndSixtyFourBitCounters)
{
    const QByteArray datagram = linkMessage({1, "lo", ARPHRD_LOOPBACK, IFF_UP | IFF_LOOPBACK, {}, 0, {{100, 100}}})
        + linkMessage({2, "eth0", ARPHRD_ETHER, IFF_UP, {}, 0, {{6'000'000'000ULL, 5'000'000'000ULL}}, {{1, 1}}})
        + linkMessage({3, "veth1", ARPHRD_ETHER, IFF_UP, "veth", 4, {{30, 40}}})
        + linkMessage({5, "old0", ARPHRD_ETHER, IFF_UP, {}, 0, std::nullopt, {{4'000'000'000U, 12}}})
        + doneMessage();
    std::vector<Link> links;
    ASSERT_TRUE(InterfaceCounters::parseLinkMessages(datagram, links));
    ASSERT_EQ(links.size(), 4u);
    EXPECT_EQ(links[0], (Link{1, QStringLiteral("lo"), ARPHRD_LOOPBACK, IFF_UP | IFF_LOOPBACK, {}, 0,
                            Counter{QStringLiteral("lo"), 100, 100}}));
    // The 64-bit counters win over the 32-bit ones.
    EXPECT_EQ(links[1].counters, (Counter{QStringLiteral("eth0"), 6'000'000'000ULL, 5'000'000'000ULL}));
    EXPECT_EQ(links[1].kind, QString());
    EXPECT_EQ(links[2].kind, QStringLiteral("veth"));
    EXPECT_EQ(links[2].master, 4);
    // A kernel that only gives the 32-bit counters.
    EXPECT_EQ(links[3].counters, (Counter{QStringLiteral("old0"), 4'000'000'000ULL, 12}));
}

TEST(InterfaceCountersTest, MalformedLinkMessagesKeepWhatCameBefore)
{
    const QByteArray good = linkMessage({2, "eth0", ARPHRD_ETHER, IFF_UP, {}, 0, {{1, 2}}});
    QByteArray badAttribute = linkMessage({3, "eth1", ARPHRD_ETHER, IFF_UP, {}, 0, {{3, 4}}});
    // The first attribute claims more bytes than the message holds.
    const int attributeOffset = NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(ifinfomsg));
    const quint16 tooLong = 0x7fff;
    std::memcpy(badAttribute.data() + attributeOffset, &tooLong, sizeof tooLong);
    QByteArray truncated = linkMessage({4, "eth2", ARPHRD_ETHER, IFF_UP, {}, 0, {{5, 6}}});
    truncated.chop(20);

    for (const QByteArray &bad : {badAttribute, truncated}) {
        std::vector<Link> links;
        EXPECT_FALSE(InterfaceCounters::parseLinkMessages(good + bad, links));
        ASSERT_EQ(links.size(), 1u);
        EXPECT_EQ(links[0].name, QStringLiteral("eth0"));
    }
}

// --- Which interfaces count ------------------------------------------------------------------

Link link(int index, const char *name, const char *kind = "", unsigned short type = ARPHRD_ETHER, int master = 0,
    unsigned flags = IFF_UP)
{
    return Link{index, QString::fromLatin1(name), type, flags, QString::fromLatin1(kind), master, std::nullopt};
}

TEST(InterfaceCountersTest, HardwareLinksCountAndTunnelsBridgesAndLoopbackDoNot)
{
    struct Case {
        const char *setting;
        std::vector<Link> links;
        QStringList counted;
    };
    const Case cases[] = {
        {"laptop on Wi-Fi with a VPN and containers",
            {link(1, "lo", "", ARPHRD_LOOPBACK, 0, IFF_UP | IFF_LOOPBACK), link(2, "wlp2s0"), link(3, "enp0s31f6"),
                link(4, "wg0", "wireguard", ARPHRD_NONE), link(5, "tun0", "tun", ARPHRD_NONE),
                link(6, "docker0", "bridge"), link(7, "veth12ab", "veth", ARPHRD_ETHER, 6),
                link(8, "virbr0", "bridge"), link(9, "vnet0", "tun", ARPHRD_ETHER, 8)},
            {QStringLiteral("wlp2s0"), QStringLiteral("enp0s31f6")}},
        {"server with a bond and a VLAN on it",
            {link(1, "lo", "", ARPHRD_LOOPBACK, 0, IFF_UP | IFF_LOOPBACK), link(2, "eno1", "", ARPHRD_ETHER, 4),
                link(3, "eno2", "", ARPHRD_ETHER, 4), link(4, "bond0", "bond"), link(5, "bond0.10", "vlan")},
            {QStringLiteral("eno1"), QStringLiteral("eno2")}},
        {"IP tunnels by hardware type, even without a kind",
            {link(1, "eth0"), link(2, "sit0", "", ARPHRD_SIT), link(3, "gre1", "", ARPHRD_IPGRE),
                link(4, "tnl0", "", ARPHRD_TUNNEL), link(5, "ip6tnl0", "", ARPHRD_TUNNEL6),
                link(6, "ip6gre0", "", ARPHRD_IP6GRE), link(7, "ppp0", "ppp", ARPHRD_PPP)},
            {QStringLiteral("eth0")}},
        {"cellular modem in raw-IP mode",
            {link(1, "lo", "", ARPHRD_LOOPBACK, 0, IFF_UP | IFF_LOOPBACK), link(2, "wwan0", "", ARPHRD_NONE)},
            {QStringLiteral("wwan0")}},
        {"network namespace: its veth uplinks, not its tunnel",
            {link(1, "lo", "", ARPHRD_LOOPBACK, 0, IFF_UP | IFF_LOOPBACK), link(2, "to-router", "veth"),
                link(3, "tun0", "tun", ARPHRD_NONE), link(4, "dummy0", "dummy")},
            {QStringLiteral("to-router")}},
        {"container on a macvlan",
            {link(1, "lo", "", ARPHRD_LOOPBACK, 0, IFF_UP | IFF_LOOPBACK), link(2, "eth0", "macvlan")},
            {QStringLiteral("eth0")}},
        {"namespace whose veths are bridge ports: the bridge carries nothing new",
            {link(1, "br0", "bridge"), link(2, "veth0", "veth", ARPHRD_ETHER, 1), link(3, "veth1", "veth", ARPHRD_ETHER, 1)},
            {}},
        {"loopback alone", {link(1, "lo", "", ARPHRD_LOOPBACK, 0, IFF_UP | IFF_LOOPBACK)}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(InterfaceCounters::countedInterfaces(c.links), c.counted) << c.setting;
}

// A /sys/class/net folder for the reading without rtnetlink.
void addSysInterface(const QString &root, const QString &name, int type, bool device, const QStringList &entries = {},
    const QByteArray &uevent = {})
{
    QDir folder(root + QLatin1Char('/') + name);
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    QFile typeFile(folder.filePath(QStringLiteral("type")));
    ASSERT_TRUE(typeFile.open(QIODevice::WriteOnly));
    typeFile.write(QByteArray::number(type) + '\n');
    typeFile.close();
    QFile ueventFile(folder.filePath(QStringLiteral("uevent")));
    ASSERT_TRUE(ueventFile.open(QIODevice::WriteOnly));
    ueventFile.write(QByteArray("INTERFACE=") + name.toUtf8() + '\n' + uevent);
    ueventFile.close();
    if (device) {
        ASSERT_TRUE(folder.mkpath(QStringLiteral("device")));
    }
    for (const QString &entry : entries)
        ASSERT_TRUE(folder.mkpath(entry));
}

TEST(InterfaceCountersTest, WithoutRtnetlinkDeviceBackedInterfacesCount)
{
    test::ScratchDir sys;
    addSysInterface(sys.path(), QStringLiteral("lo"), 772, false);
    addSysInterface(sys.path(), QStringLiteral("eth0"), 1, true);
    addSysInterface(sys.path(), QStringLiteral("wlan0"), 1, true, {QStringLiteral("wireless")});
    addSysInterface(sys.path(), QStringLiteral("wwan0"), 65534, true, {}, "DEVTYPE=wwan\n");
    addSysInterface(sys.path(), QStringLiteral("tun0"), 65534, false, {QStringLiteral("tun_flags")});
    addSysInterface(sys.path(), QStringLiteral("docker0"), 1, false, {QStringLiteral("bridge")});
    addSysInterface(sys.path(), QStringLiteral("veth0"), 1, false);

    std::vector<Counter> counters;
    for (const char *name : {"lo", "eth0", "wlan0", "wwan0", "tun0", "docker0", "veth0", "gone0"})
        counters.push_back(Counter{QString::fromLatin1(name), 1, 1});
    EXPECT_EQ(InterfaceCounters::countedInterfaces(counters, sys.path()),
        (QStringList{QStringLiteral("eth0"), QStringLiteral("wlan0"), QStringLiteral("wwan0")}));

    // No device-backed interface at all (a container): its Ethernet-type interfaces.
    test::ScratchDir container;
    addSysInterface(container.path(), QStringLiteral("lo"), 772, false);
    addSysInterface(container.path(), QStringLiteral("eth0"), 1, false);
    addSysInterface(container.path(), QStringLiteral("tun0"), 65534, false, {QStringLiteral("tun_flags")});
    EXPECT_EQ(InterfaceCounters::countedInterfaces(
                  std::vector<Counter>{{QStringLiteral("lo"), 1, 1}, {QStringLiteral("eth0"), 1, 1}, {QStringLiteral("tun0"), 1, 1}},
                  container.path()),
        QStringList{QStringLiteral("eth0")});
}

// --- This machine ----------------------------------------------------------------------------

TEST(InterfaceCountersTest, ThisMachinesLinksAndCountersAgree)
{
    const auto links = InterfaceCounters::links();
    ASSERT_TRUE(links.has_value()) << "rtnetlink link dump failed";
    const auto loopback = std::find_if(links->begin(), links->end(), [](const Link &l) { return l.name == QStringLiteral("lo"); });
    ASSERT_NE(loopback, links->end());
    EXPECT_TRUE(loopback->flags & IFF_LOOPBACK);
    ASSERT_TRUE(loopback->counters.has_value());

    const auto proc = InterfaceCounters::readProcNetDev();
    ASSERT_TRUE(proc.has_value());
    const auto procLoopback = std::find_if(proc->begin(), proc->end(), [](const Counter &c) { return c.name == QStringLiteral("lo"); });
    ASSERT_NE(procLoopback, proc->end());
    // Read later, so never behind.
    EXPECT_GE(procLoopback->receivedBytes, loopback->counters->receivedBytes);
    EXPECT_GE(procLoopback->sentBytes, loopback->counters->sentBytes);

    const auto counted = InterfaceCounters::readCounted();
    ASSERT_TRUE(counted.has_value());
    for (const Counter &counter : *counted)
        EXPECT_NE(counter.name, QStringLiteral("lo"));
    EXPECT_EQ(counted->size(), std::size_t(InterfaceCounters::countedInterfaces(*links).size()));
}

TEST(InterfaceCountersTest, UnreadableProcNetDevIsAbsent)
{
    test::ScratchDir dir;
    EXPECT_FALSE(InterfaceCounters::readProcNetDev(dir.file(QStringLiteral("missing"))).has_value());
}

} // namespace
} // namespace tesmar
