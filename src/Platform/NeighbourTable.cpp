#include "Platform/NeighbourTable.h"

#include <linux/neighbour.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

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

} // namespace

bool NeighbourTable::Entry::hasCachedAddress() const
{
    return (state & (reachable | stale | delay | probe | permanent)) != 0 && !hardwareAddress.isEmpty();
}

bool NeighbourTable::Entry::isReachable() const
{
    return (state & NeighbourTable::reachable) != 0 && !hardwareAddress.isEmpty();
}

bool NeighbourTable::parse(QByteArrayView datagram, std::vector<Entry> &out)
{
    return NetlinkDump::forEachMessage(datagram, [&](const nlmsghdr &header, QByteArrayView body) {
        if (header.nlmsg_type != RTM_NEWNEIGH)
            return true;
        ndmsg message{};
        if (!NetlinkDump::readStruct(body, 0, message) || message.ndm_family != AF_INET)
            return true;
        Entry entry;
        entry.interfaceIndex = message.ndm_ifindex;
        entry.state = message.ndm_state;
        bool hasAddress = false;
        NetlinkDump::forEachAttribute(body, NLMSG_ALIGN(sizeof(ndmsg)), [&](int type, QByteArrayView payload) {
            switch (type) {
            case NDA_DST:
                if (payload.size() == 4) {
                    entry.ipAddress = NameResolver::ipv4Text(payload.data());
                    hasAddress = true;
                }
                break;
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

std::optional<NeighbourTable> NeighbourTable::read()
{
    struct {
        nlmsghdr header;
        ndmsg body;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ndmsg));
    request.header.nlmsg_type = RTM_GETNEIGH;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.body.ndm_family = AF_INET;

    NeighbourTable table;
    bool wellFormed = true;
    const auto outcome = NetlinkDump::request(NETLINK_ROUTE,
        QByteArray(reinterpret_cast<const char *>(&request), request.header.nlmsg_len),
        [&](QByteArrayView datagram) { wellFormed &= parse(datagram, table.entries); });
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
