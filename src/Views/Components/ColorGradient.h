#pragma once

#include <vector>

#include "Utilities/NamedColor.h"

namespace tesmar {

// A linear gradient of catalogue colours, evenly spaced, from the top-leading to the
// bottom-trailing corner of whatever it fills. Theme::gradient turns it into a QLinearGradient.
struct ColorGradient {
    std::vector<NamedColor> stops;

    bool operator==(const ColorGradient &) const = default;
};

} // namespace tesmar
