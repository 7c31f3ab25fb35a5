#pragma once

#include <optional>

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include "Insight/EvidenceType.h"

namespace tesmar {

// One weighted piece of evidence behind a verdict.
struct EvidenceItem {
    QUuid id;
    EvidenceType type = EvidenceType::gatewayReachability;
    QString description;
    QString value; // the observed value as text
    double weight = 0;

    bool operator==(const EvidenceItem &) const = default;

    // {"id", "type", "description", "value", "weight"}, all required.
    QJsonObject toJson() const;
    static std::optional<EvidenceItem> fromJson(const QJsonObject &object);
};

} // namespace tesmar
