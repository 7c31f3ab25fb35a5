#include "Platform/WiFiChannel.h"

namespace tesmar {

WiFiChannel::Band WiFiChannel::band(int f)
{
    if (f >= 2401 && f <= 2495)
        return Band::ghz2_4;
    if (f >= 4900 && f <= 5900)
        return Band::ghz5;
    if (f >= 5925 && f <= 7125)
        return Band::ghz6;
    return Band::unknown;
}

WiFiChannel::Band WiFiChannel::band(const std::optional<int> &frequencyMHz)
{
    return frequencyMHz ? band(*frequencyMHz) : Band::unknown;
}

std::optional<int> WiFiChannel::number(int f)
{
    switch (band(f)) {
    case Band::ghz2_4:
        if (f == 2484)
            return 14;
        if (f >= 2412 && f <= 2472 && (f - 2407) % 5 == 0)
            return (f - 2407) / 5;
        return std::nullopt;
    case Band::ghz5:
        if (f % 5 != 0)
            return std::nullopt;
        if (f < 5000) {
            // The 4.9 GHz channels (Japan, public safety) count from 4000 MHz: 4920 is channel 184.
            if (f >= 4910 && f <= 4980)
                return (f - 4000) / 5;
            return std::nullopt;
        }
        if (f >= 5005 && f <= 5895)
            return (f - 5000) / 5;
        return std::nullopt;
    case Band::ghz6:
        if (f == 5935)
            return 2;
        if (f >= 5955 && f <= 7115 && (f - 5950) % 5 == 0)
            return (f - 5950) / 5;
        return std::nullopt;
    case Band::unknown:
        break;
    }
    return std::nullopt;
}

QString text(WiFiChannel::Band band)
{
    switch (band) {
    case WiFiChannel::Band::ghz2_4:
        return QStringLiteral("2.4 GHz");
    case WiFiChannel::Band::ghz5:
        return QStringLiteral("5 GHz");
    case WiFiChannel::Band::ghz6:
        return QStringLiteral("6 GHz");
    case WiFiChannel::Band::unknown:
        break;
    }
    return QStringLiteral("Unknown");
}

} // namespace tesmar
