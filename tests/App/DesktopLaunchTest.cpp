// The real `tesmar` on an X server of its own (Xvfb, 1024 × 600, no window manager) with a private
// session bus and no tray at launch: a tray that starts later — a StatusNotifierItem panel or an
// XEmbed tray — gets the icon; the dashboard it opens fits the small screen. Each run is inside an
// empty network namespace of its own, where its targets (loopback) point.

#include <gtest/gtest.h>

#include <QProcess>

#include "App/DashboardWindow.h"
#include "Models/AppSettings.h"
#include "Platform/UserDefaults.h"
#include "Views/Dashboard/DashboardView.h"
#include "support/EventLoopWait.h"
#include "support/FakeStatusNotifierWatcher.h"
#include "support/IsolatedNetwork.h"
#include "support/PrivateDBus.h"
#include "support/TestEnvironment.h"
#include "support/X11Fixtures.h"
#include "State/StoredSettings.h"

namespace tesmar::test {
namespace {

constexpr QSize screenSize{1024, 600};

class DesktopLaunchTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (runCommand(QStringLiteral("unshare"), {QStringLiteral("--net"), QStringLiteral("true")}) != 0)
            TESMAR_SKIP_WITHOUT_NAMESPACES("unshare --net failed");
        QString why;
        const std::optional<QString> display = startXvfb(display_, screenSize, &why);
        ASSERT_TRUE(display) << why.toStdString();
        displayName_ = *display;

        ASSERT_TRUE(bus_.isRunning()) << bus_.error().toStdString();
        ASSERT_TRUE(makeAppFolders(home_));
        UserDefaults defaults(home_.file(QStringLiteral("config/Tesmar/Tesmar.conf")));
        ASSERT_TRUE(StoredSettings::storeAll(loopbackOnlySettings(), defaults));
    }

    void TearDown() override
    {
        if (tesmar_.state() != QProcess::NotRunning) {
            tesmar_.terminate();
            if (!tesmar_.waitForFinished(15000)) {
                tesmar_.kill();
                tesmar_.waitForFinished(5000);
            }
        }
        if (HasFailure())
            std::printf("--- tesmar ---\n%s\n", (output_ + tesmar_.readAll()).constData());
        display_.kill();
        display_.waitForFinished(5000);
    }

    // Tesmar on the X display, letting Qt choose the platform as it would for a user.
    void launch()
    {
        QProcessEnvironment env = appEnvironmentIn(home_);
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_.address());
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=") + home_.file(QStringLiteral("no-system-bus")));
        env.insert(QStringLiteral("DISPLAY"), displayName_);
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("XDG_SESSION_TYPE"));
        tesmar_.setProcessEnvironment(env);
        tesmar_.setProcessChannelMode(QProcess::MergedChannels);
        tesmar_.start(QStringLiteral("unshare"),
            {QStringLiteral("--net"), QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                QStringLiteral("ip link set lo up && exec \"$0\""), QStringLiteral(TESMAR_EXECUTABLE)});
    }

    // Waits (with the event loop running, so fakes on the bus answer) until Tesmar has said `text`.
    bool said(const QByteArray &text)
    {
        return waitUntil(
            [&] {
                output_ += tesmar_.readAll();
                return output_.contains(text) || tesmar_.state() == QProcess::NotRunning;
            },
            30000)
            && output_.contains(text);
    }

    QProcess display_;
    QString displayName_;
    PrivateDBus bus_;
    ScratchDir home_;
    QProcess tesmar_;
    QByteArray output_;
};

} // namespace

// The panel starts after Tesmar: the icon goes to it as a StatusNotifierItem (Qt chose no XEmbed
// icon while there was no tray). The dashboard it opened at launch lies within the small screen.
TEST_F(DesktopLaunchTest, AStatusNotifierPanelThatStartsLaterGetsTheIcon)
{
    launch();
    ASSERT_TRUE(said("[StatusItem] No system tray yet"));
    ASSERT_TRUE(said("[Tesmar] Monitoring started"));

    std::optional<QRect> dashboard;
    ASSERT_TRUE(waitUntil([&] { return (dashboard = x11WindowGeometry(displayName_, QString::fromLatin1(DashboardWindow::title))).has_value(); }, 30000));
    EXPECT_TRUE(QRect(QPoint(0, 0), screenSize).contains(*dashboard)) << "at " << dashboard->x() << "," << dashboard->y() << " "
                                                                      << dashboard->width() << "x" << dashboard->height();
    EXPECT_LT(dashboard->height(), DashboardWindow::defaultSize.height()) << "made smaller to fit";
    EXPECT_GE(dashboard->height(), DashboardView::minimumContentSize.height()) << "not below its minimum";
    EXPECT_EQ(dashboard->width(), DashboardWindow::defaultSize.width()) << "as wide as it is meant to be: that fits";

    FakeStatusNotifierWatcher panel;
    panel.setHostRegistered(true);
    ASSERT_TRUE(panel.registerOn(bus_.connect(QStringLiteral("panel"))));
    EXPECT_TRUE(waitUntil([&] { return !panel.items().isEmpty(); }, 30000)) << "the icon never reached the panel";
    EXPECT_TRUE(said("[StatusItem] A system tray appeared: Tesmar's icon is in it"));
}

// An XEmbed tray that starts after Tesmar on X11 gets the icon docked.
TEST_F(DesktopLaunchTest, AnXEmbedTrayThatStartsLaterGetsTheIcon)
{
    launch();
    ASSERT_TRUE(said("[StatusItem] No system tray yet"));

    FakeXEmbedTray tray(displayName_);
    ASSERT_TRUE(tray.start());
    EXPECT_TRUE(waitUntil([&] { return !tray.dockRequests().isEmpty(); }, 30000)) << "no icon asked to be docked";
    EXPECT_TRUE(said("[StatusItem] A system tray appeared: Tesmar's icon is in it"));
}

} // namespace tesmar::test
