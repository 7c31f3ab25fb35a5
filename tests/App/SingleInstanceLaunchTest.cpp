// The real `tesmar`, launched twice as a user would: the second launch hands over to the running
// one and exits, and the running one brings its dashboard forward. On a private session bus, with
// no bus at all (the lock file and its socket), and after the first one was killed. Each run is
// inside an empty network namespace of its own (only loopback, where its targets point) with an X
// server of its own and no tray.

#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include "Models/AppSettings.h"
#include "Platform/UserDefaults.h"
#include "support/IsolatedNetwork.h"
#include "support/PrivateDBus.h"
#include "support/TestEnvironment.h"
#include "support/X11Fixtures.h"
#include "State/StoredSettings.h"

namespace tesmar::test {
namespace {

class SingleInstanceLaunchTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (runCommand(QStringLiteral("unshare"), {QStringLiteral("--net"), QStringLiteral("true")}) != 0)
            TESMAR_SKIP_WITHOUT_NAMESPACES("unshare --net failed");
        QString why;
        const std::optional<QString> display = startXvfb(display_, QSize(1280, 900), &why);
        ASSERT_TRUE(display) << why.toStdString();
        displayName_ = *display;

        ASSERT_TRUE(test::makeAppFolders(home_));
        // Everything it measures is on its own loopback.
        UserDefaults defaults(home_.file(QStringLiteral("config/Tesmar/Tesmar.conf")));
        ASSERT_TRUE(StoredSettings::storeAll(test::loopbackOnlySettings(), defaults));
    }

    void TearDown() override
    {
        for (auto &process : launched_) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
            if (HasFailure())
                std::printf("--- %s ---\n%s\n", qPrintable(process->arguments().join(QLatin1Char(' '))),
                    (process->readAll()).constData());
        }
        display_.kill();
        display_.waitForFinished(5000);
    }

    // Starts `tesmar` with these arguments in an empty network namespace, on `busAddress`.
    QProcess &start(const QString &busAddress, const QStringList &arguments = {})
    {
        QProcessEnvironment env = test::appEnvironmentIn(home_);
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=") + home_.file(QStringLiteral("no-system-bus")));
        env.insert(QStringLiteral("DISPLAY"), displayName_);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), QStringLiteral("launch-token"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->setProgram(QStringLiteral("unshare"));
        process->setArguments(QStringList{QStringLiteral("--net"), QStringLiteral("--"), QStringLiteral("sh"),
                                  QStringLiteral("-c"), QStringLiteral("ip link set lo up && exec \"$0\" \"$@\""),
                                  QStringLiteral(TESMAR_EXECUTABLE)}
            + arguments);
        process->start();
        launched_.push_back(std::move(process));
        return *launched_.back();
    }

    // Waits until the process has written `text` `times` times (or ended); what it wrote so far is
    // in `output`.
    static bool waitForOutput(QProcess &process, QByteArray &output, const QByteArray &text, int times = 1)
    {
        QDeadlineTimer deadline(30000);
        while (output.count(text) < times && !deadline.hasExpired()) {
            if (process.state() == QProcess::NotRunning) {
                output += process.readAll();
                break;
            }
            process.waitForReadyRead(100);
            output += process.readAll();
        }
        return output.count(text) >= times;
    }

    // A second launch: it must hand over and end by itself.
    void launchAgainAndExpectHandOver(QProcess &first, QByteArray &firstOutput, const QStringList &arguments, int activations)
    {
        QProcess &second = start(busAddress_, arguments);
        ASSERT_TRUE(second.waitForFinished(30000)) << "the second launch kept running";
        const QByteArray output = second.readAll();
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[Tesmar] Tesmar is already running: handed over to it")) << output.toStdString();
        EXPECT_FALSE(output.contains("Monitoring started")) << "no second monitor";
        const QByteArray forward = "[Tesmar] Another launch asked for the dashboard: bringing it forward";
        EXPECT_TRUE(waitForOutput(first, firstOutput, forward, activations));
        EXPECT_EQ(firstOutput.count(forward), activations) << firstOutput.toStdString();
        EXPECT_EQ(first.state(), QProcess::Running);
    }

    void runTwice()
    {
        QProcess &first = start(busAddress_);
        QByteArray firstOutput;
        ASSERT_TRUE(waitForOutput(first, firstOutput, "[Tesmar] Monitoring started")) << firstOutput.toStdString();
        EXPECT_FALSE(firstOutput.contains("No display")) << "it has windows";
        launchAgainAndExpectHandOver(first, firstOutput, {}, 1);
        launchAgainAndExpectHandOver(first, firstOutput, {QStringLiteral("--action"), QStringLiteral("OpenDashboard")}, 2);

        first.terminate();
        ASSERT_TRUE(first.waitForFinished(15000));
        EXPECT_EQ(first.exitCode(), 0);
        // Linux asks no permission for notifications: the start tells only that no server answers.
        firstOutput += first.readAll();
        EXPECT_TRUE(firstOutput.contains("[Notifications] No notification server answers")) << firstOutput.toStdString();
        EXPECT_FALSE(firstOutput.contains("permission")) << firstOutput.toStdString();
    }

    ScratchDir home_;
    QProcess display_;
    QString displayName_;
    QString busAddress_;
    std::vector<std::unique_ptr<QProcess>> launched_;
};

} // namespace

TEST_F(SingleInstanceLaunchTest, OnASessionBusTheSecondLaunchHandsOver)
{
    PrivateDBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    busAddress_ = bus.address();
    runTwice();
}

TEST_F(SingleInstanceLaunchTest, WithoutASessionBusTheLockFileHandsOver)
{
    busAddress_ = QStringLiteral("unix:path=") + home_.file(QStringLiteral("no-session-bus"));
    runTwice();
}

// A Tesmar that was killed leaves its lock file and socket behind: the next launch starts all the
// same, and the one after that hands over to it.
TEST_F(SingleInstanceLaunchTest, AKilledInstanceDoesNotBlockTheNextStart)
{
    busAddress_ = QStringLiteral("unix:path=") + home_.file(QStringLiteral("no-session-bus"));
    QProcess &killed = start(busAddress_);
    QByteArray killedOutput;
    ASSERT_TRUE(waitForOutput(killed, killedOutput, "[Tesmar] Monitoring started")) << killedOutput.toStdString();
    // The namespace's sh has exec'd tesmar: the process is the app itself.
    ::kill(static_cast<pid_t>(killed.processId()), SIGKILL);
    ASSERT_TRUE(killed.waitForFinished(10000));
    EXPECT_TRUE(QFile::exists(home_.file(QStringLiteral("runtime/tesmar/instance.lock"))));

    QProcess &next = start(busAddress_);
    QByteArray nextOutput;
    ASSERT_TRUE(waitForOutput(next, nextOutput, "[Tesmar] Monitoring started")) << nextOutput.toStdString();
    launchAgainAndExpectHandOver(next, nextOutput, {}, 1);
}

// A FIFO where the settings file should be: Tesmar starts with the defaults instead of waiting for
// a writer while it holds the instance lock, says so once, leaves the FIFO, and the next launch
// hands over to it. (The defaults' targets are public: the empty namespace keeps them unreached.)
TEST_F(SingleInstanceLaunchTest, AFifoAtTheSettingsPathHoldsNeitherTheStartNorTheNextLaunch)
{
    busAddress_ = QStringLiteral("unix:path=") + home_.file(QStringLiteral("no-session-bus"));
    const QString settings = home_.file(QStringLiteral("config/Tesmar/Tesmar.conf"));
    ASSERT_TRUE(QFile::remove(settings));
    ASSERT_EQ(::mkfifo(QFile::encodeName(settings).constData(), 0600), 0);

    QProcess &first = start(busAddress_);
    QByteArray firstOutput;
    ASSERT_TRUE(waitForOutput(first, firstOutput, "[Tesmar] Monitoring started")) << firstOutput.toStdString();
    launchAgainAndExpectHandOver(first, firstOutput, {}, 1);
    const QByteArray refused = "[Settings] " + QFile::encodeName(settings) + " is a FIFO";
    EXPECT_EQ(firstOutput.count(refused), 1) << firstOutput.toStdString();
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(settings).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    first.terminate();
    ASSERT_TRUE(first.waitForFinished(15000));
    EXPECT_EQ(first.exitCode(), 0);
}

} // namespace tesmar::test
