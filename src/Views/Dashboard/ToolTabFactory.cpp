#include "Views/Dashboard/ToolTabFactory.h"

#include "Views/Dashboard/ToolPlaceholderView.h"
#include "Views/Devices/NetworkScannerView.h"
#include "Views/Diagnostics/NetworkDiagnosticsView.h"

namespace tesmar {

namespace {

// The screens of the tools that are built; the others show their empty state.
QWidget *standardScreen(DashboardTab tab)
{
    switch (tab) {
    case DashboardTab::devices:
        return new NetworkScannerView;
    case DashboardTab::diagnostics:
        return new NetworkDiagnosticsView;
    default:
        return nullptr;
    }
}

} // namespace

ToolTabFactory::ToolTabFactory() : ToolTabFactory(&standardScreen) {}

ToolTabFactory::ToolTabFactory(Maker maker) : maker_(std::move(maker)) {}

QWidget *ToolTabFactory::create(DashboardTab tab) const
{
    if (!isToolTab(tab))
        return nullptr;
    if (maker_) {
        if (QWidget *screen = maker_(tab))
            return screen;
    }
    // The tool screens join here as they are built; until then each tool shows its empty state.
    return makeEmptyState(tab);
}

QWidget *ToolTabFactory::makeEmptyState(DashboardTab tab) { return new ToolPlaceholderView(tab, summary(tab)); }

QString ToolTabFactory::summary(DashboardTab tab)
{
    switch (tab) {
    case DashboardTab::wifiAnalyzer:
        return QStringLiteral("Signal strength, noise and channels of your Wi-Fi, and the networks around you.");
    case DashboardTab::bandwidth:
        return QStringLiteral("Live download and upload rates, traffic by the hour and the busiest applications.");
    case DashboardTab::devices:
        return QStringLiteral("The devices on your local network, with their names, types and open services.");
    case DashboardTab::diagnostics:
        return QStringLiteral("Trace the route to a host, scan its ports and share a report of your connection.");
    case DashboardTab::history:
        return QStringLiteral("When this computer joined, left or switched Wi-Fi networks.");
    default:
        return {};
    }
}

} // namespace tesmar
