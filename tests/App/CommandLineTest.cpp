// Tesmar's command line: what each line asks for, and the real binary answering --help and
// --version, and refusing what it does not know, without starting, opening a store or handing over.

#include <gtest/gtest.h>

#include <algorithm>

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include "Actions/ActionRegistry.h"
#include "App/ActionClient.h"
#include "App/CommandLine.h"
#include "Models/AppSettings.h"
#include "Platform/UserDefaults.h"
#include "support/IsolatedNetwork.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "State/StoredSettings.h"

namespace tesmar::test {
namespace {

using R = CommandLine::Request;

TEST(CommandLine, EachLineAsksForWhatItSays)
{
    struct Case {
        const char *what;
        QStringList arguments;
        R request;
        std::optional<ActionCall> action;
        bool busActivated = false;
        const char *error = "";
    };
    const ActionCall exportIsp{QStringLiteral("ExportReport"), {QStringLiteral("ISP Complaint")}};
    const Case cases[] = {
        {"nothing: start", {}, R::run, std::nullopt},
        {"help", {QStringLiteral("--help")}, R::help, std::nullopt},
        {"short help", {QStringLiteral("-h")}, R::help, std::nullopt},
        {"version", {QStringLiteral("--version")}, R::version, std::nullopt},
        // --help and --version take nothing: what stands beside them is refused as on any line,
        // but Qt's own options are Qt's.
        {"help with an argument", {QStringLiteral("--help"), QStringLiteral("extra")}, R::refused, std::nullopt, false,
            "unexpected argument \"extra\""},
        {"version with an argument", {QStringLiteral("--version"), QStringLiteral("extra")}, R::refused, std::nullopt, false,
            "unexpected argument \"extra\""},
        {"help beside an unknown option", {QStringLiteral("--bogus"), QStringLiteral("--help")}, R::refused, std::nullopt,
            false, "unknown option --bogus"},
        {"version beside an action", {QStringLiteral("--action"), QStringLiteral("Nope"), QStringLiteral("--version")},
            R::refused, std::nullopt, false, "--version goes alone"},
        {"help and version", {QStringLiteral("-h"), QStringLiteral("--version")}, R::refused, std::nullopt, false,
            "-h goes alone"},
        {"help beside Qt's platform", {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--help")},
            R::help, std::nullopt},
        {"version beside Qt's style", {QStringLiteral("--version"), QStringLiteral("--style=Fusion")}, R::version, std::nullopt},
        {"an action with its argument", {QStringLiteral("--action"), QStringLiteral("ExportReport"), QStringLiteral("ISP Complaint")},
            R::run, exportIsp},
        {"an action with its default", {QStringLiteral("--action"), QStringLiteral("GetRecentEvents")}, R::run,
            ActionCall{QStringLiteral("GetRecentEvents"), {5}}},
        {"started by the bus", {QStringLiteral("--bus-activated")}, R::run, std::nullopt, true},
        {"an action, then the bus's mark",
            {QStringLiteral("--action"), QStringLiteral("SetMonitoring"), QStringLiteral("off"), QStringLiteral("--bus-activated")},
            R::run, ActionCall{QStringLiteral("SetMonitoring"), {false}}, true},
        {"unknown long option", {QStringLiteral("--verbose")}, R::refused, std::nullopt, false, "unknown option --verbose"},
        {"unknown short option", {QStringLiteral("-x")}, R::refused, std::nullopt, false, "unknown option -x"},
        {"an option glued to its value", {QStringLiteral("--action=RunSpeedTest")}, R::refused, std::nullopt, false,
            "unknown option --action=RunSpeedTest"},
        {"a stray argument", {QStringLiteral("dashboard")}, R::refused, std::nullopt, false, "unexpected argument \"dashboard\""},
        {"an action without its name", {QStringLiteral("--action")}, R::refused, std::nullopt, false,
            "--action needs the name of an action"},
        {"an action whose name is an option", {QStringLiteral("--action"), QStringLiteral("--bus-activated")}, R::refused,
            std::nullopt, false, "--action needs the name of an action"},
        {"two actions", {QStringLiteral("--action"), QStringLiteral("RunSpeedTest"), QStringLiteral("--action"),
            QStringLiteral("OpenDashboard")}, R::refused, std::nullopt, false, "--action may be given only once"},
        {"the answer as a notification",
            {QStringLiteral("--action"), QStringLiteral("ExportReport"), QStringLiteral("ISP Complaint"), QStringLiteral("--notify")},
            R::run, exportIsp},
        {"a notification of nothing", {QStringLiteral("--notify")}, R::refused, std::nullopt, false, "--notify goes with --action"},
        // Qt's own options, with their values, are Qt's: the line is read before Qt takes them.
        {"Qt's platform and style",
            {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--style=Fusion"), QStringLiteral("-reverse")},
            R::run, std::nullopt},
        {"an action beside Qt's display",
            {QStringLiteral("-display"), QStringLiteral(":3"), QStringLiteral("--action"), QStringLiteral("GetNetworkStatus")},
            R::run, ActionCall{QStringLiteral("GetNetworkStatus"), {}}},
        {"Qt's option without its value", {QStringLiteral("--platform")}, R::run, std::nullopt},
        {"not one of Qt's", {QStringLiteral("-platforms")}, R::refused, std::nullopt, false, "unknown option -platforms"},
        {"the list of the actions", {QStringLiteral("--action"), QStringLiteral("ListActions")}, R::run,
            ActionCall{QStringLiteral("ListActions"), {}}},
        {"the list with an argument", {QStringLiteral("--action"), QStringLiteral("ListActions"), QStringLiteral("all")}, R::refused,
            std::nullopt, false, "ListActions takes 0 argument(s)"},
        {"the list as a notification", {QStringLiteral("--action"), QStringLiteral("ListActions"), QStringLiteral("--notify")},
            R::refused, std::nullopt, false, "--notify does not go with ListActions: the list is printed"},
    };
    for (const Case &c : cases) {
        const CommandLine line = CommandLine::parse(c.arguments);
        EXPECT_EQ(line.request, c.request) << c.what;
        EXPECT_EQ(line.action, c.action) << c.what;
        EXPECT_EQ(line.notify, c.arguments.contains(QStringLiteral("--notify")) && c.request == R::run) << c.what;
        EXPECT_EQ(line.busActivated, c.busActivated) << c.what;
        EXPECT_EQ(line.error, QString::fromUtf8(c.error)) << c.what;
    }

    // A wrong action or argument is refused with the registry's reason.
    const CommandLine wrong = CommandLine::parse({QStringLiteral("--action"), QStringLiteral("GetRecentEvents"), QStringLiteral("0")});
    EXPECT_EQ(wrong.request, R::refused);
    EXPECT_TRUE(wrong.error.contains(QStringLiteral("between 1 and 100"))) << wrong.error.toStdString();
    EXPECT_EQ(CommandLine::parse({QStringLiteral("--action"), QStringLiteral("Shutdown")}).request, R::refused);
}

TEST(CommandLine, TheUsageNamesEveryActionAndTheDefaultsOfWhatMayBeLeftOut)
{
    const QString usage = CommandLine::usage();
    for (const QString &method : ActionRegistry::methods())
        EXPECT_TRUE(usage.contains(method)) << method.toStdString();
    for (const QString &type : ActionRegistry::reportTypes())
        EXPECT_TRUE(usage.contains(type)) << type.toStdString();
    // Each argument with a default is shown as optional, with the default the line then takes.
    const struct {
        const char *method;
        const char *optional;
    } optional[] = {{"ExportReport", "ExportReport [Summary"}, {"RunTraceroute", "RunTraceroute [HOST]"},
        {"GetRecentEvents", "GetRecentEvents [COUNT]"}};
    for (const auto &o : optional) {
        const qsizetype at = usage.indexOf(QString::fromLatin1(o.optional));
        ASSERT_GE(at, 0) << o.optional;
        const QString line = usage.mid(at, usage.indexOf(QLatin1Char('\n'), usage.indexOf(QLatin1Char('\n'), at) + 1) - at);
        const std::optional<ActionCall> byDefault = CommandLine::parse({QStringLiteral("--action"), QString::fromLatin1(o.method)}).action;
        ASSERT_TRUE(byDefault) << o.method;
        EXPECT_TRUE(line.contains(byDefault->arguments.value(0).toString() + QStringLiteral(" when left out"))) << line.toStdString();
    }
    EXPECT_TRUE(usage.contains(QStringLiteral("--notify")));
    EXPECT_TRUE(usage.contains(QStringLiteral("  ListActions  "))) << "the list, which needs no argument";
    // The exit statuses, the one of a wrong line among them.
    const qsizetype statuses = usage.indexOf(QStringLiteral("\nExit status:\n"));
    ASSERT_GE(statuses, 0);
    const QStringList lines = usage.mid(statuses).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const auto line = [&](int status) {
        const QString start = QStringLiteral("  %1  ").arg(status);
        const auto found = std::find_if(lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(start); });
        return found == lines.end() ? QString() : *found;
    };
    EXPECT_TRUE(line(0).contains(QStringLiteral("succeeded"))) << line(0).toStdString();
    EXPECT_TRUE(line(1).contains(QStringLiteral("failed"))) << line(1).toStdString();
    EXPECT_TRUE(line(CommandLine::usageError).contains(QStringLiteral("usage error"))) << line(CommandLine::usageError).toStdString();
}

// The real binary, in user folders of its own with settings that aim only at loopback, in an empty
// network namespace where one can be made, and with no display and no session bus.
class CommandLineLaunchTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(makeAppFolders(home_));
        UserDefaults defaults(home_.file(QStringLiteral("config/Tesmar/Tesmar.conf")));
        ASSERT_TRUE(StoredSettings::storeAll(loopbackOnlySettings(), defaults));
        isolated_ = runCommand(QStringLiteral("unshare"), {QStringLiteral("--net"), QStringLiteral("true")}) == 0;
        before_ = files();
    }

    struct Result {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };

    // No display and no bus; `display`: an X display to name instead.
    QProcessEnvironment environment(const QString &display = {}) const
    {
        QProcessEnvironment env = appEnvironmentIn(home_);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + home_.file(QStringLiteral("no-bus")));
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=") + home_.file(QStringLiteral("no-bus")));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        if (!display.isEmpty()) {
            env.remove(QStringLiteral("QT_QPA_PLATFORM"));
            env.insert(QStringLiteral("DISPLAY"), display);
        }
        return env;
    }

    void start(QProcess &process, const QStringList &arguments, const QProcessEnvironment &env)
    {
        process.setProcessEnvironment(env);
        if (isolated_)
            process.start(QStringLiteral("unshare"),
                QStringList{QStringLiteral("--net"), QStringLiteral("--"), QStringLiteral(TESMAR_EXECUTABLE)} + arguments);
        else
            process.start(QStringLiteral(TESMAR_EXECUTABLE), arguments);
    }

    Result launch(const QStringList &arguments, const QProcessEnvironment &env)
    {
        QProcess process;
        start(process, arguments, env);
        Result result;
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished(5000);
            result.out = process.readAllStandardOutput();
            return result; // it kept running: it started
        }
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }
    Result launch(const QStringList &arguments) { return launch(arguments, environment()); }

    // Every file and folder under the user folders.
    QStringList files() const
    {
        QStringList list;
        QDirIterator it(home_.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            list << it.next();
        list.sort();
        return list;
    }

    ScratchDir home_;
    bool isolated_ = false;
    QStringList before_;
};

// The help, the version and the list of the actions are printed without a display, a bus or a
// running Tesmar, and leave no file behind.
TEST_F(CommandLineLaunchTest, HelpVersionAndTheActionListAnswerWithoutStarting)
{
    struct Case {
        QStringList arguments;
        QString out;
    };
    const Case cases[] = {
        {{QStringLiteral("--help")}, CommandLine::usage()},
        {{QStringLiteral("-h")}, CommandLine::usage()},
        {{QStringLiteral("--version")}, CommandLine::versionText() + QLatin1Char('\n')},
        {{QStringLiteral("--action"), QStringLiteral("ListActions")}, ActionClient::actionListText()},
    };
    for (const Case &c : cases) {
        const Result result = launch(c.arguments);
        const std::string what = c.arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(result.exitCode, 0) << what << "\n" << result.out.toStdString() << result.err.toStdString();
        EXPECT_EQ(QString::fromUtf8(result.out), c.out) << what;
        EXPECT_TRUE(result.err.isEmpty()) << what << ": " << result.err.toStdString();
        EXPECT_EQ(files(), before_) << what << ": no store, no settings, no instance socket";
    }
    EXPECT_TRUE(CommandLine::versionText().startsWith(QStringLiteral("Tesmar 0.")));
}

// A line that is wrong gets its reason and one line pointing at the help, not the help itself.
TEST_F(CommandLineLaunchTest, AWrongLineIsRefusedWithItsReasonAndAPointerToTheHelp)
{
    struct Case {
        QStringList arguments;
        QString reason;
    };
    const Case cases[] = {
        {{QStringLiteral("--bogus")}, QStringLiteral("tesmar: unknown option --bogus")},
        {{QStringLiteral("--action"), QStringLiteral("RunSpeedTest"), QStringLiteral("--quiet")},
            QStringLiteral("tesmar: unknown option --quiet")},
        {{QStringLiteral("status")}, QStringLiteral("tesmar: unexpected argument \"status\"")},
        {{QStringLiteral("--action"), QStringLiteral("SetMonitoring"), QStringLiteral("maybe")},
            QStringLiteral("tesmar: \"maybe\" is not a valid Enable Monitoring")},
        // --help and --version say what the line is only when they stand alone.
        {{QStringLiteral("--version"), QStringLiteral("extra")}, QStringLiteral("tesmar: unexpected argument \"extra\"")},
        {{QStringLiteral("--help"), QStringLiteral("extra")}, QStringLiteral("tesmar: unexpected argument \"extra\"")},
        {{QStringLiteral("--action"), QStringLiteral("OpenDashboard"), QStringLiteral("--help")},
            QStringLiteral("tesmar: --help goes alone")},
    };
    for (const Case &c : cases) {
        const Result result = launch(c.arguments);
        const std::string what = c.arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(result.exitCode, 2) << what << "\n" << result.out.toStdString();
        EXPECT_EQ(QString::fromUtf8(result.err), c.reason + QStringLiteral("\nTry 'tesmar --help' for more information.\n")) << what;
        EXPECT_TRUE(result.out.isEmpty()) << what << ": " << result.out.toStdString();
        EXPECT_EQ(files(), before_) << what;
    }
}

// An X display that cannot be opened (nothing listens there): the command line is answered all the
// same, an action is asked without a display, and Tesmar itself monitors headless, saying so once,
// where Qt would have ended it.
TEST_F(CommandLineLaunchTest, ADisplayThatCannotBeOpenedStopsNeitherTheCommandLineNorTheMonitor)
{
    int number = 90;
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
        ++number;
    const QString display = QStringLiteral(":%1").arg(number);
    const QProcessEnvironment env = environment(display);

    const struct {
        QStringList arguments;
        int exitCode;
        const char *out;
        const char *err;
    } cases[] = {
        {{QStringLiteral("--help")}, 0, "Usage: tesmar", ""},
        {{QStringLiteral("--version")}, 0, "Tesmar ", ""},
        {{QStringLiteral("--bogus")}, 2, "", "tesmar: unknown option --bogus"},
        {{QStringLiteral("--action"), QStringLiteral("GetNetworkStatus")}, 1, "",
            "tesmar: Get Network Status: Tesmar is not running, and without a session bus nothing can start it"},
    };
    for (const auto &c : cases) {
        const Result result = launch(c.arguments, env);
        const std::string what = c.arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(result.exitCode, c.exitCode) << what << "\n" << result.out.toStdString() << result.err.toStdString();
        EXPECT_TRUE(result.out.startsWith(c.out)) << what << ": " << result.out.toStdString();
        EXPECT_TRUE(result.err.startsWith(c.err)) << what << ": " << result.err.toStdString();
        EXPECT_EQ(files(), before_) << what;
    }

    QProcess monitor;
    start(monitor, {}, env);
    QByteArray output;
    const QDeadlineTimer deadline(60000);
    while (!(output.contains("[Tesmar] Monitoring started") && output.contains("No display")) && monitor.state() != QProcess::NotRunning
        && !deadline.hasExpired()) {
        monitor.waitForReadyRead(100);
        output += monitor.readAllStandardOutput();
    }
    ASSERT_EQ(monitor.state(), QProcess::Running) << output.toStdString() << monitor.readAllStandardError().toStdString();
    EXPECT_TRUE(output.contains("[Tesmar] Monitoring started")) << output.toStdString();
    const QByteArray line = "[Tesmar] No display: monitoring without windows (the X display " + display.toUtf8()
        + " cannot be opened)\n";
    EXPECT_EQ(output.count("No display"), 1) << output.toStdString();
    EXPECT_TRUE(output.contains(line)) << output.toStdString();
    monitor.terminate();
    ASSERT_TRUE(monitor.waitForFinished(30000));
    EXPECT_EQ(monitor.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(monitor.exitCode(), 0);
    const QByteArray errors = monitor.readAllStandardError();
    EXPECT_FALSE(errors.contains("qt.qpa")) << "Qt did not try the display: " << errors.toStdString();
}

} // namespace
} // namespace tesmar::test
