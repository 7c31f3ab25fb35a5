#pragma once

#include <map>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace tesmar {

// The kernel's links, IPv4 addresses and IPv4 default routes (main table), kept from rtnetlink
// messages: a dump at start, then the notifications of RTMGRP_LINK, RTMGRP_IPV4_IFADDR and
// RTMGRP_IPV4_ROUTE. Feeding it is pure (no system calls), so tests drive it with scripted
// messages; `snapshot()` is the one function that talks to the kernel.
//
// The kernel flushes IPv4 routes of a link that goes down or away without notifying each route,
// so a link that is no longer up takes its default routes with it here too.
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
        QString address; // dotted IPv4
        int prefixLength = 0;
        bool operator==(const Address &) const = default;
    };

    struct Route {
        int interfaceIndex = 0;
        std::optional<QString> gateway;         // absent for an on-link default route
        std::optional<QString> preferredSource;
        quint32 metric = 0;
        bool operator==(const Route &) const = default;
    };

    // A default route that can carry traffic: its link is up and running and has an IPv4 address.
    struct UsableRoute {
        Link link;
        Route route;
        QString localAddress; // the route's preferred source when the link has it, else the link's first address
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

    // The default route the kernel uses: the lowest metric (the first of equals).
    std::optional<Route> bestDefaultRoute() const;

    // The lowest-metric default route over a link that is up, running and has an IPv4 address.
    std::optional<UsableRoute> usableDefaultRoute() const;

    // The kernel's current state through a short-lived NETLINK_ROUTE socket (dumps of links,
    // IPv4 addresses and IPv4 routes). Absent when rtnetlink cannot be used.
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
