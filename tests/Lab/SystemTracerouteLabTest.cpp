// The insight layer's path tracer over a real path, and what the smart traceroute makes of it:
//
//   client —— r1 —— r2 —— target
//
// Routers show up with their own addresses, the target last; a router that reports the target
// unreachable ends an incomplete path; a name that does not resolve is an error. All traffic stays
// inside the lab (or an empty namespace).

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "Core/Protocols/MockTimeProvider.h"
#include "Insight/SmartTracerouteService.h"
#include "Insight/SystemTracerouteProvider.h"
#include "support/IsolatedNetwork.h"
#include "support/LabFixture.h"
#include "support/QtPrinters.h"
#include "support/SingleCompletion.h"

namespace tesmar::test {
namespace {

// Names for the lab's addresses without asking any resolver.
SystemTracerouteProvider::Config labConfig(const QString &namedAddress, const QString &name)
{
    SystemTracerouteProvider::Config config;
    config.reverseLookup = [namedAddress, name](const QString &address) -> std::optional<QString> {
        if (address == namedAddress)
            return name;
        return std::nullopt;
    };
    return config;
}

class SystemTracerouteLab : public LabTest {
protected:
    void SetUpLab() override
    {
        auto chain = lab().buildChain(2);
        ASSERT_TRUE(chain.has_value());
        chain_ = *chain;
    }

    // Traces from the client, the way the smart traceroute asks (30 hops, 3 s each).
    SmartTracerouteResult trace(SystemTracerouteProvider::Config config = {})
    {
        NetworkLab::Enter inside(lab(), chain_.first); // the trace's thread starts in here
        EXPECT_TRUE(inside.ok());
        auto provider = std::make_shared<SystemTracerouteProvider>(std::move(config), *clock_);
        SmartTracerouteService service(clock_, provider);
        return awaitSingleCompletion<SmartTracerouteResult>(
            [&](auto done) { service.traceroute(chain_.lastAddress, done); });
    }

    std::shared_ptr<MockTimeProvider> clock_ = std::make_shared<MockTimeProvider>();
    NetworkLab::ChainTopology chain_;
};

TEST_F(SystemTracerouteLab, TwoRoutersThenTheTarget)
{
    auto listener = lab().start(chain_.last, NetworkLab::labServer(), {QStringLiteral("tcp-listen"), QStringLiteral("443")});
    ASSERT_TRUE(listener && listener->waitForOutput("ready"));

    const SmartTracerouteResult answer = trace(labConfig(chain_.routers[1].address, QStringLiteral("core-r2.lab")));
    ASSERT_TRUE(answer.result);
    const TracerouteResult &r = *answer.result;
    ASSERT_EQ(r.hops.size(), 3u);
    EXPECT_EQ(r.hops[0].address, chain_.routers[0].address);
    EXPECT_EQ(r.hops[1].address, chain_.routers[1].address);
    EXPECT_EQ(r.hops[1].hostname, QStringLiteral("core-r2.lab"));
    EXPECT_FALSE(r.hops[0].hostname.has_value());
    EXPECT_EQ(r.hops[2].address, chain_.lastAddress);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.hops[static_cast<size_t>(i)].hopNumber, i + 1);
        EXPECT_FALSE(r.hops[static_cast<size_t>(i)].isTimeout);
        EXPECT_TRUE(r.hops[static_cast<size_t>(i)].latencyMs.has_value());
    }
    EXPECT_TRUE(r.completed);
    EXPECT_TRUE(r.reachedDestination());
    EXPECT_FALSE(r.error.has_value());
    EXPECT_EQ(r.destination, chain_.lastAddress);
    EXPECT_EQ(r.timestamp, clock_->now());
    EXPECT_GT(r.totalTimeMs, 0.0);
    EXPECT_EQ(SmartTracerouteService::pathSignature(r),
        QStringList({chain_.routers[0].address, chain_.routers[1].address, chain_.lastAddress}).join(QStringLiteral("->")));
}

TEST_F(SystemTracerouteLab, NobodyListeningStillReachesTheTarget)
{
    // A refused connection is the target's own answer.
    const SmartTracerouteResult answer = trace(labConfig({}, {}));
    ASSERT_TRUE(answer.result);
    ASSERT_EQ(answer.result->hops.size(), 3u);
    EXPECT_EQ(answer.result->hops[2].address, chain_.lastAddress);
    EXPECT_TRUE(answer.result->completed);
}

TEST_F(SystemTracerouteLab, AnUnreachableTargetIsNeitherCompletedNorHealthy)
{
    // The target's link goes down: r2 has no route to it any more and says so.
    ASSERT_TRUE(lab().cut(chain_.links.back()));
    const SmartTracerouteResult answer = trace(labConfig({}, {}));
    ASSERT_TRUE(answer.result);
    const TracerouteResult &r = *answer.result;
    ASSERT_EQ(r.hops.size(), 2u);
    EXPECT_EQ(r.hops[0].address, chain_.routers[0].address);
    EXPECT_EQ(r.hops[1].address, chain_.routers[1].address); // the router that said "unreachable"
    EXPECT_FALSE(r.completed);
    EXPECT_FALSE(r.reachedDestination());
    ASSERT_TRUE(answer.analysis);
    EXPECT_EQ(answer.analysis->overallHealth, RouteHealth::critical);
    EXPECT_EQ(answer.analysis->summary,
        QStringLiteral("Route to %1: Could not reach destination.").arg(chain_.lastAddress));
}

// A DNS server that never answers: every reverse lookup blocks (here until the test ends; at the
// resolver's default options 10 s each). The path comes back anyway once the names' deadline has
// passed, every hop with its address and without a name; a name that did come in time is kept.
TEST_F(SystemTracerouteLab, ASilentResolverDoesNotHoldThePathBack)
{
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    auto gate = std::make_shared<Gate>();
    const QString quick = chain_.routers[0].address;
    SystemTracerouteProvider::Config config;
    config.namesDeadline = std::chrono::milliseconds(300);
    config.reverseLookup = [gate, quick](const QString &address) -> std::optional<QString> {
        if (address == quick)
            return QStringLiteral("gateway.lab");
        std::unique_lock lock(gate->mutex);
        gate->opened.wait(lock, [&] { return gate->open; });
        return QStringLiteral("too-late.lab");
    };
    const SmartTracerouteResult answer = trace(std::move(config));
    {
        std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->opened.notify_all();

    ASSERT_TRUE(answer.result);
    const TracerouteResult &r = *answer.result;
    ASSERT_EQ(r.hops.size(), 3u);
    EXPECT_TRUE(r.completed);
    EXPECT_EQ(r.hops[0].hostname, QStringLiteral("gateway.lab"));
    for (size_t i = 1; i < r.hops.size(); ++i) {
        EXPECT_TRUE(r.hops[i].address.has_value()) << i;
        EXPECT_FALSE(r.hops[i].hostname.has_value()) << i;
    }
}

TEST(SystemTracerouteIsolated, AnUnresolvableNameIsAnErrorNotAPath)
{
    // In an empty namespace the resolver cannot reach any server: the lookup fails without a
    // query leaving the machine, as it does for a name that does not exist.
    TESMAR_RUN_TEST_ISOLATED();
    if (!resolverStaysInNamespace())
        GTEST_SKIP() << "name lookups here may be answered from outside the namespace";
    auto clock = std::make_shared<MockTimeProvider>();
    auto provider = std::make_shared<SystemTracerouteProvider>(*clock);
    SmartTracerouteService service(clock, provider);
    const SmartTracerouteResult answer = awaitSingleCompletion<SmartTracerouteResult>(
        [&](auto done) { service.traceroute(QStringLiteral("no-such-host.invalid"), done); });
    ASSERT_TRUE(answer.result);
    EXPECT_TRUE(answer.result->hops.empty());
    EXPECT_FALSE(answer.result->completed);
    ASSERT_TRUE(answer.result->error.has_value());
    EXPECT_TRUE(answer.result->error->startsWith(QStringLiteral("Could not resolve no-such-host.invalid")))
        << answer.result->error->toStdString();
    ASSERT_TRUE(answer.analysis);
    EXPECT_EQ(answer.analysis->overallHealth, RouteHealth::critical);
    EXPECT_FALSE(answer.analysis->summary.contains(QStringLiteral("healthy")));
}

// A name that resolves where no path leads (a blocking hosts file maps names to 0.0.0.0, which
// the kernel would "reach" at once on this machine) is an error with the reason, not a path, and
// it does not use up the minute between traces.
TEST(SystemTracerouteIsolated, ANameForAnAddressNoPathLeadsToIsAnError)
{
    TESMAR_RUN_TEST_ISOLATED();
    auto clock = std::make_shared<MockTimeProvider>();
    SystemTracerouteProvider::Config config;
    config.resolve = [](const QString &) { return NameResolver::numeric(QStringLiteral("0.0.0.0")); };
    auto provider = std::make_shared<SystemTracerouteProvider>(std::move(config), *clock);
    SmartTracerouteService service(clock, provider);
    const SmartTracerouteResult answer = awaitSingleCompletion<SmartTracerouteResult>(
        [&](auto done) { service.traceroute(QStringLiteral("ads.example"), done); });
    ASSERT_TRUE(answer.result);
    EXPECT_TRUE(answer.result->hops.empty());
    EXPECT_EQ(answer.result->error, QStringLiteral("Could not trace the route to ads.example: it is an unspecified address"));
    EXPECT_FALSE(service.lastTracerouteTime());
}

// The end of a path from the prober's answers: the rules that need no network.
TEST(SystemTracerouteAssembly, WhereThePathEnds)
{
    using Outcome = TracerouteProber::Outcome;
    const auto probe = [](int ttl, Outcome outcome, const QString &address = {}) {
        TracerouteProber::Probe p;
        p.ttl = ttl;
        p.outcome = outcome;
        p.address = address;
        if (outcome != Outcome::timedOut && outcome != Outcome::failed)
            p.latencyMs = 1.0 + ttl;
        return p;
    };
    const auto noNames = [](const QString &) -> std::optional<QString> { return std::nullopt; };

    // Silence from hop 6 on with nothing answering beyond: the path stops at the third time-out.
    std::vector<TracerouteProber::Probe> silentTail;
    for (int ttl = 1; ttl <= 4; ++ttl)
        silentTail.push_back(probe(ttl, Outcome::timeExceeded, QStringLiteral("10.9.%1.1").arg(ttl)));
    for (int ttl = 5; ttl <= 30; ++ttl)
        silentTail.push_back(probe(ttl, Outcome::timedOut));
    const TracerouteResult tail = SystemTracerouteProvider::assemble(QStringLiteral("t"), silentTail, noNames);
    EXPECT_EQ(tail.hops.size(), 7u); // hops 5, 6, 7 silent: the third in a row at hop 7
    EXPECT_FALSE(tail.completed);

    // Three silent routers with the target answering behind them: nothing is cut.
    std::vector<TracerouteProber::Probe> gap;
    for (int ttl = 1; ttl <= 5; ++ttl)
        gap.push_back(probe(ttl, Outcome::timeExceeded, QStringLiteral("10.9.%1.1").arg(ttl)));
    for (int ttl = 6; ttl <= 8; ++ttl)
        gap.push_back(probe(ttl, Outcome::timedOut));
    gap.push_back(probe(9, Outcome::reached, QStringLiteral("192.0.2.9")));
    const TracerouteResult reached = SystemTracerouteProvider::assemble(QStringLiteral("t"), gap, noNames);
    ASSERT_EQ(reached.hops.size(), 9u);
    EXPECT_TRUE(reached.completed);
    EXPECT_TRUE(reached.hops[6].isTimeout);

    // No route at all: an error, no hop.
    TracerouteProber::Probe failed = probe(1, Outcome::failed);
    failed.error = ENETUNREACH;
    const TracerouteResult noRoute = SystemTracerouteProvider::assemble(QStringLiteral("t"), {failed}, noNames);
    EXPECT_TRUE(noRoute.hops.empty());
    EXPECT_FALSE(noRoute.completed);
    EXPECT_TRUE(noRoute.error.has_value());
}

} // namespace
} // namespace tesmar::test
