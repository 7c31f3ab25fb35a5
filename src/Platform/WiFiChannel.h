#pragma once

#include <array>
#include <optional>

#include <QString>

#include "Utilities/EnumText.h"

namespace tesmar {

// Wi-Fi channels by centre frequency (IEEE 802.11 channel numbering).
class WiFiChannel {
public:
    enum class Band { ghz2_4, ghz5, ghz6, unknown };

    // The channel number of a 20 MHz channel's centre frequency in MHz: 2.4 GHz channels 1–13
    // (2412–2472) and 14 (2484); 5 GHz channels from 4.9 GHz on (4910–5895); 6 GHz channels 1–233
    // (5955–7115) and 2 (5935). Absent for any other frequency.
    static std::optional<int> number(int frequencyMHz);

    // The band a centre frequency lies in; unknown outside the three bands.
    static Band band(int frequencyMHz);
    static Band band(const std::optional<int> &frequencyMHz);
};

QString text(WiFiChannel::Band band); // "2.4 GHz", "5 GHz", "6 GHz", "Unknown"

template <> struct EnumCases<WiFiChannel::Band> {
    static constexpr std::array values{
        WiFiChannel::Band::ghz2_4, WiFiChannel::Band::ghz5, WiFiChannel::Band::ghz6, WiFiChannel::Band::unknown};
};

} // namespace tesmar
