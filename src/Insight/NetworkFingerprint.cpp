#include "Insight/NetworkFingerprint.h"

#include <QHashFunctions>

#include "Insight/RecordJson.h"

namespace tesmar {

QByteArray NetworkFingerprint::hashInput() const
{
    QByteArray bytes;
    for (const std::optional<QString> *field : {&ssid, &gatewayIP, &gatewayMAC, &asn, &ispName, &publicIP}) {
        if (!*field) {
            bytes.append('\0');
            continue;
        }
        bytes.append('\1');
        const QByteArray utf8 = (*field)->toUtf8();
        const auto length = static_cast<quint64>(utf8.size());
        for (int shift = 56; shift >= 0; shift -= 8)
            bytes.append(static_cast<char>((length >> shift) & 0xFF));
        bytes.append(utf8);
    }
    return bytes;
}

std::size_t qHash(const NetworkFingerprint &fingerprint, std::size_t seed)
{
    return qHash(fingerprint.hashInput(), seed);
}

QJsonObject NetworkFingerprint::toJson() const
{
    QJsonObject o;
    json::putOptional(o, QStringLiteral("ssid"), ssid);
    json::putOptional(o, QStringLiteral("gatewayIP"), gatewayIP);
    json::putOptional(o, QStringLiteral("gatewayMAC"), gatewayMAC);
    json::putOptional(o, QStringLiteral("asn"), asn);
    json::putOptional(o, QStringLiteral("ispName"), ispName);
    json::putOptional(o, QStringLiteral("publicIP"), publicIP);
    return o;
}

std::optional<NetworkFingerprint> NetworkFingerprint::fromJson(const QJsonObject &o)
{
    using namespace json;
    NetworkFingerprint f;
    const bool ok = optional(readString(o, QStringLiteral("ssid")), f.ssid)
        && optional(readString(o, QStringLiteral("gatewayIP")), f.gatewayIP)
        && optional(readString(o, QStringLiteral("gatewayMAC")), f.gatewayMAC)
        && optional(readString(o, QStringLiteral("asn")), f.asn)
        && optional(readString(o, QStringLiteral("ispName")), f.ispName)
        && optional(readString(o, QStringLiteral("publicIP")), f.publicIP);
    if (!ok)
        return std::nullopt;
    return f;
}

} // namespace tesmar
