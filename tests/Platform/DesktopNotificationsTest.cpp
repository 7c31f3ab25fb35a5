#include <gtest/gtest.h>

#include <optional>

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "Platform/DesktopNotifications.h"
#include "support/EventLoopWait.h"
#include "support/FakeNotificationServer.h"
#include "support/PrivateDBus.h"
#include "support/TestEnvironment.h"

using namespace tesmar;
using tesmar::test::FakeNotificationServer;
using tesmar::test::PrivateDBus;

namespace {

class Notifications : public testing::Test {
protected:
    void SetUp() override
    {
        if (!bus.isRunning())
            GTEST_SKIP() << "no private dbus-daemon: " << bus.error().toStdString();
    }

    std::optional<bool> authorize(DesktopNotifications &notifications)
    {
        std::optional<bool> granted;
        notifications.requestAuthorization([&](bool g) { granted = g; });
        test::waitUntil([&] { return granted.has_value(); });
        return granted;
    }

    PrivateDBus bus;
};

} // namespace

TEST_F(Notifications, PostsTitleBodyAndTheSoundHintOfTheSetting)
{
    FakeNotificationServer server;
    ASSERT_TRUE(server.registerOn(bus.connect(QStringLiteral("server"))));
    DesktopNotifications notifications(bus.connect(QStringLiteral("client")));

    EXPECT_EQ(authorize(notifications), true);

    notifications.post(QStringLiteral("id-1"), QStringLiteral("Internet Drop"),
        QStringLiteral("Internet unreachable while local network is connected"), true);
    notifications.post(QStringLiteral("id-2"), QStringLiteral("DNS Drop"), QStringLiteral("DNS resolution failing"), false);
    ASSERT_TRUE(test::waitUntil([&] { return server.notifications().size() == 2; }));

    const auto &first = server.notifications()[0];
    EXPECT_EQ(first.appName, QStringLiteral("Tesmar"));
    EXPECT_EQ(first.summary, QStringLiteral("Internet Drop"));
    EXPECT_EQ(first.body, QStringLiteral("Internet unreachable while local network is connected"));
    EXPECT_EQ(first.hints.value(QStringLiteral("sound-name")).toString(), QStringLiteral("message-new-instant"));
    EXPECT_FALSE(first.hints.contains(QStringLiteral("suppress-sound")));
    EXPECT_EQ(first.replacesId, 0u);

    const auto &second = server.notifications()[1];
    EXPECT_EQ(second.summary, QStringLiteral("DNS Drop"));
    EXPECT_EQ(second.hints.value(QStringLiteral("suppress-sound")), QVariant(true));
    EXPECT_FALSE(second.hints.contains(QStringLiteral("sound-name")));
}

TEST_F(Notifications, BodyIsEscapedOnlyForServersThatRenderMarkup)
{
    const QString body = QStringLiteral("SSID <b>\"Café & Co\"</b> > 3");
    struct Case {
        bool markup;
        QString expected;
    };
    const Case cases[] = {
        {true, QStringLiteral("SSID &lt;b&gt;\"Café &amp; Co\"&lt;/b&gt; &gt; 3")},
        {false, body},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.markup ? "markup server" : "plain server");
        FakeNotificationServer server(c.markup);
        ASSERT_TRUE(server.registerOn(bus.connect(QStringLiteral("server"))));
        DesktopNotifications notifications(bus.connect(QStringLiteral("client")));
        notifications.post(QStringLiteral("id"), QStringLiteral("Title <i>"), body, true);
        ASSERT_TRUE(test::waitUntil([&] { return server.notifications().size() == 1; }));
        EXPECT_EQ(server.notifications()[0].body, c.expected);
        EXPECT_EQ(server.notifications()[0].summary, QStringLiteral("Title <i>")) << "summaries are plain text";
    }
}

TEST_F(Notifications, WithoutAServerAuthorizationIsDeniedAndPostsAreDroppedWithOneLogLine)
{
    DesktopNotifications notifications(bus.connect(QStringLiteral("client")));
    EXPECT_EQ(authorize(notifications), false);

    testing::internal::CaptureStdout();
    notifications.post(QStringLiteral("a"), QStringLiteral("Wi-Fi Drop"), QStringLiteral("lost"), true);
    test::waitUntil([&] { return false; }, 200);
    notifications.post(QStringLiteral("b"), QStringLiteral("Wi-Fi Drop"), QStringLiteral("lost"), true);
    test::waitUntil([&] { return false; }, 200);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(QString::fromStdString(output).count(QStringLiteral("[Notifications]")), 1) << output;

    // A server that appears later gets the next notification.
    FakeNotificationServer server;
    ASSERT_TRUE(server.registerOn(bus.connect(QStringLiteral("server"))));
    notifications.post(QStringLiteral("c"), QStringLiteral("Connection Restored"), QStringLiteral("back"), true);
    ASSERT_TRUE(test::waitUntil([&] { return server.notifications().size() == 1; }));
    EXPECT_EQ(server.notifications()[0].summary, QStringLiteral("Connection Restored"));
}

TEST(NotificationsWithoutBus, NoBusMeansDeniedAtOnce)
{
    const QString dir = test::isolatedHome();
    QDBusConnection nowhere
        = QDBusConnection::connectToBus(QStringLiteral("unix:path=") + dir + QStringLiteral("/no-such-bus"),
            QStringLiteral("tesmar-test-nowhere"));
    {
        DesktopNotifications notifications(nowhere);
        std::optional<bool> granted;
        notifications.requestAuthorization([&](bool g) { granted = g; });
        ASSERT_TRUE(test::waitUntil([&] { return granted.has_value(); }, 3000));
        EXPECT_FALSE(*granted);
        notifications.post(QStringLiteral("x"), QStringLiteral("t"), QStringLiteral("b"), true);
        test::waitUntil([&] { return !notifications.capabilities().has_value(); }, 100);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("tesmar-test-nowhere"));
}

TEST_F(Notifications, FakeServerProgramWritesOneJsonLinePerNotification)
{
    const QString output = test::isolatedHome() + QStringLiteral("/notifications.jsonl");
    QFile::remove(output);
    QProcess program;
    program.start(QStringLiteral(TESMAR_FAKE_NOTIFICATIONS_PATH), {QStringLiteral("--body-markup"), output});
    ASSERT_TRUE(program.waitForStarted(5000));
    ASSERT_TRUE(program.waitForReadyRead(5000)) << program.readAllStandardError().toStdString();
    ASSERT_EQ(program.readLine().trimmed(), "ready");

    DesktopNotifications notifications(bus.connect(QStringLiteral("client")));
    notifications.post(QStringLiteral("id"), QStringLiteral("HTTP Dip"), QStringLiteral("slow & late"), false);

    QByteArray line;
    test::waitUntil([&] {
        QFile file(output);
        if (file.open(QIODevice::ReadOnly))
            line = file.readLine();
        return line.endsWith('\n');
    });
    program.terminate();
    program.waitForFinished(3000);

    const QJsonObject object = QJsonDocument::fromJson(line).object();
    EXPECT_EQ(object.value(QStringLiteral("app_name")).toString(), QStringLiteral("Tesmar"));
    EXPECT_EQ(object.value(QStringLiteral("summary")).toString(), QStringLiteral("HTTP Dip"));
    EXPECT_EQ(object.value(QStringLiteral("body")).toString(), QStringLiteral("slow &amp; late"));
    EXPECT_EQ(object.value(QStringLiteral("hints")).toObject().value(QStringLiteral("suppress-sound")).toBool(), true);
}

TEST_F(Notifications, DeliverReportsTheServersIdOrWhyThereIsNone)
{
    DesktopNotifications notifications(bus.connect(QStringLiteral("client")));
    const auto deliver = [&] {
        std::optional<DesktopNotifications::Delivery> outcome;
        notifications.deliver(QStringLiteral("Title"), QStringLiteral("Body"), true,
            [&](const DesktopNotifications::Delivery &d) { outcome = d; });
        test::waitUntil([&] { return outcome.has_value(); });
        return outcome.value_or(DesktopNotifications::Delivery{});
    };
    using Outcome = DesktopNotifications::Delivery::Outcome;

    EXPECT_EQ(deliver().outcome, Outcome::noServer);

    FakeNotificationServer server;
    ASSERT_TRUE(server.registerOn(bus.connect(QStringLiteral("server"))));
    const DesktopNotifications::Delivery first = deliver();
    EXPECT_EQ(first.outcome, Outcome::shown);
    EXPECT_EQ(first.id, 1u);
    EXPECT_EQ(deliver().id, 2u);

    server.failNotify(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"), QStringLiteral("Blocked by policy"));
    const DesktopNotifications::Delivery refused = deliver();
    EXPECT_EQ(refused.outcome, Outcome::failed);
    EXPECT_EQ(refused.error, QStringLiteral("Blocked by policy"));
    EXPECT_EQ(server.notifications().size(), 2u);
}

TEST_F(Notifications, CarryTheAppsIconLauncherAndUrgencyAndTakeTheirPredecessorsPlace)
{
    FakeNotificationServer server;
    ASSERT_TRUE(server.registerOn(bus.connect(QStringLiteral("server"))));
    DesktopNotifications notifications(bus.connect(QStringLiteral("client")));
    using U = UserNotification::Urgency;
    const auto post = [&](const QString &identifier, U urgency, const QString &replaces) {
        const std::size_t before = server.notifications().size();
        notifications.post(UserNotification{identifier, identifier, QStringLiteral("body"), true, urgency, replaces});
        EXPECT_TRUE(test::waitUntil([&] { return server.notifications().size() == before + 1; }));
        // The server's id arrives with the answer: one round trip later it is known.
        authorize(notifications);
        return server.notifications().back();
    };

    const auto drop = post(QStringLiteral("drop"), U::critical, {});
    EXPECT_EQ(drop.appIcon, QStringLiteral("tesmar"));
    EXPECT_EQ(drop.hints.value(QStringLiteral("desktop-entry")), QVariant(QStringLiteral("tesmar")));
    EXPECT_EQ(drop.hints.value(QStringLiteral("urgency")), QVariant::fromValue(uchar(2)));
    EXPECT_EQ(drop.replacesId, 0u);
    EXPECT_TRUE(drop.actions.isEmpty()) << "nothing to open without an activation handler";

    QStringList activated;
    notifications.setActivationHandler([&](const QString &id, const QString &token) { activated << id << token; });
    const auto restored = post(QStringLiteral("restored"), U::normal, QStringLiteral("drop"));
    EXPECT_EQ(restored.hints.value(QStringLiteral("urgency")), QVariant::fromValue(uchar(1)));
    EXPECT_EQ(restored.replacesId, drop.id);
    EXPECT_EQ(restored.id, drop.id);
    EXPECT_EQ(restored.actions, (QStringList{QStringLiteral("default"), QStringLiteral("Open Dashboard")}));

    // Only a notification of ours that is still shown is replaced.
    EXPECT_EQ(post(QStringLiteral("a"), U::normal, QStringLiteral("never-posted")).replacesId, 0u);
    EXPECT_EQ(post(QStringLiteral("b"), U::normal, QStringLiteral("drop")).replacesId, 0u) << "its place went to the restoration";
    const auto dismissed = post(QStringLiteral("c"), U::critical, {});
    server.closeByUser(dismissed.id);
    authorize(notifications);
    EXPECT_EQ(post(QStringLiteral("d"), U::normal, QStringLiteral("c")).replacesId, 0u);

    // A click on ours reaches the handler with the desktop's token; other clicks do not.
    server.invokeAction(restored.id, QStringLiteral("default"), QStringLiteral("token-7"));
    ASSERT_TRUE(test::waitUntil([&] { return !activated.isEmpty(); }));
    EXPECT_EQ(activated, (QStringList{QStringLiteral("restored"), QStringLiteral("token-7")}));
    activated.clear();
    server.invokeAction(dismissed.id, QStringLiteral("default")); // closed: no longer ours
    server.invokeAction(restored.id, QStringLiteral("other"));
    server.invokeAction(4242, QStringLiteral("default")); // another application's
    authorize(notifications);
    EXPECT_TRUE(activated.isEmpty()) << activated.join(QLatin1Char(' ')).toStdString();
}

namespace {

QDBusMessage notificationSignal(const QString &name, const QVariantList &arguments)
{
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), name);
    signal.setArguments(arguments);
    return signal;
}

} // namespace

TEST_F(Notifications, OnlyTheServerThatShowedOurNotificationsSpeaksForThem)
{
    FakeNotificationServer server;
    ASSERT_TRUE(server.registerOn(bus.connect(QStringLiteral("server"))));
    const QDBusConnection client = bus.connect(QStringLiteral("client"));
    DesktopNotifications notifications(client);
    QStringList activated;
    notifications.setActivationHandler([&](const QString &id, const QString &token) { activated << id << token; });
    const auto post = [&](const QString &identifier, const QString &replaces) {
        const std::size_t before = server.notifications().size();
        notifications.post(UserNotification{identifier, identifier, QStringLiteral("body"), true,
            UserNotification::Urgency::normal, replaces});
        EXPECT_TRUE(test::waitUntil([&] { return server.notifications().size() == before + 1; }));
        authorize(notifications);
        return server.notifications().back();
    };

    const auto drop = post(QStringLiteral("drop"), {});
    // Another application on the bus sends the server's signals for our notification.
    const QDBusConnection other = bus.connect(QStringLiteral("other"));
    test::deliverSignal(other, notificationSignal(QStringLiteral("ActionInvoked"), {drop.id, QStringLiteral("default")}), client);
    test::deliverSignal(other, notificationSignal(QStringLiteral("NotificationClosed"), {drop.id, 2u}), client);
    EXPECT_TRUE(activated.isEmpty()) << activated.join(QLatin1Char(' ')).toStdString();
    const auto restored = post(QStringLiteral("restored"), QStringLiteral("drop"));
    EXPECT_EQ(restored.replacesId, drop.id) << "the drop notice is still shown";

    test::deliverSignal(other, notificationSignal(QStringLiteral("ActivationToken"), {restored.id, QStringLiteral("forged")}), client);
    server.invokeAction(restored.id, QStringLiteral("default"));
    ASSERT_TRUE(test::waitUntil([&] { return !activated.isEmpty(); }));
    EXPECT_EQ(activated, (QStringList{QStringLiteral("restored"), QString()}));
}

TEST_F(Notifications, AfterTheServerRestartsItsIdsAreNoLongerOurs)
{
    QDBusConnection firstBus = bus.connect(QStringLiteral("server"));
    FakeNotificationServer first;
    ASSERT_TRUE(first.registerOn(firstBus));
    const QDBusConnection client = bus.connect(QStringLiteral("client"));
    DesktopNotifications notifications(client);
    QStringList activated;
    notifications.setActivationHandler([&](const QString &id, const QString &) { activated << id; });

    notifications.post(UserNotification{QStringLiteral("drop"), QStringLiteral("Internet Drop"), QStringLiteral("lost"),
        true, UserNotification::Urgency::critical, {}});
    ASSERT_TRUE(test::waitUntil([&] { return first.notifications().size() == 1; }));
    authorize(notifications);
    const uint dropId = first.notifications()[0].id;

    // The server goes; a new one starts and shows another application's notification under the
    // same id.
    ASSERT_TRUE(firstBus.unregisterService(QStringLiteral("org.freedesktop.Notifications")));
    QDBusConnection secondBus = bus.connect(QStringLiteral("server-again"));
    FakeNotificationServer second;
    ASSERT_TRUE(second.registerOn(secondBus));
    QDBusMessage notify = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"), QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("Notify"));
    notify << QStringLiteral("Mail") << 0u << QString() << QStringLiteral("New mail") << QString() << QStringList()
           << QVariantMap() << -1;
    const QDBusPendingCall otherApp = bus.connect(QStringLiteral("mail")).asyncCall(notify);
    ASSERT_TRUE(test::waitUntil([&] { return second.notifications().size() == 1; }));
    ASSERT_EQ(second.notifications()[0].id, dropId);
    test::settle(client);

    notifications.post(UserNotification{QStringLiteral("restored"), QStringLiteral("Connection Restored"),
        QStringLiteral("back"), true, UserNotification::Urgency::normal, QStringLiteral("drop")});
    ASSERT_TRUE(test::waitUntil([&] { return second.notifications().size() == 2; }));
    const auto restored = second.notifications()[1];
    EXPECT_EQ(restored.replacesId, 0u) << "the mail notification is not ours to replace";
    authorize(notifications);

    // The old server's word no longer counts, nor do the new one's clicks on the mail.
    const auto click = [](uint id) { return notificationSignal(QStringLiteral("ActionInvoked"), {id, QStringLiteral("default")}); };
    test::deliverSignal(firstBus, click(dropId), client);
    test::deliverSignal(secondBus, click(dropId), client);
    EXPECT_TRUE(activated.isEmpty()) << activated.join(QLatin1Char(' ')).toStdString();
    test::deliverSignal(secondBus, click(restored.id), client);
    EXPECT_EQ(activated, QStringList{QStringLiteral("restored")});
}
