#pragma once

#include <sys/socket.h>

#include <map>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace tesmar {

// The kernel's links, addresses and default routes (main table, IPv4 and IPv6), kept from
// rtnetlink messages: a dump at start, then the notifications of RTMGRP_LINK and the address and
// route groups of both families. Feeding it is pure (no system calls), so tests drive it with
// scripted messages; `snapshot()` is the one function that talks to the kernel.
//
// The kernel flushes the routes of a link that goes down or away without notifying each route,
// so a link that is no longer up takes its default routes with it here too.
//
// The network in use is read IPv4 first: the IPv6 default route stands for it only when there is
// no IPv4 one (an IPv6-only network, its router often known by a link-local address such as
// fe80::1, reached over one interface).
class NetlinkRouteState {
public:
    struct Link {
        int index = 0;
        QString name;
        unsigned flags = 0;         // IFF_UP, IFF_RUNNING, IFF_LOOPBACK, ...
        unsigned short type = 0;    // ARPHRD_*
        bool operator==(const Link &) const = default;
    };

    struct Address {
        int interfaceIndex = 0;
        QString address; // dotted IPv4, or IPv6 text without a zone
        int prefixLength = 0;
        int family = AF_INET;
        int scope = 0;      // RT_SCOPE_*: universe (0) for global addresses, link for fe80::/10
        quint32 flags = 0;  // IFA_F_*: tentative, deprecated, ...
        bool operator==(const Address &) const = default;
    };

    struct Route {
        int interfaceIndex = 0;
        std::optional<QString> gateway;         // absent for an on-link default route; without a zone
        std::optional<QString> preferredSource;
        quint32 metric = 0;
        int family = AF_INET;
        bool operator==(const Route &) const = default;
    };

    // A default route that can carry traffic: its link is up and running and has a local address of
    // the route's family (for IPv6 a global one that has passed duplicate address detection).
    struct UsableRoute {
        Link link;
        Route route;
        QString localAddress; // see localAddress()
        bool operator==(const UsableRoute &) const = default;
    };

    // Applies every rtnetlink message in one datagram. Unknown message types, other address
    // families and non-default routes are ignored; a malformed or truncated message ends the
    // datagram, keeping what was applied before it. True when a recognised message was applied.
    bool apply(QByteArrayView datagram);

    void clear();

    const std::map<int, Link> &links() const { return links_; }
    const std::vector<Address> &addresses() const { return addresses_; }
    const std::vector<Route> &defaultRoutes() const { return routes_; }

    std::optional<Link> link(int index) const;
    std::optional<Link> link(const QString &name) const;

    // The default route of one family the kernel uses: the lowest metric (the first of equals).
    std::optional<Route> bestDefaultRoute(int family = AF_INET) const;
    // The default route the network in use is read by: the IPv4 one, or without one the IPv6 one.
    std::optional<Route> currentDefaultRoute() const;

    // The lowest-metric usable IPv4 default route; without one, the lowest-metric usable IPv6 one.
    std::optional<UsableRoute> usableDefaultRoute() const;

    // The address this machine has for a route: on the route's link and of its family, the route's
    // preferred source when the link has it, else the link's first address (for IPv6: the first
    // global one that has passed duplicate address detection, one that is not deprecated first).
    std::optional<QString> localAddress(const Route &route) const;
    // The route's gateway as it can be reached: a link-local IPv6 router with its interface
    // ("fe80::1%eth0"), any other address as it is.
    std::optional<QString> gatewayAddress(const Route &route) const;

    // `address` with the zone of `interfaceName` when it is a link-local IPv6 address (which means
    // nothing without its link), else as it is.
    static QString withZone(const QString &address, const QString &interfaceName);

    // The kernel's current state through a short-lived NETLINK_ROUTE socket (dumps of links, and of
    // the addresses and routes of both families). Absent when rtnetlink cannot be used; a machine
    // without IPv6 has the IPv4 state alone.
    static std::optional<NetlinkRouteState> snapshot();

private:
    bool applyLink(int type, QByteArrayView body);
    bool applyAddress(int type, QByteArrayView body);
    bool applyRoute(int type, int messageFlags, QByteArrayView body);
    void dropRoutesOf(int interfaceIndex);

    std::map<int, Link> links_;
    std::vector<Address> addresses_;
    std::vector<Route> routes_;
};

} // namespace tesmar
