#include <gtest/gtest.h>

#include <QFile>

#include "Platform/ArpTable.h"
#include "support/TestEnvironment.h"

using tesmar::ArpTable;

namespace {

// As the kernel writes it: complete entries (0x2), an entry being resolved (0x0 with a zero
// address), a failed one, a permanent one (0x6), a published proxy entry (0xc) and entries on
// two interfaces for the same address.
const char *fixture =
    "IP address       HW type     Flags       HW address            Mask     Device\n"
    "192.168.1.1      0x1         0x2         a4:2b:b0:12:34:56     *        wlp2s0\n"
    "192.168.1.20     0x1         0x0         00:00:00:00:00:00     *        wlp2s0\n"
    "192.168.1.21     0x1         0x2         00:00:00:00:00:00     *        wlp2s0\n"
    "192.168.1.30     0x1         0x6         b8:27:eb:aa:bb:cc     *        wlp2s0\n"
    "192.168.1.40     0x1         0x0         dc:a6:32:01:02:03     *        wlp2s0\n"
    "10.0.0.7         0x1         0xc         00:11:22:33:44:55     *        eth0\n"
    "10.0.0.9         0x1         0x2         00:11:22:33:44:aa     *        eth0\n"
    "10.0.0.9         0x1         0x2         00:11:22:33:44:bb     *        docker0\n";

} // namespace

TEST(ArpTable, ParsesEveryEntryOfTheKernelTable)
{
    const std::vector<ArpTable::Entry> entries = ArpTable::parse(fixture);
    ASSERT_EQ(entries.size(), 8u);
    EXPECT_EQ(entries[0], (ArpTable::Entry{"192.168.1.1", 1, 0x2, "a4:2b:b0:12:34:56", "wlp2s0"}));
    EXPECT_EQ(entries[3].flags, 0x6u);
    EXPECT_EQ(entries[7].device, "docker0");
}

TEST(ArpTable, OnlyCompleteEntriesWithARealAddressCount)
{
    struct Case {
        const char *address;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"192.168.1.1", QStringLiteral("a4:2b:b0:12:34:56")}, // complete
        {"192.168.1.20", std::nullopt},                      // still resolving
        {"192.168.1.21", std::nullopt},                      // flag set but zero address
        {"192.168.1.30", QStringLiteral("b8:27:eb:aa:bb:cc")}, // permanent entries are complete too
        {"192.168.1.40", std::nullopt},                      // an address without the complete flag
        {"10.0.0.7", std::nullopt},                          // a published (proxy) entry, not complete
        {"192.168.1.99", std::nullopt},                      // not in the table
        {"192.168.1.2", std::nullopt},                       // a prefix of another entry's address
    };
    const std::vector<ArpTable::Entry> entries = ArpTable::parse(fixture);
    for (const Case &c : cases)
        EXPECT_EQ(ArpTable::hardwareAddress(entries, QString::fromLatin1(c.address)), c.expected) << c.address;
}

TEST(ArpTable, PrefersTheEntryOnTheGivenInterface)
{
    const std::vector<ArpTable::Entry> entries = ArpTable::parse(fixture);
    EXPECT_EQ(ArpTable::hardwareAddress(entries, "10.0.0.9", "docker0"), QStringLiteral("00:11:22:33:44:bb"));
    EXPECT_EQ(ArpTable::hardwareAddress(entries, "10.0.0.9", "eth0"), QStringLiteral("00:11:22:33:44:aa"));
    // An entry on another interface still answers when the given one has none.
    EXPECT_EQ(ArpTable::hardwareAddress(entries, "192.168.1.1", "eth0"), QStringLiteral("a4:2b:b0:12:34:56"));
}

TEST(ArpTable, SkipsMalformedLinesAndKeepsTheRest)
{
    const char *text =
        "IP address       HW type     Flags       HW address            Mask     Device\n"
        "\n"
        "192.168.1        0x1         0x2         a4:2b:b0:12:34:56     *        eth0\n"   // three parts
        "192.168.1.300    0x1         0x2         a4:2b:b0:12:34:56     *        eth0\n"   // octet out of range
        "192.168.1.5      zz          0x2         a4:2b:b0:12:34:56     *        eth0\n"   // type not hex
        "192.168.1.6      0x1         0x2         a4:2b:b0:12:34:5g     *        eth0\n"   // address not hex
        "192.168.1.7      0x1         0x2         a4:2b:b0:12:34:56     *\n"              // device missing
        "192.168.1.8      0x1         0x2         a4:2b:b0:123:34:56    *        eth0\n"   // three digits
        "; rm -rf / 0x1 0x2 a4:2b:b0:12:34:56 * eth0\n"
        "192.168.1.9      0x1         0x2         a4:2b:b0:12:34:99     *        eth0"; // no final newline
    const std::vector<ArpTable::Entry> entries = ArpTable::parse(text);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].ipAddress, "192.168.1.9");
    EXPECT_TRUE(entries[0].isComplete());
}

TEST(ArpTable, ZeroAddresses)
{
    EXPECT_TRUE(ArpTable::isZeroAddress("00:00:00:00:00:00"));
    EXPECT_TRUE(ArpTable::isZeroAddress(""));
    EXPECT_FALSE(ArpTable::isZeroAddress("00:00:00:00:00:01"));
}

TEST(ArpTable, ReadsAFileAndReportsAnUnreadableOne)
{
    tesmar::test::ScratchDir dir;
    QFile file(dir.file("arp"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(fixture);
    file.close();
    const auto entries = ArpTable::readFile(dir.file("arp"));
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(entries->size(), 8u);
    EXPECT_FALSE(ArpTable::readFile(dir.file("missing")).has_value());
    // The machine's own table is readable (its contents are whatever they are).
    EXPECT_TRUE(ArpTable::read().has_value());
}
