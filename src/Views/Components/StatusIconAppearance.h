#pragma once

#include <QString>

#include "State/AppState.h"
#include "Utilities/NamedColor.h"
#include "Views/Components/ColorGradient.h"

namespace tesmar {

// What the round status emblem shows for a connection status: glyph, disc gradient, the colour of
// its shadow and ring, and whether it pulses (good) or wobbles (offline).
struct StatusIconAppearance {
    QString glyph;             // "checkmark", "exclamationmark", "xmark", "questionmark"
    ColorGradient discGradient; // the status colour at 90 %, then at full strength (grey when unknown)
    NamedColor statusColor;     // AppState's colour of the status
    bool pulseRing = false;     // excellent or good, and pulsing wanted
    bool wobble = false;        // offline

    bool operator==(const StatusIconAppearance &) const = default;

    static StatusIconAppearance forStatus(AppState::NetworkStatus status, bool showPulse);

    // Pulse ring: drawn in a square 1.3 × the disc, growing to 1.2 × while it fades from 0.6 to 0
    // over 1.5 s, then starting again.
    static constexpr double ringFrameFactor = 1.3;
    static constexpr double ringMaxScale = 1.2;
    static constexpr double ringStartOpacity = 0.6;
    static constexpr int pulseDurationMs = 1500;
    // Wobble: the glyph rocks between 0 and 10 degrees, 2 s each way.
    static constexpr double wobbleDegrees = 10;
    static constexpr int wobbleHalfPeriodMs = 2000;
    // The glyph stands in for a font of 0.4 × the disc.
    static constexpr double glyphFontFactor = 0.4;
};

} // namespace tesmar
