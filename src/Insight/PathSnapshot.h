#pragma once

#include <optional>

#include <QJsonObject>
#include <QString>

#include "Utilities/Date.h"

namespace tesmar {

// What one trace saw of the route to a destination, for comparing routes over time.
struct PathSnapshot {
    Date timestamp;
    QString destination;
    QString signature; // the answering addresses in hop order, joined with "->"
    int hopCount = 0;
    bool completedSuccessfully = false;
    std::optional<double> totalLatencyMs; // the last hop's latency

    bool operator==(const PathSnapshot &) const = default;

    // {"timestamp", "destination", "signature", "hopCount", "completedSuccessfully",
    // "totalLatencyMs"}; the date as seconds since 1970; an absent latency is left out.
    QJsonObject toJson() const;
    static std::optional<PathSnapshot> fromJson(const QJsonObject &object);
};

} // namespace tesmar
