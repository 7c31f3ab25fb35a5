// The real `tesmar` and its actions on a private session bus: a second launch with an action asks
// the running one and exits, printing the answer, or (as the launcher's actions do) hands it over
// to be answered with a notification; a launch for an action never becomes Tesmar itself; the bus
// starts Tesmar for a call when none runs. Every Tesmar here runs in a network namespace of its own with
// its targets on loopback, so nothing it probes leaves the machine.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <functional>
#include <memory>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include "Actions/ActionService.h"
#include "Models/AppSettings.h"
#include "Platform/UserDefaults.h"
#include "support/EventLoopWait.h"
#include "support/FakeNotificationsProcess.h"
#include "support/NetworkLab.h"
#include "support/PrivateDBus.h"
#include "support/TestEnvironment.h"

namespace tesmar::test {
namespace {

const QString busName = QString::fromLatin1(ActionService::serviceName);

bool pollFor(const std::function<bool()> &done, int seconds)
{
    for (int i = 0; i < seconds * 10; ++i) {
        if (done())
            return true;
        QThread::msleep(100);
    }
    return done();
}

class ActionsLabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        if (!NetworkLab::available(&why))
            TESMAR_SKIP_WITHOUT_NAMESPACES(why.toStdString());
        ASSERT_TRUE(QFileInfo(QStringLiteral(TESMAR_EXECUTABLE)).isExecutable());
        ASSERT_TRUE(bus_.isRunning()) << bus_.error().toStdString();
        ASSERT_TRUE(lab_.addNamespace(QStringLiteral("host")));

        ASSERT_TRUE(makeAppFolders(home_));
        UserDefaults defaults(home_.file(QStringLiteral("config/Tesmar/Tesmar.conf")));
        ASSERT_TRUE(loopbackOnlySettings().save(defaults));

        notifier_ = std::make_unique<FakeNotificationsProcess>(home_.file(QStringLiteral("notifications.jsonl")));
        QString notifierError;
        ASSERT_TRUE(notifier_->start(&notifierError)) << notifierError.toStdString();
        client_ = bus_.connect(QStringLiteral("client"));
    }

    void TearDown() override
    {
        if (app_ && HasFailure())
            std::printf("--- tesmar output ---\n%s\n--- end ---\n", app_->output().constData());
        app_.reset();
        notifier_.reset();
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = appEnvironmentIn(home_);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_.address());
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        return env;
    }

    std::unique_ptr<NetworkLab::Process> launch(const QStringList &arguments)
    {
        return lab_.start(QStringLiteral("host"), QStringLiteral(TESMAR_EXECUTABLE), arguments, environment());
    }

    bool nameOwned() { return client_.interface()->isServiceRegistered(busName).value(); }

    std::vector<FakeNotificationsProcess::Notification> notifications() const { return notifier_->notifications(); }

    QDBusMessage call(const QString &method, const QVariantList &arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(busName, QString::fromLatin1(ActionService::objectPath),
            QString::fromLatin1(ActionService::interfaceName), method);
        message.setArguments(arguments);
        return client_.call(message, QDBus::Block, 60000);
    }

    PrivateDBus bus_;
    NetworkLab lab_;
    ScratchDir home_;
    std::unique_ptr<FakeNotificationsProcess> notifier_;
    std::unique_ptr<NetworkLab::Process> app_;
    QDBusConnection client_{QString()};
};

TEST_F(ActionsLabTest, ASecondLaunchHandsItsActionToTheRunningOneAndExits)
{
    app_ = launch({});
    ASSERT_TRUE(app_);
    ASSERT_TRUE(pollFor([&] { return nameOwned(); }, 60)) << app_->output().toStdString();

    // The launcher's way: handed over, and answered as a notification.
    auto second = launch({QStringLiteral("--action"), QStringLiteral("SetMonitoring"), QStringLiteral("false"),
        QStringLiteral("--notify")});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->waitForExit(60000), 0) << second->output().toStdString();
    EXPECT_TRUE(second->output().contains("Tesmar is already running: handed over to it (SetMonitoring)"))
        << second->output().toStdString();

    // The running one paused and said so; nobody waited for its answer.
    ASSERT_TRUE(pollFor([&] { return !notifications().empty(); }, 30)) << app_->output().toStdString();
    EXPECT_EQ(notifications().back(), (FakeNotificationsProcess::Notification{QStringLiteral("Toggle Monitoring"), QStringLiteral("Network monitoring paused")}));
    EXPECT_EQ(call(QStringLiteral("ToggleMonitoring")).arguments(), (QVariantList{true})); // it was paused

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
    EXPECT_EQ(call(QStringLiteral("ToggleMonitoring")).arguments(), (QVariantList{true})); // it was paused
    EXPECT_EQ(pausedNotices(), shown);

    // The desktop's way to the same actions refuses what cannot run, with the reason.
    QDBusMessage activate = QDBusMessage::createMethodCall(busName, QString::fromLatin1(ActionService::objectPath),
        QStringLiteral("org.freedesktop.Application"), QStringLiteral("ActivateAction"));
    activate << QStringLiteral("GetRecentEvents") << QVariant::fromValue(QVariantList{1000}) << QVariantMap();
    const QDBusMessage refused = client_.call(activate, QDBus::Block, 60000);
    EXPECT_EQ(refused.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
    EXPECT_TRUE(refused.errorMessage().contains(QStringLiteral("between 1 and 100"))) << refused.errorMessage().toStdString();

    // A launch with an argument that cannot be right is refused on the spot.
    auto wrong = launch({QStringLiteral("--action"), QStringLiteral("GetRecentEvents"), QStringLiteral("0")});
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->waitForExit(60000), 2);
    EXPECT_TRUE(wrong->output().contains("between 1 and 100")) << wrong->output().toStdString();

    EXPECT_TRUE(app_->isRunning());
    EXPECT_TRUE(nameOwned());
}

// No Tesmar runs and this bus has no service file to start one: the launch for an action ends
// with the reason instead of becoming a Tesmar that never returns.
TEST_F(ActionsLabTest, ALaunchForAnActionWhenNoneIsRunningNeverBecomesTesmar)
{
    app_ = launch({QStringLiteral("--action"), QStringLiteral("GetNetworkStatus")});
    ASSERT_TRUE(app_);
    EXPECT_EQ(app_->waitForExit(60000), 1) << app_->output().toStdString();
    EXPECT_TRUE(app_->output().contains("Tesmar is not running, and the session bus cannot start it")) << app_->output().toStdString();
    EXPECT_FALSE(app_->output().contains("Monitoring started")) << app_->output().toStdString();
    EXPECT_FALSE(nameOwned());
    EXPECT_TRUE(notifications().empty());
}

// The bus starts Tesmar for a call, through the activation file the build makes.
TEST(ActionsActivation, TheBusStartsTesmarForACall)
{
    QString why;
    if (!NetworkLab::available(&why))
        TESMAR_SKIP_WITHOUT_NAMESPACES(why.toStdString());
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
    ScratchDir services;
    QFile file(services.file(QStringLiteral("org.tesmar.Tesmar.service")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("[D-BUS Service]\nName=org.tesmar.Tesmar\nExec=/usr/bin/unshare --net %1 %2\n")
                   .arg(QStringLiteral(TESMAR_EXECUTABLE), command.mid(1).join(QLatin1Char(' ')))
                   .toUtf8());
    file.close();
    ASSERT_TRUE(loopbackOnlySettings().save());

    PrivateDBus bus({services.path()});
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    QDBusConnection client = bus.connect(QStringLiteral("client"));
    ASSERT_FALSE(client.interface()->isServiceRegistered(busName).value());

    QDBusMessage message = QDBusMessage::createMethodCall(busName, QString::fromLatin1(ActionService::objectPath),
        QString::fromLatin1(ActionService::interfaceName), QStringLiteral("SetMonitoring"));
    message.setArguments({false});
    const QDBusMessage reply = client.call(message, QDBus::Block, 120000);

    const QDBusReply<uint> pid = client.interface()->servicePid(busName);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(reply.arguments(), (QVariantList{false}));
    ASSERT_TRUE(pid.isValid());
    // The Tesmar the bus started for this test ends with it.
    ASSERT_EQ(::kill(static_cast<pid_t>(pid.value()), SIGTERM), 0);
    EXPECT_TRUE(pollFor([&] { return !client.interface()->isServiceRegistered(busName).value(); }, 30));
    AppSettings::reset();
}

} // namespace
} // namespace tesmar::test
