#pragma once

#include <optional>

#include <QPointF>

#include "Utilities/NamedColor.h"
#include "Views/Components/ColorGradient.h"
#include "Views/Components/ColorScheme.h"

namespace tesmar {

// How a rounded container is drawn in one appearance: its fill, corner radius, border and shadow.
// The rules of Card, SoftCard and GradientCard, kept apart from the widgets so tests read them.
struct ContainerAppearance {
    struct Shadow {
        NamedColor color;
        double radius = 0;
        QPointF offset;
        bool operator==(const Shadow &) const = default;
    };

    NamedColor fill;                      // used when there is no gradient
    std::optional<ColorGradient> gradient; // top-left to bottom-right
    double cornerRadius = 0;
    double borderWidth = 0; // drawn inside the edge; 0 means no border
    NamedColor border;
    std::optional<Shadow> shadow;

    bool operator==(const ContainerAppearance &) const = default;

    // The standard content container: the card colour, radius 24; a 1 px subtle border in dark
    // mode, a soft shadow (radius 16, 6 px down) in light mode.
    static ContainerAppearance card(ColorScheme scheme);
    // The flat tinted container, radius 16: the given colour (primary purple at 5 % when none) in
    // light mode, the secondary background in dark mode. No border, no shadow.
    static ContainerAppearance softCard(ColorScheme scheme, const std::optional<NamedColor> &background = std::nullopt);
    // The self-contained statistics cards: the card colour, radius 24, flat (no border, no shadow).
    static ContainerAppearance plainCard();
    // The gradient container: the card shadow in light mode when enabled, never in dark mode.
    static ContainerAppearance gradientCard(
        ColorScheme scheme, const ColorGradient &gradient, double cornerRadius = 24, bool shadowEnabled = true);
};

} // namespace tesmar
