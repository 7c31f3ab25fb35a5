#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "Insight/TracerouteHop.h"
#include "Utilities/Date.h"

namespace tesmar {

// How the route to a destination changed since the trace before: where the two paths part, and
// how much of the path that touches.
struct PathChangeDetails {
    enum class Significance { minor, moderate, major };

    Date timestamp;
    int divergenceHopNumber = 0; // the hop number of the first hop that differs
    QStringList previousPath;    // the answering addresses of the trace before, in order
    QStringList newPath;         // those of this trace
    Significance significance = Significance::minor;
    std::optional<TracerouteHop::HopCategory> changedHopCategory;
    QString description;

    bool operator==(const PathChangeDetails &) const = default;
};

} // namespace tesmar
