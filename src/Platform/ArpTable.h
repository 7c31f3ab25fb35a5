#pragma once

#include <optional>
#include <vector>

#include <QByteArrayView>
#include <QString>

namespace tesmar {

// The kernel's IPv4 neighbour (ARP) table as /proc/net/arp shows it. Read-only, no subprocess, no
// traffic. Every function may be called from any thread.
//
// An entry is complete when the kernel holds a usable hardware address for it: the ATF_COM flag
// (0x2) is set and the address is not all zeros. Entries still being resolved, failed ones and
// zero addresses are listed by the kernel too; they prove nothing about the host.
class ArpTable {
public:
    struct Entry {
        QString ipAddress;       // dotted IPv4, as the kernel prints it
        unsigned hardwareType = 0;
        unsigned flags = 0;
        QString hardwareAddress; // "aa:bb:cc:dd:ee:ff", as the kernel prints it (lower case)
        QString device;

        bool isComplete() const;
        bool operator==(const Entry &) const = default;
    };

    static constexpr unsigned completeFlag = 0x2; // ATF_COM

    // The entries of a /proc/net/arp text. The header line and malformed lines are skipped.
    static std::vector<Entry> parse(QByteArrayView text);

    // The table of the calling thread's network namespace (/proc/thread-self/net/arp, else
    // /proc/net/arp); absent when neither can be read.
    static std::optional<std::vector<Entry>> read();
    // The table in a given file (for tests and tools); absent when it cannot be read.
    static std::optional<std::vector<Entry>> readFile(const QString &path);

    // The hardware address of a complete entry for `ipAddress`, preferring one on `device` when
    // given; absent when the table has no complete entry for it.
    static std::optional<QString> hardwareAddress(const std::vector<Entry> &entries, const QString &ipAddress,
        const QString &device = {});
    // The same from a fresh read of the table.
    static std::optional<QString> hardwareAddress(const QString &ipAddress, const QString &device = {});

    // Whether a hardware address text is all zeros ("00:00:00:00:00:00"); also true for an empty text.
    static bool isZeroAddress(const QString &hardwareAddress);
};

} // namespace tesmar
