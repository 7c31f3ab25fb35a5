#include "State/EventNotificationGate.h"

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
        if (isDrop(event.eventType))
            toldElsewhere_.insert(text(event.eventType));
    }
}

void EventNotificationGate::noteSample(Date at)
{
    if (!firstSample_)
        firstSample_ = at;
}

bool EventNotificationGate::toldElsewhere(const NetworkEvent &event) const
{
    // A drop starts with the first failing sample of its run: one that began later followed a
    // sample that showed the outage over.
    return toldElsewhere_.contains(text(event.eventType)) && firstSample_ && !(*firstSample_ < event.startTime);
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
