#include <gtest/gtest.h>

#include <netdb.h>
#include <netinet/in.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include <QThread>
#include <QThreadPool>

#include "Core/Protocols/MockTimeProvider.h"
#include "Platform/NameLookup.h"
#include "Services/HealthCheckService.h"
#include "support/EventLoopWait.h"
#include "support/HeldResolver.h"
#include "support/IsolatedNetwork.h"
#include "support/LoopbackHttpServer.h"
#include "support/NetlinkMessages.h"
#include "support/QtPrinters.h"

using namespace tesmar;
using tesmar::test::LoopbackHttpServer;

namespace {

// Hosts that answer or fail at once on this machine without any packet leaving it: any loopback
// address answers on port 443 (a connection, or a refusal when nothing listens); the kernel turns
// TCP to the limited broadcast address away before anything is sent.
const QString answeringHost = QStringLiteral("127.0.0.1");
const QString answeringHost2 = QStringLiteral("127.0.0.2");
const QString failingHost = QStringLiteral("255.255.255.255");

NetworkInfo lanInfo(const std::optional<QString> &gateway)
{
    return NetworkInfo{std::nullopt, QStringLiteral("wlp2s0"), QStringLiteral("192.168.1.23"), gateway};
}

// Settings whose targets are all on loopback: no check of these tests ever leaves the machine.
AppSettings loopbackTargets(const QString &ping, const QString &http, const QString &dns)
{
    AppSettings s;
    s.pingTarget = ping;
    s.httpTarget = http;
    s.dnsTarget = dns;
    return s;
}

// A resolver that finds every name at 127.0.0.1, except "web.test" while it is set to answer
// otherwise for it: with a failure (getaddrinfo's code), with none at all (a silent server: held
// until the resolver is destroyed), or late (found after a time).
class WebHostResolver {
public:
    WebHostResolver() : state_(std::make_shared<State>())
    {
        pool_.setMaxThreadCount(NameLookup::defaultMaximumInFlight + 2);
        lookups_ = std::make_unique<NameLookup>(
            NameLookup::defaultMaximumInFlight, [state = state_](const QString &name) { return state->resolve(name); },
            &pool_);
    }
    ~WebHostResolver()
    {
        {
            std::lock_guard lock(state_->mutex);
            state_->ending = true;
        }
        state_->changed.notify_all();
        pool_.waitForDone();
    }

    NameLookup &lookups() { return *lookups_; }
    void found(std::chrono::milliseconds after = {}) { set(0, false, after); }
    void failWith(int status) { set(status, false, {}); }
    void silent() { set(0, true, {}); }

private:
    void set(int status, bool silent, std::chrono::milliseconds after)
    {
        std::lock_guard lock(state_->mutex);
        state_->status = status;
        state_->silent = silent;
        state_->after = after;
    }

    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int status = 0;
        bool silent = false;
        std::chrono::milliseconds after{0};
        bool ending = false;

        NameResolver::Answer resolve(const QString &name)
        {
            std::unique_lock lock(mutex);
            if (name != QLatin1String("web.test"))
                return NameResolver::numeric(QStringLiteral("127.0.0.1"));
            if (silent || after.count() > 0)
                changed.wait_for(lock, silent ? std::chrono::hours(1) : after, [this] { return ending; });
            if (status != 0)
                return NameResolver::Answer{status, {}};
            return NameResolver::numeric(QStringLiteral("127.0.0.1"));
        }
    };
    std::shared_ptr<State> state_;
    QThreadPool pool_;
    std::unique_ptr<NameLookup> lookups_;
};

class HealthCheck : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        server.route("/", {.status = 200});
        server.route("/missing", {.status = 404});
        setTargets(answeringHost2, server.url(QStringLiteral("/")), QStringLiteral("localhost"));
        // Never the machine's real gateway: every check reads this instead.
        service.setNetworkInfoProvider([this] { return info; });
        service.setNeighbourProvider([this](const QString &, const QString &) { return neighbour; });
    }

    // The targets the next check probes.
    void setTargets(const QString &ping, const QString &http, const QString &dns)
    {
        service.setSettings(loopbackTargets(ping, http, dns));
    }

    AppSettings loopbackSettings() { return loopbackTargets(answeringHost2, server.url(QStringLiteral("/")), QStringLiteral("localhost")); }

    NetworkMetric check()
    {
        int calls = 0;
        std::optional<NetworkMetric> metric;
        QThread *thread = nullptr;
        service.runHealthCheck([&](const NetworkMetric &m) {
            ++calls;
            metric = m;
            thread = QThread::currentThread();
        });
        EXPECT_EQ(calls, 0);
        EXPECT_TRUE(test::waitUntil([&] { return calls > 0; }));
        test::spin(20);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(thread, QThread::currentThread());
        return metric.value_or(NetworkMetric{});
    }

    LoopbackHttpServer server;
    MockTimeProvider clock;
    HealthCheckService service{loopbackTargets(answeringHost2, QStringLiteral("http://127.0.0.1:9/"), QStringLiteral("localhost")), clock};
    std::optional<NetworkInfo> info = lanInfo(answeringHost);
    // The gateway's neighbour entry as the kernel would report it: none.
    std::optional<NeighbourTable::Entry> neighbour;
};

// The gateway's neighbour entry in `state`, last confirmed `confirmedMs` ago, as the kernel reports
// it.
std::optional<NeighbourTable::Entry> neighbourEntry(unsigned state, quint32 confirmedMs)
{
    const bool resolved = state != NUD_FAILED && state != NUD_INCOMPLETE;
    std::vector<NeighbourTable::Entry> entries;
    if (!NeighbourTable::parse(test::netlink::neighbour(3, "255.255.255.255", state,
                                   resolved ? QByteArray("\x02\0\0\0\0\x01", 6) : QByteArray(), confirmedMs),
            entries)
        || entries.size() != 1)
        return std::nullopt;
    return entries.front();
}

} // namespace

TEST_F(HealthCheck, AssemblesOneSampleFromTheFourProbes)
{
    const NetworkMetric m = check();
    EXPECT_FALSE(m.id.isNull());
    EXPECT_EQ(m.timestamp, clock.now());
    EXPECT_TRUE(m.gatewayReachable);
    EXPECT_TRUE(m.internetReachable);
    EXPECT_TRUE(m.gatewayLatencyMs);
    EXPECT_TRUE(m.internetLatencyMs);
    EXPECT_EQ(m.packetLossPercent, 0.0);
    EXPECT_FALSE(m.jitterMs);
    EXPECT_TRUE(m.httpSuccess);
    EXPECT_EQ(m.httpStatusCode, 200);
    EXPECT_TRUE(m.httpResponseTimeMs);
    EXPECT_TRUE(m.dnsSuccess);
    EXPECT_TRUE(m.dnsResolutionTimeMs);
    EXPECT_FALSE(m.ssid);
    EXPECT_EQ(m.interfaceName, QStringLiteral("wlp2s0"));
    EXPECT_EQ(m.localIP, QStringLiteral("192.168.1.23"));
    EXPECT_EQ(m.gatewayIP, answeringHost);
    EXPECT_EQ(server.requestCount("/"), 1);
}

TEST_F(HealthCheck, ASampleStandsForTheMomentItsCheckStarted)
{
    const Date started = clock.now();
    std::optional<NetworkMetric> metric;
    service.runHealthCheck([&](const NetworkMetric &m) { metric = m; });
    clock.advance(4); // the probes take their time
    ASSERT_TRUE(test::waitUntil([&] { return metric.has_value(); }));
    EXPECT_EQ(metric->timestamp, started);
}

TEST_F(HealthCheck, AResolverThatNeverAnswersCostsTheCheckItsDeadlineNotMore)
{
    // The DNS server reads the query and never answers; the resolver would wait far longer than
    // the check. The sample comes while the lookup is still held, with DNS failed at 5 s.
    test::HeldResolver resolver;
    AppSettings settings = loopbackSettings();
    settings.dnsTarget = QStringLiteral("silent.test");
    HealthCheckService own(settings, clock, nullptr, &resolver.lookups());
    own.setNetworkInfoProvider([this] { return info; });
    std::optional<NetworkMetric> metric;
    own.runHealthCheck([&](const NetworkMetric &m) { metric = m; });
    ASSERT_TRUE(test::waitUntil([&] { return metric.has_value(); }));
    EXPECT_EQ(resolver.held(), 1) << "delivered without waiting for the resolver";
    EXPECT_FALSE(metric->dnsSuccess);
    ASSERT_TRUE(metric->dnsResolutionTimeMs);
    EXPECT_GE(*metric->dnsResolutionTimeMs, HealthCheckService::dnsTimeout * 1000.0 - 50.0);
    EXPECT_TRUE(metric->internetReachable) << "the other probes are not held up";
    EXPECT_TRUE(metric->httpSuccess);
    EXPECT_EQ(metric->statusDescription(), QStringLiteral("DNS failure"));
}

TEST_F(HealthCheck, PacketLossFromTheTcpProbes)
{
    const struct {
        const char *what;
        std::optional<NetworkInfo> info;
        QString internet;
        double loss;
        bool gatewayReachable;
        bool gatewayLatency;
    } cases[] = {
        {"both answer", lanInfo(answeringHost), answeringHost2, 0, true, true},
        {"gateway answers, internet fails", lanInfo(answeringHost), failingHost, 50, true, true},
        {"gateway fails, internet answers", lanInfo(failingHost), answeringHost2, 50, false, false},
        {"both fail", lanInfo(failingHost), failingHost, 100, false, false},
        {"no gateway, internet fails", lanInfo(std::nullopt), failingHost, 100, false, false},
        {"no gateway, internet answers", lanInfo(std::nullopt), answeringHost2, 0, false, false},
        {"no network information, internet fails", std::nullopt, failingHost, 100, false, false},
    };
    // One service throughout: each check probes the targets set just before it.
    for (const auto &c : cases) {
        info = c.info;
        setTargets(c.internet, server.url(QStringLiteral("/")), QStringLiteral("localhost"));
        const NetworkMetric m = check();
        EXPECT_EQ(m.packetLossPercent, c.loss) << c.what;
        EXPECT_EQ(m.gatewayReachable, c.gatewayReachable) << c.what;
        EXPECT_EQ(m.gatewayLatencyMs.has_value(), c.gatewayLatency) << c.what;
        EXPECT_EQ(m.internetReachable, c.internet == answeringHost2) << c.what;
        EXPECT_EQ(m.internetLatencyMs.has_value(), c.internet == answeringHost2) << c.what;
        EXPECT_EQ(m.gatewayIP, c.info ? c.info->gatewayIP : std::nullopt) << c.what;
        EXPECT_EQ(m.interfaceName.has_value(), c.info.has_value()) << c.what;
    }
}

TEST_F(HealthCheck, JitterFromTheThirdCheckOn)
{
    EXPECT_FALSE(check().jitterMs);
    clock.advance(2);
    EXPECT_FALSE(check().jitterMs);
    clock.advance(2);
    const std::deque<NetworkMetric> before = service.lastMetrics();
    ASSERT_EQ(before.size(), 2u);
    const NetworkMetric third = check();
    ASSERT_TRUE(third.jitterMs);
    // The population spread of the two earlier internet latencies; the new sample is not part of it.
    const double a = *before[0].internetLatencyMs;
    const double b = *before[1].internetLatencyMs;
    EXPECT_NEAR(*third.jitterMs, std::abs(a - b) / 2.0, 1e-9);
}

// Seen before: after the clock was set back, no sample carried a jitter until the clock passed the
// newest sample dated ahead: the window kept the newest samples by date and dropped each new one.
TEST_F(HealthCheck, EverySampleCarriesItsJitterAfterTheClockIsSetBack)
{
    for (std::size_t i = 0; i < HealthCheckService::historyLimit; ++i) {
        check();
        clock.advance(1);
    }
    clock.set(addSeconds(clock.now(), -3600));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::deque<NetworkMetric> before = service.lastMetrics();
        const NetworkMetric m = check();
        EXPECT_TRUE(m.jitterMs);
        // The window moved on by one check: the newest last, the oldest gone.
        ASSERT_EQ(service.lastMetrics().size(), HealthCheckService::historyLimit);
        EXPECT_EQ(service.lastMetrics().back().id, m.id);
        EXPECT_EQ(service.lastMetrics().front().id, before[1].id);
        clock.advance(1);
    }
}

TEST_F(HealthCheck, HeadAnsweredWithNotFound)
{
    setTargets(answeringHost2, server.url(QStringLiteral("/missing")), QStringLiteral("localhost"));
    const NetworkMetric m = check();
    EXPECT_FALSE(m.httpSuccess);
    EXPECT_EQ(m.httpStatusCode, 404);
    EXPECT_TRUE(m.httpResponseTimeMs);
    EXPECT_EQ(m.statusDescription(), QStringLiteral("HTTP failure"));
}

TEST_F(HealthCheck, OverlappingChecksEachReportOnceAndTheHistoryKeepsThirty)
{
    constexpr int checks = 31;
    std::vector<int> calls(checks, 0);
    std::set<QUuid> ids;
    for (int i = 0; i < checks; ++i) {
        service.runHealthCheck([&, i](const NetworkMetric &m) {
            ++calls[i];
            ids.insert(m.id);
        });
    }
    EXPECT_TRUE(test::waitUntil([&] { return static_cast<int>(ids.size()) == checks; }));
    test::spin(50);
    for (int i = 0; i < checks; ++i)
        EXPECT_EQ(calls[i], 1) << i;
    EXPECT_EQ(service.lastMetrics().size(), HealthCheckService::historyLimit);
    EXPECT_EQ(server.requestCount("/"), checks);
}

TEST_F(HealthCheck, DestroyedServiceReportsNothing)
{
    server.route("/", {.status = 200, .delayMs = 200});
    int calls = 0;
    auto own = std::make_unique<HealthCheckService>(loopbackSettings(), clock);
    own->setNetworkInfoProvider([this] { return info; });
    own->runHealthCheck([&](const NetworkMetric &) { ++calls; });
    own.reset();
    test::spin(500);
    EXPECT_EQ(calls, 0);
}

TEST_F(HealthCheck, CallbackMayDestroyTheService)
{
    auto *own = new HealthCheckService(loopbackSettings(), clock);
    own->setNetworkInfoProvider([this] { return info; });
    int calls = 0;
    own->runHealthCheck([&](const NetworkMetric &) {
        ++calls;
        delete own;
    });
    EXPECT_TRUE(test::waitUntil([&] { return calls > 0; }));
    test::spin(50);
    EXPECT_EQ(calls, 1);
}

TEST_F(HealthCheck, NameThatCannotExistIsADnsFailureWithItsTime)
{
    // In an empty network namespace of its own (loopback only): the lookup fails without any
    // query leaving the machine.
    TESMAR_RUN_TEST_ISOLATED();
    if (!test::resolverStaysInNamespace())
        GTEST_SKIP() << "name lookups here may be answered from outside the namespace";
    setTargets(answeringHost2, server.url(QStringLiteral("/")), QStringLiteral("no-such-host.invalid"));
    const NetworkMetric m = check();
    EXPECT_FALSE(m.dnsSuccess);
    ASSERT_TRUE(m.dnsResolutionTimeMs);
    EXPECT_GE(*m.dnsResolutionTimeMs, 0.0);
    EXPECT_EQ(m.statusDescription(), QStringLiteral("DNS failure"));
    EXPECT_TRUE(m.internetReachable);
}

// The gateway keeps silent (a router that forwards but ignores connections to itself). It is
// there when the internet probe's traffic went through it: the route the kernel takes for the
// probe's connection, asked as its packets went (to the address that answered, on its port, from
// its source address and port, TCP, with its mark), leaves by the default route's interface to that
// gateway. A route through another interface (a VPN) or another router proves nothing, nor does an
// internet probe that failed too.
TEST_F(HealthCheck, ASilentGatewayThatTrafficCrossedIsReachableAndLosesNothing)
{
    using Route = RouteLookup::Route;
    const QString silentGateway = failingHost;
    struct Case {
        const char *what;
        std::optional<Route> route;
        QString internet;
        bool reachable;
        double loss;
    };
    const Case cases[] = {
        {"through this gateway", Route{3, QStringLiteral("wlp2s0"), silentGateway}, answeringHost2, true, 0},
        {"through a VPN", Route{9, QStringLiteral("wg0"), std::nullopt}, answeringHost2, false, 50},
        {"through a VPN's gateway of the same address", Route{9, QStringLiteral("wg0"), silentGateway}, answeringHost2,
            false, 50},
        {"through another router on the link", Route{3, QStringLiteral("wlp2s0"), QStringLiteral("192.168.1.254")},
            answeringHost2, false, 50},
        {"no route", std::nullopt, answeringHost2, false, 50},
        {"the internet probe failed too", Route{3, QStringLiteral("wlp2s0"), silentGateway}, failingHost, false, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        info = lanInfo(silentGateway);
        setTargets(c.internet, server.url(QStringLiteral("/")), QStringLiteral("localhost"));
        QStringList asked;
        std::vector<RouteLookup::Flow> flows;
        service.setRouteProvider([&](const RouteLookup::Flow &flow) {
            asked << flow.destination;
            flows.push_back(flow);
            return c.route;
        });
        const NetworkMetric m = check();
        EXPECT_EQ(m.gatewayReachable, c.reachable);
        EXPECT_FALSE(m.gatewayLatencyMs) << "a silent gateway has no latency";
        EXPECT_EQ(m.packetLossPercent, c.loss);
        EXPECT_EQ(m.gatewayIP, silentGateway);
        if (c.internet == answeringHost2) {
            EXPECT_EQ(asked, QStringList{answeringHost2}) << "the route to the address that answered";
            ASSERT_EQ(flows.size(), 1u);
            EXPECT_EQ(flows[0].destinationPort, 443) << "on the port it was probed on";
            EXPECT_EQ(flows[0].protocol, IPPROTO_TCP);
            EXPECT_EQ(flows[0].source, QStringLiteral("127.0.0.1")) << "from the address its connection had";
            EXPECT_NE(flows[0].sourcePort, 0);
            EXPECT_EQ(flows[0].mark, 0u);
        } else {
            EXPECT_TRUE(asked.isEmpty());
        }
    }

    // A gateway that answers needs no route: it is asked once all the same, as the probe connected
    // (before anyone knew), and its answer decides nothing.
    info = lanInfo(answeringHost);
    setTargets(answeringHost2, server.url(QStringLiteral("/")), QStringLiteral("localhost"));
    int asked = 0;
    service.setRouteProvider([&](const RouteLookup::Flow &) {
        ++asked;
        return std::optional<Route>();
    });
    const NetworkMetric m = check();
    EXPECT_TRUE(m.gatewayReachable);
    EXPECT_TRUE(m.gatewayLatencyMs);
    EXPECT_EQ(asked, 1);
}

// The way the internet probe went is asked as it connects, not when the check ends: the check
// waits up to 2 s for a silent gateway, and a default route that moves meanwhile (another
// connection taking over) would say the probe went a way it never took.
TEST_F(HealthCheck, TheWayTheInternetProbeWentIsAskedAsItConnects)
{
    using Route = RouteLookup::Route;
    const QString silentGateway = failingHost;
    info = lanInfo(silentGateway);
    bool moved = false;
    bool askedWhileStarting = false;
    bool starting = false;
    service.setRouteProvider([&](const RouteLookup::Flow &) {
        askedWhileStarting = starting;
        return moved ? std::optional<Route>(Route{9, QStringLiteral("eth1"), QStringLiteral("10.0.0.1")})
                     : std::optional<Route>(Route{3, QStringLiteral("wlp2s0"), silentGateway});
    });
    std::optional<NetworkMetric> m;
    starting = true;
    service.runHealthCheck([&](const NetworkMetric &metric) { m = metric; });
    starting = false;
    moved = true; // the default route moves while the check waits for its probes
    ASSERT_TRUE(test::waitUntil([&] { return m.has_value(); }));
    EXPECT_TRUE(askedWhileStarting) << "asked as the probe's connection was made";
    EXPECT_TRUE(m->gatewayReachable) << "its probe went through the gateway of its check";
    EXPECT_FALSE(m->gatewayLatencyMs);
    EXPECT_EQ(m->packetLossPercent, 0.0);
}

// A gateway that keeps silent while the internet answers by another way (a VPN) is there when the
// kernel keeps checking its neighbour entry (it answers address resolution); not when the kernel
// asked without an answer, never checks it, or has none. When the internet probe went unanswered
// too, the router may have left since its last confirmation: only one newer than the check counts.
TEST_F(HealthCheck, ASilentGatewayIsThereByItsNeighbourEntryConfirmedSinceItWasLastInDoubt)
{
    using Route = RouteLookup::Route;
    const struct {
        const char *what;
        QString internet;
        std::optional<NeighbourTable::Entry> entry;
        bool reachable;
        double loss;
    } cases[] = {
        {"reachable", answeringHost2, neighbourEntry(NUD_REACHABLE, 20000), true, 0},
        {"the kernel about to check it", answeringHost2, neighbourEntry(NUD_DELAY, 40000), true, 0},
        {"failed", answeringHost2, neighbourEntry(NUD_FAILED, 60000), false, 50},
        {"incomplete", answeringHost2, neighbourEntry(NUD_INCOMPLETE, 60000), false, 50},
        {"static", answeringHost2, neighbourEntry(NUD_PERMANENT, 0), false, 50},
        {"none", answeringHost2, std::nullopt, false, 50},
        {"the internet silent too, confirmed before the check", failingHost, neighbourEntry(NUD_REACHABLE, 20000),
            false, 100},
        {"the internet silent too, confirmed just now", failingHost, neighbourEntry(NUD_REACHABLE, 0), true, 100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        HealthCheckService own(loopbackTargets(c.internet, server.url(QStringLiteral("/")), QStringLiteral("localhost")), clock);
        own.setNetworkInfoProvider([&] { return lanInfo(failingHost); });
        own.setRouteProvider([](const RouteLookup::Flow &) { return std::optional<Route>(Route{9, QStringLiteral("wg0"), std::nullopt}); });
        QStringList read;
        own.setNeighbourProvider([&](const QString &address, const QString &interfaceName) {
            read << address + QLatin1Char('@') + interfaceName;
            return c.entry;
        });
        std::optional<NetworkMetric> m;
        own.runHealthCheck([&](const NetworkMetric &metric) { m = metric; });
        ASSERT_TRUE(test::waitUntil([&] { return m.has_value(); }));
        EXPECT_EQ(read, QStringList{failingHost + QStringLiteral("@wlp2s0")}) << "the gateway's, on its interface";
        EXPECT_EQ(m->gatewayReachable, c.reachable);
        EXPECT_FALSE(m->gatewayLatencyMs);
        EXPECT_EQ(m->packetLossPercent, c.loss);
    }
}

// The HTTP check looks its host up every time, also when its kept connection is open. When the
// resolver fails that lookup (a server failure, a failure of its own, or no answer), the check
// failed on names (no status, no response time) and the sample's DNS verdict fails with it, even
// when the DNS probe's own name was found. When the resolver answers that the host has no address
// (it does not exist, or exists without one), names work: the site is what failed, as any failing
// site does. Either reads the same whether or not a connection was open when it began.
TEST_F(HealthCheck, AnHttpHostThatCannotBeFoundFailsTheNamesOnlyWhenTheResolverFailed)
{
    server.route("/", {.status = 200, .keepAlive = true});
    WebHostResolver resolver;
    AppSettings settings = loopbackSettings();
    settings.httpTarget = QStringLiteral("http://web.test:%1/").arg(server.port());
    settings.dnsTarget = QStringLiteral("localhost");
    HealthCheckService own(settings, clock, nullptr, &resolver.lookups());
    own.setNetworkInfoProvider([this] { return info; });
    const auto run = [&] {
        std::optional<NetworkMetric> metric;
        own.runHealthCheck([&](const NetworkMetric &m) { metric = m; });
        EXPECT_TRUE(test::waitUntil([&] { return metric.has_value(); }, 15000));
        return metric.value_or(NetworkMetric{});
    };

    const NetworkMetric healthy = run();
    EXPECT_TRUE(healthy.httpSuccess);
    EXPECT_TRUE(healthy.dnsSuccess);
    ASSERT_EQ(server.connectionsOpen(), 1) << "the connection is kept for the next check";

    const struct {
        const char *what;
        int status; // 0: no answer
        bool namesWork;
    } cases[] = {
        {"server failure", EAI_AGAIN, false},
        {"resolver's own failure", EAI_FAIL, false},
        {"no answer", 0, false},
        {"no such name", EAI_NONAME, true},
        {"no address for the name", EAI_NODATA, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.status != 0)
            resolver.failWith(c.status);
        else
            resolver.silent();
        const NetworkMetric m = run();
        EXPECT_FALSE(m.httpSuccess);
        EXPECT_FALSE(m.httpStatusCode);
        EXPECT_FALSE(m.httpResponseTimeMs) << "no response time: nothing was asked of the server";
        EXPECT_EQ(m.dnsSuccess, c.namesWork);
        ASSERT_TRUE(m.dnsResolutionTimeMs);
        EXPECT_TRUE(m.internetReachable);
        EXPECT_TRUE(m.gatewayReachable);
        EXPECT_EQ(m.statusDescription(), c.namesWork ? QStringLiteral("HTTP failure") : QStringLiteral("DNS failure"));
        EXPECT_EQ(server.requestCount("/"), 1) << "no request went over the kept connection";
    }

    resolver.found();
    const NetworkMetric back = run();
    EXPECT_TRUE(back.httpSuccess);
    EXPECT_TRUE(back.dnsSuccess);
    EXPECT_EQ(server.connectionsAccepted(), 1) << "the kept connection serves again";
}

// A resolver that answers late is not a slow site: the HTTP check's response time is its request's
// own, and the request has its whole time-out after the lookup, so a site that answers within it
// succeeds however long the lookup took within its own time.
TEST_F(HealthCheck, ASlowResolverIsNeitherASlowSiteNorAFailingOne)
{
    const struct {
        const char *what;
        std::chrono::milliseconds lookup;
        int siteMs;
    } cases[] = {
        {"site at once", std::chrono::milliseconds(1500), 0},
        {"site in 2 s after a lookup of 4 s", std::chrono::milliseconds(4000), 2000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        server.route("/", {.status = 200, .delayMs = c.siteMs});
        WebHostResolver resolver;
        resolver.found(c.lookup);
        AppSettings settings = loopbackSettings();
        settings.httpTarget = QStringLiteral("http://web.test:%1/").arg(server.port());
        HealthCheckService own(settings, clock, nullptr, &resolver.lookups());
        own.setNetworkInfoProvider([this] { return info; });
        std::optional<NetworkMetric> m;
        own.runHealthCheck([&](const NetworkMetric &metric) { m = metric; });
        ASSERT_TRUE(test::waitUntil([&] { return m.has_value(); }, 15000));
        EXPECT_TRUE(m->httpSuccess);
        EXPECT_EQ(m->httpStatusCode, 200);
        EXPECT_TRUE(m->dnsSuccess);
        ASSERT_TRUE(m->httpResponseTimeMs);
        EXPECT_GE(*m->httpResponseTimeMs, 0.95 * c.siteMs) << "the site's time (its timer may fire 5 % early)";
        EXPECT_LT(*m->httpResponseTimeMs, static_cast<double>(c.siteMs + c.lookup.count()))
            << "the lookup is not the site's time";
    }
}

TEST(HealthCheckFigures, PacketLossTable)
{
    PingResult ok;
    ok.success = true;
    ok.latencyMs = 5.0;
    const PingResult lost;
    EXPECT_EQ(HealthCheckService::calculatePacketLoss(std::nullopt, std::nullopt), 0.0);
    EXPECT_EQ(HealthCheckService::calculatePacketLoss(ok, ok), 0.0);
    EXPECT_EQ(HealthCheckService::calculatePacketLoss(ok, lost), 50.0);
    EXPECT_EQ(HealthCheckService::calculatePacketLoss(lost, ok), 50.0);
    EXPECT_EQ(HealthCheckService::calculatePacketLoss(lost, lost), 100.0);
    EXPECT_EQ(HealthCheckService::calculatePacketLoss(std::nullopt, lost), 100.0);
    EXPECT_EQ(HealthCheckService::calculatePacketLoss(std::nullopt, ok), 0.0);
}

TEST(HealthCheckFigures, JitterIsThePopulationSpreadOfThePresentLatencies)
{
    const auto history = [](std::initializer_list<std::optional<double>> latencies) {
        std::deque<NetworkMetric> list;
        for (const auto &latency : latencies) {
            NetworkMetric m;
            m.internetLatencyMs = latency;
            list.push_back(m);
        }
        return list;
    };
    EXPECT_FALSE(HealthCheckService::calculateJitter(history({})));
    EXPECT_FALSE(HealthCheckService::calculateJitter(history({10.0})));
    EXPECT_FALSE(HealthCheckService::calculateJitter(history({10.0, std::nullopt, std::nullopt})));
    EXPECT_DOUBLE_EQ(*HealthCheckService::calculateJitter(history({10.0, 20.0})), 5.0);
    EXPECT_DOUBLE_EQ(*HealthCheckService::calculateJitter(history({2.0, 4.0, 4.0, 4.0, 5.0, 5.0, 7.0, 9.0})), 2.0);
    EXPECT_DOUBLE_EQ(*HealthCheckService::calculateJitter(history({10.0, std::nullopt, 30.0})), 10.0);
    EXPECT_DOUBLE_EQ(*HealthCheckService::calculateJitter(history({7.0, 7.0, 7.0})), 0.0);
}
