// Tesmar's actions on a private session bus, over a real AppState with a scratch store, the fake
// clock, a fake health check and the mock path tracer: the interface as the bus shows it, every
// answer's text, refused arguments, pausing and resuming the loop, reports from the store, the
// speed test shared with the application's own, and answers nobody waits for.

#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThreadPool>
#include <QXmlStreamReader>

#include "Actions/ActionRegistry.h"
#include "Actions/ActionService.h"
#include "Insight/MockTracerouteProvider.h"
#include "Insight/ServiceContainer.h"
#include "Insight/SmartTracerouteService.h"
#include "Models/AppSettings.h"
#include "Platform/AppPaths.h"
#include "Platform/MonitorLock.h"
#include "Platform/NotificationPosting.h"
#include "State/AppStateActionHost.h"
#include "support/AppStateFakes.h"
#include "support/EventLoopWait.h"
#include "support/PinnedLocaleAndZone.h"
#include "support/PrivateDBus.h"
#include "support/QtPrinters.h"
#include "Utilities/DateFormatters.h"
#include "Utilities/Uuid.h"
#include "State/StoredSettings.h"

namespace tesmar::test {
namespace {

struct Posted {
    QString title;
    QString body;
};

class RecordingNotifier : public NotificationPosting {
public:
    using NotificationPosting::post;
    void post(const UserNotification &n) override { posted.push_back({n.title, n.body}); }
    std::vector<Posted> posted;
};

QString busName() { return QString::fromLatin1(ActionService::serviceName); }

class ActionServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
        StoredSettings::remove();
        // The insight layer's clock is the state's fake clock.
        ServiceContainer::shared().setTimeProvider(std::shared_ptr<TimeProviding>(&fakes.clock, [](TimeProviding *) {}));
    }

    void TearDown() override
    {
        service.reset();
        host.reset();
        state.reset();
        ServiceContainer::shared().reset();
        StoredSettings::remove();
    }

    // The state, its host and the service on the bus. `loop`: the state runs its own loop
    // (the first check at once, then one per interval).
    void start(bool loop = false)
    {
        AppState::Dependencies d = fakes.dependencies();
        d.startLoop = loop;
        // A path monitor with no path until a test gives one (useLink).
        d.makeNetworkMonitor = [](TimeProviding &clock) { return std::make_unique<ScriptedNetworkMonitor>(clock); };
        state = std::make_unique<AppState>(std::move(d));
        test::waitForHistory(*state);
        server = bus.connect(QStringLiteral("service"));
        startService();
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> owned = server.interface()->registerService(busName());
        ASSERT_TRUE(owned.isValid() && owned.value() == QDBusConnectionInterface::ServiceRegistered);
        client = bus.connect(QStringLiteral("client"));
        ASSERT_TRUE(client.isConnected());
    }

    // The host over the state and the service on the bus (again, after the last has gone).
    void startService()
    {
        AppStateActionHost::Hooks hooks;
        hooks.openDashboard = [this] { ++dashboardsOpened; };
        hooks.revealFile = [this](const QString &path) { revealed.append(path); };
        hooks.notifier = &notifier;
        hooks.networkInfo = [this] { return networkInfo; };
        hooks.firstCheckWaitMs = firstCheckWaitMs;
        host = std::make_unique<AppStateActionHost>(*state, std::move(hooks));
        service = std::make_unique<ActionService>(*host, tracer);
        ASSERT_TRUE(service->registerOn(server));
    }

    // A GetNetworkStatus over the bus, not waited for here: returned once the service has taken it
    // in (a connection's calls arrive in order, so once a call sent after it is answered), and what
    // was posted meanwhile has run.
    QDBusPendingCall statusTakenIn()
    {
        QDBusMessage message = QDBusMessage::createMethodCall(busName(), QString::fromLatin1(ActionService::objectPath),
            QString::fromLatin1(ActionService::interfaceName), QStringLiteral("GetNetworkStatus"));
        QDBusPendingCall pending = client.asyncCall(message, 60000);
        EXPECT_EQ(call(QStringLiteral("ListActions")).type(), QDBusMessage::ReplyMessage);
        EXPECT_TRUE(runPostedCalls());
        return pending;
    }

    // Calls a method as another program would and waits for its answer (the service answers from
    // this thread's event loop).
    QDBusMessage call(const QString &method, const QVariantList &arguments = {},
        const QString &interface = QString::fromLatin1(ActionService::interfaceName))
    {
        QDBusMessage message = QDBusMessage::createMethodCall(busName(), QString::fromLatin1(ActionService::objectPath), interface, method);
        message.setArguments(arguments);
        QDBusPendingCall pending = client.asyncCall(message, 60000);
        EXPECT_TRUE(waitUntil([&] { return pending.isFinished(); }, 60000)) << method.toStdString();
        return pending.reply();
    }

    // A call that asks for no reply (as `dbus-send` without --print-reply sends it).
    bool callWithoutReply(const QString &method, const QVariantList &arguments)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(busName(), QString::fromLatin1(ActionService::objectPath),
            QString::fromLatin1(ActionService::interfaceName), method);
        message.setArguments(arguments);
        return client.send(message); // sent without asking for a reply
    }

    QString text(const QString &method, const QVariantList &arguments = {})
    {
        const QDBusMessage reply = call(method, arguments);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        return reply.arguments().value(0).toString();
    }

    QVariantMap entity(const QString &method)
    {
        const QDBusMessage reply = call(method);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        return qdbus_cast<QVariantMap>(reply.arguments().value(0));
    }

    // The app writes its history on the store's own thread: this is another connection to the same
    // file, which sees what the app stored once the store's thread is idle.
    DatabaseService &store()
    {
        if (!store_) {
            store_ = std::make_unique<DatabaseService>(fakes.dir.file(QStringLiteral("metrics.db")), fakes.clock);
            EXPECT_TRUE(store_->initialize());
        }
        test::flushStore(*state);
        return *store_;
    }

    qint64 storedSamples() { return store().getTableCount(DatabaseService::Table::healthChecks); }

    // The path monitor sees a usable path over a link of this type.
    void useLink(ConnectionType type)
    {
        state->networkMonitor()->handlePathUpdate(ScriptedNetworkMonitor::usable(type));
        ASSERT_EQ(state->linkType(), type);
    }

    // A GetNetworkStatus asked before the loop's first check has reported, started by the service
    // (perform): the answers it gave.
    void askStatus(std::vector<QVariantMap> &answers)
    {
        service->perform({QStringLiteral("GetNetworkStatus"), {}},
            [&answers](const ActionService::Answer &answer) { answers.push_back(answer.value.toMap()); });
    }

    PrivateDBus bus;
    AppStateFakes fakes;
    std::shared_ptr<MockTracerouteProvider> tracer = std::make_shared<MockTracerouteProvider>(fakes.clock);
    RecordingNotifier notifier;
    std::optional<NetworkInfo> networkInfo;
    int firstCheckWaitMs = AppStateActionHost::defaultFirstCheckWaitMs;
    int dashboardsOpened = 0;
    QStringList revealed;
    std::unique_ptr<AppState> state;
    std::unique_ptr<DatabaseService> store_;
    std::unique_ptr<AppStateActionHost> host;
    std::unique_ptr<ActionService> service;
    QDBusConnection server{QString()};
    QDBusConnection client{QString()};
};

// --- the interface --------------------------------------------------------------------------------

TEST_F(ActionServiceTest, IntrospectionListsEveryMethodWithItsTypes)
{
    start();
    const QDBusMessage reply = call(QStringLiteral("Introspect"), {}, QStringLiteral("org.freedesktop.DBus.Introspectable"));
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage);
    const QString xml = reply.arguments().value(0).toString();

    // method -> "in types -> out types" of the actions interface
    std::map<QString, QString> methods;
    QXmlStreamReader reader(xml);
    bool inActions = false;
    QString method, in, out;
    while (!reader.atEnd()) {
        reader.readNext();
        const auto name = reader.name();
        if (reader.isStartElement() && name == QLatin1String("interface"))
            inActions = reader.attributes().value(QLatin1String("name")) == QLatin1String(ActionService::interfaceName);
        if (!inActions)
            continue;
        if (reader.isStartElement() && name == QLatin1String("method")) {
            method = reader.attributes().value(QLatin1String("name")).toString();
            in.clear();
            out.clear();
        } else if (reader.isStartElement() && name == QLatin1String("arg")) {
            const QString type = reader.attributes().value(QLatin1String("type")).toString();
            (reader.attributes().value(QLatin1String("direction")) == QLatin1String("out") ? out : in) += type;
        } else if (reader.isEndElement() && name == QLatin1String("method")) {
            methods[method] = in + QStringLiteral(" -> ") + out;
        }
    }
    const std::map<QString, QString> expected{
        {QStringLiteral("RunSpeedTest"), QStringLiteral(" -> a{sv}")},
        {QStringLiteral("GetNetworkStatus"), QStringLiteral(" -> a{sv}")},
        {QStringLiteral("ExportReport"), QStringLiteral("s -> s")},
        {QStringLiteral("ToggleMonitoring"), QStringLiteral(" -> b")},
        {QStringLiteral("SetMonitoring"), QStringLiteral("b -> b")},
        {QStringLiteral("OpenDashboard"), QStringLiteral(" -> ")},
        {QStringLiteral("RunTraceroute"), QStringLiteral("s -> s")},
        {QStringLiteral("GetRecentEvents"), QStringLiteral("i -> s")},
        {QStringLiteral("ListActions"), QStringLiteral(" -> aa{sv}")},
    };
    EXPECT_EQ(methods, expected) << xml.toStdString();
}

TEST_F(ActionServiceTest, ListActionsTellsTitlesParametersDefaultsAndPhrases)
{
    start();
    const QDBusMessage reply = call(QStringLiteral("ListActions"));
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    const auto actions = qdbus_cast<QList<QVariantMap>>(reply.arguments().value(0));
    ASSERT_EQ(actions.size(), 7);

    QStringList titles;
    int phrases = 0;
    for (const QVariantMap &a : actions) {
        titles << a.value(QStringLiteral("title")).toString();
        const auto list = qdbus_cast<QList<QVariantMap>>(a.value(QStringLiteral("phrases")));
        phrases += list.size();
        for (const QVariantMap &p : list)
            EXPECT_TRUE(p.value(QStringLiteral("text")).toString().contains(QStringLiteral("Tesmar")));
    }
    EXPECT_EQ(titles, (QStringList{"Run Speed Test", "Get Network Status", "Export Network Report", "Toggle Monitoring",
                          "Open Dashboard", "Run Traceroute", "Get Recent Network Events"}));
    EXPECT_EQ(phrases, 15);

    // The phrases bind their parameters.
    const auto phrase = [&](int action, int index) {
        return qdbus_cast<QList<QVariantMap>>(actions[action].value(QStringLiteral("phrases"))).value(index);
    };
    EXPECT_EQ(phrase(0, 0).value(QStringLiteral("text")).toString(), QStringLiteral("Run a speed test with Tesmar"));
    EXPECT_EQ(phrase(4, 0).value(QStringLiteral("text")).toString(), QStringLiteral("Open Tesmar"));
    const QVariantMap complaint = phrase(2, 2);
    EXPECT_EQ(complaint.value(QStringLiteral("text")).toString(), QStringLiteral("Create ISP complaint report with Tesmar"));
    EXPECT_EQ(complaint.value(QStringLiteral("method")).toString(), QStringLiteral("ExportReport"));
    EXPECT_EQ(qdbus_cast<QVariantList>(complaint.value(QStringLiteral("arguments"))), (QVariantList{QStringLiteral("ISP Complaint")}));
    const QVariantMap pause = phrase(3, 1);
    EXPECT_EQ(pause.value(QStringLiteral("text")).toString(), QStringLiteral("Pause network monitoring in Tesmar"));
    EXPECT_EQ(pause.value(QStringLiteral("method")).toString(), QStringLiteral("SetMonitoring"));
    EXPECT_EQ(qdbus_cast<QVariantList>(pause.value(QStringLiteral("arguments"))), (QVariantList{false}));
    EXPECT_EQ(qdbus_cast<QVariantList>(phrase(3, 2).value(QStringLiteral("arguments"))), (QVariantList{true}));

    // Parameters with their defaults.
    const auto parameter = [&](int action) {
        return qdbus_cast<QList<QVariantMap>>(actions[action].value(QStringLiteral("parameters"))).value(0);
    };
    EXPECT_EQ(parameter(2).value(QStringLiteral("title")).toString(), QStringLiteral("Report Type"));
    EXPECT_EQ(parameter(2).value(QStringLiteral("default")).toString(), QStringLiteral("Summary"));
    EXPECT_EQ(parameter(2).value(QStringLiteral("values")).toStringList(), (QStringList{"Summary", "ISP Complaint", "IT Support"}));
    EXPECT_FALSE(parameter(3).contains(QStringLiteral("default")));
    EXPECT_EQ(parameter(3).value(QStringLiteral("method")).toString(), QStringLiteral("SetMonitoring"));
    EXPECT_EQ(parameter(5).value(QStringLiteral("default")).toString(), AppSettings::defaultPingTarget());
    EXPECT_EQ(parameter(6).value(QStringLiteral("default")).toInt(), 5);
    EXPECT_EQ(parameter(6).value(QStringLiteral("minimum")).toInt(), 1);
    EXPECT_EQ(parameter(6).value(QStringLiteral("maximum")).toInt(), 100);
    EXPECT_FALSE(actions[5].contains(QStringLiteral("phrases"))); // the traceroute has no shortcut
    EXPECT_TRUE(actions[4].value(QStringLiteral("opensApplication")).toBool());
}

TEST_F(ActionServiceTest, RefusedArgumentsGetAClearError)
{
    start();
    struct Case {
        const char *method;
        QVariantList arguments;
        const char *errorName;
        const char *mentions;
    };
    const char *invalid = "org.freedesktop.DBus.Error.InvalidArgs";
    const std::vector<Case> cases{
        {"GetRecentEvents", {0}, invalid, "between 1 and 100"},
        {"GetRecentEvents", {101}, invalid, "between 1 and 100"},
        {"GetRecentEvents", {-1}, invalid, "between 1 and 100"},
        {"RunTraceroute", {QString()}, invalid, "neither an address nor a host name"},
        {"RunTraceroute", {QStringLiteral("bad host")}, invalid, "neither an address nor a host name"},
        {"RunTraceroute", {QStringLiteral("-x.example")}, invalid, "neither an address nor a host name"},
        {"RunTraceroute", {QStringLiteral("a..example")}, invalid, "neither an address nor a host name"},
        {"RunTraceroute", {QStringLiteral("x").repeated(64) + QStringLiteral(".example")}, invalid, "neither"},
        {"ExportReport", {QStringLiteral("summary")}, invalid, "Summary, ISP Complaint, IT Support"},
        {"ExportReport", {QStringLiteral("Weekly")}, invalid, "Unknown Report Type"},
    };
    for (const Case &c : cases) {
        const QDBusMessage reply = call(QString::fromLatin1(c.method), c.arguments);
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage) << c.method;
        EXPECT_EQ(reply.errorName(), QString::fromLatin1(c.errorName)) << c.method;
        EXPECT_TRUE(reply.errorMessage().contains(QString::fromLatin1(c.mentions))) << reply.errorMessage().toStdString();
    }
    // A wrong type never reaches the action.
    EXPECT_EQ(call(QStringLiteral("GetRecentEvents"), {QStringLiteral("5")}).type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(tracer->calls.size(), 0u);

    // The ends of the ranges and the forms of a destination that are fine.
    EXPECT_EQ(call(QStringLiteral("GetRecentEvents"), {1}).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(call(QStringLiteral("GetRecentEvents"), {100}).type(), QDBusMessage::ReplyMessage);
    for (const QString &fine : {QStringLiteral("192.0.2.7"), QStringLiteral("2001:db8::1"), QStringLiteral("router.lan."),
             QStringLiteral("xn--bcher-kva.example"), QStringLiteral("bücher.example")})
        EXPECT_TRUE(ActionRegistry::isValidDestination(fine)) << fine.toStdString();
}

// --- each answer ----------------------------------------------------------------------------------

TEST_F(ActionServiceTest, NetworkStatusIsADefaultRouteAndTheLoopsLastVerdict)
{
    start();
    NetworkInfo routed;
    routed.interfaceName = QStringLiteral("wlan0");
    routed.gatewayIP = QStringLiteral("10.231.1.1");

    // No default route: disconnected, whatever addresses exist.
    networkInfo = NetworkInfo{};
    QVariantMap e = entity(QStringLiteral("GetNetworkStatus"));
    EXPECT_FALSE(e.value(QStringLiteral("isConnected")).toBool());
    EXPECT_EQ(e.value(QStringLiteral("status")).toString(), QStringLiteral("Disconnected"));
    EXPECT_EQ(e.value(QStringLiteral("title")).toString(), QStringLiteral("Disconnected"));
    EXPECT_EQ(e.value(QStringLiteral("subtitle")).toString(), QStringLiteral("No connection"));
    EXPECT_FALSE(e.contains(QStringLiteral("ssid")));
    EXPECT_TRUE(uuidFromText(e.value(QStringLiteral("id")).toString()));

    // A route and no check yet: connected, the network's name and the kind of link unknown.
    networkInfo = routed;
    e = entity(QStringLiteral("GetNetworkStatus"));
    EXPECT_TRUE(e.value(QStringLiteral("isConnected")).toBool());
    EXPECT_EQ(e.value(QStringLiteral("subtitle")).toString(), QStringLiteral("Connected to a network"));
    EXPECT_FALSE(e.contains(QStringLiteral("ssid")));

    // The last check reached the internet over "Home".
    fakes.tick(*state, [](NetworkMetric &m) { m.ssid = QStringLiteral("Home"); });
    e = entity(QStringLiteral("GetNetworkStatus"));
    EXPECT_EQ(e.value(QStringLiteral("status")).toString(), QStringLiteral("Connected"));
    EXPECT_EQ(e.value(QStringLiteral("ssid")).toString(), QStringLiteral("Home"));
    EXPECT_EQ(e.value(QStringLiteral("subtitle")).toString(), QStringLiteral("Connected to Home"));

    // The route is there but the last check reached nothing.
    fakes.tick(*state, [](NetworkMetric &m) { m.internetReachable = false; m.internetLatencyMs.reset(); });
    e = entity(QStringLiteral("GetNetworkStatus"));
    EXPECT_FALSE(e.value(QStringLiteral("isConnected")).toBool());
    EXPECT_EQ(e.value(QStringLiteral("subtitle")).toString(), QStringLiteral("No connection"));
    EXPECT_EQ(e.value(QStringLiteral("isMonitoring")), QVariant(true));

    // Paused, the answer says so; the last check is of an earlier moment and the route alone tells.
    state->setMonitoring(false);
    e = entity(QStringLiteral("GetNetworkStatus"));
    EXPECT_EQ(e.value(QStringLiteral("isMonitoring")), QVariant(false));
    EXPECT_EQ(e.value(QStringLiteral("title")).toString(), QStringLiteral("Monitoring Paused"));
    EXPECT_EQ(e.value(QStringLiteral("status")).toString(), QStringLiteral("Connected"));
    EXPECT_EQ(e.value(QStringLiteral("subtitle")).toString(), QStringLiteral("Connected to a network"));
    networkInfo = NetworkInfo{};
    e = entity(QStringLiteral("GetNetworkStatus"));
    EXPECT_EQ(e.value(QStringLiteral("title")).toString(), QStringLiteral("Monitoring Paused"));
    EXPECT_EQ(e.value(QStringLiteral("subtitle")).toString(), QStringLiteral("No connection"));
    state->setMonitoring(true);
    EXPECT_EQ(entity(QStringLiteral("GetNetworkStatus")).value(QStringLiteral("title")).toString(), QStringLiteral("Disconnected"));
}

// A drop the last check does not show (HTTP failing while the probes answer) is no connection,
// and the answer names it in the words of the link; when it ends the answer is connected again.
TEST_F(ActionServiceTest, NetworkStatusAgreesWithTheDropUnderWay)
{
    start();
    useLink(ConnectionType::wired);
    NetworkInfo routed;
    routed.interfaceName = QStringLiteral("eth0");
    routed.gatewayIP = QStringLiteral("10.231.1.1");
    networkInfo = routed;
    const auto status = [&] {
        const QVariantMap e = entity(QStringLiteral("GetNetworkStatus"));
        return QStringList{e.value(QStringLiteral("isConnected")).toString(), e.value(QStringLiteral("status")).toString(),
            e.value(QStringLiteral("title")).toString(), e.value(QStringLiteral("subtitle")).toString()};
    };
    const QStringList connected{QStringLiteral("true"), QStringLiteral("Connected"), QStringLiteral("Connected"),
        QStringLiteral("Connected over Ethernet")};

    const auto httpFails = [](NetworkMetric &m) {
        m.httpSuccess = false;
        m.httpStatusCode.reset();
    };
    const auto routerLost = [](NetworkMetric &m) {
        m.gatewayReachable = false;
        m.internetReachable = false;
        m.httpSuccess = false;
        m.dnsSuccess = false;
        m.gatewayLatencyMs.reset();
        m.internetLatencyMs.reset();
        m.packetLossPercent = 100; // raises a packet-loss dip beside the drop
    };
    const QStringList unreached{QStringLiteral("false"), QStringLiteral("Disconnected"), QStringLiteral("Disconnected"),
        QStringLiteral("No connection")};
    const struct {
        const char *name;
        std::function<void(NetworkMetric &)> change;
        QStringList beforeTheDrop; // the last check tells, short of the drop's threshold
        const char *subtitle;
    } cases[] = {
        {"HTTP alone fails", httpFails, connected, "Internet Drop: Internet unreachable while local network is connected"},
        {"the router is lost", routerLost, unreached, "Local Network Drop: Wired connection to router lost"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fakes.tick(*state, c.change);
        fakes.clock.advance(2);
        EXPECT_EQ(status(), c.beforeTheDrop);
        for (int i = 0; i < 3; ++i) {
            fakes.tick(*state, c.change);
            fakes.clock.advance(2);
        }
        ASSERT_TRUE(std::any_of(state->recentEvents().begin(), state->recentEvents().end(),
            [](const NetworkEvent &e) { return e.isOngoing() && isDrop(e.eventType); }));
        EXPECT_EQ(status(), (QStringList{QStringLiteral("false"), QStringLiteral("Disconnected"), QStringLiteral("Disconnected"),
                                QString::fromUtf8(c.subtitle)}));

        // The connection comes back: the drop ends.
        fakes.tick(*state);
        fakes.clock.advance(2);
        EXPECT_EQ(status(), connected);
        fakes.clock.advance(600);
    }
}

QStringList statusWords(const QVariantMap &e)
{
    return {e.value(QStringLiteral("isConnected")).toString(), e.value(QStringLiteral("title")).toString(),
        e.value(QStringLiteral("subtitle")).toString()};
}

// Asked before the loop's first check has reported (as when the bus has just started Tesmar for the
// call), the status waits for that check and is told from it, as every later one is: a route alone
// says nothing of a router that does not answer. Every caller waiting meanwhile hears the same.
// Paused there is no check to wait for; resumed, the check of before the pause tells of an earlier
// moment, and the resumed loop's first is awaited.
TEST_F(ActionServiceTest, NetworkStatusBeforeTheFirstCheckIsToldFromIt)
{
    firstCheckWaitMs = 600'000; // the checks report when the test says so
    start(/*loop=*/true);
    ASSERT_TRUE(waitUntil([&] { return fakes.healthCheck && fakes.healthCheck->started >= 1; }));
    NetworkInfo routed;
    routed.interfaceName = QStringLiteral("eth0");
    routed.gatewayIP = QStringLiteral("10.231.1.1");
    networkInfo = routed;

    std::vector<QVariantMap> answers;
    askStatus(answers);
    askStatus(answers);
    QDBusPendingCall overTheBus = statusTakenIn();
    EXPECT_TRUE(answers.empty());
    EXPECT_FALSE(overTheBus.isFinished());

    // The first check: the router did not answer.
    const auto routerSilent = [](NetworkMetric &m) {
        m.gatewayReachable = false;
        m.internetReachable = false;
        m.gatewayLatencyMs.reset();
        m.internetLatencyMs.reset();
    };
    fakes.healthCheck->deliver(healthySample(fakes.clock.now(), routerSilent));
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 2 && overTheBus.isFinished(); }));
    const QStringList unreached{QStringLiteral("false"), QStringLiteral("Disconnected"), QStringLiteral("No connection")};
    EXPECT_EQ(statusWords(answers[0]), unreached);
    EXPECT_EQ(statusWords(answers[1]), unreached);
    ASSERT_EQ(overTheBus.reply().type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(statusWords(qdbus_cast<QVariantMap>(overTheBus.reply().arguments().value(0))), unreached);

    // From then on it is told at once.
    askStatus(answers);
    ASSERT_TRUE(runPostedCalls());
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(statusWords(answers.back()), unreached);

    // Paused: nothing to wait for. The checks under way report meanwhile.
    state->setMonitoring(false);
    askStatus(answers);
    ASSERT_TRUE(runPostedCalls());
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(statusWords(answers.back()),
        (QStringList{QStringLiteral("true"), QStringLiteral("Monitoring Paused"), QStringLiteral("Connected to a network")}));
    while (!fakes.healthCheck->pending.empty())
        fakes.healthCheck->deliver(healthySample(fakes.clock.now(), routerSilent));

    // Resumed: a check at once, and the status waits for it.
    const int startedBefore = fakes.healthCheck->started;
    state->setMonitoring(true);
    askStatus(answers);
    ASSERT_TRUE(waitUntil([&] { return fakes.healthCheck->started > startedBefore; }));
    ASSERT_TRUE(runPostedCalls());
    EXPECT_EQ(answers.size(), 4u);
    fakes.clock.advance(2);
    fakes.healthCheck->deliver(healthySample(fakes.clock.now(), [](NetworkMetric &m) { m.ssid = QStringLiteral("Home"); }));
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 5; }));
    EXPECT_EQ(statusWords(answers.back()), (QStringList{QStringLiteral("true"), QStringLiteral("Connected"), QStringLiteral("Connected to Home")}));
}

// A first check that does not report by its deadline is not waited for any longer: the route alone
// tells. And a Tesmar that quits while a status waits answers the caller at once, and nothing is
// answered after it has gone.
TEST_F(ActionServiceTest, NetworkStatusWaitsForTheFirstCheckNoLongerThanItMayTakeNorBeyondTheQuit)
{
    firstCheckWaitMs = 50;
    start(/*loop=*/true);
    ASSERT_TRUE(waitUntil([&] { return fakes.healthCheck && fakes.healthCheck->started >= 1; }));
    NetworkInfo routed;
    routed.interfaceName = QStringLiteral("eth0");
    networkInfo = routed;
    std::vector<QVariantMap> answers;
    askStatus(answers);
    ASSERT_TRUE(waitUntil([&] { return !answers.empty(); }));
    EXPECT_EQ(statusWords(answers.front()), (QStringList{QStringLiteral("true"), QStringLiteral("Connected"), QStringLiteral("Connected to a network")}));
    EXPECT_FALSE(state->latestMetric());

    // Quitting: the service goes while a caller waits for the first check.
    service.reset();
    host.reset();
    firstCheckWaitMs = 600'000;
    startService();
    askStatus(answers);
    QDBusPendingCall waiting = statusTakenIn();
    EXPECT_FALSE(waiting.isFinished());
    service.reset();
    ASSERT_TRUE(waitUntil([&] { return waiting.isFinished(); }));
    EXPECT_EQ(waiting.reply().errorName(), QString::fromLatin1(ActionService::failedError));
    EXPECT_EQ(waiting.reply().errorMessage(), QStringLiteral("Tesmar is quitting"));
    // The check reports after the service has gone: nobody is answered.
    fakes.healthCheck->deliver(healthySample(fakes.clock.now()));
    ASSERT_TRUE(runPostedCalls());
    EXPECT_EQ(answers.size(), 1u);
}

TEST_F(ActionServiceTest, TracerouteTextsAndOneServiceForEveryCall)
{
    start();
    EXPECT_EQ(text(QStringLiteral("RunTraceroute"), {QStringLiteral("192.0.2.50")}),
        QStringLiteral("Traceroute to 192.0.2.50:\n1. 192.168.1.1 - 2.0 ms\n2. 10.0.0.1 - 8.0 ms\n"
                       "3. 203.0.113.1 - 15.0 ms\n4. 198.51.100.1 - 20.0 ms\n"));
    ASSERT_EQ(tracer->calls.size(), 1u);
    EXPECT_EQ(tracer->calls[0], (MockTracerouteProvider::Call{QStringLiteral("192.0.2.50"), 30, 3.0}));

    // The same service answers the next call: within a minute it is refused, and told how long to
    // wait.
    fakes.clock.advance(30);
    EXPECT_EQ(text(QStringLiteral("RunTraceroute"), {QStringLiteral("192.0.2.50")}),
        QStringLiteral("Rate limited. Please wait before running another traceroute. Try again in 30 s."));
    fakes.clock.advance(29.5);
    EXPECT_EQ(text(QStringLiteral("RunTraceroute"), {QStringLiteral("192.0.2.50")}),
        QStringLiteral("Rate limited. Please wait before running another traceroute. Try again in 1 s."));
    EXPECT_EQ(tracer->calls.size(), 1u);

    // A silent hop, a hop without address or latency, a latency with more digits.
    TracerouteResult odd;
    odd.destination = QStringLiteral("host.example");
    TracerouteHop first;
    first.hopNumber = 1;
    first.address = QStringLiteral("192.168.1.1");
    first.latencyMs = 12.345;
    TracerouteHop second;
    second.hopNumber = 2;
    second.isTimeout = true;
    TracerouteHop third;
    third.hopNumber = 3;
    odd.hops = {first, second, third};
    tracer->mockResult = odd;
    fakes.clock.advance(0.5);
    EXPECT_EQ(text(QStringLiteral("RunTraceroute"), {QStringLiteral("host.example")}),
        QStringLiteral("Traceroute to host.example:\n1. 192.168.1.1 - 12.3 ms\n2. * * * (timeout)\n3. unknown - N/A\n"));
    // The path memory carries over too.
    EXPECT_EQ(service->smartTraceroute().getPathHistory().size(), 2u);

    // A destination that could not be traced at all: the answer says why, and as nothing was
    // probed, the minute is not used up.
    TracerouteResult unresolved;
    unresolved.destination = QStringLiteral("nowhere.example");
    unresolved.error = QStringLiteral("Could not resolve nowhere.example: Name or service not known");
    tracer->mockResult = unresolved;
    fakes.clock.advance(60);
    EXPECT_EQ(text(QStringLiteral("RunTraceroute"), {QStringLiteral("nowhere.example")}),
        QStringLiteral("Traceroute failed: Could not resolve nowhere.example: Name or service not known"));
    tracer->mockResult = odd;
    fakes.clock.advance(1);
    EXPECT_TRUE(text(QStringLiteral("RunTraceroute"), {QStringLiteral("host.example")}).startsWith(QStringLiteral("Traceroute to ")));
}

// Destinations no path can be traced to are refused as arguments, with the reason, before the
// service sees them: they trace nothing and use up nothing, so a good one right after runs.
TEST_F(ActionServiceTest, DestinationsThatCannotBeTracedAreRefusedWithoutUsingTheMinute)
{
    start();
    struct Case {
        const char *destination;
        const char *reason;
    };
    const Case cases[] = {
        {"::1%lo", "this system cannot use it as an address"},         // an interface on an address that takes none
        {"fe80::1%tesmar-none0", "this system cannot use it as an address"}, // an interface that does not exist
        {"0.0.0.0", "it is an unspecified address"},
        {"::", "it is an unspecified address"},
        {"::ffff:0.0.0.0", "it is an unspecified address"},
        {"224.0.0.1", "it is a multicast address"},
        {"ff02::1", "it is a multicast address"},
        {"255.255.255.255", "it is the broadcast address"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.destination);
        const QDBusMessage reply = call(QStringLiteral("RunTraceroute"), {QString::fromLatin1(c.destination)});
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
        EXPECT_EQ(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
        EXPECT_EQ(reply.errorMessage(),
            QStringLiteral("\"%1\" cannot be traced: %2").arg(QString::fromLatin1(c.destination), QString::fromLatin1(c.reason)));
    }
    EXPECT_EQ(tracer->calls.size(), 0u);
    EXPECT_FALSE(service->smartTraceroute().lastTracerouteTime());
    EXPECT_TRUE(text(QStringLiteral("RunTraceroute"), {QStringLiteral("192.0.2.50")}).startsWith(QStringLiteral("Traceroute to ")));
    EXPECT_EQ(tracer->calls.size(), 1u);
}

TEST_F(ActionServiceTest, RecentEventsFromTheStore)
{
    PinnedLocaleAndZone pinned;
    start();
    useLink(ConnectionType::wifi);
    EXPECT_EQ(text(QStringLiteral("GetRecentEvents"), {5}), QStringLiteral("No recent network events. Your network has been stable!"));

    const Date t0 = dateFromSecondsSince1970(1'699'999'000.0);
    NetworkEvent drop;
    drop.id = newUuid();
    drop.startTime = t0;
    drop.endTime = addSeconds(t0, 75);
    drop.eventType = EventType::internetDrop;
    drop.severity = Severity::severe;
    drop.likelyCause = LikelyCause::isp;
    drop.details = QStringLiteral("No answer from the internet");
    NetworkEvent dip = drop;
    dip.id = newUuid();
    dip.startTime = addSeconds(t0, 300);
    dip.endTime.reset();
    dip.eventType = EventType::latencyDip;
    dip.likelyCause = LikelyCause::wifiLink;
    ASSERT_TRUE(store().saveEvent(drop));
    ASSERT_TRUE(store().saveEvent(dip));
    ASSERT_TRUE(store().saveMetric(healthySample(dip.startTime, [](NetworkMetric &m) { m.interfaceName = QStringLiteral("wlan0"); })));

    EXPECT_EQ(text(QStringLiteral("GetRecentEvents"), {5}),
        QStringLiteral("Recent Network Events:\n\n")
            + QStringLiteral("\u2022 Latency Dip at %1\n  Duration: Ongoing\n  Cause: Wi-Fi Link\n\n").arg(DateFormatters::readable(dip.startTime))
            + QStringLiteral("\u2022 Internet Drop at %1\n  Duration: 1m 15s\n  Cause: ISP\n\n").arg(DateFormatters::readable(t0)));
    EXPECT_EQ(text(QStringLiteral("GetRecentEvents"), {1}).count(QStringLiteral("\u2022")), 1);
}

// Each event is told in the words of the link it happened on, as the samples stored around it name
// it, whatever the link in use now: a router lost on a wired link is a local network drop with the
// local network as its cause; neutral words where the samples name no interface the machine has.
// Causes and types that do not speak of the link read as stored.
TEST_F(ActionServiceTest, RecentEventsSpeakOfTheLinkEachHappenedOn)
{
    PinnedLocaleAndZone pinned;
    start();
    useLink(ConnectionType::wifi);
    const Date t0 = dateFromSecondsSince1970(1'699'999'000.0);
    NetworkEvent routerLost;
    routerLost.id = newUuid();
    routerLost.startTime = t0;
    routerLost.endTime = addSeconds(t0, 12);
    routerLost.eventType = EventType::wifiDrop;
    routerLost.severity = Severity::critical;
    routerLost.likelyCause = LikelyCause::wifiLink;
    routerLost.details = QStringLiteral("Wi-Fi connection to router lost");
    NetworkEvent slowSite = routerLost;
    slowSite.id = newUuid();
    slowSite.startTime = addSeconds(t0, 60);
    slowSite.endTime = addSeconds(t0, 72);
    slowSite.eventType = EventType::httpDip;
    slowSite.severity = Severity::minor;
    slowSite.likelyCause = LikelyCause::remoteSite;

    const struct {
        const char *name;
        std::optional<QString> interfaceName; // of the sample taken just before the router went
        const char *title, *cause;
    } cases[] = {
        {"wired", QStringLiteral("eth0"), "Local Network Drop", "Local Network"},
        {"wi-fi", QStringLiteral("wlan0"), "Wi-Fi Drop", "Wi-Fi Link"},
        {"an interface that is gone", QStringLiteral("usb0"), "Local Network Drop", "Local Network"},
        {"no interface named", std::nullopt, "Local Network Drop", "Local Network"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(store().clearAllData());
        ASSERT_TRUE(store().saveEvent(routerLost));
        ASSERT_TRUE(store().saveEvent(slowSite));
        // The route went with the router: the sample at the start names no interface.
        ASSERT_TRUE(store().saveMetric(healthySample(addSeconds(t0, -2), [&](NetworkMetric &m) { m.interfaceName = c.interfaceName; })));
        ASSERT_TRUE(store().saveMetric(healthySample(t0, [](NetworkMetric &m) { m.gatewayReachable = false; })));
        EXPECT_EQ(text(QStringLiteral("GetRecentEvents"), {5}),
            QStringLiteral("Recent Network Events:\n\n")
                + QStringLiteral("\u2022 HTTP Dip at %1\n  Duration: 12s\n  Cause: Remote Site\n\n").arg(DateFormatters::readable(slowSite.startTime))
                + QStringLiteral("\u2022 %1 at %2\n  Duration: 12s\n  Cause: %3\n\n")
                      .arg(QString::fromLatin1(c.title), DateFormatters::readable(t0), QString::fromLatin1(c.cause)));
    }
}

TEST_F(ActionServiceTest, MonitoringPausesAndResumesTheLoop)
{
    start(/*loop=*/true);
    QList<bool> published;
    QObject::connect(state.get(), &AppState::isMonitoringChanged, [&] { published.append(state->isMonitoring()); });

    // The loop's first check comes at once.
    ASSERT_TRUE(waitUntil([&] { return fakes.healthCheck && fakes.healthCheck->started >= 1; }));
    fakes.healthCheck->deliver(healthySample(fakes.clock.now()));
    ASSERT_EQ(storedSamples(), 1);
    state->performHealthCheck(); // a check under way when the pause comes

    EXPECT_EQ(call(QStringLiteral("SetMonitoring"), {false}).arguments(), (QVariantList{false}));
    EXPECT_FALSE(state->isMonitoring());
    const int startedBeforePause = fakes.healthCheck->started;
    state->performHealthCheck(); // what a tick of the loop would do
    EXPECT_EQ(fakes.healthCheck->started, startedBeforePause);
    while (!fakes.healthCheck->pending.empty())
        fakes.healthCheck->deliver(healthySample(fakes.clock.now()));
    // The check under way at the pause is kept; none starts while paused.
    EXPECT_EQ(storedSamples(), 2);
    EXPECT_EQ(state->recentMetrics().size(), 2u);
    // Asking again for the state that holds changes nothing.
    EXPECT_EQ(call(QStringLiteral("SetMonitoring"), {false}).arguments(), (QVariantList{false}));

    // Toggling resumes: a check at once, and its sample is kept.
    EXPECT_EQ(call(QStringLiteral("ToggleMonitoring")).arguments(), (QVariantList{true}));
    EXPECT_TRUE(state->isMonitoring());
    ASSERT_TRUE(waitUntil([&] { return fakes.healthCheck->started > startedBeforePause; }));
    fakes.clock.advance(2);
    fakes.healthCheck->deliver(healthySample(fakes.clock.now()));
    EXPECT_EQ(storedSamples(), 3);

    // And toggling again pauses.
    EXPECT_EQ(call(QStringLiteral("ToggleMonitoring")).arguments(), (QVariantList{false}));
    EXPECT_EQ(published, (QList<bool>{false, true, false}));
}

// While another session's Tesmar monitors the history, this one has no loop to pause, and no check
// of its own to tell the status from: it says so. Once that one has ended, this one monitors and
// pauses as any.
TEST_F(ActionServiceTest, WhileAnotherSessionsTesmarMonitorsMonitoringIsNotToggledHereAndTheStatusSaysSo)
{
    AppStateFakes otherSession;
    AppState::Dependencies d = otherSession.dependencies();
    d.makeStore = [this](TimeProviding &c) { return std::make_unique<DatabaseService>(fakes.dir.file(QStringLiteral("metrics.db")), c); };
    auto monitor = std::make_unique<AppState>(std::move(d));
    test::waitForHistory(*monitor);
    otherSession.tick(*monitor, [](NetworkMetric &m) { m.internetReachable = false; });
    test::flushStore(*monitor);

    start();
    ASSERT_TRUE(state->monitoredElsewhere());
    NetworkInfo info;
    info.interfaceName = QStringLiteral("eth0");
    networkInfo = info;

    for (const QString &method : {QStringLiteral("ToggleMonitoring"), QStringLiteral("SetMonitoring")}) {
        SCOPED_TRACE(method.toStdString());
        const QDBusMessage reply = method == QLatin1String("SetMonitoring") ? call(method, {false}) : call(method);
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
        EXPECT_EQ(reply.errorName(), QString::fromLatin1(ActionService::failedError));
        EXPECT_EQ(reply.errorMessage(),
            QStringLiteral("Another Tesmar of yours, in another session, is monitoring; pause or resume it there"));
        EXPECT_TRUE(state->isMonitoring());
    }
    // The other's last check (read from the store) failed; this one vouches only for the route.
    ASSERT_TRUE(state->latestMetric());
    const QVariantMap status = entity(QStringLiteral("GetNetworkStatus"));
    EXPECT_EQ(status.value(QStringLiteral("title")).toString(), QStringLiteral("Monitoring in Another Session"));
    EXPECT_EQ(status.value(QStringLiteral("isMonitoring")), QVariant(false));
    EXPECT_EQ(status.value(QStringLiteral("isConnected")), QVariant(true));

    monitor.reset();
    ASSERT_TRUE(waitUntil([&] { return !state->monitoredElsewhere(); }));
    EXPECT_EQ(call(QStringLiteral("SetMonitoring"), {false}).arguments(), (QVariantList{false}));
    EXPECT_FALSE(state->isMonitoring());
}

// A home folder shared by two computers: the Tesmar that monitors runs on the other one, as its lock
// file names it. The refusal and the status name that computer, not another session of this one.
TEST_F(ActionServiceTest, WhileATesmarOnAnotherComputerMonitorsTheAnswersNameThatComputer)
{
    const QByteArray lockPath = QFile::encodeName(MonitorLock::pathFor(fakes.dir.file(QStringLiteral("metrics.db"))));
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const QByteArray note = "4242\nstudy-pc\n";
    ASSERT_EQ(::pwrite(fd, note.constData(), static_cast<size_t>(note.size()), 0), note.size());

    start();
    ASSERT_TRUE(state->monitoredElsewhere());
    for (const QString &method : {QStringLiteral("ToggleMonitoring"), QStringLiteral("SetMonitoring")}) {
        SCOPED_TRACE(method.toStdString());
        const QDBusMessage reply = method == QLatin1String("SetMonitoring") ? call(method, {false}) : call(method);
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
        EXPECT_EQ(reply.errorMessage(),
            QStringLiteral("Another Tesmar of yours, on the computer \u201cstudy-pc\u201d, is monitoring; pause or resume it there"));
    }
    EXPECT_EQ(entity(QStringLiteral("GetNetworkStatus")).value(QStringLiteral("title")).toString(),
        QStringLiteral("Monitoring on Another Computer"));
    ::close(fd);
}

TEST_F(ActionServiceTest, ExportedReportsReadTheStoreAndAreOwnerOnly)
{
    PinnedLocaleAndZone pinned;
    start();
    DatabaseService &store = this->store();
    const Date now = fakes.clock.now();
    // Ten samples in the last ten minutes, four of which reached nothing; one two days ago that
    // reached nothing either.
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(store.saveMetric(healthySample(addSeconds(now, -60.0 * (10 - i)), [i](NetworkMetric &m) {
            m.ssid = QStringLiteral("Home");
            if (i % 3 == 0) {
                m.internetReachable = false;
                m.internetLatencyMs.reset();
            }
        })));
    ASSERT_TRUE(store.saveMetric(healthySample(addSeconds(now, -2 * 86400.0), [](NetworkMetric &m) { m.internetReachable = false; })));
    const auto event = [&](EventType type, double ago) {
        NetworkEvent e;
        e.id = newUuid();
        e.startTime = addSeconds(now, -ago);
        e.endTime = addSeconds(now, -ago + 30);
        e.eventType = type;
        e.severity = Severity::moderate;
        e.likelyCause = LikelyCause::isp;
        e.details = QStringLiteral("details");
        return e;
    };
    ASSERT_TRUE(store.saveEvent(event(EventType::internetDrop, 3600)));
    ASSERT_TRUE(store.saveEvent(event(EventType::latencyDip, 3 * 86400.0)));

    const auto exported = [&](const QString &type) -> std::pair<QString, QString> {
        const QString path = text(QStringLiteral("ExportReport"), {type});
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {path, QString()};
        return {path, QString::fromUtf8(file.readAll())};
    };

    // The IT note and the complaint cover the retention window: both old rows count.
    const auto [itPath, it] = exported(QStringLiteral("IT Support"));
    EXPECT_TRUE(QFileInfo(itPath).fileName().startsWith(QStringLiteral("tesmar_it_support_"))) << itPath.toStdString();
    EXPECT_TRUE(it.contains(QStringLiteral("Internet Reachability: 6/11 checks"))) << it.toStdString();
    EXPECT_TRUE(it.contains(QStringLiteral("- 1 complete outage(s)\n- 1 performance degradation(s)")));
    EXPECT_TRUE(it.contains(QStringLiteral("- SSID: Home")));
    struct stat info {};
    ASSERT_EQ(::stat(itPath.toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const auto [complaintPath, complaint] = exported(QStringLiteral("ISP Complaint"));
    EXPECT_TRUE(QFileInfo(complaintPath).fileName().startsWith(QStringLiteral("tesmar_isp_complaint_")));
    EXPECT_TRUE(complaint.contains(QStringLiteral("- Total connection drops: 1\n- Performance degradation events: 1")));
    EXPECT_TRUE(complaint.contains(QStringLiteral("- Total samples: 11")));
    EXPECT_TRUE(complaint.contains(QStringLiteral("- Overall uptime: 54.5%"))) << complaint.toStdString();

    // The summary covers the last 24 hours.
    const auto [storyPath, story] = exported(QStringLiteral("Summary"));
    EXPECT_TRUE(QFileInfo(storyPath).fileName().startsWith(QStringLiteral("tesmar_story_")));
    EXPECT_TRUE(story.startsWith(QStringLiteral("# Network Summary")));
    EXPECT_TRUE(story.contains(QStringLiteral("1 issue(s) detected during this period.")));
    EXPECT_TRUE(revealed.isEmpty()); // a caller got the path; nothing is shown
}

TEST_F(ActionServiceTest, AnUnreadableStoreIsAFailureNotAnEmptyHistory)
{
    // A folder where the store's file should be: nothing can open it.
    ASSERT_TRUE(QDir().mkpath(fakes.dir.file(QStringLiteral("metrics.db"))));
    start();
    const QDBusMessage events = call(QStringLiteral("GetRecentEvents"), {5});
    EXPECT_EQ(events.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(events.errorName(), QString::fromLatin1(ActionService::failedError));
    const QDBusMessage report = call(QStringLiteral("ExportReport"), {QStringLiteral("Summary")});
    EXPECT_EQ(report.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(report.errorName(), QString::fromLatin1(ActionService::failedError));
    EXPECT_EQ(report.errorMessage(), QStringLiteral("Failed to generate report"));
}

// --- the speed test -------------------------------------------------------------------------------

TEST_F(ActionServiceTest, TheSpeedTestActionNeverRunsBesideTheApplicationsOwn)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.isListening());
    AppStateFakes::prepareSpeedServer(server);
    fakes.speedServer = &server;
    start();

    // The application's own test runs; two actions ask for one meanwhile.
    state->runSpeedTest();
    ASSERT_TRUE(state->isSpeedTestRunning());
    QDBusMessage message = QDBusMessage::createMethodCall(busName(), QString::fromLatin1(ActionService::objectPath),
        QString::fromLatin1(ActionService::interfaceName), QStringLiteral("RunSpeedTest"));
    QDBusPendingCall first = client.asyncCall(message, 60000);
    QDBusPendingCall second = client.asyncCall(message, 60000);
    ASSERT_TRUE(waitUntil([&] { return first.isFinished() && second.isFinished(); }, 60000));

    EXPECT_EQ(server.requestCount("/down"), 1);
    EXPECT_EQ(server.requestCount("/up"), 1);
    ASSERT_TRUE(state->latestSpeedTest());
    for (QDBusPendingCall *pending : {&first, &second}) {
        const QVariantMap e = qdbus_cast<QVariantMap>(pending->reply().arguments().value(0));
        EXPECT_TRUE(e.value(QStringLiteral("success")).toBool());
        EXPECT_EQ(e.value(QStringLiteral("title")).toString(), QStringLiteral("Speed Test Complete"));
        EXPECT_EQ(e.value(QStringLiteral("downloadSpeed")).toDouble(), *state->latestSpeedTest()->downloadSpeedMbps);
        EXPECT_EQ(e.value(QStringLiteral("subtitle")).toString(),
            QStringLiteral("\u2193 %1 Mbps  \u2191 %2 Mbps")
                .arg(QString::number(*state->latestSpeedTest()->downloadSpeedMbps, 'f', 1),
                    QString::number(*state->latestSpeedTest()->uploadSpeedMbps, 'f', 1)));
    }

    // With no test running the action starts the application's own, which publishes and stores it.
    const Date before = state->latestSpeedTest()->timestamp;
    fakes.clock.advance(120);
    const QVariantMap e = entity(QStringLiteral("RunSpeedTest"));
    EXPECT_TRUE(e.value(QStringLiteral("success")).toBool());
    EXPECT_EQ(server.requestCount("/down"), 2);
    EXPECT_NE(state->latestSpeedTest()->timestamp, before);
    EXPECT_EQ(store().loadAllSpeedTests().size(), 2u);
}

// Every caller that joined a test hears why a transfer gave no rate, and the stored result says the
// same: a test with neither rate failed with both reasons (the download got no answer by its
// deadline, the upload still ran); a test with one rate is complete, its other rate missing with
// the reason beside it.
TEST_F(ActionServiceTest, EveryCallerJoinedToATestHearsWhyATransferGaveNoRate)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.isListening());
    AppStateFakes::prepareSpeedServer(server, 0);
    server.route("/down", {.generatedBytes = 10'000, .dripIntervalMs = 2000});
    server.route("/up", {.status = 503, .body = "busy"});
    fakes.speedServer = &server;
    fakes.speedConfig = [](SpeedTestService::Config &c) { c.downloadDeadlineMs = 1500; };
    start();

    QDBusMessage message = QDBusMessage::createMethodCall(busName(), QString::fromLatin1(ActionService::objectPath),
        QString::fromLatin1(ActionService::interfaceName), QStringLiteral("RunSpeedTest"));
    const auto joined = [&] {
        std::vector<QDBusPendingCall> calls;
        for (int i = 0; i < 3; ++i)
            calls.push_back(client.asyncCall(message, 60000));
        EXPECT_TRUE(waitUntil([&] {
            return std::all_of(calls.begin(), calls.end(), [](const QDBusPendingCall &c) { return c.isFinished(); });
        }, 60000));
        std::vector<QVariantMap> entities;
        for (const QDBusPendingCall &pending : calls)
            entities.push_back(qdbus_cast<QVariantMap>(pending.reply().arguments().value(0)));
        return entities;
    };
    const auto stored = [&] {
        const std::vector<SpeedTestResult> tests = store().loadAllSpeedTests();
        return tests.empty() ? std::nullopt : std::optional(tests.front());
    };

    const QString failed = QStringLiteral("Failed to measure speeds. Download failed: no answer within 1.5 s. "
                                          "Upload failed: the server answered with status 503");
    for (const QVariantMap &e : joined()) {
        EXPECT_FALSE(e.value(QStringLiteral("success")).toBool());
        EXPECT_EQ(e.value(QStringLiteral("title")).toString(), QStringLiteral("Speed Test Failed"));
        EXPECT_EQ(e.value(QStringLiteral("subtitle")).toString(), QStringLiteral("Unable to complete speed test\n") + failed);
        EXPECT_EQ(e.value(QStringLiteral("errorMessage")).toString(), failed);
    }
    EXPECT_EQ(server.requestCount("/down"), 1) << "one test, joined by all";
    EXPECT_EQ(server.requestCount("/up"), 1) << "the upload ran after the download failed";
    ASSERT_TRUE(state->latestSpeedTest());
    EXPECT_EQ(state->latestSpeedTest()->errorMessage, failed);
    EXPECT_FALSE(state->isSpeedTestRunning());
    ASSERT_TRUE(waitUntil([&] { return stored().has_value(); }));
    EXPECT_EQ(stored()->errorMessage, failed);
    EXPECT_FALSE(stored()->success);

    server.route("/down", {.generatedBytes = 10'000});
    fakes.clock.advance(120);
    const QString partial = QStringLiteral("Upload failed: the server answered with status 503");
    for (const QVariantMap &e : joined()) {
        EXPECT_TRUE(e.value(QStringLiteral("success")).toBool());
        EXPECT_EQ(e.value(QStringLiteral("title")).toString(), QStringLiteral("Speed Test Complete"));
        EXPECT_EQ(e.value(QStringLiteral("subtitle")).toString(),
            QStringLiteral("\u2193 %1 Mbps  \u2191 \u2014\n")
                    .arg(QString::number(e.value(QStringLiteral("downloadSpeed")).toDouble(), 'f', 1))
                + partial);
        EXPECT_EQ(e.value(QStringLiteral("errorMessage")).toString(), partial);
    }
    EXPECT_EQ(server.requestCount("/up"), 2);
    ASSERT_TRUE(waitUntil([&] { return store().loadAllSpeedTests().size() == 2u; }));
    EXPECT_TRUE(stored()->success);
    EXPECT_EQ(stored()->errorMessage, partial);
    EXPECT_EQ(stored()->downloadSpeedMbps, state->latestSpeedTest()->downloadSpeedMbps);
    EXPECT_FALSE(stored()->uploadSpeedMbps);
}

TEST(SpeedTestEntity, AbsentFiguresAreLeftOut)
{
    const QVariantMap none = ActionService::speedTestEntity(std::nullopt);
    EXPECT_FALSE(none.value(QStringLiteral("success")).toBool());
    EXPECT_EQ(none.value(QStringLiteral("title")).toString(), QStringLiteral("Speed Test Failed"));
    EXPECT_EQ(none.value(QStringLiteral("subtitle")).toString(), QStringLiteral("Unable to complete speed test"));
    for (const char *key : {"downloadSpeed", "uploadSpeed", "latency"})
        EXPECT_FALSE(none.contains(QString::fromLatin1(key))) << key;

    SpeedTestResult downloadOnly;
    downloadOnly.success = true;
    downloadOnly.downloadSpeedMbps = 1234.56;
    const QVariantMap partial = ActionService::speedTestEntity(downloadOnly);
    EXPECT_EQ(partial.value(QStringLiteral("subtitle")).toString(), QStringLiteral("\u2193 1234.6 Mbps  \u2191 \u2014"));
    EXPECT_FALSE(partial.contains(QStringLiteral("uploadSpeed")));
    EXPECT_FALSE(partial.contains(QStringLiteral("latency")));
    EXPECT_FALSE(partial.contains(QStringLiteral("errorMessage")));

    // Why the upload is missing, under the figures.
    downloadOnly.errorMessage = QStringLiteral("Upload failed: the server refused the connection");
    const QVariantMap explained = ActionService::speedTestEntity(downloadOnly);
    EXPECT_EQ(explained.value(QStringLiteral("subtitle")).toString(),
        QStringLiteral("\u2193 1234.6 Mbps  \u2191 \u2014\nUpload failed: the server refused the connection"));
    EXPECT_EQ(explained.value(QStringLiteral("errorMessage")).toString(), *downloadOnly.errorMessage);
}

// What the status answer says with an event under way: a drop is no connection, named in the words
// of the link; a dip leaves the connection as the last check found it; without a route there is
// nothing to name; while paused, events of an earlier moment say nothing of now.
TEST(NetworkStatusEntity, ADropUnderWayIsNoConnectionInTheWordsOfTheLink)
{
    const auto event = [](EventType type, const char *details) {
        NetworkEvent e;
        e.id = newUuid();
        e.startTime = dateFromSecondsSince1970(1'700'000'000.0);
        e.eventType = type;
        e.details = QString::fromLatin1(details);
        return e;
    };
    const NetworkEvent internet = event(EventType::internetDrop, "Internet unreachable while local network is connected");
    const NetworkEvent dns = event(EventType::dnsDrop, "DNS resolution failing");
    const NetworkEvent router = event(EventType::wifiDrop, "Wi-Fi connection to router lost");
    const NetworkEvent slow = event(EventType::latencyDip, "Latency exceeded 100ms for 10 seconds");
    const struct {
        const char *name;
        bool route, reached, monitoring;
        std::optional<NetworkEvent> problem;
        ConnectionType link;
        bool connected;
        const char *title, *subtitle;
    } cases[] = {
        {"HTTP alone fails", true, true, true, internet, ConnectionType::wired, false, "Disconnected",
            "Internet Drop: Internet unreachable while local network is connected"},
        {"DNS fails", true, true, true, dns, ConnectionType::wifi, false, "Disconnected", "DNS Drop: DNS resolution failing"},
        {"router lost on wi-fi", true, false, true, router, ConnectionType::wifi, false, "Disconnected",
            "Wi-Fi Drop: Wi-Fi connection to router lost"},
        {"router lost on a wired link", true, false, true, router, ConnectionType::wired, false, "Disconnected",
            "Local Network Drop: Wired connection to router lost"},
        {"router lost on another link", true, false, true, router, ConnectionType::unknown, false, "Disconnected",
            "Local Network Drop: Connection to router lost"},
        {"a dip", true, true, true, slow, ConnectionType::wifi, true, "Connected", "Connected to Home"},
        {"a drop without a route", false, false, true, router, ConnectionType::wired, false, "Disconnected", "No connection"},
        {"paused during a drop", true, true, false, internet, ConnectionType::wired, true, "Monitoring Paused", "Connected to Home"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ActionHost::ConnectionFacts facts;
        facts.hasDefaultRoute = c.route;
        facts.lastCheckReachedInternet = c.reached;
        facts.ssid = QStringLiteral("Home");
        facts.monitoring = c.monitoring;
        facts.problem = c.problem;
        facts.link = c.link;
        const QVariantMap e = ActionService::networkStatusEntity(facts);
        EXPECT_EQ(e.value(QStringLiteral("isConnected")), QVariant(c.connected));
        EXPECT_EQ(e.value(QStringLiteral("status")).toString(), c.connected ? QStringLiteral("Connected") : QStringLiteral("Disconnected"));
        EXPECT_EQ(e.value(QStringLiteral("title")).toString(), QString::fromLatin1(c.title));
        EXPECT_EQ(e.value(QStringLiteral("subtitle")).toString(), QString::fromLatin1(c.subtitle));
    }
}

// Connected without a network name (a wired link, a Wi-Fi whose name is not known, the waiting
// session or a pause before any check named one), the answer names the link, not an "Unknown" one.
TEST(NetworkStatusEntity, AConnectionWithoutANetworkNameIsNamedByItsLink)
{
    const struct {
        std::optional<QString> ssid;
        ConnectionType link;
        bool monitoring, elsewhere;
        const char *title, *subtitle;
    } cases[] = {
        {std::nullopt, ConnectionType::wired, true, false, "Connected", "Connected over Ethernet"},
        {QString(), ConnectionType::wired, true, false, "Connected", "Connected over Ethernet"},
        {std::nullopt, ConnectionType::wired, false, false, "Monitoring Paused", "Connected over Ethernet"},
        {std::nullopt, ConnectionType::wired, false, true, "Monitoring in Another Session", "Connected over Ethernet"},
        {std::nullopt, ConnectionType::wifi, true, false, "Connected", "Connected over Wi-Fi"},
        {std::nullopt, ConnectionType::cellular, true, false, "Connected", "Connected over a cellular network"},
        {std::nullopt, ConnectionType::unknown, true, false, "Connected", "Connected to a network"},
        {QStringLiteral("Home"), ConnectionType::wifi, true, false, "Connected", "Connected to Home"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.subtitle) + " / " + c.title);
        ActionHost::ConnectionFacts facts;
        facts.hasDefaultRoute = true;
        facts.lastCheckReachedInternet = true;
        facts.ssid = c.ssid;
        facts.monitoring = c.monitoring;
        facts.monitoredElsewhere = c.elsewhere;
        facts.link = c.link;
        const QVariantMap e = ActionService::networkStatusEntity(facts);
        EXPECT_EQ(e.value(QStringLiteral("title")).toString(), QString::fromLatin1(c.title));
        EXPECT_EQ(e.value(QStringLiteral("subtitle")).toString(), QString::fromLatin1(c.subtitle));
        EXPECT_FALSE(e.value(QStringLiteral("subtitle")).toString().contains(QStringLiteral("Unknown")));
    }
}

// --- answers nobody waits for ---------------------------------------------------------------------

TEST_F(ActionServiceTest, ACallThatWantsNoReplyIsShownAsANotification)
{
    start();
    ASSERT_TRUE(callWithoutReply(QStringLiteral("SetMonitoring"), {false}));
    ASSERT_TRUE(waitUntil([&] { return !notifier.posted.empty(); }));
    EXPECT_FALSE(state->isMonitoring());
    EXPECT_EQ(notifier.posted.back().title, QStringLiteral("Toggle Monitoring"));
    EXPECT_EQ(notifier.posted.back().body, QStringLiteral("Network monitoring paused"));

    // A refused argument is told the same way.
    ASSERT_TRUE(callWithoutReply(QStringLiteral("GetRecentEvents"), {0}));
    ASSERT_TRUE(waitUntil([&] { return notifier.posted.size() == 2; }));
    EXPECT_EQ(notifier.posted.back().title, QStringLiteral("Get Recent Network Events"));
    EXPECT_TRUE(notifier.posted.back().body.contains(QStringLiteral("between 1 and 100")));

    // The launcher's report is written, told and shown in the file manager.
    service->runWithoutCaller({QStringLiteral("ExportReport"), {QStringLiteral("Summary")}});
    ASSERT_TRUE(waitUntil([&] { return !revealed.isEmpty(); }));
    EXPECT_TRUE(QFileInfo::exists(revealed.front()));
    EXPECT_EQ(notifier.posted.back().title, QStringLiteral("Export Network Report"));
    EXPECT_EQ(notifier.posted.back().body, revealed.front());

    service->runWithoutCaller({QStringLiteral("OpenDashboard"), {}});
    ASSERT_TRUE(waitUntil([&] { return dashboardsOpened == 1; }));
    test::spin(20);
    EXPECT_EQ(notifier.posted.size(), 3u); // the window is the answer
}

// Keeps every thread of the global pool busy until released or destroyed, as other background work
// of a busy machine would: work started meanwhile waits its turn.
class BusyPool {
public:
    BusyPool()
    {
        const int threads = QThreadPool::globalInstance()->maxThreadCount();
        for (int i = 0; i < threads; ++i) {
            QThreadPool::globalInstance()->start([state = state_] {
                std::unique_lock lock(state->mutex);
                ++state->busy;
                state->changed.notify_all();
                state->changed.wait(lock, [&] { return state->released; });
            });
        }
        std::unique_lock lock(state_->mutex);
        state_->changed.wait_for(lock, std::chrono::seconds(20), [&] { return state_->busy == threads; });
        ready_ = state_->busy == threads;
    }
    ~BusyPool() { release(); }
    bool ready() const { return ready_; }
    void release()
    {
        std::lock_guard lock(state_->mutex);
        state_->released = true;
        state_->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int busy = 0;
        bool released = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    bool ready_ = false;
};

// A hundred ExportReport calls that want no reply, sent at once (a launcher clicked again and again,
// a script in a loop), while the report is being written: they share it. One file is written, one
// notification posted and the file manager asked once; a call for another report meanwhile is
// refused as busy. (The machine is busy, so the report is still being written when they arrive.)
TEST_F(ActionServiceTest, AHundredExportsThatWantNoReplyShareOneReport)
{
    start();
    const QString method = QStringLiteral("ExportReport");
    // Other tests of this program may have written reports to the same folder before.
    const auto reports = [] {
        const QStringList names = QDir(AppPaths::exportDirectory()).entryList({QStringLiteral("tesmar_*")}, QDir::Files | QDir::Hidden);
        return QSet<QString>(names.begin(), names.end());
    };
    const QSet<QString> before = reports();
    {
        BusyPool busyMachine;
        ASSERT_TRUE(busyMachine.ready());
        for (int i = 0; i < 100; ++i)
            ASSERT_TRUE(callWithoutReply(method, {QStringLiteral("Summary")}));
        // Answered after the hundred were taken in (a connection's calls arrive in order).
        const QDBusMessage busy = call(method, {QStringLiteral("IT Support")});
        EXPECT_EQ(busy.type(), QDBusMessage::ErrorMessage);
        EXPECT_EQ(busy.errorName(), QString::fromLatin1(ActionService::busyError));
        EXPECT_EQ(busy.errorMessage(), QStringLiteral("The Summary report is being written; ask again when it is done"));
        EXPECT_TRUE(revealed.isEmpty());
    }

    ASSERT_TRUE(waitUntil([&] { return !revealed.isEmpty(); }));
    // Every call that shared the report was answered in the same turn as the first.
    EXPECT_EQ(revealed.size(), 1);
    ASSERT_EQ(notifier.posted.size(), 1u);
    EXPECT_EQ(notifier.posted.front().body, revealed.front());
    const QFileInfo report(revealed.front());
    EXPECT_EQ(report.dir(), QDir(AppPaths::exportDirectory()));
    EXPECT_EQ(reports() - before, QSet<QString>{report.fileName()});

    // Once it is written, the next call writes a report of its own.
    const QString next = text(method, {QStringLiteral("IT Support")});
    EXPECT_TRUE(QFileInfo::exists(next));
    EXPECT_NE(next, revealed.front());
}

TEST_F(ActionServiceTest, OpenDashboardAnswersWithNothing)
{
    start();
    const QDBusMessage reply = call(QStringLiteral("OpenDashboard"));
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(reply.arguments().isEmpty());
    EXPECT_EQ(dashboardsOpened, 1);
    EXPECT_TRUE(notifier.posted.empty());
}

} // namespace
} // namespace tesmar::test
