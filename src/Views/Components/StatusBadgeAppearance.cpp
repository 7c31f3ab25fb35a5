#include "Views/Components/StatusBadgeAppearance.h"

namespace tesmar {

QString StatusBadgeAppearance::iconFor(AppState::NetworkStatus status)
{
    using S = AppState::NetworkStatus;
    switch (status) {
    case S::excellent:
    case S::good: return QStringLiteral("checkmark.circle.fill");
    case S::fair: return QStringLiteral("exclamationmark.triangle.fill");
    case S::poor:
    case S::offline: return QStringLiteral("xmark.circle.fill");
    case S::unknown: return QStringLiteral("questionmark.circle.fill");
    }
    return QStringLiteral("questionmark.circle.fill");
}

StatusBadgeAppearance StatusBadgeAppearance::forStatus(AppState::NetworkStatus status, bool showIcon)
{
    StatusBadgeAppearance a;
    if (showIcon)
        a.icon = iconFor(status);
    a.text = tesmar::text(status);
    a.foreground = tesmar::color(status);
    a.background = tesmar::color(status);
    a.background.opacity *= 0.15;
    return a;
}

} // namespace tesmar
