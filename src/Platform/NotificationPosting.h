#pragma once

#include <QString>

namespace tesmar {

// Delivers a user notification. The application's is DesktopNotifications; tests use fakes.
class NotificationPosting {
public:
    virtual ~NotificationPosting() = default;

    // Shows `title` with `body` (plain text) at once; `identifier` names the notification (the
    // event's id). Never blocks; a notification that cannot be delivered is dropped.
    virtual void post(const QString &identifier, const QString &title, const QString &body, bool playSound) = 0;
};

} // namespace tesmar
