#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "Platform/NetworkInterfaces.h"
#include "Platform/NetworkInfo.h"

namespace tesmar {

// Which addresses a device scan may probe, worked out from the connection it scans from.
//
// The sweep stays on the local link and on private ground: it covers the host numbers 1 to 254 of
// the computer's /24 that also lie inside the interface's on-link prefix (network and broadcast
// addresses left out), and only when the computer's address is private (RFC 1918) or link-local.
// A VPN or tunnel interface is never swept, and neither is an interface without a known prefix.
// Pure: everything it needs comes in through `Source`.
class SweepPlan {
public:
    // What the scan starts from: the current connection and its interface.
    struct Source {
        std::optional<NetworkInfo> info;         // absent when the interfaces cannot be read
        std::optional<int> prefixLength;         // of `info.localIP` on its interface
        unsigned interfaceFlags = 0;             // IFF_* of that interface
        NetworkInterfaces::Kind kind = NetworkInterfaces::Kind::other;
        bool operator==(const Source &) const = default;
    };

    // Why the sweep covers nothing although the scan runs.
    enum class Limit { none, notPrivate, tunnel, unknownPrefix, noNeighbours };

    QString localIP;
    std::optional<QString> gatewayIP;
    QString interfaceName;
    QString subnetPrefix;       // the first three parts of the local address, "192.168.1"
    quint32 onLinkNetwork = 0;  // the interface's prefix, for telling local results from others
    int onLinkPrefixLength = 32;
    bool hasOnLinkPrefix = false;
    QString rangeText;          // the swept range, "192.168.1.0/24"
    std::vector<QString> addresses; // swept addresses, ascending; this computer's and the gateway's included
    bool resolvesNeighbours = true; // the link uses ARP: a host that does not resolve is not there
    Limit limit = Limit::none;

    // A plan, or nothing with `error` set to why a scan cannot start: `noRouteMessage` without a
    // default route (or without any IPv4 address), `noNetworkMessage` when the route's interface
    // has no IPv4 address, `noIPv4Message` on a network without IPv4 (its address an IPv6 one),
    // `invalidAddressMessage` for an address that is not dotted IPv4.
    static std::optional<SweepPlan> make(const Source &source, QString *error = nullptr);

    // The current connection as the kernel sees it (local reads only).
    static Source currentSource();

    // Whether an address lies inside the interface's on-link prefix.
    bool isInLocalSubnet(const QString &address) const;

    // Strict dotted-quad IPv4 text; absent for anything else.
    static std::optional<quint32> parseIpv4(const QString &text);
    static QString ipv4Text(quint32 address);
    // 10/8, 172.16/12, 192.168/16 or 169.254/16.
    static bool isPrivateOrLinkLocal(quint32 address);

    static constexpr const char *noRouteMessage = "No network connection: this computer has no default route.";
    static constexpr const char *noNetworkMessage = "Unable to detect local network. Please check your Wi-Fi connection.";
    static constexpr const char *invalidAddressMessage = "Invalid IP address format detected.";
    static constexpr const char *noIPv4Message = "This network has no IPv4 addresses: devices are found on IPv4 networks only.";
};

} // namespace tesmar
