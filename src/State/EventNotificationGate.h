#pragma once

#include <map>
#include <optional>
#include <set>
#include <vector>

#include <QString>

#include "Models/EventType.h"
#include "Models/NetworkEvent.h"
#include "Utilities/Date.h"

namespace tesmar {

class EventDetectionService;

// Decides whether a detected event may become a desktop notification: each type has a cooldown,
// and an issue type that has been notified stays quiet until its event ends or a
// "Connection Restored" notification has been recorded. Every notified issue is followed by an
// all-clear: once an issue has been notified, the next restoration is notified whatever its
// cooldown, which then limits only restorations that follow no notified issue.
//
// A Tesmar that takes the history over from another of the user's (another session's, which has
// ended) learns the events that one left open: it told the user of them. An event of such a type
// that this one detects from a condition (a run of failing samples, a degradation) that has gone
// on since its own first sample is that outage going on: it was told of (toldElsewhere), and
// counts as notified once recorded.
class EventNotificationGate {
public:
    // Seconds between two notifications of one type, keyed by the type's text.
    static const std::map<QString, double> &cooldownByType();

    // `at`, here and in recordNotification(): on a clock that no one sets, so that a cooldown lasts
    // as long as it says whatever is done to the wall clock (the state gives its uptime).
    bool shouldNotify(const NetworkEvent &event, Date at) const;
    void recordNotification(const NetworkEvent &event, Date at);

    // The event of this type has ended: its type may notify again (after its cooldown).
    void clear(EventType type);

    // This Tesmar takes the history over; `leftOpen`: the events the one before left open.
    void takeOver(const std::vector<NetworkEvent> &leftOpen);
    // A sample this Tesmar judged: the first since a takeover (that left something told elsewhere)
    // is where its own watch began.
    void noteSample(Date at);
    // Whether `event` is of the outage the user was told of in the other session, going on without
    // a break since this Tesmar's first sample: `since` is when the condition that raised it began
    // (conditionSince).
    bool toldElsewhere(const NetworkEvent &event, Date since) const;
    // When the condition that raised `event`, just detected, began: a drop's first failing sample
    // (its start), the first sample of a dip's degradation as detection follows it.
    static Date conditionSince(const NetworkEvent &event, const EventDetectionService &detection);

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
    // The types of the events left open when this Tesmar took over, until one is recorded.
    std::set<QString> toldElsewhere_;
    std::optional<Date> firstSample_; // this Tesmar's first sample since it took over
};

} // namespace tesmar
