#pragma once

#include <optional>
#include <vector>

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include "Insight/IncidentAnalysis.h"
#include "Insight/NetworkIssueCause.h"
#include "Models/Severity.h"
#include "Utilities/Date.h"

namespace tesmar {

// One network problem as a whole: the detected events that belong together under one primary
// cause, with a confidence, a severity, an optional analysis, plain-language texts and a
// resolution state. (Nothing groups events into incidents yet: the record waits for its producer.)
struct NetworkIncident {
    QUuid id;
    Date startTime;
    std::optional<Date> endTime; // absent while it lasts
    NetworkIssueCause primaryCause = NetworkIssueCause::unknown;
    int confidence = 0;
    Severity severity = Severity::minor;
    std::vector<QUuid> eventIds; // of the grouped NetworkEvents
    std::vector<NetworkIssueCause> contributingFactors;
    std::optional<IncidentAnalysis> analysis;
    std::vector<QUuid> linkedTracerouteIds;
    std::vector<QUuid> linkedSpeedTestIds;
    QString narrativeTitle;
    QString narrativeDescription;
    QString elifDescription;
    bool isResolved = false;
    std::optional<Date> resolutionTime;
    std::optional<double> typicalDuration; // seconds

    // Seconds from start to end; absent while it lasts.
    std::optional<double> duration() const;
    bool isOngoing() const { return !endTime.has_value(); }

    bool operator==(const NetworkIncident &) const = default;

    // Every field by its name; "endTime", "analysis", "resolutionTime" and "typicalDuration" are
    // optional, all others required. Identifier lists are arrays of UUID texts, causes their texts.
    QJsonObject toJson() const;
    static std::optional<NetworkIncident> fromJson(const QJsonObject &object);
};

} // namespace tesmar
