#pragma once

#include <QString>

#include "State/AppState.h"
#include "Utilities/NamedColor.h"

namespace tesmar {

// The compact status badge: icon and status word in the status colour on that colour at 15 %.
struct StatusBadgeAppearance {
    QString icon; // empty when the badge shows no icon
    QString text; // "Excellent", "Good", ...
    NamedColor foreground;
    NamedColor background;

    bool operator==(const StatusBadgeAppearance &) const = default;

    static StatusBadgeAppearance forStatus(AppState::NetworkStatus status, bool showIcon = true);
    // "checkmark.circle.fill", "exclamationmark.triangle.fill", "xmark.circle.fill" or
    // "questionmark.circle.fill".
    static QString iconFor(AppState::NetworkStatus status);
};

} // namespace tesmar
