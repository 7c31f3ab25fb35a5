#pragma once

#include <optional>

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include "Insight/CauseCategory.h"
#include "Models/Severity.h"
#include "Utilities/Date.h"

namespace tesmar {

// An event worth naming in a digest.
struct DigestEvent {
    QUuid id;
    Date timestamp;
    QString title;
    Severity severity = Severity::minor;
    CauseCategory cause = CauseCategory::unknown;

    bool operator==(const DigestEvent &) const = default;

    // {"id", "timestamp", "title", "severity", "cause"}, all required.
    QJsonObject toJson() const;
    static std::optional<DigestEvent> fromJson(const QJsonObject &object);
};

} // namespace tesmar
