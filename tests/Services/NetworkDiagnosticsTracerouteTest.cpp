// The traceroute's life cycle on loopback (one hop: the target itself): what a screen sees and in
// which order, targets that do not resolve, requests while running, and release during a run.
// The multi-hop paths are measured in the network lab (tests/Lab/TracerouteLabTest.cpp).

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

#include <QThreadPool>

#include "Platform/BackgroundTask.h"
#include "Services/NetworkDiagnosticsService.h"
#include "support/EventLoopWait.h"
#include "support/LoopbackSockets.h"
#include "support/QtPrinters.h"

namespace tesmar {
namespace {

using test::LoopbackSocket;
using test::SaturatedListener;
using test::spin;
using test::waitUntil;

// Names without a resolver: no test ever sends a query.
NetworkDiagnosticsService::Config configFor(quint16 port)
{
    NetworkDiagnosticsService::Config config;
    config.traceroutePort = port;
    config.hopTimeout = std::chrono::milliseconds(1500);
    config.reverseLookup = [](const QString &address) -> std::optional<QString> {
        if (address == QStringLiteral("127.0.0.1"))
            return QStringLiteral("loopback.test");
        return std::nullopt;
    };
    return config;
}

struct Recorder {
    QStringList events;
    explicit Recorder(NetworkDiagnosticsService &s)
    {
        QObject::connect(&s, &NetworkDiagnosticsService::tracerouteProgressChanged, &s,
            [this, &s] { events << QStringLiteral("progress %1").arg(s.tracerouteProgress()); });
        QObject::connect(&s, &NetworkDiagnosticsService::tracerouteResultsChanged, &s,
            [this, &s] { events << QStringLiteral("hops %1").arg(s.tracerouteResults().size()); });
        QObject::connect(&s, &NetworkDiagnosticsService::isRunningTracerouteChanged, &s,
            [this, &s] { events << (s.isRunningTraceroute() ? QStringLiteral("running") : QStringLiteral("idle")); });
    }
};

class TracerouteLoopback : public ::testing::TestWithParam<bool> {};

// A listening port (connected) and a closed one (refused) both mean the target answered.
TEST_P(TracerouteLoopback, TheTargetAnswersAtHopOne)
{
    const bool listening = GetParam();
    LoopbackSocket target(listening ? 16 : -1);
    ASSERT_TRUE(target.ok());
    NetworkDiagnosticsService service(configFor(target.port()));
    Recorder recorder(service);

    service.runTraceroute(QStringLiteral("127.0.0.1"), 30);
    EXPECT_TRUE(service.isRunningTraceroute());
    EXPECT_EQ(service.tracerouteProgress(), 0);
    ASSERT_TRUE(waitUntil([&] { return !service.isRunningTraceroute(); }));

    ASSERT_EQ(service.tracerouteResults().size(), 1);
    const auto &hop = service.tracerouteResults().front();
    EXPECT_EQ(hop.hopNumber, 1);
    EXPECT_EQ(hop.ipAddress, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(hop.hostname, QStringLiteral("loopback.test"));
    ASSERT_TRUE(hop.latencyMs.has_value());
    EXPECT_GE(*hop.latencyMs, 0.0);
    EXPECT_FALSE(hop.isTimeout);
    EXPECT_EQ(hop.outcome, NetworkDiagnosticsService::HopOutcome::destination);
    EXPECT_FALSE(hop.id.isNull());
    EXPECT_EQ(recorder.events, (QStringList{QStringLiteral("running"), QStringLiteral("progress 1"),
                                   QStringLiteral("hops 1"), QStringLiteral("idle")}));
}

INSTANTIATE_TEST_SUITE_P(ConnectedOrRefused, TracerouteLoopback, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool> &info) { return std::string(info.param ? "connected" : "refused"); });

TEST(Traceroute, TargetsThatGiveNoHop)
{
    // An empty host and a name that is not valid never reach a resolver query; hop limit 0 probes nothing.
    // A host that does not resolve says so; a run asked for no hop is no failure.
    const struct {
        QString host;
        int maxHops;
        std::optional<QString> error;
    } cases[] = {{QString(), 30, QStringLiteral("Enter a host name or IP address.")},
        {QStringLiteral(" \t"), 30, QStringLiteral("Enter a host name or IP address.")},
        {QStringLiteral("bad\u0000name"), 30,
            QStringLiteral("Could not resolve \u201c%1\u201d: Name or service not known").arg(QStringLiteral("bad\u0000name"))},
        {QStringLiteral("127.0.0.1"), 0, std::nullopt}};
    for (const auto &c : cases) {
        NetworkDiagnosticsService service(configFor(9));
        Recorder recorder(service);
        service.runTraceroute(c.host, c.maxHops);
        EXPECT_EQ(service.tracerouteHost(), c.host);
        EXPECT_EQ(service.tracerouteError(), std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return !service.isRunningTraceroute(); }));
        EXPECT_TRUE(service.tracerouteResults().isEmpty());
        EXPECT_EQ(service.tracerouteProgress(), 0);
        EXPECT_EQ(service.tracerouteError(), c.error);
        EXPECT_EQ(recorder.events, (QStringList{QStringLiteral("running"), QStringLiteral("idle")}));
    }
}

TEST(Traceroute, ANewRunClearsTheLastAndRequestsWhileRunningAreIgnored)
{
    SaturatedListener tarpit; // the hop-1 probe waits for its time-out
    ASSERT_TRUE(tarpit.saturated());
    NetworkDiagnosticsService::Config config = configFor(tarpit.port());
    config.hopTimeout = std::chrono::milliseconds(300);
    NetworkDiagnosticsService service(config);

    service.runTraceroute(QStringLiteral("127.0.0.1"), 1);
    service.runTraceroute(QStringLiteral("127.0.0.2"), 30); // ignored
    ASSERT_TRUE(waitUntil([&] { return !service.isRunningTraceroute(); }));
    ASSERT_EQ(service.tracerouteResults().size(), 1);
    const auto &hop = service.tracerouteResults().front();
    EXPECT_TRUE(hop.isTimeout);
    EXPECT_EQ(hop.outcome, NetworkDiagnosticsService::HopOutcome::timeout);
    EXPECT_FALSE(hop.ipAddress.has_value());
    EXPECT_FALSE(hop.hostname.has_value());
    EXPECT_FALSE(hop.latencyMs.has_value());

    service.runTraceroute(QString(), 30);
    EXPECT_TRUE(service.tracerouteResults().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !service.isRunningTraceroute(); }));
}

TEST(Traceroute, CancelStillReportsTheHopBeingProbed)
{
    SaturatedListener tarpit;
    ASSERT_TRUE(tarpit.saturated());
    NetworkDiagnosticsService::Config config = configFor(tarpit.port());
    config.hopTimeout = std::chrono::milliseconds(300);
    NetworkDiagnosticsService service(config);
    service.runTraceroute(QStringLiteral("127.0.0.1"), 30);
    ASSERT_TRUE(waitUntil([&] { return service.tracerouteProgress() == 1; }));
    service.cancelTraceroute();
    EXPECT_TRUE(service.shouldCancelTraceroute());
    ASSERT_TRUE(waitUntil([&] { return !service.isRunningTraceroute(); }));
    ASSERT_EQ(service.tracerouteResults().size(), 1);
    EXPECT_TRUE(service.tracerouteResults().front().isTimeout);
}

TEST(Traceroute, ReleasingTheServiceDuringARunIsSafe)
{
    SaturatedListener tarpit;
    ASSERT_TRUE(tarpit.saturated());
    auto service = std::make_unique<NetworkDiagnosticsService>(configFor(tarpit.port()));
    service->runTraceroute(QStringLiteral("127.0.0.1"), 30);
    ASSERT_TRUE(waitUntil([&] { return service->tracerouteProgress() == 1; }));
    service.reset();
    spin(100);
}

// The two tools are independent: a port scan started during a traceroute disturbs neither.
TEST(Traceroute, RunsAlongsideAPortScan)
{
    SaturatedListener tarpit; // keeps the traceroute's only hop waiting while the scan comes and goes
    ASSERT_TRUE(tarpit.saturated());
    LoopbackSocket listener(16);
    ASSERT_TRUE(listener.ok());
    NetworkDiagnosticsService::Config config = configFor(tarpit.port());
    config.hopTimeout = std::chrono::milliseconds(800);
    NetworkDiagnosticsService service(config);

    service.runTraceroute(QStringLiteral("127.0.0.1"), 1);
    service.runPortScan(QStringLiteral("127.0.0.1"), QList<qint64>{listener.port()});
    ASSERT_TRUE(waitUntil([&] { return !service.isRunningPortScan(); }));
    EXPECT_TRUE(service.isRunningTraceroute());
    ASSERT_EQ(service.portScanResults().size(), 1);
    EXPECT_TRUE(service.portScanResults().front().isOpen);

    ASSERT_TRUE(waitUntil([&] { return !service.isRunningTraceroute(); }));
    ASSERT_EQ(service.tracerouteResults().size(), 1);
    EXPECT_TRUE(service.tracerouteResults().front().isTimeout);
}

// A DNS server that never answers holds a reverse lookup for 10 s at the resolver's default
// options: the hop is shown without its name once the names' deadline has passed.
TEST(Traceroute, AHopIsShownWithoutItsNameWhenTheLookupHangs)
{
    LoopbackSocket target(16);
    ASSERT_TRUE(target.ok());
    std::promise<void> answer;
    std::shared_future<void> answered = answer.get_future().share();
    NetworkDiagnosticsService::Config config = configFor(target.port());
    config.reverseLookup = [answered](const QString &) -> std::optional<QString> {
        answered.wait();
        return QStringLiteral("late.test");
    };
    config.namesDeadline = std::chrono::milliseconds(100);
    {
        NetworkDiagnosticsService service(config);
        service.runTraceroute(QStringLiteral("127.0.0.1"), 30);
        const bool ended = waitUntil([&] { return !service.isRunningTraceroute(); });
        answer.set_value();
        ASSERT_TRUE(ended);
        ASSERT_EQ(service.tracerouteResults().size(), 1);
        EXPECT_EQ(service.tracerouteResults().front().ipAddress, QStringLiteral("127.0.0.1"));
        EXPECT_EQ(service.tracerouteResults().front().hostname, std::nullopt);
        // The late name changes nothing that was shown.
        spin(50);
        EXPECT_EQ(service.tracerouteResults().front().hostname, std::nullopt);
    }
}

// Names that wait for a free thread past their deadline are never asked for: a resolver that leaves
// reverse lookups unanswered does not pile up queries behind the ones it holds.
TEST(Traceroute, ANameNotLookedUpByItsDeadlineIsNeverAskedFor)
{
    LoopbackSocket target(16);
    ASSERT_TRUE(target.ok());
    // Every thread for hop names held, as by lookups a silent DNS server keeps waiting.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    QThreadPool *pool = BackgroundTask::hopNamePool();
    for (int i = 0; i < pool->maxThreadCount(); ++i)
        pool->start([released] { released.wait(); });
    std::atomic<int> asked = 0;
    NetworkDiagnosticsService::Config config = configFor(target.port());
    config.reverseLookup = [&asked](const QString &) -> std::optional<QString> {
        ++asked;
        return QStringLiteral("late.test");
    };
    config.namesDeadline = std::chrono::milliseconds(100);
    NetworkDiagnosticsService service(config);
    service.runTraceroute(QStringLiteral("127.0.0.1"), 30);
    const bool ended = waitUntil([&] { return !service.isRunningTraceroute(); });
    release.set_value();
    pool->waitForDone();
    ASSERT_TRUE(ended);
    ASSERT_EQ(service.tracerouteResults().size(), 1);
    EXPECT_EQ(service.tracerouteResults().front().hostname, std::nullopt);
    EXPECT_EQ(asked.load(), 0);
}

TEST(Traceroute, SystemReverseLookupNeverQueriesForAName)
{
    EXPECT_EQ(NetworkDiagnosticsService::systemReverseLookup(QStringLiteral("router.example")), std::nullopt);
    EXPECT_EQ(NetworkDiagnosticsService::systemReverseLookup(QString()), std::nullopt);
}

} // namespace
} // namespace tesmar
