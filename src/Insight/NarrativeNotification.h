#pragma once

#include <optional>

#include <QString>
#include <QUuid>

#include "Insight/NotificationCategory.h"
#include "Insight/NotificationUrgency.h"
#include "Utilities/Date.h"

namespace tesmar {

// A notification that tells the story of an event instead of raising a bare alarm. (Nothing
// writes these yet: the live notifications are the event notifications of the monitoring core.)
struct NarrativeNotification {
    QString id; // a text, not a UUID
    QString title;
    std::optional<QString> subtitle;
    QString body;
    NotificationUrgency urgency = NotificationUrgency::low;
    NotificationCategory category = NotificationCategory::drop;
    Date timestamp;
    QUuid eventId; // of the NetworkEvent it tells about
    std::optional<QString> suggestedAction;

    bool operator==(const NarrativeNotification &) const = default;
};

} // namespace tesmar
