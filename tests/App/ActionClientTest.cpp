// `tesmar --action` as a script runs it: the real binary asks the running Tesmar, which a private
// session bus starts through a service file when it is not running, prints the answer and ends;
// it ends with the reason when nothing can start Tesmar; without a session bus it asks a running
// Tesmar over its socket. Every Tesmar here runs in an empty network namespace with settings that
// aim at loopback only.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <future>

#include <sys/stat.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include "Actions/ActionHost.h"
#include "Actions/ActionService.h"
#include "App/ActionClient.h"
#include "App/CommandLine.h"
#include "Core/Protocols/MockTimeProvider.h"
#include "Insight/MockTracerouteProvider.h"
#include "Insight/ServiceContainer.h"
#include "Models/AppSettings.h"
#include "Platform/UserDefaults.h"
#include "Utilities/Uuid.h"
#include "support/EventLoopWait.h"
#include "support/ForeignListener.h"
#include "support/IsolatedNetwork.h"
#include "support/PrivateDBus.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "State/StoredSettings.h"

namespace tesmar::test {
namespace {

const QString actionsBusName = QString::fromLatin1(ActionService::serviceName);

struct Ran {
    int exitCode = -1; // -1: it did not end by itself
    QString out;
    QString err;
};

// The real binary with these arguments and this environment, in an empty network namespace; it
// must end by itself.
Ran runTesmar(const QStringList &arguments, const QProcessEnvironment &env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("unshare"), QStringList{QStringLiteral("--net"), QStringLiteral("--"), QStringLiteral(TESMAR_EXECUTABLE)} + arguments);
    Ran ran;
    if (!process.waitForFinished(180000)) {
        process.kill();
        process.waitForFinished(5000);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        ran.exitCode = process.exitCode();
    }
    ran.out = QString::fromUtf8(process.readAllStandardOutput());
    ran.err = QString::fromUtf8(process.readAllStandardError());
    return ran;
}

QVariantMap networkStatus(QDBusConnection &client)
{
    const QDBusMessage reply = client.call(QDBusMessage::createMethodCall(actionsBusName, QString::fromLatin1(ActionService::objectPath),
                                               QString::fromLatin1(ActionService::interfaceName), QStringLiteral("GetNetworkStatus")),
        QDBus::Block, 60000);
    return qdbus_cast<QVariantMap>(reply.arguments().value(0));
}

class ActionClientLaunchTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (runCommand(QStringLiteral("unshare"), {QStringLiteral("--net"), QStringLiteral("true")}) != 0)
            TESMAR_SKIP_WITHOUT_NAMESPACES("unshare --net failed");
        // The bus starts Tesmar with this process's folders: settings that reach loopback only.
        ASSERT_TRUE(StoredSettings::storeAll(loopbackOnlySettings()));
        QFile service(services_.file(QStringLiteral("org.tesmar.Tesmar.service")));
        ASSERT_TRUE(service.open(QIODevice::WriteOnly));
        service.write("[D-BUS Service]\nName=org.tesmar.Tesmar\nExec=" TESMAR_EXECUTABLE " --bus-activated\n");
    }

    void TearDown() override { StoredSettings::remove(); }

    ScratchDir services_;
};

} // namespace

namespace {

// A speed test whose transfers the server refused: both (`downloaded` false), or the upload alone.
SpeedTestResult failedSpeedTest(bool downloaded)
{
    SpeedTestResult result;
    result.id = newUuid();
    result.success = downloaded;
    result.downloadSpeedMbps = downloaded ? std::optional<double>(48.2) : std::nullopt;
    result.errorMessage = downloaded ? QStringLiteral("Upload failed: the server refused the connection")
                                     : QStringLiteral("Failed to measure speeds. Download failed: the server refused the "
                                                      "connection. Upload failed: the server refused the connection");
    return result;
}

} // namespace

TEST(ActionClient, PrintsTheWordsOfTheAnswer)
{
    const struct {
        const char *what;
        QVariant value;
        const char *text;
        bool failed;
        const char *reason;
    } cases[] = {
        {"an entity: its title and subtitle",
            QVariantMap{{QStringLiteral("title"), QStringLiteral("Connected")}, {QStringLiteral("subtitle"), QStringLiteral("Connected to Home")},
                {QStringLiteral("isConnected"), true}},
            "Connected\nConnected to Home\n", false, ""},
        {"a speed test that did not complete fails, with its reason",
            QVariantMap{{QStringLiteral("title"), QStringLiteral("Speed Test Failed")},
                {QStringLiteral("subtitle"), QStringLiteral("Unable to complete speed test")}, {QStringLiteral("success"), false},
                {QStringLiteral("errorMessage"), QStringLiteral("No answer from the server")}},
            "Speed Test Failed\nUnable to complete speed test\n", true, "No answer from the server"},
        {"a speed test that did not complete prints its reason once, apart from the answer",
            ActionService::speedTestEntity(failedSpeedTest(false)), "Speed Test Failed\nUnable to complete speed test\n", true,
            "Failed to measure speeds. Download failed: the server refused the connection. Upload failed: the server "
            "refused the connection"},
        {"a completed speed test that names the rate it could not measure: an answer, not a failure",
            ActionService::speedTestEntity(failedSpeedTest(true)),
            "Speed Test Complete\n\u2193 48.2 Mbps  \u2191 \u2014\nUpload failed: the server refused the connection\n", false,
            "Upload failed: the server refused the connection"},
        {"a completed speed test",
            QVariantMap{{QStringLiteral("title"), QStringLiteral("Speed Test Complete")}, {QStringLiteral("subtitle"), QStringLiteral("x")},
                {QStringLiteral("success"), true}},
            "Speed Test Complete\nx\n", false, ""},
        {"a text as it is", QStringLiteral("/home/ana/Documents/Tesmar/report.md"), "/home/ana/Documents/Tesmar/report.md\n", false, ""},
        {"a text that ends its own lines", QStringLiteral("Recent Network Events:\n\n\u2022 a\n\n"), "Recent Network Events:\n\n\u2022 a\n\n",
            false, ""},
        {"monitoring resumed", true, "Network monitoring resumed\n", false, ""},
        {"monitoring paused", false, "Network monitoring paused\n", false, ""},
        {"no answer", QVariant(), "", false, ""},
    };
    for (const auto &c : cases) {
        const ActionClient::Printed printed = ActionClient::printed(c.value);
        EXPECT_EQ(printed.text, QString::fromUtf8(c.text)) << c.what;
        EXPECT_EQ(printed.failed, c.failed) << c.what;
        EXPECT_EQ(printed.reason, QString::fromUtf8(c.reason)) << c.what;
    }
    // A traceroute that traced nothing says why in its text: the reason of a failure, not a trace.
    const QString failed = QStringLiteral("Traceroute failed");
    const ActionClient::Printed trace = ActionClient::printed(failed, QStringLiteral("RunTraceroute"));
    EXPECT_TRUE(trace.text.isEmpty());
    EXPECT_TRUE(trace.failed);
    EXPECT_EQ(trace.reason, failed);
    EXPECT_FALSE(ActionClient::printed(failed, QStringLiteral("GetRecentEvents")).failed);
    EXPECT_GT(ActionClient::answerTimeoutMs(QStringLiteral("RunSpeedTest")), ActionClient::answerTimeoutMs(QStringLiteral("GetNetworkStatus")));
}

// A running Tesmar whose history another session's Tesmar monitors: it has no loop to pause.
class MonitoredElsewhereHost : public ActionHost {
public:
    bool isMonitoring() const override { return true; }
    void setMonitoring(bool) override { ADD_FAILURE() << "monitoring was changed"; }
    bool monitoredElsewhere() const override { return true; }
    void runSpeedTest(std::function<void(std::optional<SpeedTestResult>)> done) override { done(std::nullopt); }
    ConnectionFacts connectionFacts() const override { return {}; }
    ConnectionType linkType() const override { return ConnectionType::unknown; }
    QString databasePath() const override { return {}; }
    AppSettings settings() const override { return {}; }
    void openDashboard() override {}
    void revealFile(const QString &) override {}
    void notify(const QString &, const QString &, const QString &) override {}
};

// `tesmar --action` asks Tesmar's actions on a private bus from a thread of its own, as the launch
// of another process would: an action refused, a traceroute the rate limit refuses or that traced
// nothing, ends with 1 and the reason on standard error (how long to wait, for the rate limit),
// naming the call as it was asked.
TEST(ActionClient, RefusedAndFailedActionsEndWithTheReasonOnStandardError)
{
    PrivateDBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    MockTimeProvider clock;
    ServiceContainer::shared().setTimeProvider(std::shared_ptr<TimeProviding>(&clock, [](TimeProviding *) {}));
    struct Restore {
        ~Restore() { ServiceContainer::shared().reset(); }
    } restore;
    auto tracer = std::make_shared<MockTracerouteProvider>(clock);
    MonitoredElsewhereHost host;
    ActionService service(host, tracer);
    QDBusConnection server = bus.connect(QStringLiteral("service"));
    ASSERT_TRUE(service.registerOn(server));
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> owned = server.interface()->registerService(actionsBusName);
    ASSERT_TRUE(owned.isValid() && owned.value() == QDBusConnectionInterface::ServiceRegistered);
    const QDBusConnection client = bus.connect(QStringLiteral("client"));
    ScratchDir runtime;

    TracerouteResult unresolved;
    unresolved.destination = QStringLiteral("nowhere.example");
    unresolved.error = QStringLiteral("Could not resolve nowhere.example: Name or service not known");
    const struct {
        QStringList line;
        std::function<void()> before;
        int exitCode;
        const char *out;
        const char *err;
    } cases[] = {
        {{QStringLiteral("RunTraceroute"), QStringLiteral("192.0.2.50")}, [] {}, 0,
            "Traceroute to 192.0.2.50:\n1. 192.168.1.1 - 2.0 ms\n2. 10.0.0.1 - 8.0 ms\n3. 203.0.113.1 - 15.0 ms\n"
            "4. 198.51.100.1 - 20.0 ms\n",
            ""},
        {{QStringLiteral("RunTraceroute"), QStringLiteral("192.0.2.50")}, [&] { clock.advance(20); }, 1, "",
            "tesmar: Rate limited. Please wait before running another traceroute. Try again in 40 s.\n"},
        {{QStringLiteral("RunTraceroute"), QStringLiteral("nowhere.example")},
            [&] {
                clock.advance(40);
                tracer->mockResult = unresolved;
            },
            1, "", "tesmar: Traceroute failed: Could not resolve nowhere.example: Name or service not known\n"},
        {{QStringLiteral("SetMonitoring"), QStringLiteral("off")}, [] {}, 1, "",
            "tesmar: SetMonitoring: Another Tesmar of yours, in another session, is monitoring; pause or resume it there\n"},
        {{QStringLiteral("ToggleMonitoring")}, [] {}, 1, "",
            "tesmar: Toggle Monitoring: Another Tesmar of yours, in another session, is monitoring; pause or resume it there\n"},
    };
    for (const auto &c : cases) {
        const std::string what = c.line.join(QLatin1Char(' ')).toStdString();
        c.before();
        const CommandLine line = CommandLine::parse(QStringList{QStringLiteral("--action")} + c.line);
        ASSERT_TRUE(line.action) << what << ": " << line.error.toStdString();
        ActionClient::Options options;
        options.bus = [client] { return client; };
        options.runtimeDirectory = runtime.path();
        std::future<ActionClient::Outcome> asked = std::async(std::launch::async,
            [options, call = *line.action] { return ActionClient(options).run(call, /*notify=*/false); });
        // The service answers from this thread's event loop.
        ASSERT_TRUE(waitUntil([&] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60000)) << what;
        const ActionClient::Outcome outcome = asked.get();
        EXPECT_EQ(outcome.exitCode, c.exitCode) << what;
        EXPECT_EQ(outcome.output, QString::fromUtf8(c.out)) << what;
        EXPECT_EQ(outcome.error, QString::fromUtf8(c.err)) << what;
    }
    EXPECT_EQ(tracer->calls.size(), 2u);
}

// ListActions prints what the bus method answers: every action, its parameters with their values,
// ranges and defaults, its answer, and its phrases with the call each makes, written so that the
// command line takes the call as printed.
TEST(ActionClient, ListsTheActionsAsTheBusMethodDoes)
{
    const QString text = ActionClient::actionListText();
    const QStringList lines = text.split(QLatin1Char('\n'));
    const QList<QVariantMap> actions = ActionService::actionList();
    ASSERT_EQ(actions.size(), 7);
    int phrases = 0;
    for (const QVariantMap &action : actions) {
        const QString method = action.value(QStringLiteral("method")).toString();
        const qsizetype at = lines.indexOf(method);
        ASSERT_GE(at, 0) << method.toStdString();
        // The action's own lines run to the blank line after them.
        const qsizetype end = lines.indexOf(QString(), at);
        const QStringList own = lines.mid(at, end - at);
        const auto has = [&](const QString &line) { return own.contains(line); };
        EXPECT_TRUE(has(QStringLiteral("  title: ") + action.value(QStringLiteral("title")).toString())) << method.toStdString();
        const QString result = action.value(QStringLiteral("result")).toString();
        EXPECT_TRUE(has(QStringLiteral("  answer: ") + (result.isEmpty() ? QStringLiteral("none") : result))) << method.toStdString();
        for (const QVariantMap &parameter : qvariant_cast<QList<QVariantMap>>(action.value(QStringLiteral("parameters")))) {
            const QString start = QStringLiteral("  parameter %1 (%2, %3): ")
                                      .arg(parameter.value(QStringLiteral("name")).toString(),
                                          parameter.value(QStringLiteral("title")).toString(),
                                          parameter.value(QStringLiteral("type")).toString());
            const auto line = std::find_if(own.begin(), own.end(), [&](const QString &l) { return l.startsWith(start); });
            ASSERT_NE(line, own.end()) << start.toStdString();
            if (parameter.contains(QStringLiteral("default"))) {
                EXPECT_TRUE(line->contains(parameter.value(QStringLiteral("default")).toString() + QStringLiteral(" when left out")))
                    << line->toStdString();
            }
        }
        for (const QVariantMap &phrase : qvariant_cast<QList<QVariantMap>>(action.value(QStringLiteral("phrases")))) {
            ++phrases;
            const QString start = QStringLiteral("    \"%1\": ").arg(phrase.value(QStringLiteral("text")).toString());
            const auto line = std::find_if(own.begin(), own.end(), [&](const QString &l) { return l.startsWith(start); });
            ASSERT_NE(line, own.end()) << start.toStdString();
            // The call as printed is the phrase's call on the command line.
            const CommandLine parsed = CommandLine::parse(
                QStringList{QStringLiteral("--action")} + QProcess::splitCommand(line->mid(start.size())));
            ASSERT_TRUE(parsed.action.has_value()) << line->toStdString() << ": " << parsed.error.toStdString();
            EXPECT_EQ(parsed.action->method, phrase.value(QStringLiteral("method")).toString()) << line->toStdString();
            EXPECT_EQ(parsed.action->arguments, phrase.value(QStringLiteral("arguments")).toList()) << line->toStdString();
        }
    }
    EXPECT_EQ(phrases, 15);
    for (const char *line : {"  parameter reportType (Report Type, s): Summary | \"ISP Complaint\" | \"IT Support\"; Summary when left out",
             "  parameter enableMonitoring (Enable Monitoring, b): may be left unset; set through SetMonitoring",
             "  parameter count (Number of Events, i): 1 to 100; 5 when left out",
             "    \"Create ISP complaint report with Tesmar\": ExportReport \"ISP Complaint\"",
             "    \"Pause network monitoring in Tesmar\": SetMonitoring false", "  opens Tesmar's window"})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(line))) << line << "\n" << text.toStdString();
}

// Tesmar is not running: the first action has the bus start it, and every action answers and ends.
TEST_F(ActionClientLaunchTest, TheBusStartsTesmarAndEachActionAnswersAndEnds)
{
    PrivateDBus bus({services_.path()}, {QStringLiteral("unshare"), QStringLiteral("--net"), QStringLiteral("--")});
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    QDBusConnection client = bus.connect(QStringLiteral("client"));
    ASSERT_FALSE(client.interface()->isServiceRegistered(actionsBusName).value());
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment(); // on the private bus

    const Ran status = runTesmar({QStringLiteral("--action"), QStringLiteral("GetNetworkStatus")}, env);
    ASSERT_EQ(status.exitCode, 0) << status.out.toStdString() << status.err.toStdString();
    EXPECT_TRUE(status.err.isEmpty()) << status.err.toStdString();
    ASSERT_TRUE(client.interface()->isServiceRegistered(actionsBusName).value()) << "the bus started Tesmar, which stays";
    // What it printed is the answer's own title and subtitle (no route in the empty namespace).
    const QVariantMap entity = networkStatus(client);
    EXPECT_EQ(entity.value(QStringLiteral("isConnected")), QVariant(false));
    EXPECT_EQ(status.out, ActionClient::printed(entity).text);
    EXPECT_TRUE(status.out.startsWith(QStringLiteral("Disconnected\n"))) << status.out.toStdString();

    const Ran paused = runTesmar({QStringLiteral("--action"), QStringLiteral("SetMonitoring"), QStringLiteral("off")}, env);
    EXPECT_EQ(paused.exitCode, 0) << paused.err.toStdString();
    EXPECT_EQ(paused.out, QStringLiteral("Network monitoring paused\n"));
    EXPECT_EQ(networkStatus(client).value(QStringLiteral("isMonitoring")), QVariant(false));

    // The launcher's way: handed over, the answer becomes a notification.
    const Ran toggled = runTesmar({QStringLiteral("--action"), QStringLiteral("ToggleMonitoring"), QStringLiteral("--notify")}, env);
    EXPECT_EQ(toggled.exitCode, 0) << toggled.err.toStdString();
    EXPECT_EQ(toggled.out, QStringLiteral("[Tesmar] Tesmar is already running: handed over to it (ToggleMonitoring)\n"));
    const QDeadlineTimer resumed(30000);
    while (networkStatus(client).value(QStringLiteral("isMonitoring")) != QVariant(true) && !resumed.hasExpired())
        QThread::msleep(50);
    EXPECT_EQ(networkStatus(client).value(QStringLiteral("isMonitoring")), QVariant(true));

    // A report: its path, of a file that is there.
    const Ran report = runTesmar({QStringLiteral("--action"), QStringLiteral("ExportReport"), QStringLiteral("IT Support")}, env);
    EXPECT_EQ(report.exitCode, 0) << report.err.toStdString();
    EXPECT_TRUE(QFileInfo(report.out.trimmed()).isFile()) << report.out.toStdString();
    EXPECT_EQ(report.out.count(QLatin1Char('\n')), 1);

    const QDBusReply<uint> pid = client.interface()->servicePid(actionsBusName);
    ASSERT_TRUE(pid.isValid());
    ASSERT_EQ(::kill(static_cast<pid_t>(pid.value()), SIGTERM), 0);
    const QDeadlineTimer gone(30000);
    while (client.interface()->isServiceRegistered(actionsBusName).value() && !gone.hasExpired())
        QThread::msleep(50);
    EXPECT_FALSE(client.interface()->isServiceRegistered(actionsBusName).value());
}

// Nothing can start Tesmar: a bus without its service file, or no bus at all. The action ends at
// once with the reason.
TEST_F(ActionClientLaunchTest, WhenNothingCanStartTesmarTheActionEndsWithTheReason)
{
    {
        PrivateDBus bus;
        ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
        const Ran ran = runTesmar({QStringLiteral("--action"), QStringLiteral("GetNetworkStatus")}, QProcessEnvironment::systemEnvironment());
        EXPECT_EQ(ran.exitCode, 1) << ran.out.toStdString();
        EXPECT_TRUE(ran.out.isEmpty()) << ran.out.toStdString();
        EXPECT_TRUE(ran.err.startsWith(QStringLiteral(
            "tesmar: Get Network Status: Tesmar is not running, and the session bus cannot start it: it has no service file")))
            << ran.err.toStdString();
        EXPECT_FALSE(bus.connect(QStringLiteral("probe")).interface()->isServiceRegistered(actionsBusName).value());
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + services_.file(QStringLiteral("no-bus")));
    const Ran ran = runTesmar({QStringLiteral("--action"), QStringLiteral("RunSpeedTest")}, env);
    EXPECT_EQ(ran.exitCode, 1) << ran.out.toStdString();
    EXPECT_EQ(ran.err, QStringLiteral("tesmar: Run Speed Test: Tesmar is not running, and without a session bus nothing can "
                                      "start it for an action: start Tesmar first\n"));
}

// No session bus, but Tesmar runs: the action is asked over its socket, and answered.
TEST_F(ActionClientLaunchTest, WithoutABusARunningTesmarAnswersOverItsSocket)
{
    ScratchDir home;
    ASSERT_TRUE(makeAppFolders(home));
    UserDefaults defaults(home.file(QStringLiteral("config/Tesmar/Tesmar.conf")));
    ASSERT_TRUE(StoredSettings::storeAll(loopbackOnlySettings(), defaults));
    QProcessEnvironment env = appEnvironmentIn(home);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + home.file(QStringLiteral("no-bus")));
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=") + home.file(QStringLiteral("no-bus")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess running;
    running.setProcessEnvironment(env);
    running.start(QStringLiteral("unshare"), {QStringLiteral("--net"), QStringLiteral("--"), QStringLiteral(TESMAR_EXECUTABLE)});
    QByteArray output;
    const QDeadlineTimer deadline(60000);
    while (!output.contains("[Tesmar] Monitoring started") && running.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        running.waitForReadyRead(100);
        output += running.readAll();
    }
    ASSERT_TRUE(output.contains("[Tesmar] Monitoring started")) << output.toStdString();

    const Ran status = runTesmar({QStringLiteral("--action"), QStringLiteral("GetNetworkStatus")}, env);
    EXPECT_EQ(status.exitCode, 0) << status.out.toStdString() << status.err.toStdString();
    EXPECT_TRUE(status.out.startsWith(QStringLiteral("Disconnected\n"))) << status.out.toStdString();
    EXPECT_EQ(status.out.count(QLatin1Char('\n')), 2) << status.out.toStdString();
    const Ran paused = runTesmar({QStringLiteral("--action"), QStringLiteral("SetMonitoring"), QStringLiteral("off")}, env);
    EXPECT_EQ(paused.exitCode, 0) << paused.err.toStdString();
    EXPECT_EQ(paused.out, QStringLiteral("Network monitoring paused\n"));

    running.terminate();
    ASSERT_TRUE(running.waitForFinished(30000));
    EXPECT_EQ(running.exitCode(), 0);
}

// No session bus, and a Tesmar socket that is not the user's own: another user's folder in a
// runtime folder that others share, or another user's listener in the user's own folder. The
// action, its arguments and the launch's activation token go to neither: the action ends as with
// no Tesmar running, and says what it passed over.
TEST_F(ActionClientLaunchTest, WithoutABusASocketThatIsNotTheUsersOwnIsNotAsked)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "folders and listeners of another user need root";
    const uid_t other = ForeignListener::otherUser();
    const struct {
        const char *what;
        mode_t runtimeMode;
        bool othersFolder;
        const char *passedOver; // %1: the Tesmar folder in the runtime folder
    } cases[] = {
        {"another user's folder in a shared runtime folder", 01777, true, "%1 belongs to another user"},
        {"another user's listener in the user's own folder", 0700, false, "the listener on %1/instance.socket runs as another user"},
    };
    for (const auto &c : cases) {
        ScratchDir home;
        ASSERT_TRUE(makeAppFolders(home));
        const QString runtime = home.file(QStringLiteral("runtime"));
        const QString folder = runtime + QStringLiteral("/tesmar");
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), c.runtimeMode), 0);
        ForeignListener listener(folder + QStringLiteral("/instance.socket"), other);
        QString why;
        ASSERT_TRUE(listener.start(&why)) << why.toStdString();
        if (c.othersFolder) {
            ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), other, other), 0);
        }

        QProcessEnvironment env = appEnvironmentIn(home);
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + home.file(QStringLiteral("no-bus")));
        env.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), QStringLiteral("secret-activation-token"));
        const Ran ran = runTesmar({QStringLiteral("--action"), QStringLiteral("ExportReport"), QStringLiteral("ISP Complaint")}, env);
        EXPECT_EQ(ran.exitCode, 1) << c.what << "\n" << ran.out.toStdString();
        EXPECT_EQ(ran.err, QStringLiteral("tesmar: Export Network Report: Tesmar is not running, and without a session bus nothing "
                                          "can start it for an action: start Tesmar first (a socket that is not yours alone was "
                                          "not used: %1)\n")
                               .arg(QString::fromUtf8(c.passedOver).replace(QStringLiteral("%1"), folder)))
            << c.what;
        EXPECT_FALSE(ran.out.contains(QStringLiteral("forged"))) << c.what;

        const std::optional<QList<QByteArray>> received = listener.connectionsSoFar();
        ASSERT_TRUE(received.has_value()) << c.what;
        for (const QByteArray &bytes : *received)
            EXPECT_TRUE(bytes.isEmpty()) << c.what << ": it was sent " << bytes.toStdString();
        if (c.othersFolder) {
            EXPECT_TRUE(received->isEmpty()) << c.what << ": not even connected to";
        }
    }
}

} // namespace tesmar::test
