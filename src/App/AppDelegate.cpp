#include "App/AppDelegate.h"

#include <QCoreApplication>
#include <QMenu>
#include <QTextStream>
#include <QTimer>

#include "App/DashboardWindow.h"
#include "App/SettingsWindow.h"
#include "Core/Protocols/SystemTimeProvider.h"
#include "Platform/DesktopNotifications.h"
#include "App/StatusPopover.h"
#include "App/StatusTrayIcon.h"
#include "App/WindowRegistry.h"
#include "Platform/LocalNetworkPrompt.h"
#include "Views/MenuBar/QuickStatusPresenter.h"
#include "Views/MenuBar/QuickStatusView.h"

namespace tesmar {

namespace {

void log(const QString &tag, const QString &line) { QTextStream(stdout) << '[' << tag << "] " << line << Qt::endl; }

} // namespace

AppDelegate::AppDelegate(QObject *parent) : AppDelegate(Options{}, parent) {}

AppDelegate::AppDelegate(Options options, QObject *parent) : QObject(parent), options_(std::move(options))
{
    // The clock stays with the options for the popover; the state takes the rest.
    AppState::Dependencies dependencies = options_.dependencies;
    appState_ = std::make_unique<AppState>(std::move(dependencies));
}

AppDelegate::~AppDelegate()
{
    // The popover is a window of its own; its view reads the state, so it goes first.
    delete popover_;
    popover_ = nullptr;
    quickStatusView_ = nullptr;
}

QString AppDelegate::menuBarSymbol(AppState::NetworkStatus status)
{
    using S = AppState::NetworkStatus;
    switch (status) {
    case S::excellent:
    case S::good:
    case S::unknown: return QStringLiteral("waveform.path");
    case S::fair: return QStringLiteral("waveform.path.badge.minus");
    case S::poor:
    case S::offline: return QStringLiteral("waveform.badge.exclamationmark");
    }
    return QStringLiteral("waveform.path");
}

void AppDelegate::setStatusMenu(QMenu *menu)
{
    statusMenu_ = menu;
    if (statusItem_)
        statusItem_->setContextMenu(menu);
}

void AppDelegate::applicationDidFinishLaunching()
{
    if (options_.statusItem)
        setupMenuBar();
    requestPermissions();
    if (options_.localNetworkPrompt)
        triggerLocalNetworkPermission();
    if (options_.openDashboardAtLaunch)
        QTimer::singleShot(0, this, &AppDelegate::openDashboardWindow);
}

void AppDelegate::setupMenuBar()
{
    if (statusItem_)
        return;
    statusItem_ = options_.trayBus ? new StatusTrayIcon(options_.trayBus(), this) : new StatusTrayIcon(this);
    iconSymbol_ = QStringLiteral("waveform.path");
    statusItem_->setIcon(StatusTrayIcon::monochromeIcon(iconSymbol_), QStringLiteral("Tesmar"));
    if (statusMenu_)
        statusItem_->setContextMenu(statusMenu_);
    connect(statusItem_, &StatusTrayIcon::activated, this, &AppDelegate::togglePopover);
    // Without a tray yet, the icon appears when one starts.
    statusItem_->show();

    TimeProviding &clock = options_.dependencies.clock ? *options_.dependencies.clock : SystemTimeProvider::shared();
    quickStatusView_ = new QuickStatusView(*appState_, clock);
    popover_ = new StatusPopover(quickStatusView_, QSize(popoverWidth, popoverHeight));
    connect(quickStatusView_, &QuickStatusView::openDashboardRequested, this, &AppDelegate::openDashboardWindow);
    connect(quickStatusView_, &QuickStatusView::openSettingsRequested, this, &AppDelegate::openSettingsWindow);
    connect(quickStatusView_, &QuickStatusView::quitRequested, this, [] { QCoreApplication::quit(); });

    observeStatusForIcon();
}

void AppDelegate::observeStatusForIcon()
{
    // Every grading is delivered, also an unchanged one, so the tool tip follows the newest sample;
    // the problem under way and a pause change what the icon says too.
    for (auto signal : {&AppState::currentStatusChanged, &AppState::recentEventsChanged, &AppState::isMonitoringChanged,
             &AppState::linkTypeChanged})
        connect(appState_.get(), signal, this, &AppDelegate::updateMenuBarIcon);
    updateMenuBarIcon();
}

void AppDelegate::updateMenuBarIcon()
{
    if (!statusItem_)
        return;
    TimeProviding &clock = options_.dependencies.clock ? *options_.dependencies.clock : SystemTimeProvider::shared();
    const QuickStatusPresenter::TrayStatus tray
        = QuickStatusPresenter::trayStatus(QuickStatusPresenter::inputFrom(*appState_), clock.now());
    const QString symbol = menuBarSymbol(tray.status);
    if (symbol != iconSymbol_ || statusItem_->description() != tray.description) {
        auto made = trayIcons_.find(symbol);
        if (made == trayIcons_.end())
            made = trayIcons_.emplace(symbol, StatusTrayIcon::monochromeIcon(symbol)).first;
        const QIcon &icon = made->second;
        iconSymbol_ = symbol;
        statusItem_->setIcon(icon, tray.description);
    }
    statusItem_->setToolTip(tray.toolTip);
    emit menuBarIconChanged(iconSymbol_, tray.description);
}

void AppDelegate::togglePopover()
{
    if (!statusItem_ || !popover_)
        return;
    popover_->toggleAt(statusItem_->geometry());
}

void AppDelegate::closePopover()
{
    if (popover_)
        popover_->closePopover();
}

void AppDelegate::openDashboardWindow()
{
    closePopover();
    if (windows_)
        windows_->open(QString::fromLatin1(DashboardWindow::identifier));
}

void AppDelegate::openSettingsWindow()
{
    closePopover();
    if (windows_)
        windows_->open(QString::fromLatin1(SettingsWindow::identifier));
}

void AppDelegate::showExportSheet()
{
    openDashboardWindow();
    if (!windows_)
        return;
    if (auto *dashboard = qobject_cast<DashboardWindow *>(windows_->window(QString::fromLatin1(DashboardWindow::identifier))))
        dashboard->showExportSheet();
}

void AppDelegate::requestPermissions()
{
    QTimer::singleShot(0, this, &AppDelegate::requestNotificationPermission);
}

void AppDelegate::requestNotificationPermission()
{
    // Linux asks no permission for notifications: a desktop shows them when it runs a notification
    // server. Only a missing server is worth a line.
    notifications_ = options_.makeNotifications ? options_.makeNotifications() : std::make_unique<DesktopNotifications>();
    if (!notifications_)
        return;
    notifications_->requestAuthorization([](bool serverAnswers) {
        if (!serverAnswers)
            log(QStringLiteral("Notifications"),
                QStringLiteral("No notification server answers: notifications are not shown until one runs"));
    });
}

void AppDelegate::triggerLocalNetworkPermission()
{
    const QDBusConnection bus = options_.localNetworkBus ? options_.localNetworkBus() : QDBusConnection::systemBus();
    localNetwork_ = std::make_unique<LocalNetworkPrompt>(bus);
    localNetwork_->start(LocalNetworkPrompt::defaultBrowseMs);
}

} // namespace tesmar
