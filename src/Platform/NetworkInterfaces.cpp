#include "Platform/NetworkInterfaces.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Platform/NameResolver.h"
#include "Platform/NetlinkRouteState.h"

namespace tesmar {

namespace {

constexpr unsigned routeUp = 0x0001; // RTF_UP
constexpr unsigned routeGateway = 0x0002; // RTF_GATEWAY
constexpr unsigned routeReject = 0x0200; // RTF_REJECT (unreachable, prohibit, blackhole)

QString sysClassNetRoot() { return QStringLiteral("/sys/class/net"); }

QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(64 * 1024);
}

std::optional<quint32> parseHex32(QByteArrayView field)
{
    bool ok = false;
    const qulonglong value = field.toByteArray().toULongLong(&ok, 16);
    if (!ok || value > 0xffffffffULL)
        return std::nullopt;
    return static_cast<quint32>(value);
}

std::optional<quint32> parseDecimal32(QByteArrayView field)
{
    bool ok = false;
    const qulonglong value = field.toByteArray().toULongLong(&ok, 10);
    if (!ok || value > 0xffffffffULL)
        return std::nullopt;
    return static_cast<quint32>(value);
}

} // namespace

std::optional<NetworkInterfaces::DefaultRoute> NetworkInterfaces::defaultRoute()
{
    if (const std::optional<NetlinkRouteState> state = NetlinkRouteState::snapshot())
        return defaultRoute(*state);
    return defaultRouteFromProcNetRoute(readSmallFile(QStringLiteral("/proc/net/route")));
}

std::optional<NetworkInterfaces::DefaultRoute> NetworkInterfaces::defaultRoute(const NetlinkRouteState &state)
{
    const std::optional<NetlinkRouteState::Route> route = state.currentDefaultRoute();
    if (!route)
        return std::nullopt;
    QString name;
    if (const auto link = state.link(route->interfaceIndex))
        name = link->name;
    if (name.isEmpty()) {
        char buffer[IF_NAMESIZE] = {};
        if (::if_indextoname(static_cast<unsigned>(route->interfaceIndex), buffer))
            name = QString::fromUtf8(buffer);
    }
    if (name.isEmpty())
        return std::nullopt;
    std::optional<QString> gateway;
    if (route->gateway)
        gateway = NetlinkRouteState::withZone(*route->gateway, name);
    return DefaultRoute{name, gateway, route->preferredSource, route->metric};
}

std::optional<NetworkInterfaces::DefaultRoute> NetworkInterfaces::defaultRouteFromProcNetRoute(QByteArrayView text)
{
    // Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT
    std::optional<DefaultRoute> best;
    const QList<QByteArray> lines = text.toByteArray().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() < 8)
            continue;
        const QString name = QString::fromUtf8(fields[0]);
        const auto destination = parseHex32(fields[1]);
        const auto gateway = parseHex32(fields[2]);
        const auto flags = parseHex32(fields[3]);
        const auto metric = parseDecimal32(fields[6]);
        const auto mask = parseHex32(fields[7]);
        if (!destination || !gateway || !flags || !metric || !mask || !isPlausibleInterfaceName(name))
            continue;
        if (*destination != 0 || *mask != 0 || !(*flags & routeUp) || (*flags & routeReject))
            continue;
        DefaultRoute route;
        route.interfaceName = name;
        route.metric = *metric;
        if ((*flags & routeGateway) && *gateway != 0) {
            const quint32 raw = *gateway; // the address's bytes as the kernel holds them
            route.gateway = NameResolver::ipv4Text(&raw);
        }
        if (!best || route.metric < best->metric)
            best = route;
    }
    return best;
}

std::vector<NetworkInterfaces::Address> NetworkInterfaces::ipv4Addresses()
{
    std::vector<Address> result;
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return result;
    for (ifaddrs *entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_name)
            continue;
        Address address;
        // Secondary addresses may carry a label ("eth0:1"); the interface is the part before ':'.
        address.interfaceName = QString::fromUtf8(entry->ifa_name).section(QLatin1Char(':'), 0, 0);
        address.address = NameResolver::numericText(entry->ifa_addr, sizeof(sockaddr_in));
        address.flags = entry->ifa_flags;
        if (entry->ifa_netmask && entry->ifa_netmask->sa_family == AF_INET) {
            const quint32 mask = ntohl(reinterpret_cast<const sockaddr_in *>(entry->ifa_netmask)->sin_addr.s_addr);
            address.prefixLength = __builtin_popcount(mask);
        }
        if (!address.address.isEmpty())
            result.push_back(address);
    }
    ::freeifaddrs(list);
    return result;
}

std::optional<NetworkInterfaces::Address> NetworkInterfaces::ipv4Address(const QString &interfaceName,
    const std::optional<QString> &preferred)
{
    std::optional<Address> first;
    for (const Address &address : ipv4Addresses()) {
        if (address.interfaceName != interfaceName)
            continue;
        if (preferred && address.address == *preferred)
            return address;
        if (!first)
            first = address;
    }
    return first;
}

NetworkInterfaces::Kind NetworkInterfaces::kind(const QString &interfaceName)
{
    return kind(interfaceName, sysClassNetRoot());
}

NetworkInterfaces::Kind NetworkInterfaces::kind(const QString &interfaceName, const QString &sysClassNet)
{
    if (!isPlausibleInterfaceName(interfaceName))
        return Kind::other;
    const QDir folder(sysClassNet + QLatin1Char('/') + interfaceName);
    if (!folder.exists())
        return Kind::other;

    bool typeOk = false;
    const int type = readSmallFile(folder.filePath(QStringLiteral("type"))).trimmed().toInt(&typeOk);
    QByteArray deviceType;
    for (const QByteArray &line : readSmallFile(folder.filePath(QStringLiteral("uevent"))).split('\n')) {
        if (line.startsWith("DEVTYPE="))
            deviceType = line.mid(8).trimmed();
    }

    if (typeOk && type == 772)
        return Kind::loopback;
    if (QFileInfo::exists(folder.filePath(QStringLiteral("wireless")))
        || QFileInfo::exists(folder.filePath(QStringLiteral("phy80211"))) || deviceType == "wlan")
        return Kind::wifi;
    if (deviceType == "wwan")
        return Kind::cellular;
    if (QFileInfo::exists(folder.filePath(QStringLiteral("tun_flags"))) || deviceType == "wireguard")
        return Kind::tunnel;
    if (typeOk) {
        switch (type) {
        case 768:   // ARPHRD_TUNNEL
        case 769:   // ARPHRD_TUNNEL6
        case 776:   // ARPHRD_SIT
        case 778:   // ARPHRD_IPGRE
        case 823:   // ARPHRD_IP6GRE
        case 65534: // ARPHRD_NONE (tun, WireGuard)
            return Kind::tunnel;
        case 1: // ARPHRD_ETHER
            return Kind::ethernet;
        default:
            break;
        }
    }
    return Kind::other;
}

bool NetworkInterfaces::isPlausibleInterfaceName(const QString &name)
{
    if (name.isEmpty() || name.size() >= IF_NAMESIZE || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (QChar c : name) {
        if (c == QLatin1Char('/') || c.isSpace() || c.unicode() < 0x20 || c == QLatin1Char(':'))
            return false;
    }
    return true;
}

QString text(NetworkInterfaces::Kind kind)
{
    switch (kind) {
    case NetworkInterfaces::Kind::wifi:
        return QStringLiteral("Wi-Fi");
    case NetworkInterfaces::Kind::cellular:
        return QStringLiteral("Cellular");
    case NetworkInterfaces::Kind::ethernet:
        return QStringLiteral("Ethernet");
    case NetworkInterfaces::Kind::loopback:
        return QStringLiteral("Loopback");
    case NetworkInterfaces::Kind::tunnel:
        return QStringLiteral("Tunnel");
    case NetworkInterfaces::Kind::other:
        return QStringLiteral("Other");
    }
    return QStringLiteral("Other");
}

} // namespace tesmar
