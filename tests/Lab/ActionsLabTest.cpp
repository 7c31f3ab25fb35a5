// The real `tesmar` and its actions on a private session bus: a second launch with an action asks
// the running one and exits, printing the answer, or (as the launcher's actions do) hands it over
// to be answered with a notification; a launch for an action never becomes Tesmar itself; the bus
// starts Tesmar for a call when none runs, and a status it is started for is told from its first
// check. Every Tesmar here runs in a network namespace of its own with its targets on loopback or
// on the lab's hosts, so nothing it probes leaves the machine.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <vector>

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>

#include "Actions/ActionService.h"
#include "support/LabFixture.h"
#include "State/StoredSettings.h"

namespace tesmar::test {
namespace {

class ActionsLabTest : public LabTest {
protected:
    void SetUpLab() override
    {
        ASSERT_TRUE(startBus());
        ASSERT_TRUE(addAppHost());
        ASSERT_TRUE(saveSettings(loopbackOnlySettings()));
        ASSERT_TRUE(startNotifier());
        busClient();
    }

    std::vector<FakeNotificationsProcess::Notification> notifications() { return notifier().notifications(); }
};

TEST_F(ActionsLabTest, ASecondLaunchHandsItsActionToTheRunningOneAndExits)
{
    ASSERT_TRUE(startApp());
    ASSERT_TRUE(pollFor([&] { return actionsOnBus(); }, 60)) << app()->output().toStdString();

    // The launcher's way: handed over, and answered as a notification.
    auto second = launch({QStringLiteral("--action"), QStringLiteral("SetMonitoring"), QStringLiteral("false"),
        QStringLiteral("--notify")});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->waitForExit(60000), 0) << second->output().toStdString();
    EXPECT_TRUE(second->output().contains("Tesmar is already running: handed over to it (SetMonitoring)"))
        << second->output().toStdString();

    // The running one paused and said so; nobody waited for its answer.
    ASSERT_TRUE(pollFor([&] { return !notifications().empty(); }, 30)) << app()->output().toStdString();
    EXPECT_EQ(notifications().back(), (FakeNotificationsProcess::Notification{QStringLiteral("Toggle Monitoring"), QStringLiteral("Network monitoring paused")}));
    EXPECT_EQ(callAction(QStringLiteral("ToggleMonitoring")).arguments(), (QVariantList{true})); // it was paused

    // A script's way: the launch waits for the answer and prints it; no notification tells it.
    const FakeNotificationsProcess::Notification paused{QStringLiteral("Toggle Monitoring"), QStringLiteral("Network monitoring paused")};
    const auto pausedNotices = [&] {
        const auto all = notifications();
        return std::count(all.begin(), all.end(), paused);
    };
    const auto shown = pausedNotices();
    auto script = launch({QStringLiteral("--action"), QStringLiteral("SetMonitoring"), QStringLiteral("off")});
    ASSERT_TRUE(script);
    EXPECT_EQ(script->waitForExit(60000), 0) << script->output().toStdString();
    EXPECT_TRUE(script->output().contains("Network monitoring paused\n")) << script->output().toStdString();
    EXPECT_FALSE(script->output().contains("handed over")) << script->output().toStdString();
    EXPECT_EQ(callAction(QStringLiteral("ToggleMonitoring")).arguments(), (QVariantList{true})); // it was paused
    EXPECT_EQ(pausedNotices(), shown);

    // The desktop's way to the same actions refuses what cannot run, with the reason.
    QDBusMessage activate = QDBusMessage::createMethodCall(QString::fromLatin1(ActionService::serviceName),
        QString::fromLatin1(ActionService::objectPath),
        QStringLiteral("org.freedesktop.Application"), QStringLiteral("ActivateAction"));
    activate << QStringLiteral("GetRecentEvents") << QVariant::fromValue(QVariantList{1000}) << QVariantMap();
    const QDBusMessage refused = busClient().call(activate, QDBus::Block, 60000);
    EXPECT_EQ(refused.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
    EXPECT_TRUE(refused.errorMessage().contains(QStringLiteral("between 1 and 100"))) << refused.errorMessage().toStdString();

    // A launch with an argument that cannot be right is refused on the spot.
    auto wrong = launch({QStringLiteral("--action"), QStringLiteral("GetRecentEvents"), QStringLiteral("0")});
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->waitForExit(60000), 2);
    EXPECT_TRUE(wrong->output().contains("between 1 and 100")) << wrong->output().toStdString();

    EXPECT_TRUE(app()->isRunning());
    EXPECT_TRUE(actionsOnBus());
}

// No Tesmar runs and this bus has no service file to start one: the launch for an action ends
// with the reason instead of becoming a Tesmar that never returns.
TEST_F(ActionsLabTest, ALaunchForAnActionWhenNoneIsRunningNeverBecomesTesmar)
{
    ASSERT_TRUE(startApp({QStringLiteral("--action"), QStringLiteral("GetNetworkStatus")}));
    EXPECT_EQ(app()->waitForExit(60000), 1) << app()->output().toStdString();
    EXPECT_TRUE(app()->output().contains("Tesmar is not running, and the session bus cannot start it")) << app()->output().toStdString();
    EXPECT_FALSE(app()->output().contains("Monitoring started")) << app()->output().toStdString();
    EXPECT_FALSE(actionsOnBus());
    EXPECT_TRUE(notifications().empty());
}

// The bus starts Tesmar for a call, through the activation file the build makes. The Tesmar it
// starts has the folders and settings of this test's own process, in an empty network namespace.
class ActionsActivation : public LabTest {};

TEST_F(ActionsActivation, TheBusStartsTesmarForACall)
{
    QFile installed(QStringLiteral(TESMAR_BINARY_DIR "/packaging/org.tesmar.Tesmar.service"));
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    const QString content = QString::fromUtf8(installed.readAll());
    EXPECT_TRUE(content.contains(QStringLiteral("\nName=org.tesmar.Tesmar\n"))) << content.toStdString();
    const qsizetype exec = content.indexOf(QStringLiteral("Exec="));
    ASSERT_GE(exec, 0);
    const QStringList command = content.mid(exec + 5).section(QLatin1Char('\n'), 0, 0).split(QLatin1Char(' '));
    ASSERT_GE(command.size(), 2);
    EXPECT_TRUE(command.front().endsWith(QStringLiteral("/tesmar")));

    // The same file for the test's bus, with the built program run in an empty network namespace.
    const QString services = home().file(QStringLiteral("dbus-services"));
    ASSERT_TRUE(QDir().mkpath(services));
    QFile file(services + QStringLiteral("/org.tesmar.Tesmar.service"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("[D-BUS Service]\nName=org.tesmar.Tesmar\nExec=/usr/bin/unshare --net %1 %2\n")
                   .arg(QStringLiteral(TESMAR_EXECUTABLE), command.mid(1).join(QLatin1Char(' ')))
                   .toUtf8());
    file.close();
    ASSERT_TRUE(StoredSettings::storeAll(loopbackOnlySettings()));

    ASSERT_TRUE(startBus({services}));
    ASSERT_FALSE(actionsOnBus());

    const QDBusMessage reply = callAction(QStringLiteral("SetMonitoring"), {false}, 120000);

    const QDBusReply<uint> pid = busClient().interface()->servicePid(QString::fromLatin1(ActionService::serviceName));
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(reply.arguments(), (QVariantList{false}));
    ASSERT_TRUE(pid.isValid());
    // The Tesmar the bus started for this test ends with it.
    ASSERT_EQ(::kill(static_cast<pid_t>(pid.value()), SIGTERM), 0);
    EXPECT_TRUE(pollFor([&] { return !actionsOnBus(); }, 30));
    StoredSettings::remove();
}

// No Tesmar runs, and the router of the default route never answers (it has hung: no answer to
// address resolution, everything else dropped). The bus
// starts Tesmar, in the lab's host with this test's folders, for a status: the first answer is
// told from Tesmar's first check, and the answers after it agree, naming the drop once it is
// detected.
class ActionsSilentRouter : public LabTest {
protected:
    void SetUpLab() override
    {
        ASSERT_TRUE(buildGatewayLab());
        ASSERT_TRUE(lab().answerOnlyArp(gateway().lan.b, gateway().lan.ifB));
        ASSERT_TRUE(lab().ignoreAddressResolution(gateway().lan.b, gateway().lan.ifB));
        ASSERT_TRUE(saveSettings(gatewaySettings()));
        const QString services = home().file(QStringLiteral("dbus-services"));
        ASSERT_TRUE(QDir().mkpath(services));
        ASSERT_TRUE(startBus({services}));
        // The bus reads the folder when a call finds nobody to answer it.
        QStringList exec{QStringLiteral("/usr/bin/env")};
        const QProcessEnvironment env = appEnvironment();
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
                 "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"})
            exec << QStringLiteral("%1=%2").arg(QLatin1String(name), env.value(QLatin1String(name)));
        exec << QStringLiteral("ip") << QStringLiteral("netns") << QStringLiteral("exec") << lab().nsName(appHost())
             << QStringLiteral(TESMAR_EXECUTABLE) << QStringLiteral("--bus-activated");
        QFile file(services + QStringLiteral("/org.tesmar.Tesmar.service"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[D-BUS Service]\nName=org.tesmar.Tesmar\nExec=%1\n").arg(exec.join(QLatin1Char(' '))).toUtf8());
    }

    void TearDownLab() override
    {
        // The Tesmar the bus started ends with the test.
        const QDBusReply<uint> pid = busClient().interface()->servicePid(QString::fromLatin1(ActionService::serviceName));
        if (pid.isValid() && ::kill(static_cast<pid_t>(pid.value()), SIGTERM) == 0) {
            EXPECT_TRUE(pollFor([&] { return !actionsOnBus(); }, 30));
        }
    }
};

TEST_F(ActionsSilentRouter, TheFirstStatusIsToldFromTheFirstCheckAndTheNextAgree)
{
    ASSERT_FALSE(actionsOnBus());
    auto first = launch(QStringList{QStringLiteral("--action"), QStringLiteral("GetNetworkStatus")});
    ASSERT_TRUE(first);
    ASSERT_EQ(first->waitForExit(60000), 0) << first->output().toStdString();
    ASSERT_TRUE(actionsOnBus()) << "the bus started Tesmar for the call";
    // The route is there, but the router never answered the first check.
    EXPECT_TRUE(first->output().startsWith("Disconnected\nNo connection\n")) << first->output().toStdString();

    // Every answer after it says the same, until the drop is detected and named.
    QVariantMap status;
    ASSERT_TRUE(pollFor(
        [&] {
            status = qdbus_cast<QVariantMap>(callAction(QStringLiteral("GetNetworkStatus")).arguments().value(0));
            EXPECT_FALSE(status.value(QStringLiteral("isConnected")).toBool())
                << status.value(QStringLiteral("subtitle")).toString().toStdString();
            return status.value(QStringLiteral("subtitle")).toString().contains(QStringLiteral("Drop"));
        },
        60, 500));
    EXPECT_EQ(status.value(QStringLiteral("title")).toString(), QStringLiteral("Disconnected"));
    EXPECT_TRUE(status.value(QStringLiteral("subtitle")).toString().startsWith(QStringLiteral("Local Network Drop: ")))
        << status.value(QStringLiteral("subtitle")).toString().toStdString();
}

} // namespace
} // namespace tesmar::test
