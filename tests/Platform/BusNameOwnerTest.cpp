// Who owns a service's name, followed without waiting for the bus; and the classes that listen to
// a service's signals, none of which waits for a bus that does not answer.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

#include "Platform/AvahiBrowser.h"
#include "Platform/BusNameOwner.h"
#include "Platform/DesktopNotifications.h"
#include "Platform/NetworkManagerScan.h"
#include "Platform/TrayHostWatcher.h"
#include "support/EventLoopWait.h"
#include "support/PrivateDBus.h"

namespace tesmar::test {
namespace {

const QString serviceName = QStringLiteral("org.example.Echo");

// A service whose answers can be held back: Echo answers when release() is called.
class HeldEcho : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.example.Echo")
public:
    bool serveOn(QDBusConnection bus)
    {
        bus_ = bus;
        return bus_.registerObject(QStringLiteral("/"), this, QDBusConnection::ExportScriptableSlots)
            && bus_.registerService(serviceName);
    }
    void release()
    {
        for (const QDBusMessage &call : held_)
            bus_.send(call.createReply(QStringLiteral("echo")));
        held_.clear();
    }
    int held() const { return static_cast<int>(held_.size()); }

public slots:
    Q_SCRIPTABLE QString Echo()
    {
        setDelayedReply(true);
        held_.push_back(message());
        return {};
    }

private:
    QDBusConnection bus_{QString()};
    std::vector<QDBusMessage> held_;
};

class BusNameOwnerTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!bus.isRunning())
            GTEST_SKIP() << "no private dbus-daemon: " << bus.error().toStdString();
    }

    PrivateDBus bus;
    QDBusConnection client = bus.connect(QStringLiteral("client"));
};

TEST_F(BusNameOwnerTest, FollowsTheNameAsItChangesHandsAndHearsOnlyTheBusAboutIt)
{
    BusNameOwner owner(client, serviceName);
    QStringList changes;
    QObject::connect(&owner, &BusNameOwner::ownerChanged, [&](const QString &o) { changes << o; });
    settle(client);
    EXPECT_EQ(owner.owner(), QString()) << "nobody owns it";
    EXPECT_TRUE(changes.isEmpty());

    QDBusConnection first = bus.connect(QStringLiteral("first"));
    ASSERT_TRUE(first.registerService(serviceName));
    settle(client);
    EXPECT_EQ(owner.owner(), first.baseService());

    ASSERT_TRUE(first.unregisterService(serviceName));
    settle(client);
    EXPECT_EQ(owner.owner(), QString());

    QDBusConnection second = bus.connect(QStringLiteral("second"));
    ASSERT_TRUE(second.registerService(serviceName));
    settle(client);
    EXPECT_EQ(owner.owner(), second.baseService());
    EXPECT_EQ(changes, (QStringList{first.baseService(), QString(), second.baseService()}));

    // Another peer claims the name changed hands: only the bus says so.
    QDBusConnection impostor = bus.connect(QStringLiteral("impostor"));
    QDBusMessage forged = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"));
    forged << serviceName << second.baseService() << impostor.baseService();
    deliverSignal(impostor, forged, client);
    EXPECT_EQ(owner.owner(), second.baseService());

    // Made after the name was taken, it asks who has it.
    BusNameOwner later(client, serviceName);
    settle(client);
    EXPECT_EQ(later.owner(), second.baseService());
}

TEST_F(BusNameOwnerTest, LearnsTheOwnerFromItsRepliesButNotFromOneThatLetTheNameGo)
{
    QDBusConnection serverBus = bus.connect(QStringLiteral("server"));
    HeldEcho server;
    ASSERT_TRUE(server.serveOn(serverBus));
    BusNameOwner owner(client, serviceName);
    settle(client);
    ASSERT_EQ(owner.owner(), serverBus.baseService());

    const auto echo = [&] {
        return std::make_unique<QDBusPendingCallWatcher>(client.asyncCall(
            QDBusMessage::createMethodCall(serviceName, QStringLiteral("/"), serviceName, QStringLiteral("Echo"))));
    };
    auto answered = echo();
    ASSERT_TRUE(waitUntil([&] { return server.held() == 1; }));
    server.release();
    answered->waitForFinished();
    EXPECT_TRUE(owner.learnFrom(answered->reply()));
    EXPECT_TRUE(owner.sentByOwner(answered->reply()));

    // An answer that was on its way while the server let the name go is not the owner's.
    auto late = echo();
    ASSERT_TRUE(waitUntil([&] { return server.held() == 1; }));
    ASSERT_TRUE(serverBus.unregisterService(serviceName));
    server.release();
    late->waitForFinished();
    settle(client);
    EXPECT_FALSE(owner.learnFrom(late->reply()));
    EXPECT_EQ(owner.owner(), QString());
    EXPECT_FALSE(owner.sentByOwner(late->reply()));
}

// Each listener to a service's signals, made and started while the bus does not answer.
TEST(NothingWaitsForTheBus, ListenersStartWhileTheBusIsFrozen)
{
    struct Case {
        const char *name;
        std::function<std::shared_ptr<QObject>(QDBusConnection)> start;
    };
    const Case cases[] = {
        {"name owner",
            [](QDBusConnection c) {
                auto o = std::make_shared<BusNameOwner>(c, serviceName);
                o->connectSignal(QStringLiteral("/"), serviceName, QStringLiteral("Changed"), o.get(), SLOT(deleteLater()));
                return o;
            }},
        {"notifications",
            [](QDBusConnection c) {
                auto n = std::make_shared<DesktopNotifications>(c);
                n->post(QStringLiteral("id"), QStringLiteral("Internet Drop"), QStringLiteral("body"), true);
                return n;
            }},
        {"Avahi",
            [](QDBusConnection c) {
                auto b = std::make_shared<AvahiBrowser>(c);
                b->browse({QStringLiteral("_ipp._tcp")});
                return b;
            }},
        {"NetworkManager",
            [](QDBusConnection c) {
                NetworkManagerScan::Config config;
                config.bus = c;
                auto s = std::make_shared<NetworkManagerScan>(config);
                s->scan(std::nullopt, [](NetworkManagerScan::Result) {});
                return s;
            }},
        {"tray", [](QDBusConnection c) { return std::make_shared<TrayHostWatcher>(c); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PrivateDBus bus;
        ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
        QDBusConnection client = bus.connect(QStringLiteral("client"));
        std::shared_ptr<QObject> listener;
        EXPECT_TRUE(runsWhileBusIsFrozen(bus, [&] { listener = c.start(client); }));
        settle(client);
        listener.reset();
    }
}

} // namespace
} // namespace tesmar::test

#include "BusNameOwnerTest.moc"
