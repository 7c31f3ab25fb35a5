#pragma once

#include <optional>
#include <vector>

#include <QByteArrayView>
#include <QString>

namespace tesmar {

// The kernel's IPv4 neighbour (ARP) cache as rtnetlink reports it, with each entry's state.
// Read-only, no traffic, no privileges.
//
// /proc/net/arp flags every usable entry "complete", including stale ones the kernel has not
// checked for minutes: such an entry says a device was there, not that it still is. A reachable
// entry is one the kernel confirmed recently (an answer to address resolution, or traffic from
// the neighbour); a stale one becomes reachable again only when the neighbour answers the
// kernel's check, which starts a few seconds after the entry is used.
class NeighbourTable {
public:
    // NUD_* states of <linux/neighbour.h>.
    enum State : unsigned {
        incomplete = 0x01,
        reachable = 0x02,
        stale = 0x04,
        delay = 0x08,
        probe = 0x10,
        failed = 0x20,
        noArp = 0x40,
        permanent = 0x80,
    };

    struct Entry {
        QString ipAddress;       // dotted IPv4
        int interfaceIndex = 0;
        unsigned state = 0;      // one State
        QString hardwareAddress; // "aa:bb:cc:dd:ee:ff"; empty when the kernel has none

        // The kernel holds a hardware address it will use (reachable, stale, delay, probe,
        // permanent): the neighbour has been there at some time.
        bool hasCachedAddress() const;
        // The kernel heard from the neighbour within its reachable time (tens of seconds).
        bool isReachable() const;
        bool operator==(const Entry &) const = default;
    };

    std::vector<Entry> entries;

    // The table of the calling thread's network namespace; absent when it cannot be read.
    static std::optional<NeighbourTable> read();

    // The entries of RTM_NEWNEIGH messages in one netlink datagram (other messages and non-IPv4
    // entries are skipped). False when the datagram is malformed; the entries before that point
    // are kept.
    static bool parse(QByteArrayView datagram, std::vector<Entry> &out);

    // The entry of an address, preferring one on `interfaceIndex` (0: any interface).
    const Entry *find(const QString &ipAddress, int interfaceIndex = 0) const;
};

} // namespace tesmar
