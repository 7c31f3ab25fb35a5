#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include "State/AppState.h"
#include "Core/Protocols/MockTimeProvider.h"
#include "Platform/UserDefaults.h"
#include "Platform/NotificationPosting.h"
#include "Services/DatabaseService.h"
#include "Services/EventDetectionService.h"
#include "Services/HealthCheckService.h"
#include "Services/NetworkMonitorService.h"
#include "Services/SpeedTestService.h"
#include "Utilities/Uuid.h"
#include "support/AppStateFakes.h"
#include "support/EventLoopWait.h"
#include "support/FileSystemFaults.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestEnvironment.h"
#include "Services/StoreTestSupport.h"
#include "State/StoredSettings.h"

using namespace tesmar;

namespace {

using test::FakeHealthCheck;
using test::healthySample;

constexpr double t0 = 1'700'000'000.0;

struct Posted {
    QString identifier, title, body;
    bool sound = false;
    UserNotification::Urgency urgency = UserNotification::Urgency::normal;
    QString replaces;
};

class FakeNotifier : public NotificationPosting {
public:
    FakeNotifier(std::vector<Posted> &log, ActivationHandler &activation) : log_(log), activation_(activation) {}
    using NotificationPosting::post;
    void post(const UserNotification &n) override
    {
        log_.push_back({n.identifier, n.title, n.body, n.playSound, n.urgency, n.replaces});
    }
    void setActivationHandler(ActivationHandler handler) override { activation_ = std::move(handler); }

private:
    std::vector<Posted> &log_;
    ActivationHandler &activation_;
};

// The router is gone. (A real check would also report 100 % loss, which raises a packet-loss dip
// of its own first; these tests follow the drops alone.)
const auto gatewayDown = [](NetworkMetric &m) {
    m.gatewayReachable = false;
    m.internetReachable = false;
    m.httpSuccess = false;
    m.gatewayLatencyMs.reset();
    m.internetLatencyMs.reset();
};

NetworkEvent storedEvent(Date start, EventType type = EventType::latencyDip)
{
    NetworkEvent e;
    e.id = QUuid::createUuid();
    e.startTime = start;
    e.endTime = addSeconds(start, 10);
    e.eventType = type;
    e.severity = Severity::moderate;
    e.likelyCause = LikelyCause::isp;
    e.details = QStringLiteral("stored");
    return e;
}

// What is at a path, to see that it was left as it is: its kind and size, and a regular file's
// content; nothing when there is nothing.
std::string settingsEntryAt(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    // Its kind, not its mode: a usable file others could read is made the user's alone.
    std::string entry = std::to_string(st.st_mode & S_IFMT) + ' ' + std::to_string(st.st_size);
    if (S_ISREG(st.st_mode)) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            entry += ' ' + file.readAll().toStdString();
    }
    return entry;
}

class AppStateTest : public testing::Test {
protected:
    void SetUp() override { StoredSettings::remove(); }
    void TearDown() override
    {
        state.reset();
        StoredSettings::remove();
    }

    QString storePath() const { return dir.file(storeName); }

    // A state on a scratch store and the fake clock, with a fake health check and notifier.
    void start(AppSettings settings = {}, bool startLoop = false, int firstPruneDelayMs = 60'000)
    {
        AppState::Dependencies d;
        d.clock = &clock;
        if (!settingsFromStore)
            d.settings = settings;
        d.makeStore = [this](TimeProviding &c) { return std::make_unique<DatabaseService>(storePath(), c); };
        d.makeNetworkMonitor = [this](TimeProviding &c) -> std::unique_ptr<NetworkMonitorService> {
            if (!path)
                return nullptr;
            return std::make_unique<test::ScriptedNetworkMonitor>(c, *path);
        };
        d.makeHealthCheck = [this](const AppSettings &s, TimeProviding &c) {
            auto fake = std::make_unique<FakeHealthCheck>(s, c);
            healthCheck = fake.get();
            return fake;
        };
        d.makeSpeedTest = makeSpeedTest;
        d.makeNotifier = [this] { return std::make_unique<FakeNotifier>(posted, activation); };
        d.interfaceLink = test::testInterfaceLink;
        d.startLoop = startLoop;
        d.firstPruneDelayMs = firstPruneDelayMs;
        d.storedSettingsCheckMs = 0; // taken up when the test asks
        state = std::make_unique<AppState>(std::move(d));
        loaded = false;
        QObject::connect(state.get(), &AppState::recentDataLoaded, [this] { loaded = true; });
        if (waitForHistory) {
            ASSERT_TRUE(test::waitUntil([&] { return loaded; }));
        }
    }

    void flushStore() { test::flushStore(*state); }

    qint64 storedSampleCount()
    {
        flushStore();
        DatabaseService reader(storePath(), clock);
        reader.initialize();
        return reader.getTableCount(DatabaseService::Table::healthChecks);
    }

    // One tick whose check yields `metric`, taken at the clock's time.
    void tick(const std::function<void(NetworkMetric &)> &change = {})
    {
        state->performHealthCheck();
        healthCheck->deliver(healthySample(clock.now(), change));
    }

    // A second store connection, to see what the app stored.
    std::vector<NetworkEvent> storedEvents()
    {
        flushStore();
        DatabaseService reader(storePath(), clock);
        reader.initialize();
        return reader.loadRecentEvents(1000);
    }

    test::ScratchDir dir;
    QString storeName = QStringLiteral("metrics.db");
    // start() returns once the stored history has been loaded.
    bool waitForHistory = true;
    // start() leaves the settings to the state, which loads them as the app does (and stores them
    // on a new store's first run) instead of taking those given.
    bool settingsFromStore = false;
    bool loaded = false;
    MockTimeProvider clock{dateFromSecondsSince1970(t0)};
    std::vector<Posted> posted;
    NotificationPosting::ActivationHandler activation; // what the state gave its notifier
    FakeHealthCheck *healthCheck = nullptr;
    // The path the monitor reports at start; none leaves the monitor out.
    std::optional<NetworkMonitorService::Path> path
        = test::ScriptedNetworkMonitor::usable(NetworkMonitorService::ConnectionType::wifi);
    std::function<std::unique_ptr<SpeedTestService>(const AppSettings &, TimeProviding &)> makeSpeedTest
        = [](const AppSettings &, TimeProviding &) { return std::unique_ptr<SpeedTestService>(); };
    std::unique_ptr<AppState> state;
};

} // namespace

TEST(AppStateStatus, GradingTableWithStrictBoundaries)
{
    using S = AppState::NetworkStatus;
    struct Case {
        bool internet;
        std::optional<double> gateway, remote;
        double loss;
        S expected;
    };
    const Case cases[] = {
        {true, 40, 70, 0, S::good},        // mean 55
        {true, 30, std::nullopt, 0.5, S::excellent},
        {true, 30, std::nullopt, 1, S::good},
        {true, std::nullopt, 30, 1.99, S::good},
        {true, std::nullopt, std::nullopt, 0, S::excellent},
        {true, std::nullopt, std::nullopt, 1, S::good},
        {true, std::nullopt, std::nullopt, 2, S::fair},
        {true, std::nullopt, std::nullopt, 4.99, S::fair},
        {true, std::nullopt, std::nullopt, 5, S::poor},
        {false, 1, 1, 0, S::offline},
        {false, std::nullopt, std::nullopt, 0, S::offline},
        {true, 50, 50, 0, S::good},        // exactly 50 is not excellent
        {true, 49.9, 49.9, 0, S::excellent},
        {true, 100, 100, 0, S::fair},
        {true, 199.9, 199.9, 4.9, S::fair},
        {true, 200, 200, 0, S::poor},      // exactly 200
        {true, 10, 10, 5, S::poor},
        {true, 10, 10, 2, S::fair},
    };
    for (const Case &c : cases) {
        NetworkMetric m;
        m.internetReachable = c.internet;
        m.gatewayLatencyMs = c.gateway;
        m.internetLatencyMs = c.remote;
        m.packetLossPercent = c.loss;
        EXPECT_EQ(AppState::statusFor(m), c.expected)
            << "internet " << c.internet << " gateway " << c.gateway.value_or(-1) << " remote "
            << c.remote.value_or(-1) << " loss " << c.loss;
    }
}

TEST(AppStateStatus, TextsColoursAndParsing)
{
    using S = AppState::NetworkStatus;
    const std::pair<S, const char *> texts[] = {{S::excellent, "Excellent"}, {S::good, "Good"}, {S::fair, "Fair"},
        {S::poor, "Poor"}, {S::offline, "Offline"}, {S::unknown, "Unknown"}};
    for (const auto &[status, name] : texts) {
        EXPECT_EQ(text(status), QLatin1String(name));
        EXPECT_EQ(fromText<S>(QLatin1String(name)), status);
    }
    EXPECT_FALSE(fromText<S>(QStringLiteral("excellent")));
    EXPECT_EQ(color(S::good).name, QStringLiteral("StatusGood"));
    EXPECT_EQ(color(S::fair).name, QStringLiteral("StatusWarning"));
    EXPECT_EQ(color(S::offline).name, QStringLiteral("StatusBad"));
    EXPECT_EQ(color(S::unknown).name, QStringLiteral("TextSecondary"));
}

TEST_F(AppStateTest, RecentSamplesKeepOnlyTheLastHourStrictly)
{
    start();
    EXPECT_EQ(state->currentStatus(), AppState::NetworkStatus::unknown);
    EXPECT_FALSE(state->latestMetric());

    // Samples taken at the cut-off and a millisecond after it, delivered at the tick's time.
    const Date now = clock.now();
    state->performHealthCheck();
    state->performHealthCheck();
    state->performHealthCheck();
    const auto atCutoff = healthySample(addSeconds(now, -3600));
    const auto justInside = healthySample(addSeconds(now, -3599.999));
    const auto fresh = healthySample(now, [](NetworkMetric &m) { m.packetLossPercent = 3; });
    healthCheck->deliver(atCutoff);
    healthCheck->deliver(justInside);
    healthCheck->deliver(fresh);

    ASSERT_EQ(state->recentMetrics().size(), 2u);
    EXPECT_EQ(state->recentMetrics()[0].id, justInside.id);
    EXPECT_EQ(state->recentMetrics()[1].id, fresh.id);
    EXPECT_EQ(state->latestMetric(), fresh);
    EXPECT_EQ(state->currentStatus(), AppState::NetworkStatus::fair);

    // Each sample was stored, also the one no longer listed.
    EXPECT_EQ(storedSampleCount(), 3);
}

TEST_F(AppStateTest, DropIsListedStoredNotifiedThenEndedAndRestored)
{
    start();
    tick(gatewayDown);
    EXPECT_TRUE(state->recentEvents().empty());
    clock.advance(2);
    tick(gatewayDown);

    ASSERT_EQ(state->recentEvents().size(), 1u);
    const NetworkEvent drop = state->recentEvents().front();
    EXPECT_EQ(drop.eventType, EventType::wifiDrop);
    EXPECT_FALSE(drop.endTime);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].title, QStringLiteral("Wi-Fi Drop"));
    EXPECT_EQ(posted[0].body, QStringLiteral("Wi-Fi connection to router lost"));
    EXPECT_EQ(posted[0].identifier, uuidText(drop.id));
    EXPECT_TRUE(posted[0].sound);
    EXPECT_EQ(state->notificationGate().activeIssueTypes(), std::set<QString>{QStringLiteral("Wi-Fi Drop")});
    ASSERT_EQ(storedEvents().size(), 1u);
    EXPECT_FALSE(storedEvents()[0].endTime);

    clock.advance(63);
    tick();

    // The drop's row and list entry now carry the end; a restored event follows it.
    const Date restoredAt = clock.now();
    ASSERT_EQ(state->recentEvents().size(), 2u);
    const NetworkEvent restored = state->recentEvents()[0];
    EXPECT_EQ(restored.eventType, EventType::connectionRestored);
    EXPECT_EQ(restored.details, QStringLiteral("Connection restored after 1m 5s")) << "from the first failing sample";
    EXPECT_EQ(restored.startTime, restoredAt);
    EXPECT_EQ(restored.endTime, restoredAt);
    EXPECT_EQ(state->recentEvents()[1].id, drop.id);
    EXPECT_EQ(state->recentEvents()[1].endTime, restoredAt);

    const auto stored = storedEvents();
    ASSERT_EQ(stored.size(), 2u) << "the drop's row was replaced, not duplicated";
    for (const NetworkEvent &e : stored) {
        if (e.id == drop.id)
            EXPECT_EQ(e.endTime, restoredAt);
        else
            EXPECT_EQ(e, restored);
    }

    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[1].title, QStringLiteral("Connection Restored"));
    EXPECT_EQ(posted[1].body, QStringLiteral("Connection restored after 1m 5s"));
    EXPECT_TRUE(state->notificationGate().activeIssueTypes().empty());
}

// A router lost is told, and written down, in the words of the link the path monitor saw in use;
// the stored type stays "Wi-Fi Drop", so filters and exports read as before. The event keeps the
// link it happened on.
TEST_F(AppStateTest, ARouterLossIsNotifiedInTheWordsOfTheLinkInUse)
{
    using Type = NetworkMonitorService::ConnectionType;
    const struct {
        const char *name;
        std::optional<NetworkMonitorService::Path> path;
        const char *title, *body;
    } cases[] = {
        {"wi-fi", test::ScriptedNetworkMonitor::usable(Type::wifi), "Wi-Fi Drop", "Wi-Fi connection to router lost"},
        {"wired", test::ScriptedNetworkMonitor::usable(Type::wired), "Local Network Drop", "Wired connection to router lost"},
        {"other link", test::ScriptedNetworkMonitor::usable(Type::unknown), "Local Network Drop", "Connection to router lost"},
        {"no path yet", NetworkMonitorService::Path{}, "Local Network Drop", "Connection to router lost"},
        {"no monitor", std::nullopt, "Local Network Drop", "Connection to router lost"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        state.reset();
        posted.clear();
        storeName = QString::fromLatin1(c.name) + QStringLiteral(".db");
        path = c.path;
        start();
        tick(gatewayDown);
        clock.advance(2);
        tick(gatewayDown);
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].title, QString::fromLatin1(c.title));
        EXPECT_EQ(posted[0].body, QString::fromLatin1(c.body));
        const auto stored = storedEvents();
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0].eventType, EventType::wifiDrop);
        EXPECT_EQ(stored[0].details, QString::fromLatin1(c.body));
        EXPECT_EQ(state->eventLinks().of(stored[0]), c.path && c.path->satisfied ? c.path->type : Type::unknown);
        clock.advance(600);
    }
}

// A pulled cable takes the route and its interface with it: the link last in use is still the one
// the words speak of until another one is in use.
TEST_F(AppStateTest, TheLinkInUseOutlastsAPathThatGoesDown)
{
    using Type = NetworkMonitorService::ConnectionType;
    path = test::ScriptedNetworkMonitor::usable(Type::wired);
    start();
    EXPECT_EQ(state->linkType(), Type::wired);
    int changes = 0;
    QObject::connect(state.get(), &AppState::linkTypeChanged, [&] { ++changes; });

    state->networkMonitor()->handlePathUpdate(NetworkMonitorService::Path{});
    EXPECT_EQ(state->linkType(), Type::wired);
    tick(gatewayDown);
    clock.advance(2);
    tick(gatewayDown);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].body, QStringLiteral("Wired connection to router lost"));

    state->networkMonitor()->handlePathUpdate(test::ScriptedNetworkMonitor::usable(Type::wifi));
    EXPECT_EQ(state->linkType(), Type::wifi);
    state->networkMonitor()->handlePathUpdate(test::ScriptedNetworkMonitor::usable(Type::wifi));
    EXPECT_EQ(changes, 1);
}

// The events read back from the store speak of the link their samples went over (by the machine's
// interfaces), not of the link in use now; the events of this run of the link they were detected
// on. An event whose samples name no interface is told in neutral words.
TEST_F(AppStateTest, EventsReadBackFromTheStoreSpeakOfTheLinkTheyHappenedOn)
{
    const auto linkEvent = [](double at, EventType type) {
        NetworkEvent e = storedEvent(dateFromSecondsSince1970(at), type);
        e.likelyCause = LikelyCause::wifiLink;
        return e;
    };
    const auto sampleOn = [](double at, std::optional<QString> interfaceName) {
        return healthySample(dateFromSecondsSince1970(at), [&](NetworkMetric &m) { m.interfaceName = interfaceName; });
    };
    const NetworkEvent wiredDrop = linkEvent(t0 - 3000, EventType::wifiDrop);
    const NetworkEvent wifiDip = linkEvent(t0 - 2000, EventType::packetLossDip);
    const NetworkEvent unknownDrop = linkEvent(t0 - 1000, EventType::wifiDrop);
    const NetworkEvent ispDrop = storedEvent(dateFromSecondsSince1970(t0 - 500), EventType::internetDrop);
    {
        DatabaseService seed(storePath(), clock);
        ASSERT_TRUE(seed.initialize());
        for (const NetworkEvent &e : {wiredDrop, wifiDip, unknownDrop, ispDrop})
            ASSERT_TRUE(seed.saveEvent(e));
        // The cable's route went with it: the sample at the drop's start names no interface.
        for (const NetworkMetric &m : {sampleOn(t0 - 3002, QStringLiteral("eth0")), sampleOn(t0 - 3000, std::nullopt),
                 sampleOn(t0 - 2000, QStringLiteral("wlan0")), sampleOn(t0 - 1000, std::nullopt),
                 sampleOn(t0 - 500, QStringLiteral("eth0"))})
            ASSERT_TRUE(seed.saveMetric(m));
    }
    using Type = NetworkMonitorService::ConnectionType;
    path = test::ScriptedNetworkMonitor::usable(Type::wifi);
    start();
    ASSERT_EQ(state->recentEvents().size(), 4u);
    const EventLinks &links = state->eventLinks();
    EXPECT_EQ(links.of(wiredDrop), Type::wired);
    EXPECT_EQ(links.of(wifiDip), Type::wifi);
    EXPECT_EQ(links.of(unknownDrop), Type::unknown);
    EXPECT_FALSE(links.knows(ispDrop.id)) << "its words do not depend on the link: not looked up";

    // Detected in this run, on the Wi-Fi link in use; the stored ones keep theirs.
    tick(gatewayDown);
    clock.advance(2);
    tick(gatewayDown);
    ASSERT_EQ(state->recentEvents().size(), 5u);
    EXPECT_EQ(state->eventLinks().of(state->recentEvents().front()), Type::wifi);
    EXPECT_EQ(state->eventLinks().of(wiredDrop), Type::wired);
}

TEST_F(AppStateTest, SamplesAreJudgedListedAndStoredInTheOrderTheirChecksStarted)
{
    // Three checks a tick apart; the router is gone for the first two and back for the third. The
    // third finishes first (its probes answer at once), the other two wait out their time-outs.
    start();
    std::vector<Date> started;
    for (int i = 0; i < 3; ++i) {
        started.push_back(clock.now());
        state->performHealthCheck();
        clock.advance(2);
    }
    const NetworkMetric back = healthySample(started[2]);
    healthCheck->deliverAt(2, back);
    EXPECT_TRUE(state->recentMetrics().empty()) << "waits for the checks that started before it";
    EXPECT_FALSE(state->latestMetric());

    healthCheck->deliverAt(0, healthySample(started[0], gatewayDown));
    ASSERT_EQ(state->recentMetrics().size(), 1u);
    EXPECT_TRUE(state->recentEvents().empty());
    healthCheck->deliverAt(0, healthySample(started[1], gatewayDown));

    // All three judged, in the order their checks started: the outage gave its drop, the third
    // sample ended it.
    ASSERT_EQ(state->recentMetrics().size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(state->recentMetrics()[i].timestamp, started[i]);
    EXPECT_EQ(state->latestMetric(), back);
    EXPECT_EQ(state->currentStatus(), AppState::statusFor(back));
    ASSERT_EQ(state->recentEvents().size(), 2u);
    EXPECT_EQ(state->recentEvents()[0].eventType, EventType::connectionRestored);
    const NetworkEvent drop = state->recentEvents()[1];
    EXPECT_EQ(drop.eventType, EventType::wifiDrop);
    EXPECT_EQ(drop.startTime, started[0]);
    EXPECT_EQ(drop.endTime, started[2]);

    flushStore();
    DatabaseService reader(storePath(), clock);
    reader.initialize();
    const auto stored = reader.loadRecentMetrics(1);
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored.back().id, back.id);
    EXPECT_EQ(storedEvents().size(), 2u);
}

TEST_F(AppStateTest, ACheckThatNeverReportsHoldsTheOthersBackOnlySoLong)
{
    start();
    state->performHealthCheck(); // never reports
    clock.advance(2);
    const NetworkMetric second = healthySample(clock.now());
    state->performHealthCheck();
    healthCheck->deliverAt(1, second);
    EXPECT_TRUE(state->recentMetrics().empty());

    clock.advance(AppState::maximumCheckWaitSeconds);
    state->performHealthCheck();
    ASSERT_EQ(state->recentMetrics().size(), 1u);
    EXPECT_EQ(state->recentMetrics()[0].id, second.id);

    // Should it come after all, it is too late to be judged.
    healthCheck->deliverAt(0, healthySample(addSeconds(second.timestamp, -2), gatewayDown));
    EXPECT_EQ(state->recentMetrics().size(), 1u);
    healthCheck->deliver(healthySample(clock.now()));
    EXPECT_EQ(state->recentMetrics().size(), 2u);
}

TEST_F(AppStateTest, ARouterRebootIsRestoredOnceWhenEverythingAnswersAgain)
{
    // The local link comes back first, the uplink later: the restoration waits for the uplink, so
    // it is notified rather than lost in its own cooldown.
    start();
    const auto uplinkDown = [](NetworkMetric &m) {
        m.internetReachable = false;
        m.httpSuccess = false;
        m.dnsSuccess = false;
        m.internetLatencyMs.reset();
    };
    for (int i = 0; i < 2; ++i) {
        tick(gatewayDown);
        clock.advance(2);
    }
    for (int i = 0; i < 4; ++i) {
        tick(uplinkDown);
        clock.advance(2);
    }
    tick([](NetworkMetric &m) { m.dnsSuccess = false; }); // the resolver's retry still outstanding
    for (const NetworkEvent &e : state->recentEvents())
        EXPECT_NE(e.eventType, EventType::connectionRestored) << "restored while the internet was still gone";
    clock.advance(2);
    tick();
    clock.advance(2);
    tick();

    std::vector<QString> titles;
    for (const Posted &p : posted)
        titles.push_back(p.title);
    EXPECT_EQ(titles, (std::vector<QString>{QStringLiteral("Wi-Fi Drop"), QStringLiteral("Internet Drop"),
                          QStringLiteral("Connection Restored")}));
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_EQ(posted[2].body, QStringLiteral("Connection restored after 14s"));
    const auto stored = storedEvents();
    EXPECT_EQ(std::count_if(stored.begin(), stored.end(),
                  [](const NetworkEvent &e) { return e.eventType == EventType::connectionRestored; }),
        1);
}

TEST_F(AppStateTest, EveryNotifiedOutageEndsWithAnAllClearThatTakesTheNoticesPlace)
{
    // The uplink goes for a few seconds; 83 s after its all-clear the router goes, with all its
    // traffic lost; then it is back.
    start();
    const auto uplinkDown = [](NetworkMetric &m) {
        m.internetReachable = false;
        m.httpSuccess = false;
        m.internetLatencyMs.reset();
    };
    const auto routerDown = [](NetworkMetric &m) {
        gatewayDown(m);
        m.packetLossPercent = 100;
    };
    tick();
    for (int i = 0; i < 3; ++i) {
        clock.advance(2);
        tick(uplinkDown);
    }
    clock.advance(2);
    tick();
    clock.advance(83);
    tick(routerDown);
    clock.advance(2);
    tick(routerDown);
    clock.advance(2);
    tick();

    using U = UserNotification::Urgency;
    struct Expected {
        const char *title;
        U urgency;
        int replaces; // index of the notice it takes the place of, -1: none
    };
    const Expected expected[] = {
        {"Internet Drop", U::critical, -1},
        {"Connection Restored", U::normal, 0},
        {"Packet Loss Dip", U::normal, -1},
        {"Wi-Fi Drop", U::critical, -1},
        {"Connection Restored", U::normal, 3}, // within the cooldown of the first, and still told
    };
    ASSERT_EQ(posted.size(), std::size(expected));
    for (std::size_t i = 0; i < posted.size(); ++i) {
        SCOPED_TRACE(expected[i].title);
        EXPECT_EQ(posted[i].title, QString::fromLatin1(expected[i].title));
        EXPECT_EQ(posted[i].urgency, expected[i].urgency);
        EXPECT_EQ(posted[i].replaces, expected[i].replaces < 0 ? QString() : posted[expected[i].replaces].identifier);
    }

    // Activating one of them is announced, with the desktop's token.
    ASSERT_TRUE(activation);
    QStringList activated;
    QObject::connect(state.get(), &AppState::notificationActivated,
        [&](const QString &id, const QString &token) { activated << id << token; });
    activation(posted[3].identifier, QStringLiteral("token-1"));
    EXPECT_EQ(activated, (QStringList{posted[3].identifier, QStringLiteral("token-1")}));
}

TEST_F(AppStateTest, ANewDropWaitsForItsCooldownAfterTheRestoration)
{
    AppSettings s;
    s.wifiDropThresholdSeconds = 2; // one failing sample at 2 s
    s.notifyOnConnectionRestored = false;
    start(s);
    tick(gatewayDown); // notified at t0
    clock.advance(2);
    tick(); // ended: the type is free again, but restored is not notified
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_TRUE(state->notificationGate().activeIssueTypes().empty());

    clock.advance(100);
    tick(gatewayDown); // 102 s after the first notification
    EXPECT_EQ(posted.size(), 1u);
    EXPECT_EQ(state->recentEvents().front().eventType, EventType::wifiDrop) << "still listed";
    clock.advance(2);
    tick();

    clock.advance(76); // 180 s after the first notification
    tick(gatewayDown);
    EXPECT_EQ(posted.size(), 2u);
}

TEST_F(AppStateTest, NotificationDecision)
{
    struct Case {
        const char *name;
        std::function<void(AppSettings &)> configure;
        std::function<void(NetworkMetric &)> change;
        EventType expectedType;
        bool notified;
    };
    const auto slow = [](NetworkMetric &m) { m.internetLatencyMs = 276; }; // mean 140: ratio 1.17, minor
    const auto slower = [](NetworkMetric &m) { m.internetLatencyMs = 596; }; // mean 300: ratio 2.5, moderate
    const auto dipNow = [](AppSettings &s) { s.latencyDipWindowSeconds = 0; };
    const Case cases[] = {
        {"minor events are never notified", dipNow, slow, EventType::latencyDip, false},
        {"moderate events are", dipNow, slower, EventType::latencyDip, true},
        {"master switch off",
            [&](AppSettings &s) {
                dipNow(s);
                s.showNotifications = false;
            },
            slower, EventType::latencyDip, false},
        {"type switch off",
            [&](AppSettings &s) {
                dipNow(s);
                s.notifyOnHighLatency = false;
            },
            slower, EventType::latencyDip, false},
        {"sounds off",
            [&](AppSettings &s) {
                dipNow(s);
                s.playNotificationSounds = false;
            },
            slower, EventType::latencyDip, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings s;
        c.configure(s);
        ASSERT_TRUE(StoredSettings::storeAll(s)); // the closing step reads the saved thresholds
        posted.clear();
        state.reset();
        storeName = QString::fromLatin1(c.name) + QStringLiteral(".db");
        start(s);
        tick(c.change);
        ASSERT_EQ(state->recentEvents().size(), 1u) << "listed whatever the decision";
        EXPECT_EQ(state->recentEvents()[0].eventType, c.expectedType);
        EXPECT_EQ(posted.size(), c.notified ? 1u : 0u);
        if (c.notified) {
            EXPECT_EQ(posted[0].sound, s.playNotificationSounds);
            EXPECT_EQ(state->notificationGate().lastNotificationAtByType().size(), 1u);
        } else {
            EXPECT_EQ(state->notificationGate(), EventNotificationGate()) << "gate unchanged";
        }
        EXPECT_EQ(storedEvents().size(), 1u) << "stored whatever the decision";
    }
}

TEST_F(AppStateTest, TheHundredAndFirstEventPushesTheOldestOutOfTheListNotTheStore)
{
    {
        DatabaseService seed(storePath(), clock);
        ASSERT_TRUE(seed.initialize());
        for (int i = 0; i < 100; ++i)
            ASSERT_TRUE(seed.saveEvent(storedEvent(dateFromSecondsSince1970(t0 - 5000 + i * 10))));
    }
    AppSettings s;
    s.latencyDipWindowSeconds = 0;
    start(s);
    ASSERT_EQ(state->recentEvents().size(), 100u);
    const QUuid oldest = state->recentEvents().back().id;

    tick([](NetworkMetric &m) { m.internetLatencyMs = 596; });
    ASSERT_EQ(state->recentEvents().size(), 100u);
    EXPECT_EQ(state->recentEvents().front().eventType, EventType::latencyDip);
    EXPECT_EQ(state->recentEvents().front().details, QStringLiteral("Latency exceeded 120ms for 0 seconds"));
    for (const NetworkEvent &e : state->recentEvents())
        EXPECT_NE(e.id, oldest);
    EXPECT_EQ(storedEvents().size(), 101u);
}

TEST_F(AppStateTest, NewSettingsReachTheRunningLoop)
{
    // Started at 2 s. The user moves to a check every 10 s, a Wi-Fi drop after 20 s, and other
    // targets: the next check probes them and two failing ticks are 20 s.
    start();
    AppSettings changed = state->settings();
    changed.healthCheckInterval = 10;
    changed.wifiDropThresholdSeconds = 20;
    changed.pingTarget = QStringLiteral("127.0.0.9");
    changed.httpTarget = QStringLiteral("http://127.0.0.9:8080/");
    changed.dnsTarget = QStringLiteral("changed.test");
    state->setSettings(changed);
    EXPECT_EQ(state->settings(), changed);
    EXPECT_EQ(state->healthCheckInterval(), 10.0);
    EXPECT_EQ(state->healthCheckService()->settings(), changed);

    tick(gatewayDown);
    EXPECT_TRUE(state->recentEvents().empty());
    clock.advance(10);
    tick(gatewayDown);
    ASSERT_EQ(state->recentEvents().size(), 1u);
    EXPECT_EQ(state->recentEvents()[0].thresholdValue, 20.0);
}

TEST_F(AppStateTest, TheTimerTakesANewInterval)
{
    AppSettings slow;
    slow.healthCheckInterval = 60;
    start(slow, /*startLoop=*/true);
    test::spin(0);
    ASSERT_EQ(healthCheck->started, 1) << "the tick at once";
    AppSettings fast = slow;
    fast.healthCheckInterval = 1;
    state->setSettings(fast);
    EXPECT_TRUE(test::waitUntil([&] { return healthCheck->started >= 3; }, 15'000));
}

// Found in use: taking the interval from 2 to 10 s by keyboard, one step at a time, restarted the
// timer at every step and left a 13 s gap between two checks.
TEST_F(AppStateTest, ANewIntervalKeepsThePhaseOfTheLoop)
{
    AppSettings s;
    s.healthCheckInterval = 2;
    start(s, /*startLoop=*/true);
    test::spin(0);
    ASSERT_EQ(healthCheck->started, 1) << "the tick at once";
    const Date firstCheck = clock.now();

    // Keyboard steps 3, 4, ... 10, half a second apart.
    AppSettings stepped = s;
    for (int seconds = 3; seconds <= 10; ++seconds) {
        clock.advance(0.5);
        stepped.healthCheckInterval = seconds;
        state->setSettings(stepped);
        ASSERT_TRUE(state->nextCheckDue());
        EXPECT_EQ(*state->nextCheckDue(), addSeconds(firstCheck, seconds)) << seconds << " s";
    }
    // Four seconds have passed since the check: the next one is six seconds away, not ten.
    EXPECT_LE(state->millisecondsUntilNextCheck(), 6'000);
    EXPECT_GT(state->millisecondsUntilNextCheck(), 0);

    // Back down past the time already waited: the check is due at once, then every interval.
    clock.advance(3); // 7 s since the check
    stepped.healthCheckInterval = 5;
    state->setSettings(stepped);
    EXPECT_EQ(*state->nextCheckDue(), clock.now());
    EXPECT_TRUE(test::waitUntil([&] { return healthCheck->started == 2; }));
    EXPECT_EQ(*state->nextCheckDue(), addSeconds(clock.now(), 5));
}

TEST_F(AppStateTest, IntervalIsClampedToItsRange)
{
    AppSettings s;
    s.healthCheckInterval = 0.05;
    start(s);
    EXPECT_EQ(state->healthCheckInterval(), AppSettings::minimumHealthCheckInterval);
    // 1 s ticks against a 3 s threshold: the third failing tick raises the drop, not the 60th.
    tick(gatewayDown);
    tick(gatewayDown);
    EXPECT_TRUE(state->recentEvents().empty());
    tick(gatewayDown);
    EXPECT_EQ(state->recentEvents().size(), 1u);
}

void seedLastHour(const QString &path, MockTimeProvider &clock)
{
    DatabaseService seed(path, clock);
    ASSERT_TRUE(seed.initialize());
    seed.saveMetric(healthySample(addSeconds(clock.now(), -7200)));
    seed.saveMetric(healthySample(addSeconds(clock.now(), -60)));
    seed.saveMetric(healthySample(addSeconds(clock.now(), -30), [](NetworkMetric &m) { m.internetReachable = false; }));
    seed.saveEvent(storedEvent(addSeconds(clock.now(), -100)));
    SpeedTestResult speed;
    speed.id = QUuid::createUuid();
    speed.timestamp = addSeconds(clock.now(), -500);
    speed.success = true;
    speed.downloadSpeedMbps = 50;
    seed.saveSpeedTest(speed);
}

TEST_F(AppStateTest, StartUpShowsTheStoredLastHourBeforeTheFirstTicksResult)
{
    seedLastHour(storePath(), clock);
    start({}, /*startLoop=*/true);
    // The first tick has started; its result has not arrived.
    EXPECT_EQ(healthCheck->started, 1) << "one tick at once";
    EXPECT_EQ(state->recentMetrics().size(), 2u);
    EXPECT_EQ(state->currentStatus(), AppState::NetworkStatus::offline);
    EXPECT_FALSE(state->latestMetric());
    EXPECT_EQ(state->recentEvents().size(), 1u);
    ASSERT_TRUE(state->latestSpeedTest());
    EXPECT_EQ(state->latestSpeedTest()->downloadSpeedMbps, 50.0);

    const NetworkMetric first = healthySample(clock.now());
    healthCheck->deliver(first);
    ASSERT_EQ(state->recentMetrics().size(), 3u);
    EXPECT_EQ(state->recentMetrics().back(), first);
    EXPECT_EQ(state->currentStatus(), AppState::NetworkStatus::excellent);
}

TEST_F(AppStateTest, SamplesAndEventsThatArriveBeforeTheStoredOnesStayInFrontOfThem)
{
    // The store's thread may answer after the first check has: what this run saw stays, the stored
    // history goes before it, and the status is this run's.
    seedLastHour(storePath(), clock);
    AppSettings s;
    s.latencyDipWindowSeconds = 0;
    waitForHistory = false;
    start(s);
    tick([](NetworkMetric &m) { m.internetLatencyMs = 596; });
    ASSERT_FALSE(loaded);
    const NetworkMetric mine = state->recentMetrics().back();
    const NetworkEvent dip = state->recentEvents().front();

    ASSERT_TRUE(test::waitUntil([&] { return loaded; }));
    ASSERT_EQ(state->recentMetrics().size(), 3u);
    EXPECT_EQ(state->recentMetrics().back(), mine);
    EXPECT_LT(state->recentMetrics().front().timestamp, mine.timestamp);
    ASSERT_EQ(state->recentEvents().size(), 2u);
    EXPECT_EQ(state->recentEvents().front(), dip);
    EXPECT_EQ(state->currentStatus(), AppState::statusFor(mine));
}

// Once the monitor lock has stood through two looks (a second apart, as in the app).
TEST_F(AppStateTest, EventsLeftOpenByTheLastRunAreEndedOnceTheLockStandsWithoutANotification)
{
    {
        DatabaseService seed(storePath(), clock);
        ASSERT_TRUE(seed.initialize());
        NetworkEvent open = storedEvent(addSeconds(clock.now(), -600), EventType::internetDrop);
        open.endTime.reset();
        open.severity = Severity::critical;
        ASSERT_TRUE(seed.saveEvent(open));
        seed.saveMetric(healthySample(addSeconds(clock.now(), -590), gatewayDown));
        seed.saveMetric(healthySample(addSeconds(clock.now(), -580), gatewayDown));
    }
    start();
    ASSERT_EQ(state->recentEvents().size(), 1u);
    ASSERT_TRUE(test::waitUntil([&] { return state->recentEvents()[0].endTime.has_value(); }));
    EXPECT_EQ(state->recentEvents()[0].endTime, addSeconds(clock.now(), -580));
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(state->notificationGate().activeIssueTypes().empty());
    const auto stored = storedEvents();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].endTime, addSeconds(clock.now(), -580));
}

// A run with the clock ten days ahead left samples and an outage dated then. The clock set right,
// the next start lists the last hour without them (they are no part of it), ends the outage at
// the last sample of that run, and its checks find no loss in the samples dated ahead.
TEST_F(AppStateTest, AStartAfterARunWithTheClockAheadListsTheLastHourAndEndsThatRunsOutage)
{
    const Date ahead = addSeconds(clock.now(), 10 * 86400.0);
    {
        DatabaseService seed(storePath(), clock);
        ASSERT_TRUE(seed.initialize());
        ASSERT_TRUE(seed.saveMetric(healthySample(addSeconds(clock.now(), -60))));
        for (int i = 0; i < 20; ++i) {
            ASSERT_TRUE(seed.saveMetric(healthySample(addSeconds(ahead, 2 * i), [i](NetworkMetric &m) {
                if (i >= 10) {
                    gatewayDown(m);
                    m.packetLossPercent = 100;
                }
            })));
        }
        NetworkEvent outage = storedEvent(addSeconds(ahead, 24), EventType::wifiDrop);
        outage.endTime.reset();
        outage.severity = Severity::critical;
        ASSERT_TRUE(seed.saveEvent(outage));
    }
    start();
    EXPECT_EQ(state->recentMetrics().size(), 1u) << "the last hour holds no sample dated ahead";
    ASSERT_EQ(state->recentEvents().size(), 1u);
    ASSERT_TRUE(test::waitUntil([&] { return state->recentEvents()[0].endTime.has_value(); }));
    EXPECT_EQ(state->recentEvents()[0].endTime, addSeconds(ahead, 38));
    ASSERT_EQ(storedEvents().size(), 1u);
    EXPECT_EQ(storedEvents()[0].endTime, addSeconds(ahead, 38));

    for (int i = 0; i < 20; ++i) {
        clock.advance(2);
        tick();
    }
    EXPECT_EQ(state->recentMetrics().size(), 21u);
    EXPECT_EQ(state->recentEvents().size(), 1u) << "no dip found in the samples dated ahead";
    EXPECT_EQ(state->currentStatus(), AppState::NetworkStatus::excellent);
}

// The clock set back while Tesmar runs: the samples taken before, dated later than those taken
// since, leave the last hour with the first sample after it.
TEST_F(AppStateTest, TheClockSetBackWhileMonitoringTakesTheSamplesDatedAheadOutOfTheLastHour)
{
    start();
    for (int i = 0; i < 10; ++i) {
        clock.advance(2);
        tick(i >= 5 ? [](NetworkMetric &m) { m.packetLossPercent = 100; } : std::function<void(NetworkMetric &)>());
    }
    ASSERT_EQ(state->recentMetrics().size(), 10u);
    ASSERT_TRUE(std::any_of(state->recentEvents().begin(), state->recentEvents().end(),
        [](const NetworkEvent &e) { return e.eventType == EventType::packetLossDip && !e.endTime; }));
    clock.advance(-2 * 3600.0);
    tick();
    ASSERT_EQ(state->recentMetrics().size(), 1u);
    EXPECT_EQ(state->recentMetrics()[0].timestamp, clock.now());
    for (int i = 0; i < 20; ++i) {
        clock.advance(2);
        tick();
    }
    for (const NetworkEvent &e : state->recentEvents())
        EXPECT_TRUE(e.endTime || e.eventType != EventType::packetLossDip) << "the loss before stays behind";
}

// A dual-boot PC's clock set by time sync an hour either way while the start's outage is open, at a
// 1 s interval: the uplink is cut, so each check waits out its HTTP time-out and reports 10 s after
// it started, ten of them under way at any moment. Seen before: with the clock set ahead, the checks
// under way were given up ("never reported") and their samples lost, and the drop, its packet-loss
// dip and its HTTP dip were stored as lasting 3,628 s; with the clock set back, the drop as 0 s.
TEST_F(AppStateTest, AClockSetDuringAnOutageLosesNoSampleAndChangesNoDuration)
{
    constexpr double checkTakes = 10; // while the uplink is cut
    const struct {
        const char *what;
        double set;      // seconds the clock is set by
        int setAfter;    // seconds into the outage
        int outage;      // seconds
        const char *said;
    } cases[] = {
        {"set ahead an hour", 3600, 10, 30, "[AppState] The clock was set ahead by 1h:"},
        {"set back an hour", -3600, 20, 55, "[AppState] The clock was set back by 1h:"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        state.reset();
        storeName = QStringLiteral("metrics-%1.db").arg(&c - cases);
        posted.clear();
        AppSettings s;
        s.healthCheckInterval = 1;
        start(s);

        // The checks under way, in the order they started: when each reports, by the uptime.
        struct UnderWay {
            Date startedAt;
            double reportsAt;
            bool failing;
        };
        std::deque<UnderWay> underWay;
        const double outageFrom = clock.uptimeSeconds() + 5;
        const double outageTo = outageFrom + c.outage;
        const double from = clock.uptimeSeconds();
        testing::internal::CaptureStdout();
        int ticks = 0;
        // Then 40 s more: the packet-loss window has forgotten the outage, and every check reported.
        while (clock.uptimeSeconds() < outageTo + 40) {
            if (clock.uptimeSeconds() - from == 5 + c.setAfter)
                clock.set(addSeconds(clock.now(), c.set));
            const double uptime = clock.uptimeSeconds();
            const bool failing = uptime >= outageFrom && uptime < outageTo;
            state->performHealthCheck();
            ++ticks;
            underWay.push_back({clock.now(), uptime + (failing ? checkTakes : 0), failing});
            // Those whose time has come report, whatever their order.
            for (std::size_t i = 0; i < underWay.size();) {
                if (underWay[i].reportsAt > uptime) {
                    ++i;
                    continue;
                }
                healthCheck->deliverAt(i, healthySample(underWay[i].startedAt,
                    underWay[i].failing ? std::function<void(NetworkMetric &)>(test::uplinkCut) : nullptr));
                underWay.erase(underWay.begin() + static_cast<std::ptrdiff_t>(i));
            }
            clock.advance(1);
        }
        const std::string said = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(underWay.empty());

        EXPECT_EQ(said.find("never reported"), std::string::npos) << said;
        EXPECT_EQ(storedSampleCount(), ticks) << "every check's sample judged and stored";
        // Said once, when the first check after it started.
        const auto first = said.find(c.said);
        EXPECT_NE(first, std::string::npos) << said;
        EXPECT_EQ(said.find("The clock was set", first + std::strlen(c.said)), std::string::npos) << said;

        const std::vector<NetworkEvent> stored = storedEvents();
        std::set<EventType> types;
        for (const NetworkEvent &e : stored) {
            SCOPED_TRACE(text(e.eventType).toStdString());
            types.insert(e.eventType);
            ASSERT_TRUE(e.duration());
            if (e.eventType == EventType::internetDrop) {
                EXPECT_DOUBLE_EQ(*e.duration(), c.outage) << "from its first failing sample to the first answered";
            } else if (e.eventType != EventType::connectionRestored) {
                EXPECT_TRUE(*e.duration() > 0 && *e.duration() <= c.outage + s.packetLossWindowSeconds) << *e.duration();
            }
        }
        EXPECT_EQ(types, (std::set<EventType>{EventType::internetDrop, EventType::packetLossDip, EventType::httpDip,
                             EventType::connectionRestored}));
        NetworkEvent lived;
        lived.endTime = addSeconds(lived.startTime, c.outage);
        const QString restored = QStringLiteral("Connection restored after ") + lived.durationString();
        EXPECT_TRUE(std::any_of(posted.begin(), posted.end(), [&](const Posted &p) { return p.body == restored; }))
            << restored.toStdString();
    }
}

// A notification's cooldown is a wait: the clock set back an hour does not silence the next outage
// for an hour, and set ahead does not let one through at once.
TEST_F(AppStateTest, ANotificationCooldownLastsTheTimeThatPassedWhateverTheClockIsSetTo)
{
    const struct {
        double set;
        double later; // seconds after the restoration
        bool told;
    } cases[] = {
        {-3600, 200, true},
        {3600, 100, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.set);
        state.reset();
        posted.clear();
        AppSettings s;
        s.wifiDropThresholdSeconds = 2; // one failing sample at 2 s
        s.notifyOnConnectionRestored = false;
        start(s);
        tick(gatewayDown);
        clock.advance(2);
        tick();
        ASSERT_EQ(posted.size(), 1u);

        clock.set(addSeconds(clock.now(), c.set));
        clock.advance(c.later);
        tick(gatewayDown);
        EXPECT_EQ(posted.size(), c.told ? 2u : 1u);
    }
}

TEST_F(AppStateTest, AStoreThatCannotBeUsedIsReportedAndTheLoopGoesOn)
{
    {
        test::RawDb foreign(storePath());
        ASSERT_EQ(foreign.exec("CREATE TABLE notes (text TEXT);"), "");
    }
    int changes = 0;
    start();
    QObject::connect(state.get(), &AppState::storeStatusChanged, [&] { ++changes; });
    EXPECT_TRUE(state->storeStatus().ready);
    EXPECT_FALSE(state->storeStatus().open);
    EXPECT_FALSE(state->storeStatus().saving);
    EXPECT_EQ(state->storeStatus().problem, StoreProblem::foreign);

    tick();
    tick();
    EXPECT_EQ(state->recentMetrics().size(), 2u) << "the loop goes on";
    ASSERT_TRUE(test::waitUntil([&] { return state->storeStatus().waiting == 2; }));
    EXPECT_GE(changes, 1);
}

TEST_F(AppStateTest, ClearingKeepsWhatArrivesAfterItWasAskedFor)
{
    AppSettings s;
    s.latencyDipWindowSeconds = 0;
    start(s);
    tick([](NetworkMetric &m) { m.internetLatencyMs = 596; });
    std::optional<bool> cleared;
    state->clearAllData([&](bool ok) { cleared = ok; });
    clock.advance(2);
    tick();
    const NetworkMetric after = *state->latestMetric();
    ASSERT_TRUE(test::waitUntil([&] { return cleared.has_value(); }));
    EXPECT_TRUE(*cleared);
    ASSERT_EQ(state->recentMetrics().size(), 1u);
    EXPECT_EQ(state->recentMetrics()[0], after);
    EXPECT_EQ(storedSampleCount(), 1) << "stored after the clear, listed after it";
}

TEST_F(AppStateTest, ClearingForgetsTheEventsUnderWay)
{
    // The web server is slow for 10 s: an HTTP Dip, notified. Then all data is cleared while it
    // lasts, and the server stays slow a while longer.
    AppSettings s;
    s.notifyOnSlowHTTP = true;
    start(s);
    const auto slowWeb = [](NetworkMetric &m) { m.httpResponseTimeMs = 4500; };
    for (int i = 0; i < 6; ++i) {
        tick(slowWeb);
        clock.advance(2);
    }
    ASSERT_EQ(state->recentEvents().size(), 1u);
    const NetworkEvent before = state->recentEvents().front();
    ASSERT_EQ(before.eventType, EventType::httpDip);
    ASSERT_EQ(posted.size(), 1u);

    int announced = 0;
    QObject::connect(state.get(), &AppState::dataCleared, [&] { ++announced; });
    const Date clearedAt = clock.now();
    std::optional<bool> cleared;
    state->clearAllData([&](bool ok) { cleared = ok; });
    ASSERT_TRUE(test::waitUntil([&] { return cleared.has_value(); }));
    ASSERT_TRUE(*cleared);
    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(state->eventDetectionService()->ongoingEvents().empty());

    // Still slow: a dip of its own, from after the clear, not told twice. Then fast again.
    tick(slowWeb);
    clock.advance(2);
    tick();
    ASSERT_EQ(state->recentEvents().size(), 1u);
    const NetworkEvent after = state->recentEvents().front();
    EXPECT_NE(after.id, before.id);
    EXPECT_EQ(after.eventType, EventType::httpDip);
    EXPECT_GE(after.startTime, clearedAt);
    EXPECT_TRUE(after.endTime.has_value());
    EXPECT_EQ(posted.size(), 1u) << "within the dip's cooldown";
    EXPECT_EQ(storedEvents(), (std::vector<NetworkEvent>{after})) << "the deleted dip did not come back when it ended";
}

TEST_F(AppStateTest, AnOutageUnderWayAtAClearIsStillFollowedByItsAllClear)
{
    start();
    for (int i = 0; i < 2; ++i) {
        tick(gatewayDown);
        clock.advance(2);
    }
    ASSERT_EQ(posted.size(), 1u);
    std::optional<bool> cleared;
    state->clearAllData([&](bool ok) { cleared = ok; });
    ASSERT_TRUE(test::waitUntil([&] { return cleared.has_value(); }));
    clock.advance(2);
    tick();

    ASSERT_EQ(state->recentEvents().size(), 1u);
    EXPECT_EQ(state->recentEvents().front().eventType, EventType::connectionRestored);
    EXPECT_EQ(state->recentEvents().front().details, QStringLiteral("Connection restored after 6s"));
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[1].replaces, posted[0].identifier);
    const auto stored = storedEvents();
    ASSERT_EQ(stored.size(), 1u) << "the deleted drop was not stored again";
    EXPECT_EQ(stored[0].eventType, EventType::connectionRestored);
}

TEST_F(AppStateTest, ChecksUnderWayWhenMonitoringPausesAreJudgedAndStored)
{
    // The router went a moment ago: the checks under way when the pause comes report its loss.
    start();
    for (int i = 0; i < 3; ++i) {
        state->performHealthCheck();
        clock.advance(1);
    }
    state->setMonitoring(false);
    state->performHealthCheck(); // a tick of the loop while paused
    EXPECT_EQ(healthCheck->started, 3);
    for (int i = 0; i < 3; ++i)
        healthCheck->deliver(healthySample(addSeconds(clock.now(), -3 + i), gatewayDown));

    EXPECT_EQ(state->recentMetrics().size(), 3u);
    EXPECT_EQ(storedSampleCount(), 3);
    ASSERT_FALSE(state->recentEvents().empty());
    EXPECT_EQ(state->recentEvents().back().eventType, EventType::wifiDrop);
    EXPECT_FALSE(state->isMonitoring());
}

TEST_F(AppStateTest, TheLoopTicksAtOnceAndThenEveryInterval)
{
    AppSettings s;
    s.healthCheckInterval = 1;
    start(s, /*startLoop=*/true);
    EXPECT_TRUE(test::waitUntil([&] { return healthCheck->started >= 3; }, 10'000));
}

TEST_F(AppStateTest, PruningRunsAfterStartUpWithTheChosenRetentionOnly)
{
    const auto seed = [&] {
        DatabaseService store(storePath(), clock);
        ASSERT_TRUE(store.initialize());
        ASSERT_TRUE(store.clearAllData());
        for (double daysOld : {10.0, 6.0, 2.0, 0.5, 60.0 / 86400.0})
            store.saveMetric(healthySample(addSeconds(clock.now(), -daysOld * 86400.0)));
    };
    // A retention out of range is no choice: nothing is pruned, never "the nearest valid one".
    const struct {
        qint64 retentionDays;
        qint64 left;
    } cases[] = {{0, 5}, {-3, 5}, {std::numeric_limits<qint64>::max(), 5}, {3651, 5}, {7, 4}, {1, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.retentionDays);
        seed();
        AppSettings s;
        s.dataRetentionDays = c.retentionDays;
        ASSERT_TRUE(StoredSettings::storeAll(s)); // what a prune reads
        start(s, false, /*firstPruneDelayMs=*/0);
        EXPECT_EQ(state->recentMetrics().size(), 1u);
        EXPECT_TRUE(test::runPostedCalls()); // the prune is asked for from the event loop
        EXPECT_EQ(storedSampleCount(), c.left);
        state.reset();
    }
}

TEST_F(AppStateTest, AStoredRetentionThatCouldNotBeReadPrunesNothing)
{
    // The document says -3: the settings show the default, but the default is no choice of the user's.
    AppSettings stored;
    QJsonObject document = stored.toJson();
    document.insert(QStringLiteral("dataRetentionDays"), -3);
    ASSERT_TRUE(UserDefaults().setData(QStringLiteral("AppSettings"), QJsonDocument(document).toJson()));
    {
        // A month old, and one of a minute ago: the history vouches for the clock.
        DatabaseService store(storePath(), clock);
        ASSERT_TRUE(store.initialize());
        store.saveMetric(healthySample(addSeconds(clock.now(), -30 * 86400.0)));
        store.saveMetric(healthySample(addSeconds(clock.now(), -60.0)));
    }
    const AppSettings loaded = StoredSettings::read().settings;
    EXPECT_EQ(loaded.dataRetentionDays, 7);
    start(loaded, false, 0);
    EXPECT_TRUE(test::runPostedCalls());
    EXPECT_EQ(storedSampleCount(), 2);

    // Once the user picks a retention in the window, it applies at once.
    AppSettings chosen = loaded;
    chosen.dataRetentionDays = 7;
    ASSERT_TRUE(StoredSettings::store(chosen, {QStringLiteral("dataRetentionDays")}));
    state->takeUpStoredSettings();
    state->historyRetention().takeConfirmed(7);
    EXPECT_EQ(storedSampleCount(), 1);
}

// Found in use: a settings file that was a link (as dotfile managers make), a FIFO, a folder, a file
// of mode 000 or binary junk counted as no settings at all, and the default retention of 7 days
// pruned a 20-day history at once, though the file said 90. So did settings that were not there:
// no file, an empty one (a dotfile manager's placeholder), one without Tesmar's document. A file
// that is there but cannot be used, or no settings beside a history that exists, keeps the
// history as it is; only a new history's first run takes the default (below).
TEST_F(AppStateTest, ASettingsFileThatIsThereButCannotBeUsedPrunesNothing)
{
    const QString path = UserDefaults::standardFilePath();
    const QString elsewhere = dir.file(QStringLiteral("dotfiles/Tesmar.conf"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(elsewhere).absolutePath()));
    AppSettings quarter;
    quarter.dataRetentionDays = 90;
    const auto save = [&](const QString &file) {
        UserDefaults defaults(file);
        ASSERT_TRUE(StoredSettings::storeAll(quarter, defaults));
    };
    const auto link = [&] { ASSERT_TRUE(QFile::link(elsewhere, path)); };
    const struct {
        const char *kind;
        std::function<void()> make;
        qint64 retention; // what the app reads
        qint64 left;      // of three samples, 20, 10 and half a day old
    } cases[] = {
        {"a link to the user's own file", [&] { save(elsewhere); link(); }, 90, 3},
        {"a link to another user's file",
         [&] {
             save(elsewhere);
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown(QFile::encodeName(elsewhere).constData(), 65534, 65534), 0);
             }
             ASSERT_TRUE(QFile::link(::geteuid() == 0 ? elsewhere : QStringLiteral("/etc/passwd"), path));
         },
         7, 3},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); }, 7, 3},
        {"a folder", [&] { ASSERT_TRUE(QDir().mkpath(path)); }, 7, 3},
        {"a file of mode 000",
         [&] {
             save(path);
             ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0), 0);
         },
         7, 3},
        {"binary junk",
         [&] {
             QFile junk(path);
             ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
             for (int i = 0; i < 4096; ++i)
                 junk.putChar(static_cast<char>(i * 37));
         },
         7, 3},
        {"no settings file", [] {}, 7, 3},
        {"an empty settings file",
         [&] {
             QFile empty(path);
             ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
         },
         7, 3},
        {"a file holding only a tool's log",
         [&] { ASSERT_TRUE(UserDefaults().setData(QStringLiteral("ConnectionHistory"), "[]")); }, 7, 3},
        {"a document without a retention",
         [&] {
             QJsonObject document = quarter.toJson();
             document.remove(QStringLiteral("dataRetentionDays"));
             ASSERT_TRUE(UserDefaults().setData(QStringLiteral("AppSettings"), QJsonDocument(document).toJson()));
         },
         7, 3},
        {"a document with a retention of 7 days",
         [&] {
             AppSettings week;
             ASSERT_TRUE(StoredSettings::storeAll(week));
         },
         7, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        for (const QString &file : {path, elsewhere}) {
            QFile::remove(file);
            QDir(file).removeRecursively();
        }
        {
            DatabaseService store(storePath(), clock);
            ASSERT_TRUE(store.initialize());
            ASSERT_TRUE(store.clearAllData());
            for (double daysOld : {20.0, 10.0, 0.5})
                store.saveMetric(healthySample(addSeconds(clock.now(), -daysOld * 86400.0)));
        }
        c.make();
        if (HasFatalFailure())
            return;
        {
            // A file of mode 000 cannot be read by its owner, unless the owner is root.
            test::ModesHoldForRoot modes;
            ASSERT_TRUE(modes.ok());
            const std::string before = settingsEntryAt(path);
            settingsFromStore = true;
            testing::internal::CaptureStdout();
            start({}, false, /*firstPruneDelayMs=*/0);
            EXPECT_EQ(state->settings().dataRetentionDays, c.retention);
            const bool pruned = c.retention == 90 || c.left < 3; // by a retention the user chose
            EXPECT_TRUE(test::runPostedCalls()); // the prune is asked for from the event loop
            EXPECT_EQ(storedSampleCount(), c.left);
            const std::string log = testing::internal::GetCapturedStdout();
            EXPECT_EQ(log.find("[Tesmar] History is kept as it is: ") == std::string::npos, pruned) << log;
            EXPECT_EQ(settingsEntryAt(path), before) << "what is there is left as it is";
            state.reset();
        }
    }
}

// The default stands in for a choice on a history's first run only: a new store with no settings
// stores them, so the next run, with older samples in it, prunes by them. Settings that are there
// but cannot be used are never written over by those defaults.
TEST_F(AppStateTest, ANewHistoryStoresItsSettingsSoTheNextRunPrunesByThem)
{
    const QString path = UserDefaults::standardFilePath();
    settingsFromStore = true;
    ASSERT_FALSE(QFileInfo::exists(storePath()));
    testing::internal::CaptureStdout();
    start({}, false, /*firstPruneDelayMs=*/0);
    ASSERT_TRUE(test::waitUntil([&] { return !state->storedSettings().isSaving(); })); // the first run's settings
    EXPECT_TRUE(test::runPostedCalls());
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[Tesmar] A new history: its settings are stored as they stand (data retention 7 days) in " + path.toStdString()),
        std::string::npos) << log;
    EXPECT_TRUE(StoredSettings::read().retentionIsUsable());
    EXPECT_EQ(StoredSettings::read().settings, AppSettings());
    state.reset();

    {
        DatabaseService store(storePath(), clock);
        ASSERT_TRUE(store.initialize());
        for (double daysOld : {20.0, 10.0, 0.5})
            store.saveMetric(healthySample(addSeconds(clock.now(), -daysOld * 86400.0)));
    }
    testing::internal::CaptureStdout();
    start({}, false, /*firstPruneDelayMs=*/0);
    EXPECT_TRUE(test::runPostedCalls());
    EXPECT_EQ(storedSampleCount(), 1) << "the default pruned what is older than 7 days";
    log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.find("A new history"), std::string::npos) << "said on the first run only: " << log;
    state.reset();

    // A new store beside settings that cannot be used: nothing is written over them.
    const struct {
        const char *what;
        std::function<void()> make;
    } unusable[] = {
        {"binary junk",
         [&] {
             QFile junk(path);
             ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
             for (int i = 0; i < 4096; ++i)
                 junk.putChar(static_cast<char>(i * 37));
         }},
        {"a link to nothing (dotfiles on a volume not mounted yet)",
         [&] { ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("unmounted/Tesmar.conf")), path)); }},
        {"a document that is not JSON",
         [&] { ASSERT_TRUE(UserDefaults().setData(QStringLiteral("AppSettings"), "{\"dataRetentionDays\": 90,")); }},
    };
    for (const auto &c : unusable) {
        SCOPED_TRACE(c.what);
        QFile::remove(path);
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(storePath() + QLatin1String(suffix));
        c.make();
        if (HasFatalFailure())
            return;
        const std::string before = settingsEntryAt(path);
        testing::internal::CaptureStdout();
        start({}, false, /*firstPruneDelayMs=*/0);
        EXPECT_TRUE(test::runPostedCalls());
        log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(settingsEntryAt(path), before);
        EXPECT_EQ(log.find("A new history"), std::string::npos) << log;
        EXPECT_NE(log.find("[Tesmar] History is kept as it is"), std::string::npos) << log;
        state.reset();
    }
}

// Found in use: the settings were read once at start, and the daily prune took the retention from
// that copy. A settings link that led nowhere at start (dotfiles on a volume mounted later) left
// the 7-day stand-in in memory; once the file could be read with 90 days, the next daily prune
// deleted everything older than 7 days. Each prune takes the retention stored when it runs.
TEST_F(AppStateTest, EachPruneTakesTheRetentionStoredWhenItRuns)
{
    const QString path = UserDefaults::standardFilePath();
    const QString target = dir.file(QStringLiteral("dotfiles/Tesmar.conf"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile::remove(path);
    {
        DatabaseService store(storePath(), clock);
        ASSERT_TRUE(store.initialize());
        for (int daysOld = 25; daysOld >= 0; --daysOld)
            store.saveMetric(healthySample(addSeconds(clock.now(), -daysOld * 86400.0 - 3600.0)));
    }
    ASSERT_TRUE(QFile::link(target, path)); // leads nowhere yet
    settingsFromStore = true;
    start({}, false, /*firstPruneDelayMs=*/0);
    EXPECT_EQ(state->settings().dataRetentionDays, 7) << "the stand-in, in memory";
    EXPECT_TRUE(test::runPostedCalls());
    EXPECT_EQ(storedSampleCount(), 26);

    // The volume comes: the file the link leads to holds 90 days. A day later the daily prune runs:
    // read only then, the retention is in force once it has stood.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(target).absolutePath()));
    AppSettings quarter;
    quarter.dataRetentionDays = 90;
    UserDefaults direct(target);
    ASSERT_TRUE(StoredSettings::storeAll(quarter, direct));
    clock.advance(86400);
    state->pruneData();
    EXPECT_FALSE(state->retentionInForce().days);
    clock.advance(61);
    state->takeUpStoredSettings();
    EXPECT_EQ(state->retentionInForce().days, 90);
    EXPECT_EQ(storedSampleCount(), 26) << "nothing is older than 90 days";

    // Edited by hand to 10 days: once that has stood, it prunes.
    AppSettings tenDays = quarter;
    tenDays.dataRetentionDays = 10;
    ASSERT_TRUE(StoredSettings::storeAll(tenDays));
    clock.advance(86400);
    state->pruneData();
    EXPECT_EQ(storedSampleCount(), 26) << "not yet";
    clock.advance(61);
    state->pruneData();
    EXPECT_EQ(storedSampleCount(), 8) << "those of the last 10 days";

    // A retention handed over but not stored (settings that could not be saved) deletes nothing.
    AppSettings unsaved = tenDays;
    unsaved.dataRetentionDays = 1;
    state->setSettings(unsaved);
    state->pruneData();
    EXPECT_EQ(storedSampleCount(), 8);

    // The link leads nowhere again: nothing is pruned, whatever was read before.
    ASSERT_TRUE(QFile::remove(target));
    AppSettings day = tenDays;
    day.dataRetentionDays = 1;
    state->setSettings(day);
    testing::internal::CaptureStdout();
    state->pruneData();
    EXPECT_EQ(storedSampleCount(), 8);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[Tesmar] History is kept as it is: the settings stored in your settings file cannot be read"), std::string::npos) << log;
    state.reset();
    QFile::remove(path);
}

// Found in use: a new machine's first run stored the default settings (7 days); the user then
// restored the old history (metrics.db from a backup, 20 days) and started Tesmar: "Pruned 562435
// row(s)", 7 days left, no question. The default a first run stores stands for a choice for the
// history that run records alone; a chosen retention applies to any history.
TEST_F(AppStateTest, AFirstRunsDefaultRetentionPrunesItsOwnHistoryOnlyAndAChosenOneAnyHistory)
{
    settingsFromStore = true;
    const auto plant = [&](const QString &path, std::optional<int> mark) {
        DatabaseService store(path, clock);
        ASSERT_TRUE(store.initialize());
        for (double daysOld : {20.0, 10.0, 0.5})
            ASSERT_TRUE(store.saveMetric(healthySample(addSeconds(clock.now(), -daysOld * 86400.0))));
        if (mark) {
            ASSERT_EQ(test::RawDb(path).exec("PRAGMA user_version = " + std::to_string(*mark) + ";"), "");
        }
    };
    // Put in place as `cp` does: the file keeps its inode, its content is the backup's.
    const auto restore = [&](const QString &backup) {
        for (const char *suffix : {"-wal", "-shm"})
            QFile::remove(storePath() + QLatin1String(suffix));
        QFile from(backup);
        QFile to(storePath());
        ASSERT_TRUE(from.open(QIODevice::ReadOnly));
        ASSERT_TRUE(to.open(QIODevice::WriteOnly | QIODevice::Truncate));
        to.write(from.readAll());
    };
    const QString kept = QStringLiteral("[Tesmar] History is kept as it is: this history was put in place after Tesmar "
                                        "first stored its default data retention");
    const struct {
        const char *what;
        std::function<void()> make;
        qint64 left; // of samples 20, 10 and half a day old
    } cases[] = {
        {"the first run's own history, older samples added since", [&] { plant(storePath(), std::nullopt); }, 1},
        {"a history begun again (the file deleted), then older samples in it",
         [&] {
             for (const char *suffix : {"", "-wal", "-shm"})
                 QFile::remove(storePath() + QLatin1String(suffix));
             start({}, false, /*firstPruneDelayMs=*/0); // records it under the stored default
             ASSERT_TRUE(test::waitUntil([&] { return !state->storedSettings().isSaving(); }));
             EXPECT_TRUE(test::runPostedCalls());
             state.reset();
             plant(storePath(), std::nullopt);
         },
         1},
        {"a backup restored, of an older version (no mark)",
         [&] {
             plant(dir.file(QStringLiteral("backup.db")), std::nullopt);
             restore(dir.file(QStringLiteral("backup.db")));
         },
         3},
        {"a backup of another first run's history",
         [&] {
             QFile::remove(dir.file(QStringLiteral("other.db")));
             plant(dir.file(QStringLiteral("other.db")), 12345);
             restore(dir.file(QStringLiteral("other.db")));
         },
         3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StoredSettings::remove();
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(storePath() + QLatin1String(suffix));
        // A new machine's first run: the defaults are stored for the history it begins.
        start({}, false, /*firstPruneDelayMs=*/0);
        ASSERT_TRUE(test::waitUntil([&] { return !state->storedSettings().isSaving(); }));
        EXPECT_TRUE(test::runPostedCalls());
        EXPECT_EQ(state->retentionInForce().reason, RetentionInForce::Reason::firstRunDefault);
        state.reset();

        c.make();
        if (HasFatalFailure())
            return;
        testing::internal::CaptureStdout();
        start({}, false, /*firstPruneDelayMs=*/0);
        EXPECT_TRUE(test::runPostedCalls());
        EXPECT_EQ(storedSampleCount(), c.left);
        state->pruneData(); // the next daily prune
        EXPECT_EQ(storedSampleCount(), c.left);
        const std::string log = testing::internal::GetCapturedStdout();
        const bool restored = c.left == 3;
        EXPECT_EQ(state->retentionInForce().days.has_value(), !restored);
        if (restored) {
            EXPECT_EQ(state->retentionInForce().reason, RetentionInForce::Reason::otherHistory);
            const std::size_t said = log.find(kept.toStdString());
            EXPECT_NE(said, std::string::npos) << log;
            EXPECT_EQ(log.find(kept.toStdString(), said + 1), std::string::npos) << "said once: " << log;

            // A retention the user chooses in the window applies to any history, at once.
            AppSettings week;
            ASSERT_TRUE(StoredSettings::store(week, {QStringLiteral("dataRetentionDays")}));
            state->takeUpStoredSettings();
            state->historyRetention().takeConfirmed(7);
            EXPECT_EQ(state->retentionInForce().reason, RetentionInForce::Reason::chosen);
            EXPECT_TRUE(test::waitUntil([&] { return storedSampleCount() == 1; }));
        }
        state.reset();
    }
}

// Found in use: the other session's Tesmar stored a check interval of 5 s and switched the
// notifications off; the monitoring Tesmar kept sampling every 2 s and notifying, and a retention
// confirmed there deleted nothing until the next daily prune. What is stored is taken up within
// seconds (here: when asked), as at start; a file that cannot be used changes nothing.
TEST_F(AppStateTest, SettingsStoredElsewhereAreTakenUpAndAShorterRetentionPrunesThen)
{
    {
        DatabaseService store(storePath(), clock);
        ASSERT_TRUE(store.initialize());
        for (double daysOld : {20.0, 10.0, 0.5})
            ASSERT_TRUE(store.saveMetric(healthySample(addSeconds(clock.now(), -daysOld * 86400.0))));
    }
    AppSettings month;
    month.dataRetentionDays = 30;
    month.latencyThreshold = 300; // a change of this run's alone, not stored: it stays
    ASSERT_TRUE(StoredSettings::storeAll(month));
    settingsFromStore = true;
    start({}, false, /*firstPruneDelayMs=*/600'000);
    AppSettings inForce = state->settings();
    inForce.latencyThreshold = 310;
    state->setSettings(inForce);
    int published = 0;
    QObject::connect(state.get(), &AppState::settingsChanged, [&] { ++published; });

    // Another session's window: the interval and the notifications.
    AppSettings other = month;
    other.healthCheckInterval = 5;
    other.showNotifications = false;
    ASSERT_TRUE(StoredSettings::store(other, {QStringLiteral("healthCheckInterval"), QStringLiteral("showNotifications")}));
    state->takeUpStoredSettings();
    EXPECT_EQ(state->healthCheckInterval(), 5.0);
    EXPECT_FALSE(state->settings().showNotifications);
    EXPECT_EQ(state->settings().latencyThreshold, 310) << "not changed in the file";
    EXPECT_EQ(published, 1);
    state->takeUpStoredSettings();
    EXPECT_EQ(published, 1) << "nothing new";

    // A file that cannot be used (binary junk, a link to nothing) changes nothing, deletes nothing.
    const QString path = UserDefaults::standardFilePath();
    for (const bool junk : {true, false}) {
        ASSERT_TRUE(QFile::remove(path));
        if (junk) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            for (int i = 0; i < 4096; ++i)
                file.putChar(static_cast<char>(i * 37));
        } else {
            ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("unmounted/Tesmar.conf")), path));
        }
        state->takeUpStoredSettings();
        EXPECT_EQ(state->healthCheckInterval(), 5.0);
        EXPECT_FALSE(state->retentionInForce().days);
        EXPECT_EQ(published, 1);
    }
    flushStore();
    EXPECT_EQ(storedSampleCount(), 3);

    // Usable again, with a week: the interval at once; the retention, which deletes more than none,
    // once it has stood, and then it prunes at once.
    ASSERT_TRUE(QFile::remove(path));
    AppSettings week = other;
    week.dataRetentionDays = 7;
    week.healthCheckInterval = 2;
    ASSERT_TRUE(StoredSettings::storeAll(week));
    state->takeUpStoredSettings();
    EXPECT_EQ(state->healthCheckInterval(), 2.0);
    EXPECT_FALSE(state->retentionInForce().days);
    clock.advance(61);
    state->takeUpStoredSettings();
    EXPECT_EQ(state->retentionInForce().days, 7);
    EXPECT_TRUE(test::waitUntil([&] { return storedSampleCount() == 1; }));
}

// Found in use: a settings file cut while it was written, Tesmar running, made the log say "every
// setting takes its default, the probe targets included" while the settings in force stayed (as
// they should), and said so once per process. What stays in force is said, each time it happens.
// The retention does not stay: it went with the settings that held it, and the log said "all
// history kept" among what stayed as it was.
TEST_F(AppStateTest, ASettingsFileCutWhileTesmarRunsSaysWhatStaysInForceEachTime)
{
    AppSettings lab;
    lab.healthCheckInterval = 5;
    lab.pingTarget = QStringLiteral("10.231.2.2");
    lab.dataRetentionDays = 30;
    ASSERT_TRUE(StoredSettings::storeAll(lab));
    const QString path = UserDefaults::standardFilePath();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();
    settingsFromStore = true;
    start({}, false, 600'000);
    for (int time = 1; time <= 2; ++time) {
        SCOPED_TRACE(time);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(whole.left(whole.size() / 2)); // cut while it was written
        file.close();
        testing::internal::CaptureStdout();
        state->takeUpStoredSettings();
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_NE(log.find("[Settings] The stored settings cannot be used now; those in force stay as they were: a check "
                           "every 5 s, targets 10.231.2.2, https://www.example.com and www.example.com"),
            std::string::npos)
            << log;
        // The second time, the 30 days read again after the first had not stood yet.
        const std::string retention = time == 1 ? "www.example.com, except the data retention: no history is deleted until "
                                                  "one can be read again (history kept 30 days until now)\n"
                                                : "www.example.com, all history kept\n";
        EXPECT_NE(log.find(retention), std::string::npos) << log;
        EXPECT_EQ(log.find("takes its default"), std::string::npos) << log;
        EXPECT_EQ(state->healthCheckInterval(), 5.0);
        EXPECT_EQ(state->settings().pingTarget, QStringLiteral("10.231.2.2"));
        // Mended.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(whole);
        file.close();
        state->takeUpStoredSettings();
    }
}

// At a takeover the Tesmar that waited starts from the settings as stored, not those it read at
// its own launch: the other session switched the notifications off meanwhile.
TEST_F(AppStateTest, ATakeOverStartsFromTheSettingsAsStored)
{
    ASSERT_TRUE(StoredSettings::storeAll(AppSettings()));
    const auto launch = [&](FakeHealthCheck *&check) {
        test::AppStateFakes fakes;
        AppState::Dependencies d = fakes.dependencies();
        d.clock = &clock;
        d.settings.reset();
        d.makeStore = [this](TimeProviding &c) { return std::make_unique<DatabaseService>(storePath(), c); };
        d.makeHealthCheck = [&check](const AppSettings &s, TimeProviding &c) {
            auto fake = std::make_unique<FakeHealthCheck>(s, c);
            check = fake.get();
            return fake;
        };
        d.monitorLockRetryMs = 50;
        d.storedHistoryRefreshMs = 50;
        d.storedSettingsCheckMs = 0; // only what the takeover takes up
        auto launched = std::make_unique<AppState>(std::move(d));
        test::waitForHistory(*launched);
        return launched;
    };
    FakeHealthCheck *firstCheck = nullptr;
    FakeHealthCheck *secondCheck = nullptr;
    std::unique_ptr<AppState> first = launch(firstCheck);
    std::unique_ptr<AppState> second = launch(secondCheck);
    ASSERT_TRUE(second->monitoredElsewhere());

    AppSettings changed;
    changed.showNotifications = false;
    changed.healthCheckInterval = 5;
    ASSERT_TRUE(StoredSettings::store(changed, {QStringLiteral("showNotifications"), QStringLiteral("healthCheckInterval")}));
    first.reset();
    ASSERT_TRUE(test::waitUntil([&] { return !second->monitoredElsewhere(); }));
    EXPECT_FALSE(second->settings().showNotifications);
    EXPECT_EQ(second->healthCheckInterval(), 5.0);
}

// The retention question deletes at once what it named, also when the daily prune is under way
// with the longer retention it began with.
TEST_F(AppStateTest, AShorterRetentionChosenDuringAPruneIsAppliedWhenItEnds)
{
    {
        DatabaseService store(storePath(), clock);
        ASSERT_TRUE(store.initialize());
        for (double daysOld : {10.0, 3.0, 0.0})
            store.saveMetric(healthySample(addSeconds(clock.now(), -daysOld * 86400.0)));
    }
    AppSettings week;
    ASSERT_TRUE(StoredSettings::storeAll(week));
    start(week, false, 60'000);
    state->pruneData();
    // Confirmed in the window: stored, then in force at once.
    AppSettings day = week;
    day.dataRetentionDays = 1;
    ASSERT_TRUE(StoredSettings::store(day, {QStringLiteral("dataRetentionDays")}));
    state->takeUpStoredSettings(false);
    state->historyRetention().takeConfirmed(1);
    EXPECT_TRUE(test::waitUntil([&] { return storedSampleCount() == 1; }, 5000)) << storedSampleCount();
}

TEST_F(AppStateTest, ManualSpeedTestIsPublishedAndStoredOnce)
{
    test::LoopbackHttpServer server;
    server.route("/cdn-cgi/trace", {.body = "ok", .delayMs = 50});
    server.route("/__down", {.generatedBytes = 100'000});
    server.route("/__up", {.body = "ok"});
    // The speed test measures against the settings in force.
    AppSettings inForce;
    inForce.speedTestDownloadURL = server.url(QStringLiteral("/__down?bytes=100000"));
    inForce.speedTestUploadURL = server.url(QStringLiteral("/__up"));
    makeSpeedTest = [&](const AppSettings &s, TimeProviding &c) {
        SpeedTestService::Config config;
        config.latencyURL = QUrl(server.url(QStringLiteral("/cdn-cgi/trace")));
        return std::make_unique<SpeedTestService>(s, config, c);
    };
    start(inForce);

    int runningChanges = 0;
    QObject::connect(state.get(), &AppState::isSpeedTestRunningChanged, [&] { ++runningChanges; });
    state->runSpeedTest();
    EXPECT_TRUE(state->isSpeedTestRunning());
    state->runSpeedTest(); // ignored while one runs
    ASSERT_TRUE(test::waitUntil([&] { return !state->isSpeedTestRunning(); }));

    EXPECT_EQ(runningChanges, 2);
    EXPECT_EQ(server.requestCount("/cdn-cgi/trace"), 5) << "one test only";
    ASSERT_TRUE(state->latestSpeedTest());
    EXPECT_TRUE(state->latestSpeedTest()->success);
    EXPECT_EQ(state->latestSpeedTest()->trigger, SpeedTestTrigger::manual);
    flushStore();
    DatabaseService reader(storePath(), clock);
    reader.initialize();
    EXPECT_EQ(reader.loadLatestSpeedTest(), state->latestSpeedTest());
}

TEST_F(AppStateTest, ClearAllDataEmptiesTheStoreAndTheLists)
{
    AppSettings s;
    s.latencyDipWindowSeconds = 0;
    start(s);
    tick([](NetworkMetric &m) { m.internetLatencyMs = 596; });
    ASSERT_FALSE(state->recentMetrics().empty());
    ASSERT_FALSE(state->recentEvents().empty());
    std::optional<bool> cleared;
    state->clearAllData([&](bool succeeded) { cleared = succeeded; });
    ASSERT_TRUE(test::waitUntil([&] { return cleared.has_value(); }));
    EXPECT_TRUE(*cleared);
    EXPECT_TRUE(state->recentMetrics().empty());
    EXPECT_TRUE(state->recentEvents().empty());
    EXPECT_FALSE(state->latestSpeedTest());
    EXPECT_TRUE(storedEvents().empty());
}
