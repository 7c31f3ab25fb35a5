#include "Services/SweepPlan.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <QStringList>

#include "Platform/NetworkUtils.h"

namespace tesmar {

namespace {

quint32 maskOf(int prefixLength)
{
    if (prefixLength <= 0)
        return 0;
    if (prefixLength >= 32)
        return 0xffffffffu;
    return 0xffffffffu << (32 - prefixLength);
}

} // namespace

std::optional<quint32> SweepPlan::parseIpv4(const QString &text)
{
    const QByteArray latin = text.toLatin1();
    if (latin.isEmpty() || latin.size() > INET_ADDRSTRLEN || latin.contains('\0'))
        return std::nullopt;
    in_addr address{};
    if (::inet_pton(AF_INET, latin.constData(), &address) != 1)
        return std::nullopt;
    return ntohl(address.s_addr);
}

QString SweepPlan::ipv4Text(quint32 address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg((address >> 24) & 0xff)
        .arg((address >> 16) & 0xff)
        .arg((address >> 8) & 0xff)
        .arg(address & 0xff);
}

bool SweepPlan::isPrivateOrLinkLocal(quint32 a)
{
    return (a & 0xff000000u) == 0x0a000000u     // 10.0.0.0/8
        || (a & 0xfff00000u) == 0xac100000u     // 172.16.0.0/12
        || (a & 0xffff0000u) == 0xc0a80000u     // 192.168.0.0/16
        || (a & 0xffff0000u) == 0xa9fe0000u;    // 169.254.0.0/16
}

bool SweepPlan::isInLocalSubnet(const QString &address) const
{
    if (!hasOnLinkPrefix)
        return false;
    const std::optional<quint32> a = parseIpv4(address);
    return a && (*a & maskOf(onLinkPrefixLength)) == onLinkNetwork;
}

std::optional<SweepPlan> SweepPlan::make(const Source &source, QString *error)
{
    const auto failure = [error](const char *message) {
        if (error)
            *error = QString::fromLatin1(message);
        return std::nullopt;
    };
    // Without a default route there is no current network at all, whatever the link.
    if (!source.info || !source.info->interfaceName)
        return failure(noRouteMessage);
    if (!source.info->localIP || source.info->localIP->isEmpty())
        return failure(noNetworkMessage);
    const QString &localText = *source.info->localIP;
    if (localText.contains(QLatin1Char(':')))
        return failure(noIPv4Message);
    const QStringList parts = localText.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    const std::optional<quint32> local = parseIpv4(localText);
    if (parts.size() != 4 || !local)
        return failure(invalidAddressMessage);

    SweepPlan plan;
    plan.localIP = localText;
    plan.interfaceName = source.info->interfaceName.value_or(QString());
    plan.subnetPrefix = parts.mid(0, 3).join(QLatin1Char('.'));
    // No gateway in the routing table means no gateway record: host number 1 is swept like any other.
    if (source.info->gatewayIP && parseIpv4(*source.info->gatewayIP))
        plan.gatewayIP = source.info->gatewayIP;
    plan.resolvesNeighbours = (source.interfaceFlags & IFF_NOARP) == 0;

    const quint32 block = *local & 0xffffff00u;
    plan.rangeText = ipv4Text(block) + QStringLiteral("/24");

    if (source.prefixLength && *source.prefixLength >= 0 && *source.prefixLength <= 32) {
        plan.hasOnLinkPrefix = true;
        plan.onLinkPrefixLength = *source.prefixLength;
        plan.onLinkNetwork = *local & maskOf(plan.onLinkPrefixLength);
    }

    if (source.kind == NetworkInterfaces::Kind::tunnel) {
        plan.limit = Limit::tunnel;
    } else if (!isPrivateOrLinkLocal(*local)) {
        plan.limit = Limit::notPrivate;
    } else if (!plan.hasOnLinkPrefix) {
        plan.limit = Limit::unknownPrefix;
    } else {
        const int length = plan.onLinkPrefixLength;
        const quint32 mask = maskOf(length);
        const quint32 network = plan.onLinkNetwork;
        const quint32 broadcast = network | ~mask;
        // The range shown is the overlap of the on-link prefix and the /24.
        if (length > 24)
            plan.rangeText = ipv4Text(network) + QLatin1Char('/') + QString::number(length);
        for (quint32 host = 1; host <= 254; ++host) {
            const quint32 a = block | host;
            if ((a & mask) != network)
                continue;
            if (length <= 30 && (a == network || a == broadcast))
                continue;
            plan.addresses.push_back(ipv4Text(a));
        }
        // Only this computer inside its prefix (a /32): nobody to sweep.
        if (plan.addresses.empty() || (plan.addresses.size() == 1 && plan.addresses.front() == localText)) {
            plan.addresses.clear();
            plan.limit = Limit::noNeighbours;
        }
    }
    return plan;
}

SweepPlan::Source SweepPlan::currentSource()
{
    Source source;
    source.info = NetworkUtils::getNetworkInfo();
    if (!source.info || !source.info->interfaceName || !source.info->localIP)
        return source;
    const QString &name = *source.info->interfaceName;
    if (const std::optional<NetworkInterfaces::Address> address = NetworkInterfaces::ipv4Address(name, source.info->localIP)) {
        if (address->address == *source.info->localIP) {
            source.prefixLength = address->prefixLength;
            source.interfaceFlags = address->flags;
        }
    }
    source.kind = NetworkInterfaces::kind(name);
    return source;
}

} // namespace tesmar
