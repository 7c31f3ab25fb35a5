#include "App/TesmarApp.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTextStream>

#include "Actions/ActionRegistry.h"
#include "Actions/ActionService.h"
#include "App/DashboardWindow.h"
#include "App/SettingsWindow.h"
#include "App/WindowRegistry.h"
#include "Platform/DesktopNotifications.h"
#include "Platform/Gui/FileRevealer.h"
#include "Platform/SingleInstance.h"
#include "State/AppStateActionHost.h"
#include "Views/Components/Symbols.h"
#include "Views/Components/Theme.h"

namespace tesmar {

TesmarApp::TesmarApp(QObject *parent) : TesmarApp(Options{}, parent) {}

TesmarApp::TesmarApp(Options options, QObject *parent) : QObject(parent), headless_(options.headless)
{
    if (headless_) {
        options.delegate.statusItem = false;
        options.delegate.localNetworkPrompt = false;
        options.delegate.openDashboardAtLaunch = false;
    }
    delegate_ = std::make_unique<AppDelegate>(std::move(options.delegate));
    windows_ = std::make_unique<WindowRegistry>();
    delegate_->setWindowRegistry(windows_.get());
    createCommands();
    registerWindows();
    createActions();
}

TesmarApp::~TesmarApp()
{
    windows_.reset();
    statusMenu_.reset();
    actionService_.reset();
    actionHost_.reset();
    actionNotifications_.reset();
    delegate_.reset();
}

void TesmarApp::createActions()
{
    // A click on one of Tesmar's notifications brings the dashboard forward, with the desktop's
    // permission to take the focus when it gave one.
    const auto openFromNotification = [this](const QString &activationToken) {
        if (headless_) {
            QTextStream(stdout) << "[Tesmar] A notification was clicked: no display, monitoring without windows"
                                << Qt::endl;
            return;
        }
        if (!activationToken.isEmpty())
            SingleInstance::prepareActivation({{QStringLiteral("activation-token"), activationToken}});
        delegate_->openDashboardWindow();
    };
    connect(&appState(), &AppState::notificationActivated, this,
        [openFromNotification](const QString &, const QString &token) { openFromNotification(token); });

    actionNotifications_ = std::make_unique<DesktopNotifications>();
    actionNotifications_->setActivationHandler(
        [openFromNotification](const QString &, const QString &token) { openFromNotification(token); });
    AppStateActionHost::Hooks hooks;
    hooks.notifier = actionNotifications_.get();
    if (!headless_) {
        hooks.openDashboard = [this] { delegate_->openDashboardWindow(); };
        hooks.revealFile = [](const QString &path) { FileRevealer().reveal(path); };
    }
    actionHost_ = std::make_unique<AppStateActionHost>(appState(), std::move(hooks));
    actionService_ = std::make_unique<ActionService>(*actionHost_);
}

void TesmarApp::createCommands()
{
    const auto command = [this](const QString &text, const QKeySequence &shortcut, const char *name) {
        auto *action = new QAction(text, this);
        action->setObjectName(QString::fromLatin1(name));
        if (!shortcut.isEmpty()) {
            action->setShortcut(shortcut);
            action->setShortcutContext(Qt::ApplicationShortcut);
        }
        return action;
    };

    settingsAction_ = command(QStringLiteral("Settings..."), QKeySequence(Qt::CTRL | Qt::Key_Comma), "settingsAction");
    settingsAction_->setMenuRole(QAction::PreferencesRole);
    connect(settingsAction_, &QAction::triggered, delegate_.get(), &AppDelegate::openSettingsWindow);

    openDashboardAction_ = command(QStringLiteral("Open Dashboard"), QKeySequence(Qt::CTRL | Qt::Key_D), "openDashboardAction");
    connect(openDashboardAction_, &QAction::triggered, delegate_.get(), &AppDelegate::openDashboardWindow);

    runSpeedTestAction_ = command(QStringLiteral("Run Speed Test"), QKeySequence(Qt::CTRL | Qt::Key_R), "runSpeedTestAction");
    connect(runSpeedTestAction_, &QAction::triggered, this, [this] { appState().runSpeedTest(); });

    exportDataAction_ = command(QStringLiteral("Export Data..."), QKeySequence(Qt::CTRL | Qt::Key_E), "exportDataAction");
    connect(exportDataAction_, &QAction::triggered, delegate_.get(), &AppDelegate::showExportSheet);

    // Closes the window that has the focus (Ctrl+W acts on that window only).
    closeWindowAction_ = new QAction(QStringLiteral("Close Window"), this);
    closeWindowAction_->setObjectName(QStringLiteral("closeWindowAction"));
    closeWindowAction_->setShortcut(QKeySequence::Close);
    closeWindowAction_->setShortcutContext(Qt::WindowShortcut);
    connect(closeWindowAction_, &QAction::triggered, this, [] {
        if (QWidget *window = QApplication::activeWindow())
            window->close();
    });

    quitAction_ = command(QStringLiteral("Quit Tesmar"), QKeySequence(Qt::CTRL | Qt::Key_Q), "quitAction");
    quitAction_->setMenuRole(QAction::QuitRole);
    connect(quitAction_, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

    showStatusAction_ = new QAction(QStringLiteral("Show Status"), this);
    showStatusAction_->setObjectName(QStringLiteral("showStatusAction"));
    connect(showStatusAction_, &QAction::triggered, delegate_.get(), &AppDelegate::togglePopover);

    if (headless_)
        return;
    statusMenu_ = std::make_unique<QMenu>();
    statusMenu_->setObjectName(QStringLiteral("statusMenu"));
    statusMenu_->addAction(showStatusAction_);
    statusMenu_->addAction(openDashboardAction_);
    statusMenu_->addAction(runSpeedTestAction_);
    statusMenu_->addSeparator();
    statusMenu_->addAction(settingsAction_);
    statusMenu_->addSeparator();
    statusMenu_->addAction(quitAction_);
    delegate_->setStatusMenu(statusMenu_.get());
}

QList<QAction *> TesmarApp::commands() const
{
    return {settingsAction_, openDashboardAction_, runSpeedTestAction_, exportDataAction_, closeWindowAction_, quitAction_};
}

QMenuBar *TesmarApp::buildMenuBar(QWidget *window) const
{
    auto *bar = new QMenuBar(window);
    QMenu *app = bar->addMenu(QStringLiteral("&Tesmar"));
    app->setObjectName(QStringLiteral("tesmarMenu"));
    app->addAction(settingsAction_);
    app->addSeparator();
    app->addAction(closeWindowAction_);
    app->addAction(quitAction_);
    QMenu *actions = bar->addMenu(QStringLiteral("&Actions"));
    actions->setObjectName(QStringLiteral("actionsMenu"));
    actions->addAction(openDashboardAction_);
    actions->addAction(runSpeedTestAction_);
    actions->addSeparator();
    actions->addAction(exportDataAction_);
    return bar;
}

void TesmarApp::registerWindows()
{
    windows_->registerWindow(QString::fromLatin1(DashboardWindow::identifier), [this]() -> QWidget * {
        auto *window = new DashboardWindow(appState());
        window->setMenuBar(buildMenuBar(window));
        connect(window, &DashboardWindow::settingsRequested, delegate_.get(), &AppDelegate::openSettingsWindow);
        return window;
    });
    windows_->registerWindow(QString::fromLatin1(SettingsWindow::identifier), [this]() -> QWidget * {
        auto *window = new SettingsWindow(appState());
        window->addActions(commands());
        return window;
    });
}

void TesmarApp::start() { delegate_->applicationDidFinishLaunching(); }

QWidget *TesmarApp::openWindow(const QString &identifier) { return windows_->open(identifier); }

void TesmarApp::serveLaunches(SingleInstance &instance)
{
    instance.setActions(ActionRegistry::methods());
    instance.setActionCheck([](const QString &name, const QVariantList &parameters) -> std::optional<QString> {
        QString error;
        if (!ActionRegistry::callFromValues(name, parameters, &error))
            return error;
        return std::nullopt;
    });
    // A launch without a session bus that waits for an action's answer gets it over the socket.
    instance.setActionAnswerer([this](const QString &name, const QVariantList &parameters, SingleInstance::ActionReply reply) {
        QString error;
        const std::optional<ActionCall> call = ActionRegistry::callFromValues(name, parameters, &error);
        if (!call) {
            reply(error, {});
            return;
        }
        actionService_->perform(*call, [reply](const ActionService::Answer &answer) {
            reply(answer.errorName.isEmpty() ? QString() : answer.errorMessage, answer.value);
        });
    });
    if (instance.bus().isConnected())
        actionService_->registerOn(instance.bus(), instance.exportedObject());
    connect(&instance, &SingleInstance::activateRequested, this, [this](const QVariantMap &platformData) {
        SingleInstance::prepareActivation(platformData);
        activate();
    });
    connect(&instance, &SingleInstance::actionRequested, this,
        [this](const QString &name, const QVariantList &parameters, const QVariantMap &platformData) {
            SingleInstance::prepareActivation(platformData);
            activateAction(name, parameters);
        });
}

void TesmarApp::activate()
{
    if (headless_) {
        QTextStream(stdout) << "[Tesmar] Another launch asked for the dashboard: no display, monitoring without windows"
                            << Qt::endl;
        return;
    }
    QTextStream(stdout) << "[Tesmar] Another launch asked for the dashboard: bringing it forward" << Qt::endl;
    delegate_->openDashboardWindow();
}

void TesmarApp::activateAction(const QString &name, const QVariantList &parameters)
{
    if (name == QLatin1String(ActionRegistry::openDashboard)) {
        activate();
        return;
    }
    QString error;
    const std::optional<ActionCall> call = ActionRegistry::callFromValues(name, parameters, &error);
    if (!call) {
        QTextStream(stdout) << "[Actions] Another launch asked for " << name << ": " << error << Qt::endl;
        return;
    }
    actionService_->runWithoutCaller(*call);
}

} // namespace tesmar
