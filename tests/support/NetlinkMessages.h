#pragma once

// Builds rtnetlink messages as the kernel sends them (links, addresses and routes of IPv4 and
// IPv6), for tests that script what the routing state sees.

#include <arpa/inet.h>
#include <linux/if_addr.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

namespace tesmar::test::netlink {

struct Attribute {
    unsigned short type;
    QByteArray payload;
};

inline QByteArray bytesOf(const void *data, std::size_t size)
{
    return QByteArray(static_cast<const char *>(data), static_cast<qsizetype>(size));
}

inline QByteArray u32(quint32 value) { return bytesOf(&value, sizeof value); }

inline QByteArray ipv4(const char *dotted)
{
    in_addr address{};
    ::inet_pton(AF_INET, dotted, &address);
    return bytesOf(&address, sizeof address);
}

inline QByteArray ipv6(const char *text)
{
    in6_addr address{};
    ::inet_pton(AF_INET6, text, &address);
    return bytesOf(&address, sizeof address);
}

// An address of either family, by its text.
inline QByteArray ip(const char *text) { return std::strchr(text, ':') ? ipv6(text) : ipv4(text); }

inline QByteArray text(const char *value) { return QByteArray(value, static_cast<qsizetype>(std::strlen(value) + 1)); }

inline void pad(QByteArray &bytes, std::size_t alignment)
{
    while (bytes.size() % static_cast<qsizetype>(alignment) != 0)
        bytes.append('\0');
}

inline QByteArray attributes(const std::vector<Attribute> &list)
{
    QByteArray out;
    for (const Attribute &a : list) {
        rtattr header{};
        header.rta_len = static_cast<unsigned short>(RTA_LENGTH(a.payload.size()));
        header.rta_type = a.type;
        out.append(bytesOf(&header, sizeof header));
        out.append(a.payload);
        pad(out, RTA_ALIGNTO);
    }
    return out;
}

inline QByteArray message(unsigned short type, const QByteArray &familyHeader, const std::vector<Attribute> &list,
    unsigned short flags = 0)
{
    QByteArray body = familyHeader;
    pad(body, NLMSG_ALIGNTO);
    body.append(attributes(list));
    nlmsghdr header{};
    header.nlmsg_len = static_cast<quint32>(NLMSG_HDRLEN + body.size());
    header.nlmsg_type = type;
    header.nlmsg_flags = flags;
    QByteArray out = bytesOf(&header, sizeof header);
    pad(out, NLMSG_ALIGNTO);
    out.append(body);
    pad(out, NLMSG_ALIGNTO);
    return out;
}

inline QByteArray link(int index, const char *name, unsigned flags, unsigned short arphrd = 1, bool removed = false)
{
    ifinfomsg info{};
    info.ifi_family = AF_UNSPEC;
    info.ifi_type = arphrd;
    info.ifi_index = index;
    info.ifi_flags = flags;
    info.ifi_change = 0xffffffff;
    return message(removed ? RTM_DELLINK : RTM_NEWLINK, bytesOf(&info, sizeof info), {{IFLA_IFNAME, text(name)}});
}

constexpr unsigned lowerUp = 0x10000; // IFF_LOWER_UP
constexpr unsigned upAndRunning = IFF_UP | IFF_RUNNING | IFF_BROADCAST | IFF_MULTICAST | lowerUp;
constexpr unsigned upWithoutCarrier = IFF_UP | IFF_BROADCAST | IFF_MULTICAST;
constexpr unsigned down = IFF_BROADCAST | IFF_MULTICAST;

inline QByteArray address(int index, const char *dotted, int prefixLength, bool removed = false)
{
    ifaddrmsg info{};
    info.ifa_family = AF_INET;
    info.ifa_prefixlen = static_cast<unsigned char>(prefixLength);
    info.ifa_index = static_cast<quint32>(index);
    return message(removed ? RTM_DELADDR : RTM_NEWADDR, bytesOf(&info, sizeof info),
        {{IFA_ADDRESS, ipv4(dotted)}, {IFA_LOCAL, ipv4(dotted)}, {IFA_LABEL, text("x")}});
}

// An IPv6 address as the kernel reports it: IFA_ADDRESS, its scope (RT_SCOPE_LINK for fe80::/10)
// and its flags (IFA_F_TENTATIVE while duplicate address detection runs, IFA_F_DEPRECATED, ...).
inline QByteArray address6(int index, const char *text, int prefixLength, unsigned char scope = RT_SCOPE_UNIVERSE,
    quint32 flags = IFA_F_PERMANENT, bool removed = false)
{
    ifaddrmsg info{};
    info.ifa_family = AF_INET6;
    info.ifa_prefixlen = static_cast<unsigned char>(prefixLength);
    info.ifa_flags = static_cast<unsigned char>(flags & 0xff);
    info.ifa_scope = scope;
    info.ifa_index = static_cast<quint32>(index);
    return message(removed ? RTM_DELADDR : RTM_NEWADDR, bytesOf(&info, sizeof info),
        {{IFA_ADDRESS, ipv6(text)}, {IFA_FLAGS, u32(flags)}});
}

struct RouteSpec {
    int interfaceIndex = 0;
    const char *gateway = nullptr;
    quint32 metric = 0;
    unsigned char destinationLength = 0;
    const char *destination = nullptr;
    quint32 table = RT_TABLE_MAIN;
    unsigned char type = RTN_UNICAST;
    const char *preferredSource = nullptr;
    bool tableOnlyAsAttribute = false; // rtm_table says "unspecified", RTA_TABLE holds the table
    bool removed = false;
    unsigned short messageFlags = 0;
    unsigned char family = AF_INET; // the addresses above are IPv6 text for AF_INET6
};

inline QByteArray route(const RouteSpec &spec)
{
    rtmsg info{};
    info.rtm_family = spec.family;
    info.rtm_dst_len = spec.destinationLength;
    info.rtm_table = static_cast<unsigned char>(spec.tableOnlyAsAttribute ? quint32(RT_TABLE_UNSPEC) : spec.table);
    info.rtm_protocol = RTPROT_DHCP;
    info.rtm_scope = RT_SCOPE_UNIVERSE;
    info.rtm_type = spec.type;
    std::vector<Attribute> list{{RTA_TABLE, u32(spec.table)}, {RTA_OIF, u32(static_cast<quint32>(spec.interfaceIndex))}};
    if (spec.destination)
        list.push_back({RTA_DST, ip(spec.destination)});
    if (spec.gateway)
        list.push_back({RTA_GATEWAY, ip(spec.gateway)});
    if (spec.preferredSource)
        list.push_back({RTA_PREFSRC, ip(spec.preferredSource)});
    if (spec.metric)
        list.push_back({RTA_PRIORITY, u32(spec.metric)});
    return message(spec.removed ? RTM_DELROUTE : RTM_NEWROUTE, bytesOf(&info, sizeof info), list, spec.messageFlags);
}

// A route whose only next hop is given inside RTA_MULTIPATH.
inline QByteArray multipathRoute(int interfaceIndex, const char *gateway, quint32 metric)
{
    rtmsg info{};
    info.rtm_family = AF_INET;
    info.rtm_table = RT_TABLE_MAIN;
    info.rtm_type = RTN_UNICAST;
    QByteArray hopAttributes = attributes({{RTA_GATEWAY, ipv4(gateway)}});
    rtnexthop hop{};
    hop.rtnh_len = static_cast<unsigned short>(RTNH_LENGTH(hopAttributes.size()));
    hop.rtnh_ifindex = interfaceIndex;
    QByteArray hops = bytesOf(&hop, sizeof hop);
    hops.append(hopAttributes);
    return message(RTM_NEWROUTE, bytesOf(&info, sizeof info),
        {{RTA_TABLE, u32(RT_TABLE_MAIN)}, {RTA_PRIORITY, u32(metric)}, {RTA_MULTIPATH, hops}});
}

// One neighbour entry (RTM_NEWNEIGH) as the kernel reports it: its address (IPv4 or IPv6 text), its
// NUD_* state, its hardware address (none when empty) and its cache information, the last
// confirmation `confirmedMs` milliseconds ago (in the clock ticks the kernel counts them in).
inline QByteArray neighbour(int index, const char *address, unsigned state, const QByteArray &lladdr,
    quint32 confirmedMs = 1500)
{
    const bool v6 = std::strchr(address, ':') != nullptr;
    ndmsg info{};
    info.ndm_family = v6 ? AF_INET6 : AF_INET;
    info.ndm_ifindex = index;
    info.ndm_state = static_cast<quint16>(state);
    std::vector<Attribute> list{{NDA_DST, ip(address)}};
    if (!lladdr.isEmpty())
        list.push_back({NDA_LLADDR, lladdr});
    nda_cacheinfo cache{};
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK) > 0 ? ::sysconf(_SC_CLK_TCK) : 100;
    cache.ndm_confirmed = static_cast<quint32>(static_cast<qint64>(confirmedMs) * ticksPerSecond / 1000);
    cache.ndm_used = 1;
    cache.ndm_updated = 1;
    list.push_back({NDA_CACHEINFO, bytesOf(&cache, sizeof cache)});
    return message(RTM_NEWNEIGH, bytesOf(&info, sizeof info), list);
}

} // namespace tesmar::test::netlink
