#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>

#include "App/StatusPopover.h"
#include "support/EventLoopWait.h"

using namespace tesmar;

namespace {

const QSize panel(342, 430);
const QRect screen(0, 0, 1920, 1080);
const QRect workArea(0, 32, 1920, 1048); // a 32 px top panel

} // namespace

TEST(StatusPopoverPlacement, UnderATopPanelIconAboveABottomOneAlwaysOnScreen)
{
    struct Case {
        const char *what;
        std::optional<QRect> icon;
        std::optional<QPoint> cursor;
        QRect available;
        QPoint expected;
    };
    // left 8, right 1920 - 8 - 342 = 1570; top of the work area 32 + 8 = 40.
    const Case cases[] = {
        // Centred under the icon (centre x 911), pushed down out of the panel.
        {"top panel, middle", QRect(900, 4, 24, 24), std::nullopt, workArea, {740, 40}},
        {"top panel, far right", QRect(1880, 4, 24, 24), std::nullopt, workArea, {1570, 40}},
        // Above the icon, kept 8 px inside the work area.
        {"bottom panel, far left", QRect(10, 1050, 24, 24), std::nullopt, QRect(0, 0, 1920, 1040), {8, 602}},
        {"bottom panel, middle", QRect(900, 1050, 24, 24), std::nullopt, screen, {740, 1050 - 4 - 430}},
        {"side screen", QRect(2900, 4, 24, 24), std::nullopt, QRect(1920, 0, 1280, 1024), {2740, 28 + 4}},
        {"no icon geometry: at the pointer", std::nullopt, QPoint(1000, 10), workArea, {829, 40}},
        {"empty icon geometry: at the pointer", QRect(), QPoint(600, 700), workArea, {429, 700 - 4 - 430}},
        {"nothing known: top-right corner", std::nullopt, std::nullopt, workArea, {1570, 40}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StatusPopover::placement(panel, c.icon, c.cursor, c.available), c.expected) << c.what;
}

TEST(StatusPopoverPlacement, APanelLargerThanTheScreenStartsAtItsTopLeft)
{
    const QRect tiny(0, 0, 300, 300);
    EXPECT_EQ(StatusPopover::placement(panel, QRect(150, 0, 10, 10), std::nullopt, tiny),
        QPoint(StatusPopover::screenMargin, StatusPopover::screenMargin));
}

TEST(StatusPopover, TogglesAndIgnoresTheClickThatJustClosedIt)
{
    StatusPopover popover(new QLabel(QStringLiteral("content")), QSize(340, 420));
    EXPECT_FALSE(popover.isShown());
    EXPECT_GE(popover.sizeHint().width(), 340);

    popover.toggleAt(QRect());
    EXPECT_TRUE(popover.isShown());
    popover.toggleAt(QRect());
    EXPECT_FALSE(popover.isShown());

    // A click on the tray icon closes an open popup before the icon reports it: that report must
    // not open the popover again at once.
    popover.toggleAt(QRect());
    EXPECT_FALSE(popover.isShown());
    test::spin(400);
    popover.toggleAt(QRect());
    EXPECT_TRUE(popover.isShown());
    popover.closePopover();
    EXPECT_FALSE(popover.isShown());
}

TEST(StatusPopover, EscapeClosesIt)
{
    StatusPopover popover(new QLabel(QStringLiteral("content")), QSize(340, 420));
    popover.showAt(QRect());
    ASSERT_TRUE(popover.isShown());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&popover, &escape);
    EXPECT_FALSE(popover.isShown());
}

// Where the panel is a tool window (Wayland) it closes when the focus moves to another window, and
// stays open while the focus is on one of its own (a dialog opened from it). Also when it never had
// the focus itself, as a compositor may show it, and so never gets a deactivate event.
TEST(StatusPopover, AToolWindowPanelClosesWhenAnotherWindowTakesTheFocus)
{
    const auto focusOn = [](QWidget &w) {
        w.show();
        w.activateWindow();
        return test::waitUntil([&] { return QGuiApplication::focusWindow() == w.windowHandle(); });
    };
    QWidget other;
    other.resize(200, 200);
    ASSERT_TRUE(focusOn(other));

    StatusPopover popover(new QLabel(QStringLiteral("content")), QSize(340, 420));
    popover.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    popover.showAt(QRect());
    ASSERT_TRUE(popover.isShown());
    ASSERT_TRUE(test::waitUntil([&] { return QGuiApplication::focusWindow() == popover.windowHandle(); }));
    {
        QWidget dialog(&popover, Qt::Dialog);
        dialog.resize(100, 100);
        ASSERT_TRUE(focusOn(dialog));
        EXPECT_TRUE(popover.isShown()) << "the focus is on the panel's own dialog";
    }
    ASSERT_TRUE(focusOn(other));
    EXPECT_FALSE(popover.isShown());

    // Shown without the focus, as a compositor may show it: the focus moving from one of the other
    // windows to none of ours (another application's) closes it. (This platform focuses every
    // window it shows, so the compositor's report is given by hand.)
    test::spin(400);
    popover.showAt(QRect());
    ASSERT_TRUE(popover.isShown());
    emit qGuiApp->focusWindowChanged(other.windowHandle());
    EXPECT_FALSE(popover.isShown());
    test::spin(400);
    popover.showAt(QRect());
    emit qGuiApp->focusWindowChanged(nullptr);
    EXPECT_FALSE(popover.isShown());
}
