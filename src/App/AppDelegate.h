#pragma once

#include <functional>
#include <map>
#include <memory>

#include <QDBusConnection>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>

#include "State/AppState.h"
#include "App/WindowRegistry.h"

class QMenu;

namespace tesmar {

class DesktopNotifications;
class LocalNetworkPrompt;
class QuickStatusView;
class StatusPopover;
class StatusTrayIcon;

// The application's delegate: owns the one AppState (creating it starts monitoring), puts Tesmar's
// icon into the desktop's tray with the quick-status popover under it, keeps the icon in step with
// the connection status, asks the notification server whether notifications can be shown, takes a
// short look at the local network, and brings the dashboard forward at launch.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    struct Options {
        // The state's services; the real ones when left empty.
        AppState::Dependencies dependencies;
        // The tray icon and popover. Off in headless runs.
        bool statusItem = true;
        // The bus watched for a tray that starts later (the session bus by default).
        std::function<QDBusConnection()> trayBus;
        // The short local-network browse at launch, on this bus (the system bus by default).
        bool localNetworkPrompt = true;
        std::function<QDBusConnection()> localNetworkBus;
        // The notification server asked at launch (the session bus by default).
        std::function<std::unique_ptr<DesktopNotifications>()> makeNotifications;
        // Whether launching brings the dashboard forward.
        bool openDashboardAtLaunch = true;
    };

    explicit AppDelegate(QObject *parent = nullptr);
    explicit AppDelegate(Options options, QObject *parent = nullptr);
    ~AppDelegate() override;

    AppState &appState() { return *appState_; }

    // Where windows are opened by identifier (set by the application before launch finishes).
    void setWindowRegistry(WindowRegistry *registry) { windows_ = registry; }
    // The tray icon's context menu (built by the application from its commands).
    void setStatusMenu(QMenu *menu);

    // Installs the tray icon and popover, asks for notification permission, starts the local
    // network browse and queues the dashboard.
    void applicationDidFinishLaunching();

    StatusTrayIcon *statusItem() const { return statusItem_; }
    StatusPopover *popover() const { return popover_; }
    QuickStatusView *quickStatusView() const { return quickStatusView_; }
    LocalNetworkPrompt *localNetworkPrompt() const { return localNetwork_.get(); }

    // The symbol the tray shows for a status.
    static QString menuBarSymbol(AppState::NetworkStatus status);

    static constexpr int popoverWidth = 340;
    static constexpr int popoverHeight = 420;

public slots:
    void togglePopover();
    void closePopover();
    void openSettingsWindow();
    // Brings the dashboard forward, building a new one when none is open.
    void openDashboardWindow();
    // Opens the dashboard and asks it for its export sheet.
    void showExportSheet();

signals:
    // The tray icon's symbol changed (name and description, e.g. "waveform.path", "Good").
    void menuBarIconChanged(const QString &symbol, const QString &description);

private:
    void setupMenuBar();
    void observeStatusForIcon();
    // The icon, its description and tool tip from the state as it is now.
    void updateMenuBarIcon();
    void requestPermissions();
    void requestNotificationPermission();
    void triggerLocalNetworkPermission();

    Options options_;
    std::unique_ptr<AppState> appState_;
    QPointer<WindowRegistry> windows_;
    QPointer<QMenu> statusMenu_;
    StatusTrayIcon *statusItem_ = nullptr;
    StatusPopover *popover_ = nullptr;
    QuickStatusView *quickStatusView_ = nullptr;
    std::unique_ptr<DesktopNotifications> notifications_;
    std::unique_ptr<LocalNetworkPrompt> localNetwork_;
    QString iconSymbol_;
    // The tray's icons by symbol, each drawn once: a status that changes and changes back (a slow
    // check among quick ones) finds its icon made.
    std::map<QString, QIcon> trayIcons_;
};

} // namespace tesmar
