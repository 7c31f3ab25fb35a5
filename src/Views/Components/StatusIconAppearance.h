#pragma once

#include <QString>
#include <QtGlobal>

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

// The frames of the pulse ring worth drawing. The ring eases out over a pulse; a frame is drawn once
// it has grown a pixel and a half or faded 6 levels of 255 since the last one (so frames come often
// while it grows fast and seldom as it slows down: about 9 a pulse for the dashboard's ring, whose
// faint line moves smoothly at that), and none while it is too faint to change a pixel: the frame
// that takes it away is the last until the next pulse starts.
struct StatusIconPulse {
    // `discSize`: the disc's diameter; `ringAlpha`: the alpha (0…1) of the status colour the ring
    // is drawn in (at 30 % of it, times the pulse's opacity).
    StatusIconPulse(int discSize, double ringAlpha);

    // The pulse's progress (0…1, eased) at `elapsedMs` since the animation started.
    static double progressAt(qint64 elapsedMs);
    // Whether the ring at `progress` changes any pixel (it is drawn).
    bool shows(double progress) const { return progress < fadedOutAt; }

    struct Frame {
        bool draw = false;  // the ring moved, faded, came or went: draw it at `progress`
        double progress = 0;
        int waitMs = 0;     // until the next frame may be worth drawing
    };
    // At `elapsedMs`, with the ring last drawn at progress `drawn`.
    Frame frameAt(qint64 elapsedMs, double drawn) const;

    double step;       // the least change of the progress that shows
    double fadedOutAt; // from this progress on the ring is not drawn
};

} // namespace tesmar
