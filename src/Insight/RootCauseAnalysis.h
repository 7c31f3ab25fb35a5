#pragma once

#include <optional>
#include <vector>

#include <QJsonObject>
#include <QString>

#include "Insight/CauseAttribution.h"
#include "Insight/ConfidenceLevel.h"
#include "Utilities/Date.h"

namespace tesmar {

// A whole verdict on why the network misbehaved: the primary cause, further causes, how sure the
// verdict is, and accounts of it in plain and in the simplest words. (The engine that would reach
// such verdicts is not part of the program yet: analyses are built by their users or read back.)
struct RootCauseAnalysis {
    Date timestamp;
    CauseAttribution primaryCause;
    std::vector<CauseAttribution> contributingFactors;
    ConfidenceLevel confidence = ConfidenceLevel::veryLow;
    QString evidenceSummary;
    QString narrativeExplanation;
    QString elifExplanation;

    // The primary cause, then the contributing factors in order.
    std::vector<CauseAttribution> allCauses() const;

    bool operator==(const RootCauseAnalysis &) const = default;

    // {"timestamp", "primaryCause", "contributingFactors", "confidence", "evidenceSummary",
    // "narrativeExplanation", "elifExplanation"}, all required.
    QJsonObject toJson() const;
    static std::optional<RootCauseAnalysis> fromJson(const QJsonObject &object);
};

} // namespace tesmar
