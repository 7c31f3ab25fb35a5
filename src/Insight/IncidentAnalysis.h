#pragma once

#include <optional>
#include <vector>

#include <QJsonObject>

#include "Insight/AffectedMetric.h"
#include "Insight/BlameTimelineEntry.h"
#include "Insight/EvidenceItem.h"
#include "Insight/SuggestedAction.h"
#include "Utilities/Date.h"

namespace tesmar {

// The detailed account of an incident: the evidence, which part of the path was weakest over
// time, what the user can do, and which measurements left their baseline.
struct IncidentAnalysis {
    Date timestamp;
    std::vector<EvidenceItem> evidenceItems;
    std::vector<BlameTimelineEntry> blameTimeline;
    std::vector<SuggestedAction> suggestedActions;
    std::vector<AffectedMetric> affectedMetrics;

    bool operator==(const IncidentAnalysis &) const = default;

    // {"timestamp", "evidenceItems", "blameTimeline", "suggestedActions", "affectedMetrics"}, all
    // required.
    QJsonObject toJson() const;
    static std::optional<IncidentAnalysis> fromJson(const QJsonObject &object);
};

} // namespace tesmar
