#pragma once

#include <array>

#include <QString>

#include "Utilities/EnumText.h"

namespace tesmar {

// The three groups of the dashboard's sidebar, in sidebar order.
enum class TabCategory { monitoring, network, tools };

template <> struct EnumCases<TabCategory> {
    static constexpr std::array values{TabCategory::monitoring, TabCategory::network, TabCategory::tools};
};

// "Monitoring", "Network", "Tools".
QString text(TabCategory category);

} // namespace tesmar
