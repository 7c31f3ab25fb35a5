#pragma once

#include <functional>
#include <optional>

#include <QString>

namespace tesmar {

// Delivery of user notifications behind an interface. Declared for the insight layer's narrative
// notifications; nothing in the running program schedules through it yet (live notifications go
// through the desktop notification service directly).
class NotificationScheduling {
public:
    virtual ~NotificationScheduling() = default;

    // `delay` in seconds; absent: at once.
    virtual void scheduleNotification(const QString &title, const QString &body, const QString &identifier,
        std::optional<double> delay) = 0;
    virtual void cancelNotification(const QString &identifier) = 0;
    virtual void cancelAllNotifications() = 0;
    // The completion runs exactly once, later, with whether notifications may be shown.
    virtual void requestAuthorization(std::function<void(bool granted)> completion) = 0;
};

} // namespace tesmar
