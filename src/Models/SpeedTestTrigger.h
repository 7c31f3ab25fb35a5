#pragma once

#include <array>

#include <QString>

#include "Utilities/EnumText.h"

namespace tesmar {

enum class SpeedTestTrigger { manual, scheduled, degradation };

template <> struct EnumCases<SpeedTestTrigger> {
    static constexpr std::array values{SpeedTestTrigger::manual, SpeedTestTrigger::scheduled,
        SpeedTestTrigger::degradation};
};

QString text(SpeedTestTrigger trigger); // "Manual", "Scheduled", "After Degradation"

} // namespace tesmar
