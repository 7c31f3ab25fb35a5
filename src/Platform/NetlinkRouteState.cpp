#include "Platform/NetlinkRouteState.h"

#include <arpa/inet.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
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

// An address attribute of `family` (4 or 16 bytes in network order) as text.
std::optional<QString> readAddress(QByteArrayView payload, int family)
{
    if (family == AF_INET) {
        if (payload.size() < 4)
            return std::nullopt;
        const QString text = NameResolver::ipv4Text(payload.data());
        if (text.isEmpty())
            return std::nullopt;
        return text;
    }
    if (family != AF_INET6 || payload.size() < 16)
        return std::nullopt;
    char text[INET6_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET6, payload.data(), text, sizeof text))
        return std::nullopt;
    return QString::fromLatin1(text);
}

bool isLinkLocalIPv6(const QString &address)
{
    in6_addr bytes{};
    return ::inet_pton(AF_INET6, address.toLatin1().constData(), &bytes) == 1 && IN6_IS_ADDR_LINKLOCAL(&bytes);
}

// An IPv6 address that can be the source of traffic to the internet: global, its duplicate
// address detection passed.
bool usableIPv6Source(const NetlinkRouteState::Address &address)
{
    return address.family == AF_INET6 && address.scope == RT_SCOPE_UNIVERSE
        && !(address.flags & (IFA_F_TENTATIVE | IFA_F_DADFAILED));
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
    if (!NetlinkDump::readStruct(body, 0, info))
        return false;
    const int family = info.ifa_family;
    if ((family != AF_INET || info.ifa_prefixlen > 32) && (family != AF_INET6 || info.ifa_prefixlen > 128))
        return false;
    std::optional<QString> local;
    std::optional<QString> peer;
    quint32 flags = info.ifa_flags;
    NetlinkDump::forEachAttribute(body, NLMSG_ALIGN(sizeof(ifaddrmsg)), [&](int attribute, QByteArrayView payload) {
        if (attribute == IFA_LOCAL)
            local = readAddress(payload, family);
        else if (attribute == IFA_ADDRESS)
            peer = readAddress(payload, family);
        else if (attribute == IFA_FLAGS)
            flags = readU32(payload).value_or(flags); // the full set; ifa_flags holds the first eight
    });
    const std::optional<QString> text = local ? local : peer;
    if (!text)
        return false;
    const Address address{static_cast<int>(info.ifa_index), *text, info.ifa_prefixlen, family, info.ifa_scope, flags};
    const auto existing = std::find_if(addresses_.begin(), addresses_.end(), [&address](const Address &a) {
        return a.interfaceIndex == address.interfaceIndex && a.family == address.family && a.address == address.address
            && a.prefixLength == address.prefixLength;
    });
    if (type == RTM_DELADDR) {
        if (existing != addresses_.end())
            addresses_.erase(existing);
    } else if (existing == addresses_.end()) {
        addresses_.push_back(address);
    } else {
        // The same address again: its flags (an IPv6 address leaving the tentative state) and scope.
        *existing = address;
    }
    return true;
}

bool NetlinkRouteState::applyRoute(int type, int messageFlags, QByteArrayView body)
{
    rtmsg info{};
    if (!NetlinkDump::readStruct(body, 0, info) || (info.rtm_family != AF_INET && info.rtm_family != AF_INET6)
        || info.rtm_dst_len != 0)
        return false;
    const int family = info.rtm_family;
    quint32 table = info.rtm_table;
    Route route;
    route.family = family;
    NetlinkDump::forEachAttribute(body, NLMSG_ALIGN(sizeof(rtmsg)), [&](int attribute, QByteArrayView payload) {
        switch (attribute) {
        case RTA_TABLE:
            table = readU32(payload).value_or(table);
            break;
        case RTA_OIF:
            route.interfaceIndex = static_cast<int>(readU32(payload).value_or(0));
            break;
        case RTA_GATEWAY:
            route.gateway = readAddress(payload, family);
            break;
        case RTA_PREFSRC:
            route.preferredSource = readAddress(payload, family);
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
                        route.gateway = readAddress(value, family);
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
        return r.family == route.family && r.interfaceIndex == route.interfaceIndex && r.gateway == route.gateway
            && r.metric == route.metric;
    };
    if (type == RTM_DELROUTE) {
        std::erase_if(routes_, sameRoute);
        return true;
    }
    if (messageFlags & NLM_F_REPLACE) {
        // Replaces the route of the same priority (the default route's key in the main table).
        std::erase_if(routes_, [&route](const Route &r) { return r.family == route.family && r.metric == route.metric; });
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

std::optional<NetlinkRouteState::Route> NetlinkRouteState::bestDefaultRoute(int family) const
{
    std::optional<Route> best;
    for (const Route &route : routes_) {
        if (route.family == family && (!best || route.metric < best->metric))
            best = route;
    }
    return best;
}

std::optional<NetlinkRouteState::Route> NetlinkRouteState::currentDefaultRoute() const
{
    if (std::optional<Route> ipv4 = bestDefaultRoute(AF_INET))
        return ipv4;
    return bestDefaultRoute(AF_INET6);
}

std::optional<QString> NetlinkRouteState::localAddress(const Route &route) const
{
    if (route.family == AF_INET6) {
        std::optional<QString> deprecated;
        for (const Address &address : addresses_) {
            if (address.interfaceIndex != route.interfaceIndex || !usableIPv6Source(address))
                continue;
            if (route.preferredSource && address.address == *route.preferredSource)
                return address.address;
            if (!(address.flags & IFA_F_DEPRECATED))
                return address.address;
            if (!deprecated)
                deprecated = address.address;
        }
        return deprecated;
    }
    std::optional<QString> local;
    for (const Address &address : addresses_) {
        if (address.interfaceIndex != route.interfaceIndex || address.family != route.family)
            continue;
        if (route.preferredSource && address.address == *route.preferredSource)
            return address.address;
        if (!local)
            local = address.address;
    }
    return local;
}

std::optional<QString> NetlinkRouteState::gatewayAddress(const Route &route) const
{
    if (!route.gateway)
        return std::nullopt;
    const auto found = links_.find(route.interfaceIndex);
    return withZone(*route.gateway, found == links_.end() ? QString() : found->second.name);
}

QString NetlinkRouteState::withZone(const QString &address, const QString &interfaceName)
{
    if (interfaceName.isEmpty() || address.contains(QLatin1Char('%')) || !isLinkLocalIPv6(address))
        return address;
    return address + QLatin1Char('%') + interfaceName;
}

std::optional<NetlinkRouteState::UsableRoute> NetlinkRouteState::usableDefaultRoute() const
{
    for (const int family : {AF_INET, AF_INET6}) {
        std::optional<UsableRoute> best;
        for (const Route &route : routes_) {
            if (route.family != family)
                continue;
            const auto found = links_.find(route.interfaceIndex);
            if (found == links_.end())
                continue;
            const Link &link = found->second;
            if (!(link.flags & IFF_UP) || !(link.flags & IFF_RUNNING))
                continue;
            const std::optional<QString> local = localAddress(route);
            if (!local)
                continue;
            if (!best || route.metric < best->route.metric)
                best = UsableRoute{link, route, *local};
        }
        if (best)
            return best;
    }
    return std::nullopt;
}

std::optional<NetlinkRouteState> NetlinkRouteState::snapshot()
{
    struct Dump {
        int type;
        int family;
    };
    static constexpr Dump dumps[] = {{RTM_GETLINK, AF_UNSPEC}, {RTM_GETADDR, AF_INET}, {RTM_GETROUTE, AF_INET},
        {RTM_GETADDR, AF_INET6}, {RTM_GETROUTE, AF_INET6}};
    NetlinkRouteState state;
    for (const Dump &dump : dumps) {
        struct {
            nlmsghdr header;
            union {
                ifinfomsg link;
                ifaddrmsg address;
                rtmsg route;
            } body;
        } request{};
        std::size_t bodySize = sizeof(ifinfomsg);
        if (dump.type == RTM_GETLINK) {
            request.body.link.ifi_family = static_cast<unsigned char>(dump.family);
        } else if (dump.type == RTM_GETADDR) {
            request.body.address.ifa_family = static_cast<unsigned char>(dump.family);
            bodySize = sizeof(ifaddrmsg);
        } else {
            request.body.route.rtm_family = static_cast<unsigned char>(dump.family);
            bodySize = sizeof(rtmsg);
        }
        request.header.nlmsg_len = NLMSG_LENGTH(bodySize);
        request.header.nlmsg_type = dump.type;
        request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;

        const auto outcome = NetlinkDump::request(NETLINK_ROUTE,
            QByteArray(reinterpret_cast<const char *>(&request), request.header.nlmsg_len),
            [&state](QByteArrayView datagram) { state.apply(datagram); });
        // A kernel without IPv6 refuses its dumps; the IPv4 state stands alone then.
        if (outcome != NetlinkDump::Outcome::done && dump.family != AF_INET6)
            return std::nullopt;
    }
    return state;
}

} // namespace tesmar
