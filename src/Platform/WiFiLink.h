#pragma once

#include <array>
#include <optional>

#include <QByteArray>
#include <QString>

#include "Platform/WiFiChannel.h"
#include "Platform/WiFiSecurity.h"
#include "Utilities/EnumText.h"

namespace tesmar {

// One reading of a Wi-Fi interface and its current link. A value the driver does not offer, or
// that is not there (no association), is absent; nothing is filled in.
struct WiFiLink {
    // The radio standard of the link, numbered as the platform Wi-Fi layers number it.
    enum class PhyMode { none = 0, a = 1, b = 2, g = 3, n = 4, ac = 5, ax = 6, be = 7 };

    QString interfaceName;
    int interfaceIndex = 0;
    std::optional<QByteArray> ssid;         // raw bytes; absent when not associated
    std::optional<QString> bssid;           // "aa:bb:cc:dd:ee:ff", lower case
    std::optional<int> signalDbm;
    std::optional<int> noiseDbm;            // from the channel survey, when the driver keeps one
    std::optional<double> txBitrateMbps;
    std::optional<int> frequencyMHz;
    std::optional<int> channelWidthMHz;
    std::optional<WiFiSecurity::Mode> security;
    std::optional<PhyMode> phyMode;

    bool isAssociated() const { return ssid.has_value() || bssid.has_value(); }
    std::optional<int> channel() const { return frequencyMHz ? WiFiChannel::number(*frequencyMHz) : std::nullopt; }
    WiFiChannel::Band band() const { return WiFiChannel::band(frequencyMHz); }

    bool operator==(const WiFiLink &) const = default;
};

} // namespace tesmar
