#include <gtest/gtest.h>

#include <linux/neighbour.h>

#include "Platform/NeighbourTable.h"
#include "support/NetlinkMessages.h"

using tesmar::NeighbourTable;
namespace netlink = tesmar::test::netlink;

namespace {

// One RTM_NEWNEIGH message as the kernel sends it, cache information included.
QByteArray neighbour(int index, const char *address, unsigned state, QByteArray lladdr, unsigned char family = AF_INET)
{
    ndmsg info{};
    info.ndm_family = family;
    info.ndm_ifindex = index;
    info.ndm_state = static_cast<quint16>(state);
    std::vector<netlink::Attribute> list;
    list.push_back({NDA_DST, family == AF_INET ? netlink::ipv4(address) : QByteArray(16, '\x01')});
    if (!lladdr.isEmpty())
        list.push_back({NDA_LLADDR, lladdr});
    nda_cacheinfo cache{};
    cache.ndm_confirmed = 150;
    cache.ndm_used = 1;
    cache.ndm_updated = 1;
    list.push_back({NDA_CACHEINFO, netlink::bytesOf(&cache, sizeof cache)});
    return netlink::message(RTM_NEWNEIGH, netlink::bytesOf(&info, sizeof info), list);
}

QByteArray mac(const char *bytes) { return QByteArray(bytes, 6); }

} // namespace

TEST(NeighbourTable, ReadsStatesAddressesAndConfirmationAges)
{
    QByteArray datagram;
    datagram += neighbour(2, "192.168.1.1", NUD_REACHABLE, mac("\xa4\x2b\xb0\x12\x34\x56"));
    datagram += neighbour(2, "192.168.1.20", NUD_STALE, mac("\xb8\x27\xeb\x00\x00\x14"));
    datagram += neighbour(2, "192.168.1.30", NUD_FAILED, {});
    datagram += neighbour(2, "192.168.1.31", NUD_INCOMPLETE, mac("\0\0\0\0\0\0"));
    datagram += neighbour(2, "fe80::1", NUD_REACHABLE, mac("\x02\0\0\0\0\x01"), AF_INET6);

    std::vector<NeighbourTable::Entry> entries;
    ASSERT_TRUE(NeighbourTable::parse(datagram, entries));
    ASSERT_EQ(entries.size(), 4u); // the IPv6 neighbour is not an IPv4 one
    EXPECT_EQ(entries[0], (NeighbourTable::Entry{"192.168.1.1", 2, NeighbourTable::reachable, "a4:2b:b0:12:34:56"}));
    EXPECT_EQ(entries[1].state, unsigned(NeighbourTable::stale));
    EXPECT_TRUE(entries[1].hasCachedAddress());
    EXPECT_TRUE(entries[2].hardwareAddress.isEmpty());
    EXPECT_FALSE(entries[2].hasCachedAddress());
    EXPECT_TRUE(entries[3].hardwareAddress.isEmpty()); // a zero address is no address
    EXPECT_FALSE(entries[3].hasCachedAddress());

    // A truncated datagram keeps what came before the damage and says it was damaged.
    std::vector<NeighbourTable::Entry> partial;
    QByteArray broken = neighbour(2, "192.168.1.1", NUD_REACHABLE, mac("\xa4\x2b\xb0\x12\x34\x56"));
    broken += neighbour(2, "192.168.1.2", NUD_REACHABLE, mac("\xa4\x2b\xb0\x12\x34\x57")).left(20);
    EXPECT_FALSE(NeighbourTable::parse(broken, partial));
    EXPECT_EQ(partial.size(), 1u);
}

// What the scanner may read from an entry: a stale entry keeps a hardware address long after the
// device left, so only a reachable one says the kernel heard from the neighbour recently.
TEST(NeighbourTable, TellsReachableEntriesFromMerelyCachedOnes)
{
    QByteArray datagram;
    datagram += neighbour(2, "10.0.0.1", NUD_REACHABLE, mac("\x02\0\0\0\0\x01"));
    datagram += neighbour(2, "10.0.0.2", NUD_STALE, mac("\x02\0\0\0\0\x02"));
    datagram += neighbour(2, "10.0.0.3", NUD_DELAY, mac("\x02\0\0\0\0\x03"));
    datagram += neighbour(2, "10.0.0.4", NUD_PERMANENT, mac("\x02\0\0\0\0\x04"));
    datagram += neighbour(2, "10.0.0.5", NUD_REACHABLE, {});
    datagram += neighbour(3, "10.0.0.6", NUD_REACHABLE, mac("\x02\0\0\0\0\x06"));
    datagram += neighbour(2, "10.0.0.6", NUD_STALE, mac("\x02\0\0\0\0\x07"));

    NeighbourTable table;
    ASSERT_TRUE(NeighbourTable::parse(datagram, table.entries));
    const struct {
        const char *address;
        int interfaceIndex;
        bool reachable;
        bool cached;
    } cases[] = {
        {"10.0.0.1", 0, true, true}, {"10.0.0.2", 0, false, true}, {"10.0.0.3", 0, false, true},
        {"10.0.0.4", 0, false, true}, {"10.0.0.5", 0, false, false}, {"10.0.0.6", 3, true, true},
        {"10.0.0.6", 2, false, true},
    };
    for (const auto &c : cases) {
        const NeighbourTable::Entry *entry = table.find(QString::fromLatin1(c.address), c.interfaceIndex);
        ASSERT_NE(entry, nullptr) << c.address;
        EXPECT_EQ(entry->isReachable(), c.reachable) << c.address << " on " << c.interfaceIndex;
        EXPECT_EQ(entry->hasCachedAddress(), c.cached) << c.address << " on " << c.interfaceIndex;
    }
    EXPECT_EQ(table.find(QStringLiteral("10.0.0.6"))->interfaceIndex, 3); // any interface: the first
    EXPECT_EQ(table.find(QStringLiteral("10.0.0.60")), nullptr);
}
