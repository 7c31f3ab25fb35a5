#pragma once

#include <span>

#include <QStringView>
#include <QtGlobal>

namespace tesmar {

// The ranges of IP addresses that Tesmar tells apart, each defined here once: the probe port of a
// target (PingService::port), the addresses a lookup gives (NameResolver) and the targets the
// settings accept (SettingValidation) all ask here. An address is given by its bytes in network
// order, as the socket API and QHostAddress hold them; reading an address's text stays with the
// caller, which reads it as its source writes it.
namespace AddressRange {

using IPv6Bytes = std::span<const quint8, 16>;

// A unique local address, fc00::/7: the private addresses of IPv6, a home network's own.
bool isUniqueLocal(IPv6Bytes address);

// An address of one network link: fe80::/10, or an IPv4 link-local address (169.254.0.0/16) written
// as IPv6 (IPv4-mapped, ::ffff:169.254.x.x), which goes to the same link.
bool isLinkLocal(IPv6Bytes address);

// The private ranges of IPv4 told by the text alone, as the probe's port rule tells them: a text
// beginning with "10.", "192.168." or "172.". Every "172." counts (not only 172.16.0.0/12), and so
// does a name that begins that way ("10.example.com").
bool hasPrivateIPv4Prefix(QStringView text);

} // namespace AddressRange

} // namespace tesmar
