#pragma once

#include <cstdint>
#include <functional>

#include <QString>

namespace tesmar {

// One user notification, as the desktop shows it.
struct UserNotification {
    // How pressing it is: the desktop may keep a critical one on screen until it is dismissed.
    enum class Urgency : std::uint8_t { low = 0, normal = 1, critical = 2 };

    QString identifier; // names the notification (an event's id)
    QString title;
    QString body; // plain text
    bool playSound = true;
    Urgency urgency = Urgency::normal;
    // The identifier of an earlier notification that this one takes the place of (empty: none);
    // one that has been closed meanwhile is not replaced.
    QString replaces;
};

// Delivers user notifications. The application's is DesktopNotifications; tests use fakes.
class NotificationPosting {
public:
    virtual ~NotificationPosting() = default;

    // Shows the notification at once. Never blocks; a notification that cannot be delivered is
    // dropped.
    virtual void post(const UserNotification &notification) = 0;

    // A normal notification that replaces nothing.
    void post(const QString &identifier, const QString &title, const QString &body, bool playSound)
    {
        post(UserNotification{identifier, title, body, playSound, UserNotification::Urgency::normal, {}});
    }

    // Called with the identifier of a notification of ours that the user activated (clicked), and
    // the desktop's activation token when it gave one. Notifications posted while a handler is set
    // offer that activation; without one they offer none.
    using ActivationHandler = std::function<void(const QString &identifier, const QString &activationToken)>;
    virtual void setActivationHandler(ActivationHandler handler) { (void)handler; }
};

} // namespace tesmar
