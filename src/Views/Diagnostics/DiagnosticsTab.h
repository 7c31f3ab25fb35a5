#pragma once

#include <array>

#include <QString>

#include "Utilities/EnumText.h"

namespace tesmar {

// The three tools of the Diagnostics screen, in tab-bar order. The text is the tab's label.
enum class DiagnosticsTab { traceroute, portScan, report };

template <> struct EnumCases<DiagnosticsTab> {
    static constexpr std::array values{DiagnosticsTab::traceroute, DiagnosticsTab::portScan, DiagnosticsTab::report};
};

// "Traceroute", "Port Scanner", "Report".
QString text(DiagnosticsTab tab);
// The symbol drawn before the label.
QString icon(DiagnosticsTab tab);

} // namespace tesmar
