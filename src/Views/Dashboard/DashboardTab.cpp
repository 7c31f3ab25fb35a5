#include "Views/Dashboard/DashboardTab.h"

namespace tesmar {

QString text(DashboardTab tab)
{
    switch (tab) {
    case DashboardTab::overview:
        return QStringLiteral("Overview");
    case DashboardTab::timeline:
        return QStringLiteral("Timeline");
    case DashboardTab::speedTest:
        return QStringLiteral("Speed Test");
    case DashboardTab::statistics:
        return QStringLiteral("Statistics");
    case DashboardTab::wifiAnalyzer:
        return QStringLiteral("WiFi");
    case DashboardTab::bandwidth:
        return QStringLiteral("Bandwidth");
    case DashboardTab::devices:
        return QStringLiteral("Devices");
    case DashboardTab::diagnostics:
        return QStringLiteral("Diagnostics");
    case DashboardTab::history:
        return QStringLiteral("History");
    }
    return {};
}

QString icon(DashboardTab tab)
{
    switch (tab) {
    case DashboardTab::overview:
        return QStringLiteral("chart.line.uptrend.xyaxis");
    case DashboardTab::timeline:
        return QStringLiteral("clock.arrow.circlepath");
    case DashboardTab::speedTest:
        return QStringLiteral("speedometer");
    case DashboardTab::statistics:
        return QStringLiteral("chart.bar.xaxis");
    case DashboardTab::wifiAnalyzer:
        return QStringLiteral("wifi");
    case DashboardTab::bandwidth:
        return QStringLiteral("arrow.up.arrow.down");
    case DashboardTab::devices:
        return QStringLiteral("network");
    case DashboardTab::diagnostics:
        return QStringLiteral("stethoscope");
    case DashboardTab::history:
        return QStringLiteral("clock.arrow.2.circlepath");
    }
    return {};
}

TabCategory category(DashboardTab tab)
{
    switch (tab) {
    case DashboardTab::overview:
    case DashboardTab::timeline:
    case DashboardTab::speedTest:
    case DashboardTab::statistics:
        return TabCategory::monitoring;
    case DashboardTab::wifiAnalyzer:
    case DashboardTab::bandwidth:
    case DashboardTab::devices:
        return TabCategory::network;
    case DashboardTab::diagnostics:
    case DashboardTab::history:
        return TabCategory::tools;
    }
    return TabCategory::tools;
}

bool isToolTab(DashboardTab tab) { return category(tab) != TabCategory::monitoring; }

} // namespace tesmar
