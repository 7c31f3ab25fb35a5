// Where a window goes on a screen: within the available area, frame included; made smaller where the
// area is smaller than its default size, but not below its minimum size; centred.

#include <gtest/gtest.h>

#include "App/DashboardWindow.h"
#include "App/SettingsWindow.h"
#include "App/WindowRegistry.h"
#include "Views/Dashboard/DashboardView.h"
#include "Views/Settings/SettingsView.h"
#include "support/QtPrinters.h"

namespace tesmar::test {
namespace {

TEST(WindowPlacement, AWindowLiesWithinTheAvailableAreaFrameIncluded)
{
    const QSize dashboard = DashboardWindow::defaultSize;        // 950 × 750
    const QSize dashboardMinimum = DashboardView::minimumContentSize;
    const QSize settings = SettingsWindow::defaultSize;          // 750 × 580
    const QSize settingsMinimum = SettingsView::minimumContentSize;
    const QMargins openbox(1, 24, 1, 5);
    const struct {
        const char *what;
        QSize wanted;
        QSize minimum;
        QRect available;
        QMargins frame;
        QPoint framePosition;
        QSize size;
    } cases[] = {
        {"settings on 1440 × 900: centred, as large as asked", settings, settingsMinimum, QRect(0, 0, 1440, 900), openbox,
            QPoint(344, 145), settings},
        {"the dashboard on 1440 × 900", dashboard, dashboardMinimum, QRect(0, 0, 1440, 900), openbox, QPoint(244, 60), dashboard},
        {"the dashboard on 1366 × 768 with a 30 px panel: shorter", dashboard, dashboardMinimum, QRect(0, 30, 1366, 738), openbox,
            QPoint(207, 30), QSize(950, 709)},
        {"settings on 1366 × 768 with a panel: fits", settings, settingsMinimum, QRect(0, 30, 1366, 738), openbox,
            QPoint(307, 94), settings},
        {"a second screen to the right", settings, settingsMinimum, QRect(1440, 0, 1920, 1080), openbox, QPoint(2024, 235), settings},
        {"a screen smaller than the minimum: the minimum, its corner in the area", dashboard, dashboardMinimum,
            QRect(0, 0, 800, 480), openbox, QPoint(0, 0), dashboardMinimum},
        {"no frame known", dashboard, dashboardMinimum, QRect(0, 0, 1024, 600), QMargins(), QPoint(37, 0), QSize(950, 600)},
    };
    for (const auto &c : cases) {
        const WindowRegistry::Placement placed = WindowRegistry::placement(c.wanted, c.minimum, c.available, c.frame);
        EXPECT_EQ(placed.framePosition, c.framePosition) << c.what;
        EXPECT_EQ(placed.size, c.size) << c.what;
        const QRect outer(placed.framePosition, placed.size.grownBy(c.frame));
        if (c.minimum.width() + c.frame.left() + c.frame.right() <= c.available.width()
            && c.minimum.height() + c.frame.top() + c.frame.bottom() <= c.available.height())
            EXPECT_TRUE(c.available.contains(outer)) << c.what;
        else
            EXPECT_TRUE(c.available.contains(placed.framePosition)) << c.what;
    }
}

} // namespace
} // namespace tesmar::test
