// One running instance per session: on a private session bus, and without a bus through the lock
// file and its socket. The later launch is a SingleInstance on a thread of its own (a launch blocks
// while it hands over); the running one answers from this thread's event loop.

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <thread>

#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QTimer>

#include "Platform/SingleInstance.h"
#include "support/EventLoopWait.h"
#include "support/ForeignListener.h"
#include "support/LocalListener.h"
#include "support/PrivateDBus.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

using tesmar::SingleInstance;
using Role = SingleInstance::Role;

namespace {

struct Received {
    int activations = 0;
    QVariantMap platformData;
    QStringList actions;
};

class SingleInstanceTest : public testing::Test {
protected:
    SingleInstance::Options options(std::function<QDBusConnection()> bus)
    {
        SingleInstance::Options o;
        o.bus = std::move(bus);
        o.runtimeDirectory = runtime.path();
        return o;
    }

    static std::function<QDBusConnection()> noBus()
    {
        return [] { return QDBusConnection(QStringLiteral("tesmar-test-no-bus")); };
    }

    void watch(SingleInstance &instance)
    {
        QObject::connect(&instance, &SingleInstance::activateRequested, [this](const QVariantMap &data) {
            ++received.activations;
            received.platformData = data;
        });
        QObject::connect(&instance, &SingleInstance::actionRequested,
            [this](const QString &name, const QVariantList &, const QVariantMap &) { received.actions << name; });
    }

    // A later launch on its own thread: its role, and whether each request was taken. The event
    // loop here runs meanwhile, so the running instance can answer.
    struct Launch {
        Role role = Role::unguarded;
        std::vector<bool> taken;
    };
    Launch launch(SingleInstance::Options o, std::vector<SingleInstance::Request> requests)
    {
        std::promise<Launch> promise;
        std::future<Launch> result = promise.get_future();
        std::thread thread([&] {
            Launch l;
            SingleInstance later(o);
            l.role = later.acquire();
            for (const auto &request : requests)
                l.taken.push_back(later.handOver(request));
            promise.set_value(l);
        });
        tesmar::test::waitUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        thread.join();
        return result.get();
    }

    static SingleInstance::Request action(const char *name)
    {
        SingleInstance::Request r;
        r.action = QString::fromLatin1(name);
        return r;
    }

    tesmar::test::ScratchDir runtime;
    Received received;
};

} // namespace

// Both launches share the session: the second finds the name owned and hands over on the bus.
TEST_F(SingleInstanceTest, OnTheSessionBusASecondLaunchHandsOverToTheFirst)
{
    tesmar::test::PrivateDBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << "no private dbus-daemon: " << bus.error().toStdString();
    SingleInstance first(options([&] { return bus.connect(QStringLiteral("first")); }));
    first.setActions({QStringLiteral("RunSpeedTest")});
    watch(first);
    ASSERT_EQ(first.acquire(), Role::primary);

    SingleInstance::Request activate;
    activate.platformData.insert(QStringLiteral("activation-token"), QStringLiteral("token-1"));
    const Launch second = launch(options([&] { return bus.connect(QStringLiteral("second")); }),
        {activate, action("RunSpeedTest"), action("FormatDisk")});
    EXPECT_EQ(second.role, Role::secondary);
    EXPECT_EQ(second.taken, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(received.activations, 1);
    EXPECT_EQ(received.platformData.value(QStringLiteral("activation-token")).toString(), QStringLiteral("token-1"));
    EXPECT_EQ(received.actions, QStringList{QStringLiteral("RunSpeedTest")});

    // The standard interface, as a launcher or another program calls it (the running instance is
    // on this thread: the call waits in an event loop).
    QDBusConnection other = bus.connect(QStringLiteral("other"));
    const QDBusMessage open = other.call(QDBusMessage::createMethodCall(QStringLiteral("org.tesmar.Tesmar"),
        QStringLiteral("/org/tesmar/Tesmar"), QStringLiteral("org.freedesktop.Application"), QStringLiteral("Open"))
            << QStringList{QStringLiteral("file:///etc/passwd")} << QVariantMap{},
        QDBus::BlockWithGui);
    EXPECT_EQ(open.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(open.errorName(), QStringLiteral("org.freedesktop.DBus.Error.NotSupported"));
    const QDBusMessage introspection = other.call(QDBusMessage::createMethodCall(QStringLiteral("org.tesmar.Tesmar"),
        QStringLiteral("/org/tesmar/Tesmar"), QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect")),
        QDBus::BlockWithGui);
    const QString xml = introspection.arguments().value(0).toString();
    EXPECT_TRUE(xml.contains(QStringLiteral("interface name=\"org.freedesktop.Application\""))) << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("method name=\"ActivateAction\""))) << xml.toStdString();
}

// No session bus: the lock file decides and the socket beside it carries the hand-over.
TEST_F(SingleInstanceTest, WithoutABusTheLockFileDecidesAndItsSocketHandsOver)
{
    SingleInstance first(options(noBus()));
    first.setActions({QStringLiteral("RunSpeedTest")});
    watch(first);
    ASSERT_EQ(first.acquire(), Role::primary);
    EXPECT_TRUE(QFile::exists(first.lockFilePath()));

    SingleInstance::Request activate;
    activate.platformData.insert(QStringLiteral("desktop-startup-id"), QStringLiteral("id-7"));
    const Launch second = launch(options(noBus()), {activate, action("RunSpeedTest"), action("FormatDisk")});
    EXPECT_EQ(second.role, Role::secondary);
    EXPECT_EQ(second.taken, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(received.activations, 1);
    EXPECT_EQ(received.platformData.value(QStringLiteral("desktop-startup-id")).toString(), QStringLiteral("id-7"));
    EXPECT_EQ(received.actions, QStringList{QStringLiteral("RunSpeedTest")});
}

// A launch with a bus finds a running instance that has none by its lock: it still hands over.
TEST_F(SingleInstanceTest, ALaunchWithABusFindsAnInstanceWithoutOne)
{
    tesmar::test::PrivateDBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << "no private dbus-daemon: " << bus.error().toStdString();
    SingleInstance first(options(noBus()));
    watch(first);
    ASSERT_EQ(first.acquire(), Role::primary);
    const Launch second = launch(options([&] { return bus.connect(QStringLiteral("second")); }), {{}});
    EXPECT_EQ(second.role, Role::secondary);
    EXPECT_EQ(second.taken, std::vector<bool>{true});
    EXPECT_EQ(received.activations, 1);
    EXPECT_FALSE(bus.connect(QStringLiteral("probe")).interface()->isServiceRegistered(QStringLiteral("org.tesmar.Tesmar")))
        << "the later launch gave the name back";
}

// What a dead instance leaves behind (its lock file, its socket) does not stop the next start;
// when the instance ends properly, the next launch starts too.
TEST_F(SingleInstanceTest, WhatADeadInstanceLeftDoesNotBlockAStart)
{
    {
        QFile lock(runtime.file(QStringLiteral("instance.lock")));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write("999999\n");
    }
    {
        // A socket file nobody listens on.
        using tesmar::test::LocalListener;
        LocalListener dead(runtime.file(QStringLiteral("instance.socket")), LocalListener::Mode::boundOnly);
        ASSERT_TRUE(dead.ok()) << dead.error().toStdString();
    }

    {
        SingleInstance first(options(noBus()));
        watch(first);
        ASSERT_EQ(first.acquire(), Role::primary);
        const Launch second = launch(options(noBus()), {{}});
        EXPECT_EQ(second.taken, std::vector<bool>{true});
        EXPECT_EQ(received.activations, 1);
    }
    SingleInstance next(options(noBus()));
    EXPECT_EQ(next.acquire(), Role::primary) << "the first one ended";
}

// The socket takes one short line of JSON from the user's own processes; anything else is refused
// without a signal.
TEST_F(SingleInstanceTest, TheSocketRefusesWhatIsNotARequest)
{
    SingleInstance first(options(noBus()));
    watch(first);
    ASSERT_EQ(first.acquire(), Role::primary);
    for (const QByteArray &bytes : {QByteArray("not json\n"), QByteArray("{\"method\":\"Quit\"}\n"),
             QByteArray(100'000, 'x')}) {
        QLocalSocket socket;
        socket.connectToServer(first.socketPath());
        ASSERT_TRUE(tesmar::test::waitUntil([&] { return socket.state() == QLocalSocket::ConnectedState; }));
        socket.write(bytes);
        QByteArray answer;
        tesmar::test::waitUntil([&] {
            answer += socket.readAll();
            return answer.endsWith('\n') || socket.state() == QLocalSocket::UnconnectedState;
        });
        EXPECT_FALSE(answer.contains("\"ok\":true")) << bytes.left(40).toStdString();
    }
    EXPECT_EQ(received.activations, 0);
    EXPECT_TRUE(received.actions.isEmpty());
}

// A launch that only asks (tesmar --action without a session bus) finds the running instance by
// its socket and gets the action's own answer, or its refusal; a hand-over it asks for is only
// taken, and an instance that answers no actions only takes them. Nobody listening: nobody runs.
TEST_F(SingleInstanceTest, ALaunchThatOnlyAsksGetsTheActionsAnswerOverTheSocket)
{
    auto first = std::make_unique<SingleInstance>(options(noBus()));
    first->setActions({QStringLiteral("GetNetworkStatus"), QStringLiteral("ExportReport")});
    first->setActionCheck([](const QString &, const QVariantList &parameters) -> std::optional<QString> {
        if (parameters.value(0).toString() == QLatin1String("Poem"))
            return QStringLiteral("Unknown Report Type \"Poem\"");
        return std::nullopt;
    });
    watch(*first);
    QStringList answered;
    first->setActionAnswerer([&](const QString &name, const QVariantList &, SingleInstance::ActionReply reply) {
        answered << name;
        // Answered later, from the event loop, as an action is.
        QTimer::singleShot(0, [name, reply] {
            if (name == QLatin1String("GetNetworkStatus"))
                reply({}, QVariantMap{{QStringLiteral("title"), QStringLiteral("Connected")}, {QStringLiteral("isConnected"), true}});
            else
                reply(QStringLiteral("Failed to generate report"), {});
        });
    });
    ASSERT_EQ(first->acquire(), Role::primary);

    struct Asked {
        bool running = false;
        std::vector<std::optional<SingleInstance::SocketAnswer>> answers;
    };
    const auto ask = [&](std::vector<std::pair<SingleInstance::Request, bool>> requests) {
        std::promise<Asked> promise;
        std::future<Asked> result = promise.get_future();
        std::thread thread([&] {
            Asked asked;
            SingleInstance asker(options(noBus()));
            asked.running = asker.isRunningElsewhere();
            for (const auto &[request, wantsAnswer] : requests)
                asked.answers.push_back(asker.askOnSocket(request, 10000, wantsAnswer));
            promise.set_value(asked);
        });
        tesmar::test::waitUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        thread.join();
        return result.get();
    };
    SingleInstance::Request poem = action("ExportReport");
    poem.parameters = {QStringLiteral("Poem")};
    const Asked asked = ask({{action("GetNetworkStatus"), true}, {action("ExportReport"), true}, {poem, true},
        {action("FormatDisk"), true}, {action("GetNetworkStatus"), false}});
    EXPECT_TRUE(asked.running);
    ASSERT_EQ(asked.answers.size(), 5u);
    for (const auto &answer : asked.answers)
        ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(asked.answers[0]->ok);
    EXPECT_TRUE(asked.answers[0]->answered);
    EXPECT_EQ(asked.answers[0]->value.toMap().value(QStringLiteral("title")), QVariant(QStringLiteral("Connected")));
    EXPECT_EQ(asked.answers[0]->value.toMap().value(QStringLiteral("isConnected")), QVariant(true));
    EXPECT_FALSE(asked.answers[1]->ok);
    EXPECT_EQ(asked.answers[1]->error, QStringLiteral("Failed to generate report"));
    EXPECT_FALSE(asked.answers[2]->ok) << "refused before it runs";
    EXPECT_EQ(asked.answers[2]->error, QStringLiteral("Unknown Report Type \"Poem\""));
    EXPECT_FALSE(asked.answers[3]->ok);
    EXPECT_TRUE(asked.answers[4]->ok);
    EXPECT_FALSE(asked.answers[4]->answered) << "a hand-over is only taken";
    EXPECT_EQ(answered, (QStringList{QStringLiteral("GetNetworkStatus"), QStringLiteral("ExportReport")}));
    EXPECT_EQ(received.actions, QStringList{QStringLiteral("GetNetworkStatus")});

    // An instance without an answerer (an older Tesmar) takes the action as a hand-over.
    first->setActionAnswerer(nullptr);
    const Asked older = ask({{action("GetNetworkStatus"), true}});
    ASSERT_TRUE(older.answers.front().has_value());
    EXPECT_TRUE(older.answers.front()->ok);
    EXPECT_FALSE(older.answers.front()->answered);
    EXPECT_EQ(received.actions.size(), 2);

    first.reset();
    EXPECT_FALSE(ask({}).running) << "nobody listens once it has ended";
}

// A launch that only asks uses a socket only when its folder is the user's alone and its listener
// runs as the user: another user's socket gets no connection, another user's listener is connected
// to (its user is read then) but gets nothing, and neither counts as a running Tesmar.
TEST_F(SingleInstanceTest, ALaunchThatOnlyAsksTrustsOnlyTheUsersOwnSocket)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "folders and listeners of another user need root";
    const uid_t other = tesmar::test::ForeignListener::otherUser();
    const auto asks = [](SingleInstance::Options o) {
        struct Asked {
            bool running = false;
            bool answered = false;
            QStringList passedOver;
        } asked;
        SingleInstance asker(std::move(o));
        asked.running = asker.isRunningElsewhere();
        asked.passedOver = asker.passedOver();
        SingleInstance::Request request;
        request.action = QStringLiteral("GetNetworkStatus");
        request.platformData.insert(QStringLiteral("activation-token"), QStringLiteral("secret-token"));
        asked.answered = asker.askOnSocket(request, 2000, true).has_value();
        return asked;
    };

    // The user's own folders, with a listener of another user in the folder.
    {
        tesmar::test::ForeignListener listener(runtime.file(QStringLiteral("instance.socket")), other);
        QString why;
        ASSERT_TRUE(listener.start(&why)) << why.toStdString();
        const auto asked = asks(options(noBus()));
        EXPECT_FALSE(asked.running);
        EXPECT_FALSE(asked.answered) << "the forged answer was not taken";
        EXPECT_EQ(asked.passedOver, QStringList{QStringLiteral("the listener on %1 runs as another user")
                                                    .arg(runtime.file(QStringLiteral("instance.socket")))});
        const std::optional<QList<QByteArray>> received = listener.connectionsSoFar();
        ASSERT_TRUE(received.has_value());
        EXPECT_FALSE(received->isEmpty()) << "its user is read from a connection";
        for (const QByteArray &bytes : *received)
            EXPECT_TRUE(bytes.isEmpty()) << "sent to another user: " << bytes.toStdString();
    }

    // The user's own listener in a folder that is not the user's alone; the folder given, or found
    // through XDG_RUNTIME_DIR (the Tesmar folder in it).
    struct RestoreRuntime {
        QByteArray value = qgetenv("XDG_RUNTIME_DIR");
        ~RestoreRuntime() { qputenv("XDG_RUNTIME_DIR", value); }
    } restore;
    enum class Where { given, inRuntime };
    struct Case {
        const char *what;
        Where where;
        mode_t mode;          // of the folder of the socket
        uid_t owner;          // of the folder of the socket
        uid_t runtimeOwner;   // of the runtime folder
        const char *reason;   // why it is passed over (%1 the folder, %2 the runtime folder); empty: used
    };
    const uid_t me = ::geteuid();
    const Case cases[] = {
        {"the user's own folder", Where::given, 0700, me, me, ""},
        {"a folder of another user", Where::given, 0700, other, me, "%1 belongs to another user"},
        {"a folder anyone may write to", Where::given, 0777, me, me, "%1 is open to other users (mode 0777)"},
        {"a folder others may read", Where::given, 0750, me, me, "%1 is open to other users (mode 0750)"},
        {"the user's own runtime folder", Where::inRuntime, 0700, me, me, ""},
        {"a Tesmar folder of another user in the runtime folder", Where::inRuntime, 0700, other, me,
            "%1 belongs to another user"},
        {"a Tesmar folder anyone may write to in the runtime folder", Where::inRuntime, 01777, me, me,
            "%1 is open to other users (mode 0777)"},
        {"a runtime folder of another user", Where::inRuntime, 0700, me, other,
            "the runtime folder %2 (XDG_RUNTIME_DIR) is not a folder of this user's"},
    };
    for (const Case &c : cases) {
        tesmar::test::ScratchDir scratch;
        const QString folder = c.where == Where::inRuntime ? scratch.file(QStringLiteral("tesmar")) : scratch.path();
        ASSERT_TRUE(QDir().mkpath(folder));
        // A listener of the user's own that never accepts: a connection made to it waits in its queue.
        tesmar::test::LocalListener listener(folder + QStringLiteral("/instance.socket"));
        ASSERT_TRUE(listener.ok()) << c.what << ": " << listener.error().toStdString();
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.mode), 0) << c.what;
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), c.owner, c.owner), 0) << c.what;

        SingleInstance::Options o = options(noBus());
        o.runtimeDirectory = c.where == Where::given ? folder : QString();
        if (c.where == Where::inRuntime) {
            ASSERT_EQ(::chown(QFile::encodeName(scratch.path()).constData(), c.runtimeOwner, c.runtimeOwner), 0) << c.what;
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(scratch.path()));
        }
        const auto asked = asks(o);
        qputenv("XDG_RUNTIME_DIR", restore.value);

        const bool used = std::strlen(c.reason) == 0;
        EXPECT_EQ(asked.running, used) << c.what;
        EXPECT_FALSE(asked.answered) << c.what << ": nobody answers the quiet listener";
        EXPECT_EQ(asked.passedOver, used ? QStringList() : QStringList{QString::fromUtf8(c.reason)
                                                                   .replace(QStringLiteral("%1"), folder)
                                                                   .replace(QStringLiteral("%2"), scratch.path())})
            << c.what;
        EXPECT_EQ(listener.takeWaitingConnections() > 0, used) << c.what << (used ? ": connected to" : ": not even connected to");
    }
}
