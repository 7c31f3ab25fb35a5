#include "Platform/InterfaceCounters.h"

// <net/if.h> before the kernel headers, whose <linux/if.h> then leaves its definitions to it.
#include <net/if.h>
#include <linux/if_arp.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>

#include <QFile>
#include <QFileInfo>

#include "Platform/NetlinkDump.h"
#include "Platform/NetworkInterfaces.h"
#include "Utilities/TextLines.h"

namespace tesmar {

namespace {

std::optional<quint64> parseCount(QByteArrayView field)
{
    if (field.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (const char c : field) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const quint64 digit = quint64(c - '0');
        if (value > (~quint64(0) - digit) / 10)
            return std::nullopt; // beyond 64 bits
        value = value * 10 + digit;
    }
    return value;
}

bool isIpTunnelType(unsigned short type)
{
    switch (type) {
    case ARPHRD_TUNNEL:
    case ARPHRD_TUNNEL6:
    case ARPHRD_SIT:
    case ARPHRD_IPGRE:
    case ARPHRD_IP6GRE:
        return true;
    default:
        return false;
    }
}

bool isLoopback(const InterfaceCounters::Link &link)
{
    return (link.flags & IFF_LOOPBACK) || link.type == ARPHRD_LOOPBACK;
}

bool isHardwareLink(const InterfaceCounters::Link &link)
{
    return link.kind.isEmpty() && !isLoopback(link) && !isIpTunnelType(link.type);
}

bool isNamespaceUplink(const InterfaceCounters::Link &link)
{
    static const QStringList uplinkKinds{QStringLiteral("veth"), QStringLiteral("macvlan"), QStringLiteral("ipvlan")};
    return uplinkKinds.contains(link.kind) && link.master == 0 && !isLoopback(link);
}

void parseLinkInfo(QByteArrayView payload, InterfaceCounters::Link &link)
{
    NetlinkDump::forEachAttribute(payload, 0, [&](int type, QByteArrayView value) {
        if (type == IFLA_INFO_KIND)
            link.kind = QString::fromUtf8(NetlinkDump::string(value));
    });
}

} // namespace

std::vector<InterfaceCounters::Counter> InterfaceCounters::parseProcNetDev(QByteArrayView text)
{
    std::vector<Counter> result;
    for (const QByteArrayView line : textLines(text)) {
        // Interface names never contain ':' or white space, so the first ':' ends the name (the
        // header lines have none). Large counters may touch the colon: "eth0:123456789 ...".
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.first(colon).trimmed().toByteArray();
        if (name.isEmpty() || name.contains(' ') || name.contains('\t'))
            continue;
        const QList<QByteArray> fields = line.sliced(colon + 1).toByteArray().simplified().split(' ');
        if (fields.size() < 16)
            continue;
        const auto received = parseCount(fields[0]);
        const auto sent = parseCount(fields[8]);
        if (!received || !sent)
            continue;
        result.push_back(Counter{QString::fromUtf8(name), *received, *sent});
    }
    return result;
}

bool InterfaceCounters::parseLinkMessages(QByteArrayView datagram, std::vector<Link> &links)
{
    bool wellFormed = true;
    const bool messagesOk = NetlinkDump::forEachMessage(datagram, [&](const nlmsghdr &header, QByteArrayView body) {
        if (header.nlmsg_type != RTM_NEWLINK)
            return true;
        ifinfomsg info{};
        if (!NetlinkDump::readStruct(body, 0, info)) {
            wellFormed = false;
            return false;
        }
        Link link;
        link.index = info.ifi_index;
        link.type = info.ifi_type;
        link.flags = info.ifi_flags;
        std::optional<Counter> stats32;
        const bool attributesOk = NetlinkDump::forEachAttribute(body, NLMSG_ALIGN(sizeof(ifinfomsg)),
            [&](int type, QByteArrayView payload) {
                switch (type) {
                case IFLA_IFNAME:
                    link.name = QString::fromUtf8(NetlinkDump::string(payload));
                    break;
                case IFLA_MASTER: {
                    quint32 master = 0;
                    if (NetlinkDump::readStruct(payload, 0, master))
                        link.master = static_cast<int>(master);
                    break;
                }
                case IFLA_LINKINFO:
                    parseLinkInfo(payload, link);
                    break;
                case IFLA_STATS64: {
                    rtnl_link_stats64 stats{};
                    if (NetlinkDump::readStruct(payload, 0, stats))
                        link.counters = Counter{{}, stats.rx_bytes, stats.tx_bytes};
                    break;
                }
                case IFLA_STATS: {
                    rtnl_link_stats stats{};
                    if (NetlinkDump::readStruct(payload, 0, stats))
                        stats32 = Counter{{}, stats.rx_bytes, stats.tx_bytes};
                    break;
                }
                default:
                    break;
                }
            });
        if (!attributesOk || link.name.isEmpty() || link.index <= 0) {
            wellFormed = false;
            return false;
        }
        if (!link.counters)
            link.counters = stats32;
        if (link.counters)
            link.counters->name = link.name;
        links.push_back(std::move(link));
        return true;
    });
    return messagesOk && wellFormed;
}

QStringList InterfaceCounters::countedInterfaces(const std::vector<Link> &links)
{
    QStringList hardware;
    QStringList uplinks;
    for (const Link &link : links) {
        if (isHardwareLink(link))
            hardware << link.name;
        else if (isNamespaceUplink(link))
            uplinks << link.name;
    }
    return hardware.isEmpty() ? uplinks : hardware;
}

QStringList InterfaceCounters::countedInterfaces(const std::vector<Counter> &counters, const QString &sysClassNet)
{
    QStringList withDevice;
    QStringList any;
    for (const Counter &counter : counters) {
        switch (NetworkInterfaces::kind(counter.name, sysClassNet)) {
        case NetworkInterfaces::Kind::ethernet:
        case NetworkInterfaces::Kind::wifi:
        case NetworkInterfaces::Kind::cellular:
            any << counter.name;
            if (QFileInfo::exists(sysClassNet + QLatin1Char('/') + counter.name + QStringLiteral("/device")))
                withDevice << counter.name;
            break;
        default:
            break;
        }
    }
    return withDevice.isEmpty() ? any : withDevice;
}

std::optional<std::vector<InterfaceCounters::Link>> InterfaceCounters::links()
{
    struct {
        nlmsghdr header;
        ifinfomsg body;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
    request.header.nlmsg_type = RTM_GETLINK;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.body.ifi_family = AF_UNSPEC;

    std::vector<Link> result;
    bool wellFormed = true;
    const auto outcome = NetlinkDump::request(NETLINK_ROUTE,
        QByteArray(reinterpret_cast<const char *>(&request), request.header.nlmsg_len),
        [&](QByteArrayView datagram) { wellFormed &= parseLinkMessages(datagram, result); });
    if (outcome != NetlinkDump::Outcome::done || !wellFormed)
        return std::nullopt;
    return result;
}

QString InterfaceCounters::procNetDevPath()
{
    // /proc/net follows the process's first thread; /proc/thread-self/net follows the caller's.
    static const QString path = QFileInfo::exists(QStringLiteral("/proc/thread-self/net/dev"))
        ? QStringLiteral("/proc/thread-self/net/dev")
        : QStringLiteral("/proc/net/dev");
    return path;
}

std::optional<std::vector<InterfaceCounters::Counter>> InterfaceCounters::readProcNetDev(const QString &path)
{
    QFile file(path.isEmpty() ? procNetDevPath() : path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A procfs file: read to its end rather than trusting its size (which is 0).
    const QByteArray text = file.readAll();
    if (text.isEmpty())
        return std::nullopt;
    return parseProcNetDev(text);
}

std::optional<std::vector<InterfaceCounters::Counter>> InterfaceCounters::readCounted()
{
    if (const auto all = links()) {
        const QStringList counted = countedInterfaces(*all);
        std::vector<Counter> result;
        for (const Link &link : *all) {
            if (link.counters && counted.contains(link.name))
                result.push_back(*link.counters);
        }
        return result;
    }
    const auto counters = readProcNetDev();
    if (!counters)
        return std::nullopt;
    const QStringList counted = countedInterfaces(*counters, QStringLiteral("/sys/class/net"));
    std::vector<Counter> result;
    for (const Counter &counter : *counters) {
        if (counted.contains(counter.name))
            result.push_back(counter);
    }
    return result;
}

} // namespace tesmar
