#pragma once

#include <array>

#include <QString>

#include "Utilities/EnumText.h"

namespace tesmar {

// The broad part of the network a cause belongs to.
enum class CauseCategory { wifi, localNetwork, isp, dns, remote, unknown };

template <> struct EnumCases<CauseCategory> {
    static constexpr std::array values{CauseCategory::wifi, CauseCategory::localNetwork, CauseCategory::isp, CauseCategory::dns, CauseCategory::remote, CauseCategory::unknown};
};

// The display text, which is also the stored text: "WiFi", "Local Network", "ISP", "DNS", "Remote", "Unknown".
QString text(CauseCategory value);

} // namespace tesmar
