#pragma once

#include <optional>

#include "Utilities/NamedColor.h"
#include "Views/Components/ColorGradient.h"
#include "Views/Components/ColorScheme.h"

namespace tesmar {

// How one of the two button styles is drawn: label colour, fill (flat or gradient), border,
// corner radius and padding. The rules of PrimaryButton and SecondaryButton, testable headless.
struct ButtonAppearance {
    NamedColor text;
    NamedColor fill;
    std::optional<ColorGradient> gradient;
    double borderWidth = 0; // inside the edge; 0 means none
    NamedColor border;
    double cornerRadius = 16;
    int horizontalPadding = 24;
    int verticalPadding = 16;

    bool operator==(const ButtonAppearance &) const = default;

    // White on the hero gradient; white on flat grey when the style is not enabled.
    static ButtonAppearance primary(bool isEnabled);
    // Purple text on purple at 10 % (20 % in dark mode) with a 1 px purple border at 30 %.
    static ButtonAppearance secondary(ColorScheme scheme);

    // The scale a pressed button is drawn at (about its centre).
    static constexpr double pressedScale = 0.97;
    static double scale(bool pressed) { return pressed ? pressedScale : 1.0; }
};

} // namespace tesmar
