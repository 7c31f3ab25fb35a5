#pragma once

#include <array>

#include <QString>

#include "Utilities/EnumText.h"

namespace tesmar {

enum class EventType { internetDrop, wifiDrop, dnsDrop, latencyDip, packetLossDip, httpDip, connectionRestored };

template <> struct EnumCases<EventType> {
    static constexpr std::array values{EventType::internetDrop, EventType::wifiDrop, EventType::dnsDrop,
        EventType::latencyDip, EventType::packetLossDip, EventType::httpDip, EventType::connectionRestored};
};

// The display text, which is also the stored text: "Internet Drop", "Wi-Fi Drop", ...
QString text(EventType type);
// The symbol name drawn for the type.
QString icon(EventType type);
// The first three types are drops; every other type counts as a dip.
bool isDrop(EventType type);

} // namespace tesmar
