#pragma once

#include <array>

#include <QString>

#include "Utilities/EnumText.h"
#include "Utilities/NamedColor.h"

namespace tesmar {

// The grade of the connection, as the state publishes it (AppState::NetworkStatus).
enum class NetworkStatus { excellent, good, fair, poor, offline, unknown };

template <> struct EnumCases<NetworkStatus> {
    static constexpr std::array values{NetworkStatus::excellent, NetworkStatus::good, NetworkStatus::fair,
        NetworkStatus::poor, NetworkStatus::offline, NetworkStatus::unknown};
};

// "Excellent", "Good", "Fair", "Poor", "Offline", "Unknown".
QString text(NetworkStatus status);
// "StatusGood", "StatusWarning", "StatusBad" or "TextSecondary".
NamedColor color(NetworkStatus status);

} // namespace tesmar
