#pragma once

#include <array>
#include <optional>
#include <vector>

#include <QByteArrayView>
#include <QString>

#include "Utilities/EnumText.h"

namespace tesmar {

class NetlinkRouteState;

// The machine's network configuration as the kernel sees it: the default route, the interfaces'
// IPv4 addresses and what kind of link each interface is. Only reads local state; never sends.
// Every function may be called from any thread.
class NetworkInterfaces {
public:
    enum class Kind { wifi, cellular, ethernet, loopback, tunnel, other };

    struct DefaultRoute {
        QString interfaceName;
        // Dotted IPv4, or IPv6 (a link-local router with its zone, "fe80::1%eth0"); absent for an
        // on-link default route.
        std::optional<QString> gateway;
        std::optional<QString> preferredSource; // from rtnetlink only
        quint32 metric = 0;
        bool operator==(const DefaultRoute &) const = default;
    };

    struct Address {
        QString interfaceName;
        QString address; // dotted IPv4
        int prefixLength = 0;
        unsigned flags = 0; // the interface's IFF_* flags
        bool operator==(const Address &) const = default;
    };

    // The default route the network in use is read by (main table, lowest metric): the IPv4 one, or
    // without one the IPv6 one, from rtnetlink; the IPv4 one from /proc/net/route when rtnetlink
    // cannot be used.
    static std::optional<DefaultRoute> defaultRoute();
    // The same from a state already read.
    static std::optional<DefaultRoute> defaultRoute(const NetlinkRouteState &state);

    // The default route in the text of /proc/net/route: up, destination and mask 0, lowest metric,
    // the first of equals. Malformed lines are skipped. Addresses are read in this machine's byte
    // order, as the kernel writes them.
    static std::optional<DefaultRoute> defaultRouteFromProcNetRoute(QByteArrayView text);

    // Every IPv4 address of every interface (getifaddrs), in the kernel's order.
    static std::vector<Address> ipv4Addresses();

    // The first IPv4 address of an interface, preferring `preferred` when the interface has it.
    static std::optional<Address> ipv4Address(const QString &interfaceName,
        const std::optional<QString> &preferred = std::nullopt);

    // What kind of link an interface is, from its folder in /sys/class/net (or `sysClassNet`):
    // loopback (type 772); Wi-Fi (a "wireless" or "phy80211" entry, or DEVTYPE=wlan); cellular
    // (DEVTYPE=wwan); tunnel (tun/tap, WireGuard, IP tunnels: ARPHRD types 768, 769, 776, 778,
    // 823, 65534); Ethernet (type 1); anything else, a missing folder or an unusable name: other.
    static Kind kind(const QString &interfaceName);
    static Kind kind(const QString &interfaceName, const QString &sysClassNet);

    // A name that is safe to use as one path component under /sys/class/net.
    static bool isPlausibleInterfaceName(const QString &name);
};

QString text(NetworkInterfaces::Kind kind); // "Wi-Fi", "Cellular", "Ethernet", "Loopback", "Tunnel", "Other"

template <> struct EnumCases<NetworkInterfaces::Kind> {
    static constexpr std::array values{NetworkInterfaces::Kind::wifi, NetworkInterfaces::Kind::cellular,
        NetworkInterfaces::Kind::ethernet, NetworkInterfaces::Kind::loopback, NetworkInterfaces::Kind::tunnel,
        NetworkInterfaces::Kind::other};
};

} // namespace tesmar
