#pragma once

#include <optional>

#include <QString>

#include "Models/AppSettings.h"

namespace tesmar {

// What the settings window accepts for a setting before it saves it: probe targets that name a
// host, web addresses that can be fetched, and numbers within the ranges its controls offer. A
// stored document is not checked here; its readers correct it as they load it.
namespace SettingValidation {

// The outcome of checking one typed value: the text to store, or why there is none.
struct TextCheck {
    std::optional<QString> value; // trimmed (and, for web addresses, with the scheme in lower case)
    QString error;                // what to type instead, when there is no value

    bool ok() const { return value.has_value(); }
};

// Internet reachability target: an IPv4 address in dotted form, an IPv6 address (bare or in
// brackets, "2606:4700:4700::1111" or "[2606:4700:4700::1111]") or a host name with a dot, such as
// "1.1.1.1" or "one.one.one.one". Kept as typed (trimmed). A link-local IPv6 address is refused
// with its own message: it reaches no further than one network link.
TextCheck pingTarget(const QString &text);
// Name to resolve: a host name ("www.example.com") or an IP address.
TextCheck dnsTarget(const QString &text);
// HTTP check and speed-test endpoints: an http:// or https:// address with a host.
TextCheck webAddress(const QString &text);

// The kinds of value a text setting takes, and the check for each.
enum class TextKind { pingTarget, dnsTarget, webAddress };
TextCheck check(TextKind kind, const QString &text);

// A dotted-quad IPv4 address: four decimal numbers 0 to 255 without leading zeros.
bool isIPv4Address(const QString &text);
// An IPv6 address in its text form (no brackets, no zone).
bool isIPv6Address(const QString &text);
// An IPv6 address as a target may be typed: bare, or in brackets as in a URL ("[2001:db8::1]").
bool isIPv6Target(const QString &text);
// An IPv6 link-local address (fe80::/10, or an IPv4 one written as IPv6, ::ffff:169.254.x.x), bare or
// in brackets, with or without its zone ("fe80::1", "[fe80::1]", "fe80::1%eth0"): an address of one
// network link, never an internet target.
bool isLinkLocalIPv6(const QString &text);
// A DNS host name: dot-separated labels of letters, digits and hyphens (1 to 63 characters, no
// hyphen at either end), at most 253 characters, a trailing dot allowed, and a last label that
// is not all digits.
bool isHostName(const QString &text);

// The values a slider or stepper offers: minimum to maximum in steps of `step`.
struct Range {
    qint64 minimum = 0;
    qint64 maximum = 0;
    qint64 step = 1;

    bool contains(qint64 value) const { return value >= minimum && value <= maximum; }
    // Whether the value is one of the stops.
    bool isStop(qint64 value) const { return contains(value) && (value - minimum) % step == 0; }
    qint64 stops() const { return (maximum - minimum) / step + 1; }
};

// The range of an integer setting's control; nothing for a field without one.
std::optional<Range> rangeOf(qint64 AppSettings::*field);
// The check interval's range (whole seconds).
inline constexpr Range healthCheckIntervalRange{1, 60, 1};

} // namespace SettingValidation

} // namespace tesmar
