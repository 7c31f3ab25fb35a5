#include "App/ApplicationMain.h"

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include "App/AppIcon.h"
#include "App/TesmarApp.h"
#include "Platform/SingleInstance.h"
#include "Services/DatabaseService.h"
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

    const QStringList arguments = QCoreApplication::arguments();
    const QString platform = QGuiApplication::platformName();
    const bool headless = !launch.alwaysBuildWindows && (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"));

    // One Tesmar per session: a second launch hands its request to the running one and ends, before
    // it opens the store or measures anything.
    SingleInstance::Request request;
    request.platformData = SingleInstance::launchPlatformData();
    if (arguments.contains(QStringLiteral("--run-speed-test")))
        request.action = QStringLiteral("RunSpeedTest");
    SingleInstance instance;
    if (instance.acquire() == SingleInstance::Role::secondary) {
        if (!instance.handOver(request)) {
            QTextStream(stdout) << "[Tesmar] Tesmar is already running but did not answer" << Qt::endl;
            return 1;
        }
        QTextStream(stdout) << "[Tesmar] Tesmar is already running: handed over to it" << Qt::endl;
        return 0;
    }

    if (!headless) {
        Theme::install(app);
        QApplication::setWindowIcon(AppIcon::icon());
    }

    TesmarApp::Options options;
    options.headless = headless;
    TesmarApp tesmarApp(options);
    tesmarApp.serveLaunches(instance);

    const DatabaseService *store = tesmarApp.appState().databaseService();
    QTextStream(stdout) << "[Tesmar] Monitoring started (interval "
                        << QString::number(tesmarApp.appState().healthCheckInterval()) << " s, store "
                        << (store ? store->path() : QStringLiteral("none")) << ")" << Qt::endl;
    if (headless)
        QTextStream(stdout) << "[Tesmar] No display: monitoring without windows" << Qt::endl;

    tesmarApp.start();

    // The launcher's actions: "Open Dashboard" (--open-dashboard) is what every launch does;
    // "Run Speed Test" (--run-speed-test) also starts a test.
    if (arguments.contains(QStringLiteral("--run-speed-test")))
        QTimer::singleShot(0, &tesmarApp, [&tesmarApp] { tesmarApp.appState().runSpeedTest(); });

    if (launch.started)
        launch.started(tesmarApp);

    return app.exec();
}

} // namespace tesmar
