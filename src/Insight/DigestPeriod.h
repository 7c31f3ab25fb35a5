#pragma once

#include <optional>

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include "Utilities/Date.h"

namespace tesmar {

// One of the worst stretches of a digest's period.
struct DigestPeriod {
    QUuid id;
    Date start;
    Date end;
    int incidentCount = 0;
    QString description;

    bool operator==(const DigestPeriod &) const = default;

    // {"id", "start", "end", "incidentCount", "description"}, all required.
    QJsonObject toJson() const;
    static std::optional<DigestPeriod> fromJson(const QJsonObject &object);
};

} // namespace tesmar
