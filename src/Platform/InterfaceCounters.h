#pragma once

#include <optional>
#include <vector>

#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace tesmar {

// The kernel's 64-bit byte counters of the network interfaces, and which interfaces carry this
// computer's own traffic exactly once.
//
// Which interfaces are counted (`countedInterfaces`):
//  - Hardware links: a link without an rtnetlink kind (the kind names a virtual driver: "veth",
//    "bridge", "bond", "vlan", "tun", "wireguard", "ipip", "gre", "ppp", "dummy", ...) that is
//    not loopback and not an IP tunnel by its hardware type. Ethernet, Wi-Fi, WWAN and USB
//    tethering are such links. Every byte that leaves or enters the computer passes exactly one of
//    them, so tunnels (VPNs), bridges, bonds and VLANs on top of them are left out: their traffic
//    is already on the hardware link beneath.
//  - Only when a namespace has no hardware link at all (a container, a network namespace): its
//    uplinks of kind "veth", "macvlan" or "ipvlan" that are not enslaved to another link.
//  - Loopback is never counted.
// Without rtnetlink the counters come from /proc/net/dev and the kinds from /sys/class/net:
// Ethernet, Wi-Fi and cellular interfaces backed by a device (a `device` link), or, when there is
// none, every Ethernet, Wi-Fi and cellular interface.
//
// All functions may be called from any thread; the readings are of the calling thread's network
// namespace.
class InterfaceCounters {
public:
    struct Counter {
        QString name;
        quint64 receivedBytes = 0;
        quint64 sentBytes = 0;
        bool operator==(const Counter &) const = default;
    };

    // One link as an RTM_NEWLINK message describes it.
    struct Link {
        int index = 0;
        QString name;
        unsigned short type = 0; // ARPHRD_*
        unsigned flags = 0;      // IFF_*
        QString kind;            // IFLA_INFO_KIND; empty for a hardware device
        int master = 0;          // IFLA_MASTER: the bridge or bond it is enslaved to, 0 for none
        std::optional<Counter> counters; // IFLA_STATS64, else the 32-bit IFLA_STATS
        bool operator==(const Link &) const = default;
    };

    // The counters in the text of /proc/net/dev (two header lines, then "name: rx-bytes ... (eight
    // receive fields) tx-bytes ..."). Whatever the spacing; lines that do not parse are skipped.
    static std::vector<Counter> parseProcNetDev(QByteArrayView text);

    // Appends the links of one datagram of RTM_NEWLINK replies. Other messages are ignored. False
    // when a message or its attributes are malformed (what came before is kept).
    static bool parseLinkMessages(QByteArrayView datagram, std::vector<Link> &links);

    // The names of the links counted by the rule above, in the order given.
    static QStringList countedInterfaces(const std::vector<Link> &links);

    // The rule for the /proc/net/dev reading: interface names by their kind in `sysClassNet`.
    static QStringList countedInterfaces(const std::vector<Counter> &counters, const QString &sysClassNet);

    // The links of the calling thread's namespace through a short-lived NETLINK_ROUTE socket;
    // absent when rtnetlink cannot be used.
    static std::optional<std::vector<Link>> links();

    // /proc/net/dev of the calling thread's namespace (or the given file); absent when unreadable.
    static std::optional<std::vector<Counter>> readProcNetDev(const QString &path = {});

    // One reading of the counted interfaces' counters: from rtnetlink, else /proc/net/dev with
    // /sys/class/net. Absent when neither can be read.
    static std::optional<std::vector<Counter>> readCounted();

    // The /proc/net/dev path of the calling thread's namespace.
    static QString procNetDevPath();
};

} // namespace tesmar
