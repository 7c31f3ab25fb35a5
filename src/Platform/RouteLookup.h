#pragma once

#include <optional>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace tesmar {

// The route the kernel takes for one flow of packets, asked of it with RTM_GETROUTE: the interface
// that packets leave by and the router they are handed to. The kernel answers with its whole
// decision (policy rules, the tables they name, the most specific route), so a VPN that takes the
// traffic, a second interface or a host route shows here as what it is. Policy rules may choose by
// more than the destination (the protocol, the ports, the source address, the socket's mark, the
// user), so a question about a connection names all of these as the connection's packets carry
// them.
class RouteLookup {
public:
    // What a connection's packets carry that routing may look at. Unset fields are not given.
    struct Flow {
        QString destination;            // numeric IPv4 or IPv6 address; a link-local one with its zone
        std::optional<QString> source;  // the local address the connection was given
        quint16 sourcePort = 0;
        quint16 destinationPort = 0;
        int protocol = 0;               // IPPROTO_TCP, IPPROTO_UDP, ...
        std::optional<quint32> mark;    // the socket's SO_MARK
        bool operator==(const Flow &) const = default;
    };

    struct Route {
        int interfaceIndex = 0;
        QString interfaceName;          // empty when the index names no interface (any more)
        // The next hop; absent when the address is on the link. A link-local IPv6 router carries
        // its zone ("fe80::1%eth0") once the interface's name is known.
        std::optional<QString> gateway;
        bool operator==(const Route &) const = default;
    };

    // The route of `flow` in the calling thread's network namespace, asked as this process's
    // sockets are routed (its user). Absent when the destination is not a numeric address, the
    // kernel has no route for the flow (or only one that refuses traffic: unreachable, prohibit,
    // blackhole), or rtnetlink cannot be used. Blocking, but a question to the kernel alone: it
    // takes microseconds.
    static std::optional<Route> routeOf(const Flow &flow);
    // The route to `address` (numeric IPv4 or IPv6) for any traffic: the destination alone.
    static std::optional<Route> routeTo(const QString &address);

    // The question for `flow` (an RTM_GETROUTE message asking for an acknowledgement); empty when
    // its addresses cannot be read. Pure apart from the user it names, for tests.
    static QByteArray request(const Flow &flow);

    // The route in the kernel's reply to such a question (its RTM_NEWROUTE message), the
    // interface's name left empty and the gateway without a zone. Absent for any other reply, a
    // route that carries no traffic, or a malformed message. Pure, for tests.
    static std::optional<Route> parseReply(QByteArrayView datagram);
};

} // namespace tesmar
