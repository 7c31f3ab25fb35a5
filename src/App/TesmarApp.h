#pragma once

#include <memory>

#include <QList>
#include <QObject>
#include <QString>

#include "App/AppDelegate.h"

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace tesmar {

class ActionService;
class AppStateActionHost;
class DesktopNotifications;
class SingleInstance;
class WindowRegistry;

// The application: creates the delegate (and with it the one AppState), declares the two windows,
// "Tesmar Beta" (identifier "dashboard", 950 × 750) and "Settings" ("settings", 750 × 580), both
// built on the shared state, and holds the application's commands:
//
//   Tesmar ▸ Settings...        Ctrl+,     open the settings window
//   Actions ▸ Open Dashboard    Ctrl+D     open (or build) the dashboard window
//             Run Speed Test    Ctrl+R     start a speed test (ignored while one runs)
//             ─────
//             Export Data...    Ctrl+E     open the dashboard and its export sheet
//
// No command opens a second window of a kind: opening a window brings the open one forward.
// The application keeps running when its windows close; the tray icon, the launcher or a click on
// one of its notifications brings them back.
class TesmarApp : public QObject {
    Q_OBJECT
public:
    struct Options {
        AppDelegate::Options delegate;
        // No windows, no tray: monitoring only (no display).
        bool headless = false;
    };

    explicit TesmarApp(QObject *parent = nullptr);
    explicit TesmarApp(Options options, QObject *parent = nullptr);
    ~TesmarApp() override;

    AppDelegate &appDelegate() { return *delegate_; }
    AppState &appState() { return delegate_->appState(); }
    WindowRegistry &windows() { return *windows_; }
    // Tesmar's actions (org.tesmar.Tesmar.Actions1) over the one state; on the bus through
    // serveLaunches().
    ActionService &actionService() { return *actionService_; }
    bool isHeadless() const { return headless_; }

    // Finishes launching: the tray icon and popover, the permission requests, the dashboard.
    void start();

    // Opens the window with this identifier ("dashboard", "settings") and brings it forward.
    QWidget *openWindow(const QString &identifier);

    // Another launch asked this running Tesmar to come forward: the dashboard comes to the front,
    // built anew when it was closed (without a tray that is the only way back to it). Without a
    // display there is nothing to show.
    void activate();
    // Another launch's (or the desktop's) action, with its parameters as texts, numbers or
    // Booleans: "OpenDashboard" brings the dashboard forward as activate() does; any other runs like
    // a launcher shortcut, its answer shown as a notification. One the actions refuse is logged.
    void activateAction(const QString &name, const QVariantList &parameters = {});
    // Serves what later launches and the session bus ask of `instance` (the primary): it accepts
    // every action (refusing wrong parameters to the caller), carries the actions' own interface
    // (org.tesmar.Tesmar.Actions1) on its object, and each request brings this app forward or runs
    // its action.
    void serveLaunches(SingleInstance &instance);

    QAction *settingsAction() const { return settingsAction_; }
    QAction *openDashboardAction() const { return openDashboardAction_; }
    QAction *runSpeedTestAction() const { return runSpeedTestAction_; }
    QAction *exportDataAction() const { return exportDataAction_; }
    QAction *closeWindowAction() const { return closeWindowAction_; }
    QAction *quitAction() const { return quitAction_; }
    // Every command, for windows without a menu bar (their shortcuts still work there).
    QList<QAction *> commands() const;

    // The menu bar of a window: "Tesmar" (Settings..., Close Window, Quit Tesmar) and "Actions".
    QMenuBar *buildMenuBar(QWidget *window) const;
    // The tray icon's menu.
    QMenu *statusMenu() const { return statusMenu_.get(); }

private:
    void createCommands();
    void registerWindows();
    void createActions();

    bool headless_;
    std::unique_ptr<AppDelegate> delegate_;
    std::unique_ptr<WindowRegistry> windows_; // destroyed first: its windows read the state
    std::unique_ptr<QMenu> statusMenu_;
    std::unique_ptr<DesktopNotifications> actionNotifications_; // answers of the launcher's actions
    std::unique_ptr<AppStateActionHost> actionHost_;
    std::unique_ptr<ActionService> actionService_;
    QAction *settingsAction_ = nullptr;
    QAction *openDashboardAction_ = nullptr;
    QAction *runSpeedTestAction_ = nullptr;
    QAction *exportDataAction_ = nullptr;
    QAction *closeWindowAction_ = nullptr;
    QAction *quitAction_ = nullptr;
    QAction *showStatusAction_ = nullptr;
};

} // namespace tesmar
