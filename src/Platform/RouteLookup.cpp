#include "Platform/RouteLookup.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cstring>

#include "Platform/NameResolver.h"
#include "Platform/NetlinkDump.h"

namespace tesmar {

std::optional<RouteLookup::Route> RouteLookup::parseReply(QByteArrayView datagram)
{
    std::optional<Route> found;
    NetlinkDump::forEachMessage(datagram, [&](const nlmsghdr &header, QByteArrayView body) {
        if (header.nlmsg_type != RTM_NEWROUTE)
            return true;
        rtmsg info{};
        if (!NetlinkDump::readStruct(body, 0, info) || info.rtm_family != AF_INET)
            return false;
        // Local delivery, broadcast and the like carry traffic too; unreachable, prohibit and
        // blackhole routes only turn it away.
        if (info.rtm_type == RTN_UNREACHABLE || info.rtm_type == RTN_PROHIBIT || info.rtm_type == RTN_BLACKHOLE)
            return false;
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
                } else if (type == RTA_GATEWAY && payload.size() >= 4) {
                    const QString text = NameResolver::ipv4Text(payload.data());
                    if (!text.isEmpty())
                        route.gateway = text;
                }
            });
        if (wellFormed && hasInterface)
            found = route;
        return false;
    });
    return found;
}

std::optional<RouteLookup::Route> RouteLookup::routeTo(const QString &address)
{
    in_addr destination{};
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &destination) != 1)
        return std::nullopt;

    struct {
        nlmsghdr header;
        rtmsg route;
        rtattr attribute;
        in_addr destination;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETROUTE;
    // The acknowledgement after the answer ends the exchange.
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
    request.route.rtm_family = AF_INET;
    request.route.rtm_dst_len = 32;
    request.attribute.rta_len = RTA_LENGTH(sizeof(in_addr));
    request.attribute.rta_type = RTA_DST;
    request.destination = destination;
    static_assert(sizeof request == NLMSG_LENGTH(sizeof(rtmsg)) + RTA_LENGTH(sizeof(in_addr)));

    std::optional<Route> found;
    const auto outcome = NetlinkDump::request(NETLINK_ROUTE,
        QByteArray(reinterpret_cast<const char *>(&request), sizeof request), [&found](QByteArrayView datagram) {
            if (!found)
                found = parseReply(datagram);
        });
    if (outcome != NetlinkDump::Outcome::done || !found)
        return std::nullopt;
    char name[IF_NAMESIZE] = {};
    if (::if_indextoname(static_cast<unsigned>(found->interfaceIndex), name))
        found->interfaceName = QString::fromUtf8(name);
    return found;
}

} // namespace tesmar
