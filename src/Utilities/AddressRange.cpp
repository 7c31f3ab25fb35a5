#include "Utilities/AddressRange.h"

#include <algorithm>

#include <QString>

namespace tesmar::AddressRange {

namespace {

// 169.254.0.0/16, from the address's 4 bytes.
bool isIPv4LinkLocal(std::span<const quint8, 4> address) { return address[0] == 169 && address[1] == 254; }

// ::ffff:0:0/96: an IPv4 address written as IPv6; its last 4 bytes are the IPv4 address.
bool isIPv4Mapped(IPv6Bytes address)
{
    return std::all_of(address.begin(), address.begin() + 10, [](quint8 b) { return b == 0; }) && address[10] == 0xff
        && address[11] == 0xff;
}

} // namespace

bool isUniqueLocal(IPv6Bytes address) { return (address[0] & 0xfe) == 0xfc; }

bool isLinkLocal(IPv6Bytes address)
{
    if (address[0] == 0xfe && (address[1] & 0xc0) == 0x80)
        return true;
    return isIPv4Mapped(address) && isIPv4LinkLocal(address.last<4>());
}

bool hasPrivateIPv4Prefix(QStringView text)
{
    for (const QLatin1String prefix : {QLatin1String("192.168."), QLatin1String("10."), QLatin1String("172.")}) {
        if (text.startsWith(prefix))
            return true;
    }
    return false;
}

} // namespace tesmar::AddressRange
