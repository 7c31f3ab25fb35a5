#include "Platform/NeighbourTable.h"

#include <arpa/inet.h>
#include <linux/neighbour.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Platform/NameResolver.h"
#include "Platform/NetlinkDump.h"

namespace tesmar {

namespace {

QString hardwareText(QByteArrayView bytes)
{
    static const char digits[] = "0123456789abcdef";
    QString out;
    out.reserve(bytes.size() * 3);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            out += QLatin1Char(':');
        const auto byte = static_cast<unsigned char>(bytes[i]);
        out += QLatin1Char(digits[byte >> 4]);
        out += QLatin1Char(digits[byte & 0x0f]);
    }
    return out;
}

bool allZero(QByteArrayView bytes)
{
    for (char c : bytes) {
        if (c != 0)
            return false;
    }
    return true;
}

// Cache ages come in clock ticks of the kernel's user-visible rate.
std::chrono::milliseconds ticksToMilliseconds(quint32 ticks)
{
    static const long perSecond = [] {
        const long rate = ::sysconf(_SC_CLK_TCK);
        return rate > 0 ? rate : 100;
    }();
    return std::chrono::milliseconds(static_cast<qint64>(ticks) * 1000 / perSecond);
}

} // namespace

bool NeighbourTable::Entry::hasCachedAddress() const
{
    return (state & (reachable | stale | delay | probe | permanent)) != 0 && !hardwareAddress.isEmpty();
}

bool NeighbourTable::Entry::isReachable() const
{
    return (state & NeighbourTable::reachable) != 0 && !hardwareAddress.isEmpty();
}

bool NeighbourTable::Entry::isWatched() const
{
    return (state & (reachable | stale | delay | probe)) != 0 && !hardwareAddress.isEmpty();
}

bool NeighbourTable::Entry::isUnanswered() const { return (state & (failed | incomplete)) != 0; }

bool NeighbourTable::parse(QByteArrayView datagram, std::vector<Entry> &out, int family)
{
    return NetlinkDump::forEachMessage(datagram, [&](const nlmsghdr &header, QByteArrayView body) {
        if (header.nlmsg_type != RTM_NEWNEIGH)
            return true;
        ndmsg message{};
        if (!NetlinkDump::readStruct(body, 0, message) || message.ndm_family != family)
            return true;
        Entry entry;
        entry.interfaceIndex = message.ndm_ifindex;
        entry.state = message.ndm_state;
        bool hasAddress = false;
        NetlinkDump::forEachAttribute(body, NLMSG_ALIGN(sizeof(ndmsg)), [&](int type, QByteArrayView payload) {
            switch (type) {
            case NDA_DST:
                if (family == AF_INET && payload.size() == 4) {
                    entry.ipAddress = NameResolver::ipv4Text(payload.data());
                    hasAddress = true;
                } else if (family == AF_INET6 && payload.size() == 16) {
                    char text[INET6_ADDRSTRLEN] = {};
                    if (::inet_ntop(AF_INET6, payload.data(), text, sizeof text))
                        entry.ipAddress = QString::fromLatin1(text);
                    hasAddress = true;
                }
                break;
            case NDA_CACHEINFO: {
                nda_cacheinfo cache{};
                if (NetlinkDump::readStruct(payload, 0, cache))
                    entry.confirmedAge = ticksToMilliseconds(cache.ndm_confirmed);
                break;
            }
            case NDA_LLADDR:
                if (!payload.isEmpty() && payload.size() <= 32 && !allZero(payload))
                    entry.hardwareAddress = hardwareText(payload);
                break;
            default:
                break;
            }
        });
        if (hasAddress && !entry.ipAddress.isEmpty())
            out.push_back(std::move(entry));
        return true;
    });
}

std::optional<NeighbourTable> NeighbourTable::read(int family)
{
    struct {
        nlmsghdr header;
        ndmsg body;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ndmsg));
    request.header.nlmsg_type = RTM_GETNEIGH;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.body.ndm_family = static_cast<unsigned char>(family);

    NeighbourTable table;
    bool wellFormed = true;
    const auto outcome = NetlinkDump::request(NETLINK_ROUTE,
        QByteArray(reinterpret_cast<const char *>(&request), request.header.nlmsg_len),
        [&](QByteArrayView datagram) { wellFormed &= parse(datagram, table.entries, family); });
    if (outcome != NetlinkDump::Outcome::done || !wellFormed)
        return std::nullopt;
    return table;
}

const NeighbourTable::Entry *NeighbourTable::find(const QString &ipAddress, int interfaceIndex) const
{
    const Entry *found = nullptr;
    for (const Entry &entry : entries) {
        if (entry.ipAddress != ipAddress)
            continue;
        if (interfaceIndex == 0 || entry.interfaceIndex == interfaceIndex)
            return &entry;
        if (!found)
            found = &entry;
    }
    return found;
}

} // namespace tesmar

namespace tesmar {

std::optional<NeighbourTable::Entry> NeighbourTable::lookup(const QString &address, const QString &interfaceName)
{
    const QString bare = address.section(QLatin1Char('%'), 0, 0);
    const unsigned index = ::if_nametoindex(interfaceName.toUtf8().constData());
    if (bare.isEmpty() || index == 0)
        return std::nullopt;
    const std::optional<NeighbourTable> table = read(bare.contains(QLatin1Char(':')) ? AF_INET6 : AF_INET);
    if (!table)
        return std::nullopt;
    for (const Entry &entry : table->entries) {
        if (entry.interfaceIndex == static_cast<int>(index) && entry.ipAddress == bare)
            return entry;
    }
    return std::nullopt;
}

} // namespace tesmar
