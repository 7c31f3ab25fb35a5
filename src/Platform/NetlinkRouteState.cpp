#include "Platform/NetlinkRouteState.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>

#include "Platform/NameResolver.h"
#include "Platform/NetlinkDump.h"

namespace tesmar {

namespace {

std::optional<quint32> readU32(QByteArrayView payload)
{
    quint32 value = 0;
    if (!NetlinkDump::readStruct(payload, 0, value))
        return std::nullopt;
    return value;
}

std::optional<QString> readIPv4(QByteArrayView payload)
{
    if (payload.size() < 4)
        return std::nullopt;
    const QString text = NameResolver::ipv4Text(payload.data());
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

QString readName(QByteArrayView payload)
{
    return QString::fromUtf8(NetlinkDump::string(payload));
}

} // namespace

bool NetlinkRouteState::apply(QByteArrayView datagram)
{
    bool applied = false;
    NetlinkDump::forEachMessage(datagram, [&](const nlmsghdr &header, QByteArrayView body) {
        switch (header.nlmsg_type) {
        case RTM_NEWLINK:
        case RTM_DELLINK:
            applied |= applyLink(header.nlmsg_type, body);
            break;
        case RTM_NEWADDR:
        case RTM_DELADDR:
            applied |= applyAddress(header.nlmsg_type, body);
            break;
        case RTM_NEWROUTE:
        case RTM_DELROUTE:
            applied |= applyRoute(header.nlmsg_type, header.nlmsg_flags, body);
            break;
        default:
            break;
        }
        return true;
    });
    return applied;
}

bool NetlinkRouteState::applyLink(int type, QByteArrayView body)
{
    ifinfomsg info{};
    if (!NetlinkDump::readStruct(body, 0, info) || info.ifi_family != AF_UNSPEC || info.ifi_index <= 0)
        return false;
    const int index = info.ifi_index;
    if (type == RTM_DELLINK) {
        links_.erase(index);
        std::erase_if(addresses_, [index](const Address &a) { return a.interfaceIndex == index; });
        dropRoutesOf(index);
        return true;
    }
    Link &link = links_[index];
    link.index = index;
    link.flags = info.ifi_flags;
    link.type = info.ifi_type;
    NetlinkDump::forEachAttribute(body, NLMSG_ALIGN(sizeof(ifinfomsg)), [&](int attribute, QByteArrayView payload) {
        if (attribute == IFLA_IFNAME)
            link.name = readName(payload);
    });
    if (!(link.flags & IFF_UP))
        dropRoutesOf(index);
    return true;
}

bool NetlinkRouteState::applyAddress(int type, QByteArrayView body)
{
    ifaddrmsg info{};
    if (!NetlinkDump::readStruct(body, 0, info) || info.ifa_family != AF_INET || info.ifa_prefixlen > 32)
        return false;
    std::optional<QString> local;
    std::optional<QString> peer;
    NetlinkDump::forEachAttribute(body, NLMSG_ALIGN(sizeof(ifaddrmsg)), [&](int attribute, QByteArrayView payload) {
        if (attribute == IFA_LOCAL)
            local = readIPv4(payload);
        else if (attribute == IFA_ADDRESS)
            peer = readIPv4(payload);
    });
    const std::optional<QString> text = local ? local : peer;
    if (!text)
        return false;
    const Address address{static_cast<int>(info.ifa_index), *text, info.ifa_prefixlen};
    const auto existing = std::find(addresses_.begin(), addresses_.end(), address);
    if (type == RTM_DELADDR) {
        if (existing != addresses_.end())
            addresses_.erase(existing);
    } else if (existing == addresses_.end()) {
        addresses_.push_back(address);
    }
    return true;
}

bool NetlinkRouteState::applyRoute(int type, int messageFlags, QByteArrayView body)
{
    rtmsg info{};
    if (!NetlinkDump::readStruct(body, 0, info) || info.rtm_family != AF_INET || info.rtm_dst_len != 0)
        return false;
    quint32 table = info.rtm_table;
    Route route;
    NetlinkDump::forEachAttribute(body, NLMSG_ALIGN(sizeof(rtmsg)), [&](int attribute, QByteArrayView payload) {
        switch (attribute) {
        case RTA_TABLE:
            table = readU32(payload).value_or(table);
            break;
        case RTA_OIF:
            route.interfaceIndex = static_cast<int>(readU32(payload).value_or(0));
            break;
        case RTA_GATEWAY:
            route.gateway = readIPv4(payload);
            break;
        case RTA_PREFSRC:
            route.preferredSource = readIPv4(payload);
            break;
        case RTA_PRIORITY:
            route.metric = readU32(payload).value_or(0);
            break;
        case RTA_MULTIPATH: {
            // The first next hop stands for the route.
            rtnexthop hop{};
            if (route.interfaceIndex == 0 && NetlinkDump::readStruct(payload, 0, hop) && hop.rtnh_len >= sizeof(rtnexthop)
                && hop.rtnh_len <= payload.size()) {
                route.interfaceIndex = hop.rtnh_ifindex;
                NetlinkDump::forEachAttribute(payload.first(hop.rtnh_len), RTNH_LENGTH(0), [&](int inner, QByteArrayView value) {
                    if (inner == RTA_GATEWAY && !route.gateway)
                        route.gateway = readIPv4(value);
                });
            }
            break;
        }
        default:
            break;
        }
    });
    if (table != RT_TABLE_MAIN || info.rtm_type != RTN_UNICAST || route.interfaceIndex <= 0)
        return false;

    const auto sameRoute = [&route](const Route &r) {
        return r.interfaceIndex == route.interfaceIndex && r.gateway == route.gateway && r.metric == route.metric;
    };
    if (type == RTM_DELROUTE) {
        std::erase_if(routes_, sameRoute);
        return true;
    }
    if (messageFlags & NLM_F_REPLACE) {
        // Replaces the route of the same priority (the default route's key in the main table).
        std::erase_if(routes_, [&route](const Route &r) { return r.metric == route.metric; });
    } else {
        std::erase_if(routes_, sameRoute);
    }
    routes_.push_back(route);
    return true;
}

void NetlinkRouteState::dropRoutesOf(int interfaceIndex)
{
    std::erase_if(routes_, [interfaceIndex](const Route &r) { return r.interfaceIndex == interfaceIndex; });
}

void NetlinkRouteState::clear()
{
    links_.clear();
    addresses_.clear();
    routes_.clear();
}

std::optional<NetlinkRouteState::Link> NetlinkRouteState::link(int index) const
{
    const auto found = links_.find(index);
    if (found == links_.end())
        return std::nullopt;
    return found->second;
}

std::optional<NetlinkRouteState::Link> NetlinkRouteState::link(const QString &name) const
{
    for (const auto &[index, link] : links_) {
        if (link.name == name)
            return link;
    }
    return std::nullopt;
}

std::optional<NetlinkRouteState::Route> NetlinkRouteState::bestDefaultRoute() const
{
    std::optional<Route> best;
    for (const Route &route : routes_) {
        if (!best || route.metric < best->metric)
            best = route;
    }
    return best;
}

std::optional<NetlinkRouteState::UsableRoute> NetlinkRouteState::usableDefaultRoute() const
{
    std::optional<UsableRoute> best;
    for (const Route &route : routes_) {
        const auto found = links_.find(route.interfaceIndex);
        if (found == links_.end())
            continue;
        const Link &link = found->second;
        if (!(link.flags & IFF_UP) || !(link.flags & IFF_RUNNING))
            continue;
        std::optional<QString> local;
        for (const Address &address : addresses_) {
            if (address.interfaceIndex != link.index)
                continue;
            if (route.preferredSource && address.address == *route.preferredSource) {
                local = address.address;
                break;
            }
            if (!local)
                local = address.address;
        }
        if (!local)
            continue;
        if (!best || route.metric < best->route.metric)
            best = UsableRoute{link, route, *local};
    }
    return best;
}

std::optional<NetlinkRouteState> NetlinkRouteState::snapshot()
{
    NetlinkRouteState state;
    for (const int requestType : {RTM_GETLINK, RTM_GETADDR, RTM_GETROUTE}) {
        struct {
            nlmsghdr header;
            union {
                ifinfomsg link;
                ifaddrmsg address;
                rtmsg route;
            } body;
        } request{};
        std::size_t bodySize = sizeof(ifinfomsg);
        if (requestType == RTM_GETLINK) {
            request.body.link.ifi_family = AF_UNSPEC;
        } else if (requestType == RTM_GETADDR) {
            request.body.address.ifa_family = AF_INET;
            bodySize = sizeof(ifaddrmsg);
        } else {
            request.body.route.rtm_family = AF_INET;
            bodySize = sizeof(rtmsg);
        }
        request.header.nlmsg_len = NLMSG_LENGTH(bodySize);
        request.header.nlmsg_type = requestType;
        request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;

        const auto outcome = NetlinkDump::request(NETLINK_ROUTE,
            QByteArray(reinterpret_cast<const char *>(&request), request.header.nlmsg_len),
            [&state](QByteArrayView datagram) { state.apply(datagram); });
        if (outcome != NetlinkDump::Outcome::done)
            return std::nullopt;
    }
    return state;
}

} // namespace tesmar
