// The tray icon waits for a panel that starts after Tesmar: it is made only once a tray is there,
// so the one decision Qt takes on the kind of icon sees that tray, and it carries the image, tool
// tip and menu set while it waited. On a private bus with a fake panel.

#include <gtest/gtest.h>

#include <QMenu>
#include <QSystemTrayIcon>

#include "App/StatusTrayIcon.h"
#include "support/EventLoopWait.h"
#include "support/FakeStatusNotifierWatcher.h"
#include "support/PrivateDBus.h"
#include "support/QtPrinters.h"

namespace tesmar::test {
namespace {

TEST(StatusTrayIcon, IsMadeWhenAPanelStartsAfterIt)
{
    PrivateDBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    const QDBusConnection app = bus.connect(QStringLiteral("app"));

    QMenu menu;
    menu.addAction(QStringLiteral("Quit Tesmar"));
    StatusTrayIcon item(app);
    item.setIcon(StatusTrayIcon::monochromeIcon(QStringLiteral("waveform.path")), QStringLiteral("Good"));
    item.setToolTip(QStringLiteral("Tesmar: Good"));
    item.setContextMenu(&menu);
    item.show();

    // No panel yet: nothing is made.
    FakeStatusNotifierWatcher::settle(app);
    EXPECT_EQ(item.trayIcon(), nullptr);
    EXPECT_FALSE(item.isVisible());
    EXPECT_TRUE(item.geometry().isEmpty());

    // The panel's watcher comes up, then its host.
    FakeStatusNotifierWatcher panel;
    ASSERT_TRUE(panel.registerOn(bus.connect(QStringLiteral("panel"))));
    ASSERT_TRUE(waitUntil([&] { return panel.hostQuestions() >= 1; }));
    FakeStatusNotifierWatcher::settle(app);
    EXPECT_EQ(item.trayIcon(), nullptr) << "a watcher without a host shows no icons";

    panel.setHostRegistered(true);
    ASSERT_TRUE(waitUntil([&] { return item.trayIcon() != nullptr; }));
    QSystemTrayIcon *made = item.trayIcon();
    EXPECT_TRUE(item.isVisible());
    EXPECT_EQ(made->toolTip(), QStringLiteral("Tesmar: Good"));
    EXPECT_EQ(made->contextMenu(), &menu);
    EXPECT_FALSE(made->icon().isNull());
    item.setIcon(StatusTrayIcon::monochromeIcon(QStringLiteral("waveform.path.badge.minus")), QStringLiteral("Fair"));
    item.setToolTip(QString());
    EXPECT_EQ(made->toolTip(), QStringLiteral("Fair"));

    // The panel restarts: the icon made stays the one icon (Qt registers it with the new watcher).
    panel.setHostRegistered(false);
    panel.unregister();
    FakeStatusNotifierWatcher restarted;
    restarted.setHostRegistered(true);
    ASSERT_TRUE(restarted.registerOn(bus.connect(QStringLiteral("panel-again"))));
    FakeStatusNotifierWatcher::settle(app);
    EXPECT_EQ(item.trayIcon(), made);
    EXPECT_EQ(item.findChildren<QSystemTrayIcon *>().size(), 1);
    EXPECT_TRUE(item.isVisible());
}

TEST(StatusTrayIcon, APanelThatIsThereAtLaunchGetsTheIconAtOnce)
{
    PrivateDBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    FakeStatusNotifierWatcher panel;
    panel.setHostRegistered(true);
    ASSERT_TRUE(panel.registerOn(bus.connect(QStringLiteral("panel"))));

    StatusTrayIcon item(bus.connect(QStringLiteral("app")));
    item.setIcon(StatusTrayIcon::monochromeIcon(QStringLiteral("waveform.path")), QStringLiteral("Unknown"));
    EXPECT_EQ(item.trayIcon(), nullptr) << "made only when shown";
    item.show();
    ASSERT_TRUE(waitUntil([&] { return item.isVisible(); }));
    EXPECT_EQ(item.trayIcon()->toolTip(), QStringLiteral("Unknown"));
}

} // namespace
} // namespace tesmar::test
