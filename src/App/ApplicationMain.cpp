#include "App/ApplicationMain.h"

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include "Actions/ActionRegistry.h"
#include "Actions/ActionService.h"
#include "App/AppIcon.h"
#include "App/CommandLine.h"
#include "App/TesmarApp.h"
#include "Platform/SingleInstance.h"
#include "Services/StoreWriter.h"
#include "State/AppState.h"
#include "Utilities/Cancellation.h"
#include "Views/Components/Theme.h"

namespace {

int signalSockets[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    if (::write(signalSockets[1], &byte, 1) < 0) {
        // Nothing can be done inside a signal handler; the next signal tries again.
    }
}

// SIGTERM (the session ending) and SIGINT end the event loop, so the store is closed properly.
void quitOnTerminationSignals(QCoreApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalSockets) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalSockets[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char byte = 0;
        if (::read(signalSockets[0], &byte, 1) >= 0)
            app.quit();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace

namespace tesmar {

int applicationMain(int argc, char **argv, const LaunchOptions &launch)
{
    // The help and the version answer before anything starts: no display, no store, no hand-over.
    {
        QStringList raw;
        for (int i = 1; i < argc; ++i)
            raw.append(QString::fromLocal8Bit(argv[i]));
        const CommandLine early = CommandLine::parse(raw);
        if (early.request == CommandLine::Request::help) {
            QTextStream(stdout) << CommandLine::usage();
            return 0;
        }
        if (early.request == CommandLine::Request::version) {
            QTextStream(stdout) << CommandLine::versionText() << Qt::endl;
            return 0;
        }
    }

    // Without a display the program keeps monitoring headless.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tesmar"));
    QGuiApplication::setDesktopFileName(QStringLiteral("tesmar"));
    // Closing the windows leaves Tesmar monitoring; the tray icon, or launching Tesmar again, brings
    // them back.
    QApplication::setQuitOnLastWindowClosed(false);
    quitOnTerminationSignals(app);
    // Exports and reports still running stop as soon as the event loop ends, so the exit (which
    // waits for the background threads) is not held up and no part of a file is left.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { Cancellation::applicationQuit().cancel(); });

    // Qt has taken its own options (-platform, -style, ...) off the line by now.
    const CommandLine request = CommandLine::parse(QCoreApplication::arguments().mid(1));
    if (request.request == CommandLine::Request::refused) {
        QTextStream(stderr) << "tesmar: " << request.error << "\n\n" << CommandLine::usage();
        return CommandLine::usageError;
    }
    const bool opensDashboard = !request.action || request.action->method == QLatin1String(ActionRegistry::openDashboard);

    // One Tesmar per session: a second launch hands its request (come forward, or run an action)
    // to the running one and ends, before it opens the store or measures anything.
    SingleInstance instance;
    if (instance.acquire() == SingleInstance::Role::secondary) {
        SingleInstance::Request handOver;
        handOver.platformData = SingleInstance::launchPlatformData();
        if (request.action) {
            handOver.action = request.action->method;
            handOver.parameters = request.action->arguments;
        }
        if (!instance.handOver(handOver)) {
            QTextStream(stdout) << "[Tesmar] Tesmar is already running but did not answer" << Qt::endl;
            return 1;
        }
        QTextStream(stdout) << "[Tesmar] Tesmar is already running: handed over to it"
                            << (request.action ? QStringLiteral(" (%1)").arg(request.action->method) : QString()) << Qt::endl;
        return 0;
    }

    const QString platform = QGuiApplication::platformName();
    const bool headless = !launch.alwaysBuildWindows && (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"));

    if (!headless) {
        Theme::install(app);
        QApplication::setWindowIcon(AppIcon::icon());
    }

    TesmarApp::Options options;
    options.headless = headless;
    // Started for an action (by the launcher or the bus), Tesmar answers it and stays in the tray.
    options.delegate.openDashboardAtLaunch = opensDashboard && !request.busActivated;
    TesmarApp tesmarApp(options);
    // The actions' interface joins the instance's object before the event loop runs: a call that
    // made the bus start Tesmar is dispatched from there, so it finds it.
    tesmarApp.serveLaunches(instance);
    if (!instance.bus().isConnected())
        QTextStream(stdout) << "[Actions] No session bus: the actions are offered to later launches only" << Qt::endl;

    // The start line names the history once its thread has opened it, and only when it is in use.
    AppState &state = tesmarApp.appState();
    const auto announce = [&state] {
        const StoreWriter::Status &store = state.storeStatus();
        QString where;
        if (!state.storeWriter())
            where = QStringLiteral("no history");
        else if (!store.open)
            where = QStringLiteral("history not in use: ") + text(store.problem.value_or(StoreProblem::cannotOpen));
        else if (!store.saving)
            where = QStringLiteral("history ") + state.storeWriter()->path() + QStringLiteral(", not saved: ") +
                    text(store.problem.value_or(StoreProblem::writeFailed));
        else
            where = QStringLiteral("history ") + state.storeWriter()->path();
        QTextStream(stdout) << "[Tesmar] Monitoring started (interval " << QString::number(state.healthCheckInterval())
                            << " s, " << where << ")" << Qt::endl;
    };
    if (state.storeStatus().ready) {
        announce();
    } else {
        auto *once = new QObject(&state);
        QObject::connect(&state, &AppState::storeStatusChanged, once, [&state, once, announce] {
            if (!state.storeStatus().ready)
                return;
            announce();
            once->deleteLater();
        });
    }
    if (headless)
        QTextStream(stdout) << "[Tesmar] No display: monitoring without windows" << Qt::endl;

    tesmarApp.start();

    // An action of the command line is answered like one from the launcher: as a notification.
    if (request.action && !opensDashboard)
        QTimer::singleShot(0, &tesmarApp, [&tesmarApp, call = *request.action] { tesmarApp.actionService().runWithoutCaller(call); });

    if (launch.started)
        launch.started(tesmarApp);

    return app.exec();
}

} // namespace tesmar
