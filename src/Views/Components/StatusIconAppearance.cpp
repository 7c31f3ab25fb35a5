#include "Views/Components/StatusIconAppearance.h"

#include <algorithm>
#include <cmath>

#include <QEasingCurve>

#include "Views/Components/ThemeColors.h"

namespace tesmar {

StatusIconAppearance StatusIconAppearance::forStatus(AppState::NetworkStatus status, bool showPulse)
{
    using S = AppState::NetworkStatus;
    StatusIconAppearance a;
    a.statusColor = tesmar::color(status);
    switch (status) {
    case S::excellent:
    case S::good:
        a.glyph = QStringLiteral("checkmark");
        a.discGradient = {{ThemeColors::statusGood(0.9), ThemeColors::statusGood()}};
        a.pulseRing = showPulse;
        break;
    case S::fair:
        a.glyph = QStringLiteral("exclamationmark");
        a.discGradient = {{ThemeColors::statusWarning(0.9), ThemeColors::statusWarning()}};
        break;
    case S::poor:
    case S::offline:
        a.glyph = QStringLiteral("xmark");
        a.discGradient = {{ThemeColors::statusBad(0.9), ThemeColors::statusBad()}};
        a.wobble = status == S::offline;
        break;
    case S::unknown:
        a.glyph = QStringLiteral("questionmark");
        a.discGradient = {{ThemeColors::systemGray(0.7), ThemeColors::systemGray()}};
        break;
    }
    return a;
}

StatusIconPulse::StatusIconPulse(int discSize, double ringAlpha)
{
    // Over a pulse the ring's radius grows by `growth` pixels and its strongest pixels fade by
    // `levels` of 255, both in step with the progress.
    using A = StatusIconAppearance;
    const double growth = discSize / 2.0 * A::ringFrameFactor * (A::ringMaxScale - 1);
    const double levels = 255 * std::clamp(ringAlpha, 0.0, 1.0) * 0.3 * A::ringStartOpacity;
    step = std::min(1.5 / std::max(growth, 1.5), 6 / std::max(levels, 6.0));
    fadedOutAt = std::clamp(1 - 1 / std::max(levels, 1.0), 0.0, 1.0);
}

double StatusIconPulse::progressAt(qint64 elapsedMs)
{
    const qint64 duration = StatusIconAppearance::pulseDurationMs;
    const double within = static_cast<double>(std::max<qint64>(0, elapsedMs) % duration) / static_cast<double>(duration);
    return QEasingCurve(QEasingCurve::OutCubic).valueForProgress(within);
}

StatusIconPulse::Frame StatusIconPulse::frameAt(qint64 elapsedMs, double drawn) const
{
    const int duration = StatusIconAppearance::pulseDurationMs;
    const int within = static_cast<int>(std::max<qint64>(0, elapsedMs) % duration);
    Frame frame;
    frame.progress = progressAt(elapsedMs);
    const bool wasShown = shows(drawn);
    const bool nowShown = shows(frame.progress);
    frame.draw = wasShown != nowShown || (nowShown && std::abs(frame.progress - drawn) >= step);
    const double current = frame.draw ? frame.progress : drawn;
    if (shows(current)) {
        // When the ring will have moved by another step, or faded out: the inverse of the ease-out
        // (1 - (1 - t)³).
        const double target = std::min(current + step, fadedOutAt);
        const double at = duration * (1 - std::cbrt(1 - target));
        frame.waitMs = std::max(1, static_cast<int>(std::ceil(at)) - within);
    } else {
        frame.waitMs = std::max(1, duration - within); // the next pulse
    }
    return frame;
}

} // namespace tesmar
