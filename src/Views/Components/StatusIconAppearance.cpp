#include "Views/Components/StatusIconAppearance.h"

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

} // namespace tesmar
