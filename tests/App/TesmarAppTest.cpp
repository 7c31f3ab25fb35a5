#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include "App/DashboardWindow.h"
#include "App/SettingsWindow.h"
#include "App/TesmarApp.h"
#include "Platform/DesktopNotifications.h"
#include "Platform/SingleInstance.h"
#include "App/StatusPopover.h"
#include "App/StatusTrayIcon.h"
#include "App/WindowRegistry.h"
#include "Views/Components/Symbols.h"
#include "support/AppStateFakes.h"
#include "support/EventLoopWait.h"

using namespace tesmar;
using S = AppState::NetworkStatus;

namespace {

class TesmarAppTest : public testing::Test {
protected:
    void SetUp() override { StoredSettings::remove(); }
    void TearDown() override
    {
        app.reset();
        StoredSettings::remove();
    }

    void launch(bool headless = false, bool openDashboard = true)
    {
        TesmarApp::Options options;
        options.headless = headless;
        options.delegate.dependencies = fakes.dependencies();
        options.delegate.localNetworkPrompt = false;
        options.delegate.makeNotifications = [] { return std::unique_ptr<DesktopNotifications>(); };
        options.delegate.openDashboardAtLaunch = openDashboard;
        app = std::make_unique<TesmarApp>(std::move(options));
        app->start();
        test::spin(5); // the launch work queued on the event loop
    }

    QWidget *window(const char *identifier) { return app->windows().window(QString::fromLatin1(identifier)); }

    // Closes a window the way its close button does; it is deleted then.
    void closeWindow(QWidget *w)
    {
        ASSERT_TRUE(w);
        w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static QStringList texts(const QMenu *menu)
    {
        QStringList list;
        for (const QAction *action : menu->actions())
            list << (action->isSeparator() ? QStringLiteral("---") : action->text());
        return list;
    }

    test::AppStateFakes fakes;
    std::unique_ptr<TesmarApp> app;
};

// Stands for the dashboard's content once it offers an export sheet.
class ContentWithSheet : public QWidget {
    Q_OBJECT
public:
    int sheetsShown = 0;
public slots:
    void showExportSheet() { ++sheetsShown; }
};

} // namespace

TEST(MenuBarSymbol, EveryStatusHasItsSymbolAndEverySymbolResolves)
{
    const std::pair<S, const char *> table[] = {
        {S::excellent, "waveform.path"},
        {S::good, "waveform.path"},
        {S::fair, "waveform.path.badge.minus"},
        {S::poor, "waveform.badge.exclamationmark"},
        {S::offline, "waveform.badge.exclamationmark"},
        {S::unknown, "waveform.path"},
    };
    for (const auto &[status, symbol] : table) {
        EXPECT_EQ(AppDelegate::menuBarSymbol(status), QString::fromLatin1(symbol)) << text(status).toStdString();
        EXPECT_TRUE(Symbols::has(QString::fromLatin1(symbol))) << symbol;
    }
}

TEST_F(TesmarAppTest, LaunchOpensTheDashboardWithItsTitleSizeAndMenus)
{
    launch();
    auto *dashboard = qobject_cast<DashboardWindow *>(window("dashboard"));
    ASSERT_TRUE(dashboard) << "the dashboard comes forward at launch";
    EXPECT_EQ(dashboard->windowTitle(), QStringLiteral("Tesmar Beta"));
    EXPECT_EQ(dashboard->size(), QSize(950, 750));
    EXPECT_EQ(&dashboard->appState(), &app->appState()) << "every window shares the one state";
    EXPECT_EQ(app->windows().windows().size(), 1u);

    QMenuBar *bar = dashboard->menuBar();
    ASSERT_TRUE(bar);
    const auto *appMenu = bar->findChild<QMenu *>(QStringLiteral("tesmarMenu"));
    const auto *actions = bar->findChild<QMenu *>(QStringLiteral("actionsMenu"));
    ASSERT_TRUE(appMenu && actions);
    EXPECT_EQ(texts(actions), (QStringList{QStringLiteral("Open Dashboard"), QStringLiteral("Run Speed Test"),
                                  QStringLiteral("---"), QStringLiteral("Export Data...")}));
    EXPECT_EQ(texts(appMenu).first(), QStringLiteral("Settings..."));
    for (const QMenu *menu : bar->findChildren<QMenu *>()) {
        for (const QAction *action : menu->actions())
            EXPECT_FALSE(action->text().contains(QStringLiteral("New"))) << "no new-window items";
    }
}

TEST_F(TesmarAppTest, CommandsCarryTheirShortcutsAcrossTheApplication)
{
    launch(false, false);
    const std::pair<QAction *, QKeySequence> table[] = {
        {app->settingsAction(), QKeySequence(Qt::CTRL | Qt::Key_Comma)},
        {app->openDashboardAction(), QKeySequence(Qt::CTRL | Qt::Key_D)},
        {app->runSpeedTestAction(), QKeySequence(Qt::CTRL | Qt::Key_R)},
        {app->exportDataAction(), QKeySequence(Qt::CTRL | Qt::Key_E)},
    };
    for (const auto &[action, keys] : table) {
        ASSERT_TRUE(action);
        EXPECT_EQ(action->shortcut(), keys) << action->text().toStdString();
        EXPECT_EQ(action->shortcutContext(), Qt::ApplicationShortcut) << action->text().toStdString();
    }
    EXPECT_EQ(app->settingsAction()->text(), QStringLiteral("Settings..."));
    EXPECT_EQ(app->exportDataAction()->text(), QStringLiteral("Export Data..."));

    // The settings window has no menu bar, but the commands' shortcuts work there too.
    app->settingsAction()->trigger();
    QWidget *settings = window("settings");
    ASSERT_TRUE(settings);
    for (const auto &[action, keys] : table)
        EXPECT_TRUE(settings->actions().contains(action)) << action->text().toStdString();
}

TEST_F(TesmarAppTest, OpenDashboardBringsTheOpenWindowForwardOrBuildsOneWhenNoneIsOpen)
{
    launch();
    QWidget *first = window("dashboard");
    ASSERT_TRUE(first);
    app->openDashboardAction()->trigger();
    EXPECT_EQ(window("dashboard"), first) << "no second dashboard";
    EXPECT_EQ(app->windows().windows().size(), 1u);

    closeWindow(first);
    EXPECT_EQ(window("dashboard"), nullptr);
    app->openDashboardAction()->trigger();
    QWidget *second = window("dashboard");
    ASSERT_TRUE(second) << "a closed dashboard is built again";
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(second->windowTitle(), QStringLiteral("Tesmar Beta"));
}

TEST_F(TesmarAppTest, SettingsOpenEvenWithoutADashboard)
{
    launch();
    closeWindow(window("dashboard"));
    app->settingsAction()->trigger();
    auto *settings = qobject_cast<SettingsWindow *>(window("settings"));
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(settings->windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(settings->size(), QSize(750, 580));
    EXPECT_EQ(window("dashboard"), nullptr);
}

TEST_F(TesmarAppTest, ExportDataOpensTheDashboardAndAsksForItsSheet)
{
    launch(false, false);
    int sheets = 0;
    QObject::connect(&app->windows(), &WindowRegistry::windowCreated, [&](const QString &id, QWidget *w) {
        if (auto *dashboard = qobject_cast<DashboardWindow *>(w))
            QObject::connect(dashboard, &DashboardWindow::exportSheetRequested, [&] { ++sheets; });
        EXPECT_EQ(id, QStringLiteral("dashboard"));
    });
    app->exportDataAction()->trigger();
    ASSERT_TRUE(window("dashboard"));
    EXPECT_EQ(sheets, 1);
    app->exportDataAction()->trigger();
    EXPECT_EQ(sheets, 2);
    EXPECT_EQ(app->windows().windows().size(), 1u);
}

TEST_F(TesmarAppTest, ExportDataReachesAContentThatOffersTheSheet)
{
    launch();
    auto *dashboard = qobject_cast<DashboardWindow *>(window("dashboard"));
    ASSERT_TRUE(dashboard);
    auto *content = new ContentWithSheet;
    dashboard->setContent(content);
    EXPECT_EQ(dashboard->content(), content);
    app->exportDataAction()->trigger();
    EXPECT_TRUE(test::waitUntil([&] { return content->sheetsShown == 1; }, 2000));
}

TEST_F(TesmarAppTest, RunSpeedTestCommandReachesTheState)
{
    test::LoopbackHttpServer server;
    test::AppStateFakes::prepareSpeedServer(server);
    fakes.speedServer = &server;
    launch(false, false);
    app->runSpeedTestAction()->trigger();
    EXPECT_TRUE(app->appState().isSpeedTestRunning());
    app->runSpeedTestAction()->trigger(); // ignored while one runs
    ASSERT_TRUE(test::waitUntil([&] { return !app->appState().isSpeedTestRunning(); }));
    EXPECT_EQ(server.requestCount("/trace"), 5) << "one test";
    ASSERT_TRUE(app->appState().latestSpeedTest());
}

TEST_F(TesmarAppTest, TrayIconFollowsTheStatus)
{
    launch(false, false);
    StatusTrayIcon *item = app->appDelegate().statusItem();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->description(), QStringLiteral("Unknown")) << "the first delivery is the status at launch";
    std::vector<std::pair<QString, QString>> seen;
    QObject::connect(&app->appDelegate(), &AppDelegate::menuBarIconChanged,
        [&](const QString &symbol, const QString &description) { seen.emplace_back(symbol, description); });

    fakes.tick(app->appState(), [](NetworkMetric &m) { m.internetReachable = false; });
    fakes.tick(app->appState(), [](NetworkMetric &m) { m.internetLatencyMs = 150; }); // mean 77 ms: good
    fakes.tick(app->appState(), [](NetworkMetric &m) { m.internetLatencyMs = 300; }); // mean 152 ms: fair
    const std::vector<std::pair<QString, QString>> expected{
        {QStringLiteral("waveform.badge.exclamationmark"), QStringLiteral("Offline")},
        {QStringLiteral("waveform.path"), QStringLiteral("Good")},
        {QStringLiteral("waveform.path.badge.minus"), QStringLiteral("Fair")},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(item->description(), QStringLiteral("Fair"));
    EXPECT_FALSE(item->icon().isNull());
    EXPECT_TRUE(item->toolTip().startsWith(QStringLiteral("Tesmar: Fair")));

    // A status that comes back shows the icon drawn for it before, not one drawn again.
    fakes.tick(app->appState(), [](NetworkMetric &m) { m.internetLatencyMs = 150; });
    ASSERT_EQ(item->description(), QStringLiteral("Good"));
    const qint64 good = item->icon().cacheKey();
    fakes.tick(app->appState(), [](NetworkMetric &m) { m.internetLatencyMs = 300; });
    ASSERT_EQ(item->description(), QStringLiteral("Fair"));
    EXPECT_NE(item->icon().cacheKey(), good);
    fakes.tick(app->appState(), [](NetworkMetric &m) { m.internetLatencyMs = 150; });
    ASSERT_EQ(item->description(), QStringLiteral("Good"));
    EXPECT_EQ(item->icon().cacheKey(), good);
}

TEST_F(TesmarAppTest, TrayIconSaysWhenMonitoringIsPaused)
{
    launch(false, false);
    StatusTrayIcon *item = app->appDelegate().statusItem();
    ASSERT_TRUE(item);
    fakes.tick(app->appState(), [](NetworkMetric &m) { m.internetReachable = false; });
    EXPECT_EQ(item->description(), QStringLiteral("Offline"));

    app->appState().setMonitoring(false);
    EXPECT_EQ(item->description(), QStringLiteral("Monitoring Paused"));
    EXPECT_TRUE(item->toolTip().startsWith(QStringLiteral("Tesmar: Monitoring Paused\nLast check at "))) << item->toolTip().toStdString();
    app->appState().setMonitoring(true);
    EXPECT_EQ(item->description(), QStringLiteral("Offline"));
}

TEST_F(TesmarAppTest, PopoverTogglesAndClosesWhenItOpensAWindow)
{
    launch(false, false);
    AppDelegate &delegate = app->appDelegate();
    StatusPopover *popover = delegate.popover();
    ASSERT_TRUE(popover);
    delegate.togglePopover();
    EXPECT_TRUE(popover->isShown());
    delegate.togglePopover();
    EXPECT_FALSE(popover->isShown());

    test::spin(400);
    delegate.togglePopover();
    ASSERT_TRUE(popover->isShown());
    delegate.openDashboardWindow();
    EXPECT_FALSE(popover->isShown());
    EXPECT_TRUE(window("dashboard"));

    test::spin(400);
    delegate.togglePopover();
    ASSERT_TRUE(popover->isShown());
    delegate.openSettingsWindow();
    EXPECT_FALSE(popover->isShown());
    EXPECT_TRUE(window("settings"));
}

TEST_F(TesmarAppTest, HeadlessRunMonitorsWithoutWindowsOrTray)
{
    launch(/*headless=*/true);
    EXPECT_EQ(app->appDelegate().statusItem(), nullptr);
    EXPECT_EQ(app->appDelegate().popover(), nullptr);
    EXPECT_TRUE(app->windows().windows().empty());
    fakes.tick(app->appState());
    EXPECT_EQ(app->appState().currentStatus(), S::excellent);
}

// Without a tray, closing the dashboard leaves no window and no shortcut to reach: launching
// Tesmar again is the way back. The later launch hands over (here on a thread of its own, without a
// session bus) and the running app builds its dashboard anew and brings it forward; a launch with
// "Run Speed Test" starts the app's own test.
TEST_F(TesmarAppTest, ALaterLaunchBringsTheClosedDashboardBackAndRunsItsAction)
{
    test::LoopbackHttpServer server;
    test::AppStateFakes::prepareSpeedServer(server);
    fakes.speedServer = &server;
    launch();
    closeWindow(window("dashboard"));
    ASSERT_EQ(window("dashboard"), nullptr);

    test::ScratchDir runtime;
    SingleInstance::Options options;
    options.bus = [] { return QDBusConnection(QStringLiteral("tesmar-test-no-bus")); };
    options.runtimeDirectory = runtime.path();
    SingleInstance running(options);
    ASSERT_EQ(running.acquire(), SingleInstance::Role::primary);
    app->serveLaunches(running);

    const auto launchAgain = [&](std::optional<QString> action) {
        std::atomic<bool> done = false;
        bool taken = false;
        std::thread later([&] {
            SingleInstance instance(options);
            if (instance.acquire() == SingleInstance::Role::secondary) {
                SingleInstance::Request request;
                request.action = action;
                taken = instance.handOver(request);
            }
            done = true;
        });
        test::waitUntil([&] { return done.load(); });
        later.join();
        return taken;
    };

    ASSERT_TRUE(launchAgain(std::nullopt));
    QWidget *dashboard = window("dashboard");
    ASSERT_TRUE(dashboard) << "built anew";
    EXPECT_TRUE(dashboard->isVisible());
    EXPECT_FALSE(app->appState().isSpeedTestRunning());

    ASSERT_TRUE(launchAgain(QStringLiteral("RunSpeedTest")));
    EXPECT_EQ(window("dashboard"), dashboard) << "no second dashboard";
    EXPECT_TRUE(app->appState().isSpeedTestRunning());
    ASSERT_TRUE(test::waitUntil([&] { return !app->appState().isSpeedTestRunning(); }));
    EXPECT_EQ(app->windows().windows().size(), 1u);
}

#include "TesmarAppTest.moc"
#include "State/StoredSettings.h"
