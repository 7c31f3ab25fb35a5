#pragma once

#include <optional>

#include <QString>

#include "Insight/TracerouteHop.h"

namespace tesmar {

// A hop suspected of losing packets, with how likely that is.
struct PacketLossLocalization {
    enum class Confidence { low, moderate, high };

    int hopNumber = 0;
    std::optional<QString> address;
    TracerouteHop::HopCategory category = TracerouteHop::HopCategory::unknown;
    int lossLikelihoodPercent = 0; // 0 to 100
    Confidence confidence = Confidence::low;

    bool operator==(const PacketLossLocalization &) const = default;
};

} // namespace tesmar
