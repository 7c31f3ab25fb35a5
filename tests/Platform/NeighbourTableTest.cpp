#include <gtest/gtest.h>

#include <linux/neighbour.h>

#include "Platform/NeighbourTable.h"
#include "support/NetlinkMessages.h"

using tesmar::NeighbourTable;
namespace netlink = tesmar::test::netlink;

namespace {

using netlink::neighbour;

QByteArray mac(const char *bytes) { return QByteArray(bytes, 6); }

} // namespace

TEST(NeighbourTable, ReadsStatesAddressesAndConfirmationAges)
{
    QByteArray datagram;
    datagram += neighbour(2, "192.168.1.1", NUD_REACHABLE, mac("\xa4\x2b\xb0\x12\x34\x56"));
    datagram += neighbour(2, "192.168.1.20", NUD_STALE, mac("\xb8\x27\xeb\x00\x00\x14"));
    datagram += neighbour(2, "192.168.1.30", NUD_FAILED, {});
    datagram += neighbour(2, "192.168.1.31", NUD_INCOMPLETE, mac("\0\0\0\0\0\0"));
    datagram += neighbour(2, "fe80::1", NUD_REACHABLE, mac("\x02\0\0\0\0\x01"));

    std::vector<NeighbourTable::Entry> entries;
    ASSERT_TRUE(NeighbourTable::parse(datagram, entries));
    ASSERT_EQ(entries.size(), 4u); // the IPv6 neighbour is not an IPv4 one
    EXPECT_EQ(entries[0], (NeighbourTable::Entry{"192.168.1.1", 2, NeighbourTable::reachable, "a4:2b:b0:12:34:56",
                              std::chrono::milliseconds(1500)}));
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

// The router of an IPv6 network is found by neighbour discovery: its entries come from the same
// dump of the other family, link-local addresses as they are written without a zone.
TEST(NeighbourTable, ReadsIPv6NeighboursWithTheirConfirmationAges)
{
    QByteArray datagram;
    datagram += neighbour(2, "192.168.1.1", NUD_REACHABLE, mac("\xa4\x2b\xb0\x12\x34\x56"));
    datagram += neighbour(3, "fe80::1", NUD_DELAY, mac("\x02\0\0\0\0\x01"), 42000);
    datagram += neighbour(3, "fd77:1::1", NUD_FAILED, {}, 60000);

    std::vector<NeighbourTable::Entry> entries;
    ASSERT_TRUE(NeighbourTable::parse(datagram, entries, AF_INET6));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (NeighbourTable::Entry{"fe80::1", 3, NeighbourTable::delay, "02:00:00:00:00:01",
                              std::chrono::milliseconds(42000)}));
    EXPECT_EQ(entries[1].ipAddress, QStringLiteral("fd77:1::1"));
    EXPECT_TRUE(entries[1].isUnanswered());
}

// Which entries the kernel keeps checking (so their last confirmation says when the neighbour last
// answered), and which say it asked and got no answer.
TEST(NeighbourTable, TellsWatchedEntriesFromUnansweredAndUncheckedOnes)
{
    const struct {
        unsigned state;
        bool withAddress;
        bool watched;
        bool unanswered;
    } cases[] = {
        {NUD_REACHABLE, true, true, false},
        {NUD_STALE, true, true, false},
        {NUD_DELAY, true, true, false},
        {NUD_PROBE, true, true, false},
        {NUD_REACHABLE, false, false, false},
        {NUD_FAILED, false, false, true},
        {NUD_INCOMPLETE, false, false, true},
        {NUD_PERMANENT, true, false, false},
        {NUD_NOARP, true, false, false},
    };
    for (const auto &c : cases) {
        std::vector<NeighbourTable::Entry> entries;
        ASSERT_TRUE(NeighbourTable::parse(
            neighbour(2, "10.0.0.1", c.state, c.withAddress ? mac("\x02\0\0\0\0\x01") : QByteArray()), entries));
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].isWatched(), c.watched) << c.state;
        EXPECT_EQ(entries[0].isUnanswered(), c.unanswered) << c.state;
        EXPECT_EQ(entries[0].confirmedAge, std::chrono::milliseconds(1500)) << c.state;
    }
}
