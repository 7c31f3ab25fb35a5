#pragma once

#include <array>

#include <QString>

#include "Utilities/EnumText.h"

namespace tesmar {

// How often a notification digest goes out.
enum class DigestSchedule { daily, weekly, disabled };

template <> struct EnumCases<DigestSchedule> {
    static constexpr std::array values{DigestSchedule::daily, DigestSchedule::weekly, DigestSchedule::disabled};
};

// The display text, which is also the stored text: "Daily", "Weekly", "Disabled".
QString text(DigestSchedule value);

} // namespace tesmar
