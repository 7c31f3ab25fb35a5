#pragma once

#include <array>

#include <QString>

#include "Utilities/EnumText.h"

namespace tesmar {

// The kind of link the computer reaches its network over, as the path monitor tells it.
enum class ConnectionType { wifi, cellular, wired, unknown };

template <> struct EnumCases<ConnectionType> {
    static constexpr std::array values{
        ConnectionType::wifi, ConnectionType::cellular, ConnectionType::wired, ConnectionType::unknown};
};

// "Wi-Fi", "Cellular", "Ethernet", "Unknown".
QString text(ConnectionType type);

} // namespace tesmar
