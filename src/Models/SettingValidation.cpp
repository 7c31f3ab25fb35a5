#include "Models/SettingValidation.h"

#include <QHostAddress>
#include <QStringList>
#include <QUrl>

#include "Utilities/AddressRange.h"

namespace tesmar::SettingValidation {

namespace {

bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isLabel(QStringView label)
{
    if (label.isEmpty() || label.size() > 63)
        return false;
    if (label.front() == QLatin1Char('-') || label.back() == QLatin1Char('-'))
        return false;
    for (const QChar c : label) {
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != QLatin1Char('-'))
            return false;
    }
    return true;
}

bool allDigits(QStringView text)
{
    for (const QChar c : text) {
        if (!isAsciiDigit(c))
            return false;
    }
    return !text.isEmpty();
}

TextCheck refuse(const QString &error) { return {std::nullopt, error}; }

} // namespace

bool isIPv4Address(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        if (part.isEmpty() || part.size() > 3 || !allDigits(part))
            return false;
        if (part.size() > 1 && part.front() == QLatin1Char('0'))
            return false; // "010" reads as octal to some resolvers
        if (part.toInt() > 255)
            return false;
    }
    return true;
}

bool isIPv6Address(const QString &text)
{
    if (!text.contains(QLatin1Char(':')) || text.contains(QLatin1Char('%')) || text.contains(QLatin1Char('[')))
        return false;
    QHostAddress address;
    return address.setAddress(text) && address.protocol() == QAbstractSocket::IPv6Protocol;
}

bool isIPv6Target(const QString &text)
{
    if (text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']')))
        return isIPv6Address(text.mid(1, text.size() - 2));
    return isIPv6Address(text);
}

bool isLinkLocalIPv6(const QString &text)
{
    QString address = text;
    if (address.startsWith(QLatin1Char('[')) && address.endsWith(QLatin1Char(']')))
        address = address.mid(1, address.size() - 2);
    address = address.section(QLatin1Char('%'), 0, 0);
    if (!address.contains(QLatin1Char(':')))
        return false;
    const QHostAddress parsed(address);
    if (parsed.protocol() != QAbstractSocket::IPv6Protocol)
        return false;
    const Q_IPV6ADDR bytes = parsed.toIPv6Address();
    return AddressRange::isLinkLocal(bytes.c);
}

bool isHostName(const QString &text)
{
    QStringView name(text);
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    if (name.isEmpty() || name.size() > 253)
        return false;
    const QList<QStringView> labels = name.split(QLatin1Char('.'));
    for (const QStringView label : labels) {
        if (!isLabel(label))
            return false;
    }
    // A name whose last label is a number is no host name: "8." or "1.2.3" are mistyped addresses.
    return !allDigits(labels.back());
}

TextCheck pingTarget(const QString &text)
{
    const QString value = text.trimmed();
    // Connections to it go nowhere beyond the link, and without a zone nowhere at all.
    if (isLinkLocalIPv6(value))
        return refuse(QStringLiteral("A link-local address (fe80::) reaches only its own link: enter an internet "
                                     "address, such as 1.1.1.1"));
    if (isIPv4Address(value) || isIPv6Target(value) || (value.contains(QLatin1Char('.')) && isHostName(value)))
        return {value, {}};
    return refuse(QStringLiteral("Enter an IP address or a host name, such as 1.1.1.1"));
}

TextCheck dnsTarget(const QString &text)
{
    const QString value = text.trimmed();
    if (isHostName(value) || isIPv4Address(value) || isIPv6Address(value))
        return {value, {}};
    return refuse(QStringLiteral("Enter a host name, such as www.example.com"));
}

TextCheck webAddress(const QString &text)
{
    const QString value = text.trimmed();
    const QUrl url(value, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return refuse(QStringLiteral("Enter an address that starts with http:// or https://"));
    const QString host = url.host();
    if (host.isEmpty() || !(isHostName(host) || isIPv4Address(host) || isIPv6Address(host)))
        return refuse(QStringLiteral("Enter an address with a host name, such as https://www.example.com"));
    // The scheme as the readers expect it; the rest as typed.
    return {scheme + value.mid(url.scheme().size()), {}};
}

TextCheck check(TextKind kind, const QString &text)
{
    switch (kind) {
    case TextKind::pingTarget:
        return pingTarget(text);
    case TextKind::dnsTarget:
        return dnsTarget(text);
    case TextKind::webAddress:
        return webAddress(text);
    }
    return refuse(QString());
}

std::optional<Range> rangeOf(qint64 AppSettings::*field)
{
    struct Entry {
        qint64 AppSettings::*field;
        Range range;
    };
    static const Entry entries[] = {
        {&AppSettings::dropThresholdSeconds, {1, 30, 1}},
        {&AppSettings::wifiDropThresholdSeconds, {1, 15, 1}},
        {&AppSettings::dnsDropThresholdSeconds, {1, 30, 1}},
        {&AppSettings::latencyThreshold, {50, 500, 10}},
        {&AppSettings::latencyDipWindowSeconds, {5, 60, 1}},
        {&AppSettings::packetLossThreshold, {1, 20, 1}},
        {&AppSettings::httpTimeThreshold, {500, 10000, 100}},
        {&AppSettings::speedTestIntervalMinutes, {5, 1440, 5}},
        {&AppSettings::dataRetentionDays, {1, 90, 1}},
        {&AppSettings::alertLatencyThreshold, {50, 500, 10}},
        {&AppSettings::alertPacketLossThreshold, {1, 20, 1}},
    };
    for (const Entry &entry : entries) {
        if (entry.field == field)
            return entry.range;
    }
    return std::nullopt;
}

} // namespace tesmar::SettingValidation
