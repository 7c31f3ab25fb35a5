#include "App/ApplicationMain.h"

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include "Actions/ActionRegistry.h"
#include "Actions/ActionService.h"
#include "App/ActionClient.h"
#include "App/AppIcon.h"
#include "App/CommandLine.h"
#include "App/TesmarApp.h"
#include "Platform/DisplayCheck.h"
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
    // The command line is answered before anything starts: the help, the version and a wrong line
    // need no display, no store and no hand-over (Qt's own options are left on it for Qt).
    QStringList raw;
    for (int i = 1; i < argc; ++i)
        raw.append(QString::fromLocal8Bit(argv[i]));
    const CommandLine request = CommandLine::parse(raw);
    if (request.request == CommandLine::Request::help) {
        QTextStream(stdout) << CommandLine::usage();
        return 0;
    }
    if (request.request == CommandLine::Request::version) {
        QTextStream(stdout) << CommandLine::versionText() << Qt::endl;
        return 0;
    }
    if (request.request == CommandLine::Request::refused) {
        QTextStream(stderr) << CommandLine::refusalText(request.error);
        return CommandLine::usageError;
    }

    // An action is asked of the running Tesmar, which the session bus starts when it is not
    // running: this process answers and ends, and never becomes a Tesmar itself. The list of the
    // actions is printed here whoever asks.
    const bool listsActions = request.action && request.action->method == QLatin1String(ActionRegistry::listActions);
    if (request.action && (!request.busActivated || listsActions)) {
        QCoreApplication client(argc, argv);
        const ActionClient::Outcome outcome = ActionClient().run(*request.action, request.notify);
        QTextStream(stdout) << outcome.output;
        QTextStream(stderr) << outcome.error;
        return outcome.exitCode;
    }

    // Without a display that opens, the program keeps monitoring headless (Qt would end it).
    const std::optional<QString> noDisplay = DisplayCheck::reasonForNoWindows(QProcessEnvironment::systemEnvironment(), raw);
    if (noDisplay)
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
    // A Tesmar that another session's monitors on the same history says so itself, and announces
    // its start once it has taken over.
    const auto monitoring = [&state] { return state.storeStatus().ready && !state.monitoredElsewhere(); };
    if (monitoring()) {
        announce();
    } else {
        auto *once = new QObject(&state);
        QObject::connect(&state, &AppState::storeStatusChanged, once, [&state, once, announce, monitoring] {
            if (!monitoring())
                return;
            announce();
            // Once: the status may change again before the deletion runs.
            QObject::disconnect(&state, nullptr, once, nullptr);
            once->deleteLater();
        });
    }
    if (headless)
        QTextStream(stdout) << "[Tesmar] No display: monitoring without windows"
                            << (noDisplay && !noDisplay->isEmpty() ? QStringLiteral(" (%1)").arg(*noDisplay) : QString())
                            << Qt::endl;

    tesmarApp.start();

    // An action of the command line is answered like one from the launcher: as a notification.
    if (request.action && !opensDashboard)
        QTimer::singleShot(0, &tesmarApp, [&tesmarApp, call = *request.action] { tesmarApp.actionService().runWithoutCaller(call); });

    if (launch.started)
        launch.started(tesmarApp);

    return app.exec();
}

} // namespace tesmar
