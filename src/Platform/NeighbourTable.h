#pragma once

#include <sys/socket.h>

#include <chrono>
#include <optional>
#include <vector>

#include <QByteArrayView>
#include <QString>

namespace tesmar {

// The kernel's neighbour cache (ARP for IPv4, neighbour discovery for IPv6) as rtnetlink reports
// it, with each entry's state and the age of its last confirmation. Read-only, no traffic, no
// privileges.
//
// /proc/net/arp flags every usable entry "complete", including stale ones the kernel has not
// checked for minutes: such an entry says a device was there, not that it still is. A reachable
// entry is one the kernel confirmed recently (an answer to address resolution, or traffic from
// the neighbour); a stale one becomes reachable again only when the neighbour answers the
// kernel's check, which starts a few seconds after the entry is used.
//
// The kernel confirms a neighbour when it answers address resolution (a reply to the kernel's own
// request, not one it volunteers) or when a TCP connection through it makes progress, and keeps
// an entry reachable for a random 15 to 45 s after that; the confirmation's age says when the
// neighbour last answered, whatever the state.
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
        QString ipAddress;       // dotted IPv4, or IPv6 text without a zone
        int interfaceIndex = 0;
        unsigned state = 0;      // one State
        QString hardwareAddress; // "aa:bb:cc:dd:ee:ff"; empty when the kernel has none
        // How long ago the kernel last confirmed the neighbour; absent when the kernel did not say.
        std::optional<std::chrono::milliseconds> confirmedAge;

        // The kernel holds a hardware address it will use (reachable, stale, delay, probe,
        // permanent): the neighbour has been there at some time.
        bool hasCachedAddress() const;
        // The kernel heard from the neighbour within its reachable time (tens of seconds).
        bool isReachable() const;
        // The kernel keeps checking this neighbour and holds its hardware address: reachable,
        // stale, delay or probe (not a static or address-less entry, which the kernel never
        // checks). Its confirmation then tells when the neighbour last answered.
        bool isWatched() const;
        // The kernel asked for the neighbour and got no answer (failed), or is still asking
        // without one (incomplete).
        bool isUnanswered() const;
        bool operator==(const Entry &) const = default;
    };

    std::vector<Entry> entries;

    // The table of one family (AF_INET or AF_INET6) in the calling thread's network namespace;
    // absent when it cannot be read.
    static std::optional<NeighbourTable> read(int family = AF_INET);

    // The entries of RTM_NEWNEIGH messages of `family` in one netlink datagram (other messages and
    // families are skipped). False when the datagram is malformed; the entries before that point
    // are kept.
    static bool parse(QByteArrayView datagram, std::vector<Entry> &out, int family = AF_INET);

    // The entry of an address, preferring one on `interfaceIndex` (0: any interface).
    const Entry *find(const QString &ipAddress, int interfaceIndex = 0) const;

    // The kernel's entry of one neighbour (IPv4, or IPv6 with or without its zone) on the interface
    // named `interfaceName`; absent when it has none there or the table cannot be read.
    static std::optional<Entry> lookup(const QString &address, const QString &interfaceName);
};

} // namespace tesmar
