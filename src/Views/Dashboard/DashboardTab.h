#pragma once

#include <array>

#include <QString>

#include "Utilities/EnumText.h"
#include "Views/Dashboard/TabCategory.h"

namespace tesmar {

// The nine screens of the dashboard, in sidebar order. The text is the title shown in the sidebar
// and in the title bar.
enum class DashboardTab { overview, timeline, speedTest, statistics, wifiAnalyzer, bandwidth, devices, diagnostics, history };

template <> struct EnumCases<DashboardTab> {
    static constexpr std::array values{DashboardTab::overview, DashboardTab::timeline, DashboardTab::speedTest,
        DashboardTab::statistics, DashboardTab::wifiAnalyzer, DashboardTab::bandwidth, DashboardTab::devices,
        DashboardTab::diagnostics, DashboardTab::history};
};

// "Overview", "Timeline", "Speed Test", "Statistics", "WiFi", "Bandwidth", "Devices", "Diagnostics", "History".
QString text(DashboardTab tab);
// The symbol name drawn beside the title.
QString icon(DashboardTab tab);
TabCategory category(DashboardTab tab);
// The five tool screens exist only while their tab is selected; the four monitoring screens stay
// once built.
bool isToolTab(DashboardTab tab);

} // namespace tesmar
