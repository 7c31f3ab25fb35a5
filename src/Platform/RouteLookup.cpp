#include "Platform/RouteLookup.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "Platform/NameResolver.h"
#include "Platform/NetlinkDump.h"
#include "Platform/NetlinkRouteState.h"

namespace tesmar {

namespace {

void appendAttribute(QByteArray &message, unsigned short type, const void *payload, std::size_t size)
{
    rtattr header{};
    header.rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
    header.rta_type = type;
    message.append(reinterpret_cast<const char *>(&header), sizeof header);
    message.append(static_cast<const char *>(payload), static_cast<qsizetype>(size));
    while (message.size() % RTA_ALIGNTO != 0)
        message.append('\0');
}

template <typename T> void appendValue(QByteArray &message, unsigned short type, T value)
{
    appendAttribute(message, type, &value, sizeof value);
}

// A numeric address as its socket address (with the zone's interface for a scoped IPv6 one).
std::optional<NameResolver::Address> numericAddress(const QString &text)
{
    NameResolver::Answer answer = NameResolver::numeric(text);
    if (!answer.ok())
        return std::nullopt;
    const NameResolver::Address &address = answer.addresses.front();
    if (address.family() != AF_INET && address.family() != AF_INET6)
        return std::nullopt;
    return address;
}

// The address bytes of a socket address, and their length.
std::pair<const void *, std::size_t> addressBytes(const NameResolver::Address &address)
{
    if (address.family() == AF_INET)
        return {&reinterpret_cast<const sockaddr_in *>(&address.storage)->sin_addr, sizeof(in_addr)};
    return {&reinterpret_cast<const sockaddr_in6 *>(&address.storage)->sin6_addr, sizeof(in6_addr)};
}

} // namespace

QByteArray RouteLookup::request(const Flow &flow)
{
    const std::optional<NameResolver::Address> destination = numericAddress(flow.destination);
    if (!destination)
        return {};
    const int family = destination->family();
    std::optional<NameResolver::Address> source;
    if (flow.source) {
        source = numericAddress(*flow.source);
        if (!source || source->family() != family)
            return {};
    }

    nlmsghdr header{};
    header.nlmsg_type = RTM_GETROUTE;
    // The acknowledgement after the answer ends the exchange.
    header.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
    rtmsg route{};
    route.rtm_family = static_cast<unsigned char>(family);
    const auto [destinationBytes, addressSize] = addressBytes(*destination);
    route.rtm_dst_len = static_cast<unsigned char>(addressSize * 8);

    QByteArray attributes;
    appendAttribute(attributes, RTA_DST, destinationBytes, addressSize);
    if (source) {
        route.rtm_src_len = static_cast<unsigned char>(addressSize * 8);
        appendAttribute(attributes, RTA_SRC, addressBytes(*source).first, addressSize);
    }
    // A link-local destination means nothing without its link: the zone names the interface.
    if (family == AF_INET6) {
        const quint32 zone = reinterpret_cast<const sockaddr_in6 *>(&destination->storage)->sin6_scope_id;
        if (zone != 0)
            appendValue<quint32>(attributes, RTA_OIF, zone);
    }
    if (flow.protocol > 0 && flow.protocol < 256)
        appendValue<quint8>(attributes, RTA_IP_PROTO, static_cast<quint8>(flow.protocol));
    if (flow.sourcePort != 0)
        appendValue<quint16>(attributes, RTA_SPORT, htons(flow.sourcePort));
    if (flow.destinationPort != 0)
        appendValue<quint16>(attributes, RTA_DPORT, htons(flow.destinationPort));
    if (flow.mark)
        appendValue<quint32>(attributes, RTA_MARK, *flow.mark);
    appendValue<quint32>(attributes, RTA_UID, static_cast<quint32>(::geteuid()));

    header.nlmsg_len = static_cast<quint32>(NLMSG_LENGTH(sizeof(rtmsg)) + attributes.size());
    QByteArray message(reinterpret_cast<const char *>(&header), sizeof header);
    message.append(reinterpret_cast<const char *>(&route), sizeof route);
    static_assert(NLMSG_LENGTH(sizeof(rtmsg)) == sizeof(nlmsghdr) + sizeof(rtmsg));
    message.append(attributes);
    return message;
}

std::optional<RouteLookup::Route> RouteLookup::parseReply(QByteArrayView datagram)
{
    std::optional<Route> found;
    NetlinkDump::forEachMessage(datagram, [&](const nlmsghdr &header, QByteArrayView body) {
        if (header.nlmsg_type != RTM_NEWROUTE)
            return true;
        rtmsg info{};
        if (!NetlinkDump::readStruct(body, 0, info) || (info.rtm_family != AF_INET && info.rtm_family != AF_INET6))
            return false;
        // Local delivery, broadcast and the like carry traffic too; unreachable, prohibit and
        // blackhole routes only turn it away.
        if (info.rtm_type == RTN_UNREACHABLE || info.rtm_type == RTN_PROHIBIT || info.rtm_type == RTN_BLACKHOLE)
            return false;
        const int family = info.rtm_family;
        Route route;
        bool hasInterface = false;
        const bool wellFormed = NetlinkDump::forEachAttribute(body, NLMSG_ALIGN(sizeof(rtmsg)),
            [&](int type, QByteArrayView payload) {
                if (type == RTA_OIF) {
                    quint32 index = 0;
                    if (NetlinkDump::readStruct(payload, 0, index) && index > 0 && index <= 0x7fffffffu) {
                        route.interfaceIndex = static_cast<int>(index);
                        hasInterface = true;
                    }
                } else if (type == RTA_GATEWAY && family == AF_INET && payload.size() >= 4) {
                    const QString text = NameResolver::ipv4Text(payload.data());
                    if (!text.isEmpty())
                        route.gateway = text;
                } else if (type == RTA_GATEWAY && family == AF_INET6 && payload.size() >= 16) {
                    char text[INET6_ADDRSTRLEN] = {};
                    if (::inet_ntop(AF_INET6, payload.data(), text, sizeof text))
                        route.gateway = QString::fromLatin1(text);
                }
            });
        if (wellFormed && hasInterface)
            found = route;
        return false;
    });
    return found;
}

std::optional<RouteLookup::Route> RouteLookup::routeOf(const Flow &flow)
{
    const QByteArray question = request(flow);
    if (question.isEmpty())
        return std::nullopt;
    std::optional<Route> found;
    const auto outcome = NetlinkDump::request(NETLINK_ROUTE, question, [&found](QByteArrayView datagram) {
        if (!found)
            found = parseReply(datagram);
    });
    if (outcome != NetlinkDump::Outcome::done || !found)
        return std::nullopt;
    char name[IF_NAMESIZE] = {};
    if (::if_indextoname(static_cast<unsigned>(found->interfaceIndex), name))
        found->interfaceName = QString::fromUtf8(name);
    if (found->gateway)
        found->gateway = NetlinkRouteState::withZone(*found->gateway, found->interfaceName);
    return found;
}

std::optional<RouteLookup::Route> RouteLookup::routeTo(const QString &address)
{
    Flow flow;
    flow.destination = address;
    return routeOf(flow);
}

} // namespace tesmar
