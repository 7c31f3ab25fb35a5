#pragma once

#include <cstddef>
#include <functional>
#include <optional>

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace tesmar {

// What identifies one network: its name, gateway, provider and public address. Every field may be
// unknown; the empty object is a valid fingerprint.
struct NetworkFingerprint {
    std::optional<QString> ssid;
    std::optional<QString> gatewayIP;
    std::optional<QString> gatewayMAC;
    std::optional<QString> asn;
    std::optional<QString> ispName;
    std::optional<QString> publicIP;

    bool operator==(const NetworkFingerprint &) const = default;

    // The bytes the hash is computed from: for each field in order a marker byte (0 absent,
    // 1 present), then for a present field its UTF-8 length (8 bytes, big-endian) and its UTF-8
    // bytes. Equal fingerprints give equal bytes; the same text in two different fields, or texts
    // that only concatenate alike, give different bytes.
    QByteArray hashInput() const;

    // {"ssid", "gatewayIP", "gatewayMAC", "asn", "ispName", "publicIP"}, each left out when absent.
    QJsonObject toJson() const;
    static std::optional<NetworkFingerprint> fromJson(const QJsonObject &object);
};

std::size_t qHash(const NetworkFingerprint &fingerprint, std::size_t seed = 0);

} // namespace tesmar

template <> struct std::hash<tesmar::NetworkFingerprint> {
    std::size_t operator()(const tesmar::NetworkFingerprint &fingerprint) const noexcept
    {
        return tesmar::qHash(fingerprint);
    }
};
