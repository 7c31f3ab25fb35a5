#include <gtest/gtest.h>

#include "Core/Protocols/MockTimeProvider.h"
#include "Core/Protocols/SystemTimeProvider.h"
#include "Insight/MockNetworkProbe.h"
#include "Insight/MockTracerouteProvider.h"
#include "Insight/ServiceContainer.h"
#include "Utilities/Uuid.h"
#include "support/QtPrinters.h"
#include "support/SingleCompletion.h"

namespace tesmar {
namespace {

TEST(ServiceContainerTest, OneSharedInstanceWithASystemClockAndNothingElse)
{
    ServiceContainer &a = ServiceContainer::shared();
    ServiceContainer &b = ServiceContainer::shared();
    EXPECT_EQ(&a, &b);
    a.reset();
    EXPECT_NE(dynamic_cast<SystemTimeProvider *>(a.timeProvider().get()), nullptr);
    EXPECT_EQ(a.networkProbe(), nullptr);
    EXPECT_EQ(a.tracerouteProvider(), nullptr);
    EXPECT_EQ(a.notificationScheduler(), nullptr);
    EXPECT_EQ(a.systemStateProvider(), nullptr);
    EXPECT_FALSE(a.isSimulationMode());
    EXPECT_EQ(a.simulatedNetworkScenario(), std::nullopt);
}

TEST(ServiceContainerTest, ProvidersCanBeReplacedAndPutBack)
{
    ServiceContainer &container = ServiceContainer::shared();
    auto clock = std::make_shared<MockTimeProvider>(dateFromSecondsSince1970(1000));
    container.setTimeProvider(clock);
    auto tracer = std::make_shared<MockTracerouteProvider>(*clock);
    container.setTracerouteProvider(tracer);
    container.setSimulationMode(true);
    SimulatedNetworkScenario scenario{QStringLiteral("Evening"),
        {{0, SimulatedNetworkScenario::SimulatedEvent::LatencySpike{250}, 30},
            {30, SimulatedNetworkScenario::SimulatedEvent::RoamEvent{QStringLiteral("02:00:00:00:00:02")}, 1}}};
    container.setSimulatedNetworkScenario(scenario);

    // A provider handed out stays the same object; the clock reads the mock's instant.
    const std::shared_ptr<TimeProviding> held = container.timeProvider();
    EXPECT_EQ(held.get(), clock.get());
    EXPECT_EQ(held->now(), dateFromSecondsSince1970(1000));
    EXPECT_EQ(container.tracerouteProvider().get(), tracer.get());
    EXPECT_EQ(container.simulatedNetworkScenario(), scenario);

    container.setTimeProvider(nullptr); // a system clock again
    EXPECT_NE(dynamic_cast<SystemTimeProvider *>(container.timeProvider().get()), nullptr);
    EXPECT_EQ(held->now(), dateFromSecondsSince1970(1000)); // still alive for whoever holds it

    container.reset();
    EXPECT_EQ(container.tracerouteProvider(), nullptr);
    EXPECT_FALSE(container.isSimulationMode());
    EXPECT_EQ(container.simulatedNetworkScenario(), std::nullopt);
}

TEST(MockTracerouteProviderTest, FixedFourHopPathByDefault)
{
    MockTimeProvider clock(dateFromSecondsSince1970(1'741'184'730));
    MockTracerouteProvider provider(clock);
    const TracerouteResult result = test::awaitSingleCompletion<TracerouteResult>(
        [&](auto done) { provider.traceroute(QStringLiteral("example.org"), 30, 3.0, done); });

    EXPECT_EQ(result.destination, QStringLiteral("example.org"));
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.totalTimeMs, 20.0);
    EXPECT_EQ(result.timestamp, clock.now());
    EXPECT_EQ(result.error, std::nullopt);
    ASSERT_EQ(result.hops.size(), 4u);
    const double latencies[] = {2, 8, 15, 20};
    const TracerouteHop::HopCategory categories[] = {TracerouteHop::HopCategory::localGateway,
        TracerouteHop::HopCategory::localNetwork, TracerouteHop::HopCategory::backbone,
        TracerouteHop::HopCategory::internet};
    for (std::size_t i = 0; i < 4; ++i) {
        const TracerouteHop &hop = result.hops[i];
        EXPECT_EQ(hop.hopNumber, static_cast<int>(i) + 1);
        EXPECT_EQ(hop.latencyMs, latencies[i]);
        EXPECT_FALSE(hop.isTimeout);
        EXPECT_TRUE(hop.address.has_value());
        EXPECT_EQ(hop.asn, std::nullopt);
        EXPECT_EQ(hop.category(), categories[i]) << i;
        EXPECT_FALSE(hop.id.isNull());
    }
    EXPECT_TRUE(result.hops[0].hostname->endsWith(QLatin1String(".local")));
    EXPECT_EQ(result.hops[3].hostname, QStringLiteral("example.org"));
    EXPECT_TRUE(result.reachedDestination());
    EXPECT_EQ(result.firstBadHopIndex(), std::nullopt);
    EXPECT_EQ(provider.calls, (std::vector<MockTracerouteProvider::Call>{{QStringLiteral("example.org"), 30, 3.0}}));
}

TEST(MockTracerouteProviderTest, SetResultIsAnsweredUnchangedWhateverTheLimits)
{
    MockTracerouteProvider provider;
    TracerouteResult set;
    set.destination = QStringLiteral("198.51.100.1");
    set.hops = {TracerouteHop{newUuid(), 1, std::nullopt, std::nullopt, std::nullopt, true, {}, {}, {}}};
    set.timestamp = dateFromSecondsSince1970(5);
    set.totalTimeMs = 3000;
    provider.mockResult = set;
    for (const auto &[maxHops, timeout] : {std::pair{1, 0.1}, std::pair{64, 30.0}}) {
        const TracerouteResult result = test::awaitSingleCompletion<TracerouteResult>(
            [&](auto done) { provider.traceroute(QStringLiteral("elsewhere"), maxHops, timeout, done); });
        EXPECT_EQ(result, set);
    }
}

TEST(MockTracerouteProviderTest, NoAnswerAfterTheProviderIsGone)
{
    int calls = 0;
    {
        MockTracerouteProvider provider;
        provider.traceroute(QStringLiteral("example.org"), 30, 3.0, [&calls](const TracerouteResult &) { ++calls; });
    }
    test::spin(20);
    EXPECT_EQ(calls, 0);
}

TEST(MockNetworkProbeTest, AnswersPerHostElseTheDefaults)
{
    MockNetworkProbe probe;
    const QString gateway = *probe.networkInfo->gatewayIP;
    EXPECT_TRUE((test::awaitSingleCompletion<PingProbeResult>([&](auto done) { probe.ping(gateway, 2, done); })).success);

    probe.setGatewayUnreachable();
    probe.setHighLatency(450, QStringLiteral("slow.example"));
    const auto gatewayPing = test::awaitSingleCompletion<PingProbeResult>([&](auto done) { probe.ping(gateway, 2, done); });
    EXPECT_FALSE(gatewayPing.success);
    EXPECT_TRUE(gatewayPing.error.has_value());
    EXPECT_EQ((test::awaitSingleCompletion<PingProbeResult>(
                  [&](auto done) { probe.ping(QStringLiteral("slow.example"), 2, done); })),
        PingProbeResult::succeeded(450));

    probe.setInternetUnreachable();
    EXPECT_FALSE((test::awaitSingleCompletion<HTTPProbeResult>(
                      [&](auto done) { probe.httpCheck(QStringLiteral("https://probe.example/"), 5, done); }))
                     .success);
    EXPECT_TRUE((test::awaitSingleCompletion<DNSProbeResult>(
                     [&](auto done) { probe.dnsResolve(QStringLiteral("probe.example"), 5, done); }))
                    .success);

    probe.reset();
    EXPECT_TRUE(probe.pingResults.empty());
    EXPECT_TRUE(probe.defaultHTTPResult.success);
}

} // namespace
} // namespace tesmar
