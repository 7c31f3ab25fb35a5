#include "Platform/NetlinkRouteState.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "Platform/NameResolver.h"

namespace tesmar {

namespace {

// Messages and attributes are copied out with memcpy: a datagram held in a QByteArray (or built by a
// test) carries no alignment guarantee.
template <typename T> bool readStruct(QByteArrayView bytes, qsizetype offset, T &out)
{
    if (offset < 0 || bytes.size() < offset + qsizetype(sizeof(T)))
        return false;
    std::memcpy(&out, bytes.data() + offset, sizeof(T));
    return true;
}

std::optional<quint32> readU32(QByteArrayView payload)
{
    quint32 value = 0;
    if (!readStruct(payload, 0, value))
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
    const qsizetype end = payload.indexOf('\0');
    const QByteArrayView name = end >= 0 ? payload.first(end) : payload;
    return QString::fromUtf8(name);
}

// Calls fn(type, payload) for each attribute from `offset` on. Stops at a malformed attribute.
template <typename Fn> void forEachAttribute(QByteArrayView body, qsizetype offset, Fn fn)
{
    rtattr attribute{};
    while (readStruct(body, offset, attribute)) {
        if (attribute.rta_len < sizeof(rtattr) || offset + attribute.rta_len > body.size())
            return;
        const qsizetype header = RTA_LENGTH(0);
        fn(attribute.rta_type & NLA_TYPE_MASK, body.sliced(offset + header, attribute.rta_len - header));
        offset += RTA_ALIGN(attribute.rta_len);
    }
}

// Calls fn(header, body) for each message of a datagram. False when a message is malformed.
template <typename Fn> bool forEachMessage(QByteArrayView datagram, Fn fn)
{
    qsizetype offset = 0;
    nlmsghdr header{};
    while (readStruct(datagram, offset, header)) {
        if (header.nlmsg_len < NLMSG_HDRLEN || offset + qsizetype(header.nlmsg_len) > datagram.size())
            return false;
        const QByteArrayView body = datagram.sliced(offset + NLMSG_HDRLEN, header.nlmsg_len - NLMSG_HDRLEN);
        if (!fn(header, body))
            return true;
        offset += NLMSG_ALIGN(header.nlmsg_len);
    }
    return true;
}

} // namespace

bool NetlinkRouteState::apply(QByteArrayView datagram)
{
    bool applied = false;
    forEachMessage(datagram, [&](const nlmsghdr &header, QByteArrayView body) {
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
    if (!readStruct(body, 0, info) || info.ifi_family != AF_UNSPEC || info.ifi_index <= 0)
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
    forEachAttribute(body, NLMSG_ALIGN(sizeof(ifinfomsg)), [&](int attribute, QByteArrayView payload) {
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
    if (!readStruct(body, 0, info) || info.ifa_family != AF_INET || info.ifa_prefixlen > 32)
        return false;
    std::optional<QString> local;
    std::optional<QString> peer;
    forEachAttribute(body, NLMSG_ALIGN(sizeof(ifaddrmsg)), [&](int attribute, QByteArrayView payload) {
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
    if (!readStruct(body, 0, info) || info.rtm_family != AF_INET || info.rtm_dst_len != 0)
        return false;
    quint32 table = info.rtm_table;
    Route route;
    forEachAttribute(body, NLMSG_ALIGN(sizeof(rtmsg)), [&](int attribute, QByteArrayView payload) {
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
            if (route.interfaceIndex == 0 && readStruct(payload, 0, hop) && hop.rtnh_len >= sizeof(rtnexthop)
                && hop.rtnh_len <= payload.size()) {
                route.interfaceIndex = hop.rtnh_ifindex;
                forEachAttribute(payload.first(hop.rtnh_len), RTNH_LENGTH(0), [&](int inner, QByteArrayView value) {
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
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    const timeval receiveTimeout{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receiveTimeout, sizeof receiveTimeout);
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) < 0)
        return std::nullopt;

    NetlinkRouteState state;
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    quint32 sequence = 0;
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
        request.header.nlmsg_seq = ++sequence;
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel)
            < 0)
            return std::nullopt;

        bool done = false;
        while (!done) {
            sockaddr_nl sender{};
            socklen_t senderLength = sizeof sender;
            const ssize_t received = ::recvfrom(fd, buffer.data(), buffer.size(), 0,
                reinterpret_cast<sockaddr *>(&sender), &senderLength);
            if (received < 0) {
                if (errno == EINTR)
                    continue;
                return std::nullopt;
            }
            if (sender.nl_pid != 0)
                continue; // only the kernel speaks here
            const QByteArrayView datagram(buffer.constData(), received);
            bool failed = false;
            const bool wellFormed = forEachMessage(datagram, [&](const nlmsghdr &header, QByteArrayView) {
                if (header.nlmsg_seq != sequence)
                    return true;
                if (header.nlmsg_type == NLMSG_DONE) {
                    done = true;
                    return false;
                }
                if (header.nlmsg_type == NLMSG_ERROR) {
                    failed = true;
                    return false;
                }
                return true;
            });
            if (failed || !wellFormed)
                return std::nullopt;
            state.apply(datagram);
        }
    }
    return state;
}

} // namespace tesmar
