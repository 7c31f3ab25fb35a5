#pragma once

#include <array>

#include <QString>

#include "Utilities/EnumText.h"
#include "Utilities/NamedColor.h"

namespace tesmar {

// Ordered by declaration: minor < moderate < severe < critical.
enum class Severity { minor, moderate, severe, critical };

template <> struct EnumCases<Severity> {
    static constexpr std::array values{Severity::minor, Severity::moderate, Severity::severe, Severity::critical};
};

QString text(Severity severity);        // "minor", "moderate", "severe", "critical"
QString displayName(Severity severity); // "Minor", ...
NamedColor color(Severity severity);

} // namespace tesmar
