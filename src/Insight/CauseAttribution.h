#pragma once

#include <optional>
#include <vector>

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include "Insight/EvidenceItem.h"
#include "Insight/NetworkIssueCause.h"

namespace tesmar {

// One cause with how sure the verdict is of it, the evidence, and advice for the user.
struct CauseAttribution {
    QUuid id;
    NetworkIssueCause cause = NetworkIssueCause::unknown;
    int confidencePercent = 0;
    std::vector<EvidenceItem> evidence;
    std::optional<QString> suggestedAction;

    bool operator==(const CauseAttribution &) const = default;

    // {"id", "cause", "confidencePercent", "evidence", "suggestedAction"}; only the last is optional.
    QJsonObject toJson() const;
    static std::optional<CauseAttribution> fromJson(const QJsonObject &object);
};

} // namespace tesmar
