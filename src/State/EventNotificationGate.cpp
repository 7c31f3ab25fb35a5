#include "State/EventNotificationGate.h"

#include "Services/EventDetectionService.h"

namespace tesmar {

const std::map<QString, double> &EventNotificationGate::cooldownByType()
{
    static const std::map<QString, double> table{
        {text(EventType::internetDrop), 180.0},
        {text(EventType::wifiDrop), 180.0},
        {text(EventType::dnsDrop), 180.0},
        {text(EventType::latencyDip), 900.0},
        {text(EventType::packetLossDip), 900.0},
        {text(EventType::httpDip), 900.0},
        {text(EventType::connectionRestored), 120.0},
    };
    return table;
}

bool EventNotificationGate::shouldNotify(const NetworkEvent &event, Date at) const
{
    const QString key = text(event.eventType);
    if (event.eventType == EventType::connectionRestored)
        return issueNotifiedSinceRestoration_ || isOutsideCooldown(key, at);
    if (activeIssueTypes_.contains(key))
        return false;
    return isOutsideCooldown(key, at);
}

void EventNotificationGate::recordNotification(const NetworkEvent &event, Date at)
{
    const QString key = text(event.eventType);
    lastNotificationAtByType_[key] = at;
    toldElsewhere_.erase(key);
    if (event.eventType == EventType::connectionRestored) {
        activeIssueTypes_.clear();
        issueNotifiedSinceRestoration_ = false;
    } else {
        activeIssueTypes_.insert(key);
        issueNotifiedSinceRestoration_ = true;
    }
}

void EventNotificationGate::clear(EventType type) { activeIssueTypes_.erase(text(type)); }

void EventNotificationGate::takeOver(const std::vector<NetworkEvent> &leftOpen)
{
    toldElsewhere_.clear();
    firstSample_.reset();
    for (const NetworkEvent &event : leftOpen) {
        if (event.eventType != EventType::connectionRestored)
            toldElsewhere_.insert(text(event.eventType));
    }
}

void EventNotificationGate::noteSample(Date at)
{
    // Only a takeover with something told elsewhere needs to know where this Tesmar's watch began.
    if (!firstSample_ && !toldElsewhere_.empty())
        firstSample_ = at;
}

bool EventNotificationGate::toldElsewhere(const NetworkEvent &event, Date since) const
{
    // A condition that began after the first sample followed a sample that showed it over.
    return toldElsewhere_.contains(text(event.eventType)) && firstSample_ && !(*firstSample_ < since);
}

Date EventNotificationGate::conditionSince(const NetworkEvent &event, const EventDetectionService &detection)
{
    std::optional<Date> since;
    switch (event.eventType) {
    case EventType::latencyDip: since = detection.latencyDegradationStart(); break;
    case EventType::packetLossDip: since = detection.packetLossDegradationStart(); break;
    case EventType::httpDip: since = detection.httpDegradationStart(); break;
    case EventType::internetDrop:
    case EventType::wifiDrop:
    case EventType::dnsDrop:
    case EventType::connectionRestored: break;
    }
    return since.value_or(event.startTime);
}

bool EventNotificationGate::isOutsideCooldown(const QString &key, Date at) const
{
    const auto cooldown = cooldownByType().find(key);
    if (cooldown == cooldownByType().end())
        return true;
    const auto last = lastNotificationAtByType_.find(key);
    if (last == lastNotificationAtByType_.end())
        return true;
    return secondsBetween(last->second, at) >= cooldown->second;
}

} // namespace tesmar
