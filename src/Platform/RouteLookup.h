#pragma once

#include <optional>

#include <QByteArrayView>
#include <QString>

namespace tesmar {

// The route the kernel takes to one IPv4 address, asked of it with RTM_GETROUTE: the interface
// that packets leave by and the router they are handed to. The kernel answers with its whole
// decision (policy rules, the tables they name, the most specific route), so a VPN that takes the
// traffic, a second interface or a host route shows here as what it is.
class RouteLookup {
public:
    struct Route {
        int interfaceIndex = 0;
        QString interfaceName;          // empty when the index names no interface (any more)
        std::optional<QString> gateway; // the next hop; absent when the address is on the link
        bool operator==(const Route &) const = default;
    };

    // The route to `address` (dotted IPv4) in the calling thread's network namespace. Absent when
    // the text is not an IPv4 address, the kernel has no route to it (or only one that refuses
    // traffic: unreachable, prohibit, blackhole), or rtnetlink cannot be used. Blocking, but a
    // question to the kernel alone: it takes microseconds.
    static std::optional<Route> routeTo(const QString &address);

    // The route in the kernel's reply to such a question (its RTM_NEWROUTE message), the
    // interface's name left empty. Absent for any other reply, a route that carries no traffic,
    // or a malformed message. Pure, for tests.
    static std::optional<Route> parseReply(QByteArrayView datagram);
};

} // namespace tesmar
