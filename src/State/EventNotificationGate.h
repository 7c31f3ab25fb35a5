#pragma once

#include <map>
#include <set>

#include <QString>

#include "Models/EventType.h"
#include "Models/NetworkEvent.h"
#include "Utilities/Date.h"

namespace tesmar {

// Decides whether a detected event may become a desktop notification: each type has a cooldown,
// and an issue type that has been notified stays quiet until its event ends or a
// "Connection Restored" notification has been recorded. Every notified issue is followed by an
// all-clear: once an issue has been notified, the next restoration is notified whatever its
// cooldown, which then limits only restorations that follow no notified issue.
class EventNotificationGate {
public:
    // Seconds between two notifications of one type, keyed by the type's text.
    static const std::map<QString, double> &cooldownByType();

    bool shouldNotify(const NetworkEvent &event, Date at) const;
    void recordNotification(const NetworkEvent &event, Date at);

    // The event of this type has ended: its type may notify again (after its cooldown).
    void clear(EventType type);

    const std::map<QString, Date> &lastNotificationAtByType() const { return lastNotificationAtByType_; }
    const std::set<QString> &activeIssueTypes() const { return activeIssueTypes_; }
    // An issue has been notified since the last restoration notice (or since start).
    bool issueNotifiedSinceRestoration() const { return issueNotifiedSinceRestoration_; }

    bool operator==(const EventNotificationGate &) const = default;

private:
    bool isOutsideCooldown(const QString &key, Date at) const;

    std::map<QString, Date> lastNotificationAtByType_;
    std::set<QString> activeIssueTypes_;
    bool issueNotifiedSinceRestoration_ = false;
};

} // namespace tesmar
