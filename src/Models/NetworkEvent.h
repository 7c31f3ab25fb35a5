#pragma once

#include <optional>

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include "Models/EventType.h"
#include "Models/LikelyCause.h"
#include "Models/Severity.h"
#include "Utilities/Date.h"

namespace tesmar {

// One detected incident: a drop or a dip. Only `endTime` changes, when the incident ends.
struct NetworkEvent {
    QUuid id;
    Date startTime;
    std::optional<Date> endTime;
    EventType eventType = EventType::internetDrop;
    Severity severity = Severity::minor;
    LikelyCause likelyCause = LikelyCause::unknown;
    QString details;
    std::optional<double> triggerValue;
    std::optional<double> thresholdValue;

    // Seconds from start to end; absent while ongoing.
    std::optional<double> duration() const;
    bool isOngoing() const { return !endTime.has_value(); }
    // "Ongoing", "45s", "5m 30s" or "2h 15m".
    QString durationString() const;

    bool operator==(const NetworkEvent &) const = default;

    QJsonObject toJson() const;
    static std::optional<NetworkEvent> fromJson(const QJsonObject &object);
};

} // namespace tesmar
