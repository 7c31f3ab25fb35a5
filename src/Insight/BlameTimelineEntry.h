#pragma once

#include <optional>

#include <QJsonObject>
#include <QUuid>

#include "Insight/CauseCategory.h"
#include "Insight/MetricSnapshot.h"
#include "Utilities/Date.h"

namespace tesmar {

// Which part of the path was held responsible at one moment of an incident.
struct BlameTimelineEntry {
    QUuid id;
    Date timestamp;
    CauseCategory weakestLink = CauseCategory::unknown;
    int confidence = 0;
    MetricSnapshot metricSnapshot;

    bool operator==(const BlameTimelineEntry &) const = default;

    // {"id", "timestamp", "weakestLink", "confidence", "metricSnapshot"}, all required.
    QJsonObject toJson() const;
    static std::optional<BlameTimelineEntry> fromJson(const QJsonObject &object);
};

} // namespace tesmar
