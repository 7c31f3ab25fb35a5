#pragma once

#include <array>

#include <QString>

#include "Utilities/EnumText.h"

namespace tesmar {

// How sure a verdict is. Ordered by declaration: veryLow < low < moderate < high < veryHigh.
enum class ConfidenceLevel { veryLow, low, moderate, high, veryHigh };

template <> struct EnumCases<ConfidenceLevel> {
    static constexpr std::array values{ConfidenceLevel::veryLow, ConfidenceLevel::low, ConfidenceLevel::moderate, ConfidenceLevel::high, ConfidenceLevel::veryHigh};
};

// The display text, which is also the stored text: "Very Low", "Low", "Moderate", "High", "Very High".
QString text(ConfidenceLevel value);

} // namespace tesmar
