// The smart traceroute on the mock path tracer and the mock clock: the rate limit, the analysis
// (issues, grade, loss suspects, summary) and the detection of a changed path.

#include <gtest/gtest.h>

#include <memory>

#include <QJsonDocument>

#include "Core/Protocols/MockTimeProvider.h"
#include "Insight/MockTracerouteProvider.h"
#include "Insight/SmartTracerouteService.h"
#include "support/SingleCompletion.h"
#include "Utilities/Uuid.h"

namespace tesmar::test {
namespace {

using Category = TracerouteHop::HopCategory;
using IssueType = TracerouteIssue::IssueType;
using Severity = TracerouteIssue::Severity;
using Significance = PathChangeDetails::Significance;
using Confidence = PacketLossLocalization::Confidence;

// A hop that answered; an empty address is a hop that answered without one.
TracerouteHop answer(int number, const QString &address, double latencyMs, const QString &hostname = {})
{
    TracerouteHop hop;
    hop.id = newUuid();
    hop.hopNumber = number;
    if (!address.isEmpty())
        hop.address = address;
    if (!hostname.isEmpty())
        hop.hostname = hostname;
    hop.latencyMs = latencyMs;
    return hop;
}

TracerouteHop silent(int number)
{
    TracerouteHop hop;
    hop.id = newUuid();
    hop.hopNumber = number;
    hop.isTimeout = true;
    return hop;
}

TracerouteResult path(std::vector<TracerouteHop> hops, bool completed = true, const QString &destination = QStringLiteral("host.example"))
{
    TracerouteResult r;
    r.destination = destination;
    r.hops = std::move(hops);
    r.completed = completed;
    return r;
}

class SmartTracerouteTest : public ::testing::Test {
protected:
    SmartTracerouteResult run(const QString &destination = QStringLiteral("host.example"))
    {
        return awaitSingleCompletion<SmartTracerouteResult>(
            [&](auto done) { service.traceroute(destination, done); });
    }

    std::shared_ptr<MockTimeProvider> clock = std::make_shared<MockTimeProvider>();
    std::shared_ptr<MockTracerouteProvider> provider = std::make_shared<MockTracerouteProvider>(*clock);
    SmartTracerouteService service{clock, provider};
};

TEST_F(SmartTracerouteTest, OneTraceAMinuteByTheServicesClock)
{
    const SmartTracerouteResult first = run();
    ASSERT_TRUE(first.result);
    EXPECT_FALSE(first.wasRateLimited);
    EXPECT_FALSE(first.pathChanged); // the first trace has nothing to compare with
    EXPECT_FALSE(first.pathChangeDetails);
    ASSERT_EQ(provider->calls.size(), 1u);
    EXPECT_EQ(provider->calls[0], (MockTracerouteProvider::Call{QStringLiteral("host.example"), 30, 3.0}));

    clock->advance(59);
    const SmartTracerouteResult refused = run();
    EXPECT_TRUE(refused.wasRateLimited);
    EXPECT_FALSE(refused.result);
    EXPECT_FALSE(refused.analysis);
    EXPECT_FALSE(refused.pathChanged);
    EXPECT_EQ(provider->calls.size(), 1u); // nothing was traced
    EXPECT_EQ(service.getPathHistory().size(), 1u);

    clock->advance(1); // 60 s after the first
    const SmartTracerouteResult second = run();
    EXPECT_FALSE(second.wasRateLimited);
    ASSERT_TRUE(second.result);
    EXPECT_FALSE(second.pathChanged); // the same path
    EXPECT_EQ(provider->calls.size(), 2u);
}

TEST_F(SmartTracerouteTest, ASecondCallWhileOneRunsIsRefused)
{
    service.config.minIntervalBetweenTraceroutes = 0;
    int answers = 0;
    std::optional<SmartTracerouteResult> overlapping;
    service.traceroute(QStringLiteral("a.example"), [&](const SmartTracerouteResult &) { ++answers; });
    service.traceroute(QStringLiteral("b.example"), [&](const SmartTracerouteResult &r) { overlapping = r; });
    ASSERT_TRUE(waitUntil([&] { return answers == 1 && overlapping; }));
    EXPECT_TRUE(overlapping->wasRateLimited);
    EXPECT_EQ(provider->calls.size(), 1u);
}

// The paths are compared as lists of answering addresses; the hop named is the one that carries
// the first differing address, wherever time-outs sit before it.
TEST_F(SmartTracerouteTest, APathChangeNamesTheHopWhereThePathsPart)
{
    provider->mockResult = path({answer(1, QStringLiteral("192.168.1.1"), 2), answer(2, QStringLiteral("10.0.0.1"), 8),
        answer(3, QStringLiteral("203.0.113.1"), 15, QStringLiteral("core1.example.net")),
        answer(4, QStringLiteral("198.51.100.7"), 20)});
    run();
    // Now hop 2 says nothing and the third answering hop (hop 4) is another router.
    provider->mockResult = path({answer(1, QStringLiteral("192.168.1.1"), 2), silent(2), answer(3, QStringLiteral("10.0.0.1"), 9),
        answer(4, QStringLiteral("203.0.113.99"), 16, QStringLiteral("pop2.isp.example")),
        answer(5, QStringLiteral("198.51.100.7"), 21)});
    clock->advance(60);
    const SmartTracerouteResult changed = run();

    ASSERT_TRUE(changed.pathChanged);
    ASSERT_TRUE(changed.pathChangeDetails);
    const PathChangeDetails &d = *changed.pathChangeDetails;
    EXPECT_EQ(d.divergenceHopNumber, 4);
    EXPECT_EQ(d.changedHopCategory, Category::ispInfrastructure);
    EXPECT_EQ(d.significance, Significance::major);
    EXPECT_EQ(d.description, QStringLiteral("Path changed at hop 4: route now goes through 203.0.113.99"));
    EXPECT_EQ(d.previousPath, (QStringList{"192.168.1.1", "10.0.0.1", "203.0.113.1", "198.51.100.7"}));
    EXPECT_EQ(d.newPath, (QStringList{"192.168.1.1", "10.0.0.1", "203.0.113.99", "198.51.100.7"}));
    EXPECT_EQ(d.timestamp, clock->now());

    ASSERT_EQ(service.getPathHistory().size(), 2u);
    const PathSnapshot &last = service.getPathHistory().back();
    EXPECT_EQ(last.signature, QStringLiteral("192.168.1.1->10.0.0.1->203.0.113.99->198.51.100.7"));
    EXPECT_EQ(last.hopCount, 5);
    EXPECT_TRUE(last.completedSuccessfully);
    EXPECT_EQ(last.totalLatencyMs, 21.0);
}

TEST(SmartTraceroutePathChange, WhereAndHowMuchThePathsDiffer)
{
    const auto addresses = [](int count, int differingFrom = -1) {
        QStringList list;
        for (int i = 0; i < count; ++i)
            list << QStringLiteral("198.51.100.%1").arg(i == differingFrom ? 200 + i : i + 1);
        return list;
    };
    const auto hopsOf = [](const QStringList &list) {
        std::vector<TracerouteHop> hops;
        for (int i = 0; i < list.size(); ++i)
            hops.push_back(answer(i + 1, list[i], 10.0 + i));
        return path(hops);
    };
    struct Case {
        const char *name;
        QStringList previous;
        QStringList current;
        int hop;
        Significance significance;
        QString through;
    };
    const std::vector<Case> cases{
        {"third of four differs", addresses(4), addresses(4, 2), 3, Significance::major, QStringLiteral("198.51.100.202")},
        {"seventh differs", addresses(8), addresses(8, 6), 7, Significance::minor, QStringLiteral("198.51.100.206")},
        {"new path longer", addresses(3), addresses(4), 4, Significance::moderate, QStringLiteral("198.51.100.4")},
        {"new path shorter", addresses(4), addresses(3), 4, Significance::moderate, QStringLiteral("unknown")},
        {"nothing answers now", addresses(2), {}, 1, Significance::major, QStringLiteral("unknown")},
    };
    auto clock = std::make_shared<MockTimeProvider>();
    SmartTracerouteService service(clock, std::make_shared<MockTracerouteProvider>(*clock));
    for (const Case &c : cases) {
        const PathChangeDetails d =
            service.analyzePathChange(c.previous.join(QStringLiteral("->")), c.current.join(QStringLiteral("->")), hopsOf(c.current));
        EXPECT_EQ(d.divergenceHopNumber, c.hop) << c.name;
        EXPECT_EQ(d.significance, c.significance) << c.name;
        EXPECT_EQ(d.description, QStringLiteral("Path changed at hop %1: route now goes through %2").arg(c.hop).arg(c.through))
            << c.name;
    }
}

TEST(SmartTracerouteAnalysis, PacketLossSuspects)
{
    const auto suspects = [](std::vector<TracerouteHop> hops) { return SmartTracerouteService::localizePacketLoss(path(hops)); };

    // 4 × 5 = 20 < 30: the second hop is suspected; 20 is not less than 20.
    const auto jump = suspects({answer(1, QStringLiteral("192.168.1.1"), 4), answer(2, QStringLiteral("203.0.113.5"), 30)});
    ASSERT_EQ(jump.size(), 1u);
    EXPECT_EQ(jump[0], (PacketLossLocalization{2, QStringLiteral("203.0.113.5"), Category::ispInfrastructure, 30, Confidence::low}));
    EXPECT_TRUE(suspects({answer(1, QStringLiteral("192.168.1.1"), 4), answer(2, QStringLiteral("203.0.113.5"), 20)}).empty());

    // A silent first hop is a strong suspect, a silent later one a moderate one.
    const auto silence = suspects({silent(1), answer(2, QStringLiteral("10.0.0.1"), 9), silent(3)});
    ASSERT_EQ(silence.size(), 2u);
    EXPECT_EQ(silence[0], (PacketLossLocalization{1, std::nullopt, Category::unknown, 90, Confidence::high}));
    EXPECT_EQ(silence[1], (PacketLossLocalization{3, std::nullopt, Category::unknown, 30, Confidence::moderate}));
}

TEST(SmartTracerouteAnalysis, EverySummaryAndGrade)
{
    const QString gw = QStringLiteral("192.168.1.1");
    struct Case {
        const char *name;
        TracerouteResult result;
        QString summary;
        RouteHealth health;
        std::vector<std::pair<int, IssueType>> issues;
    };
    const std::vector<Case> cases{
        {"one hop, reached", path({answer(1, QStringLiteral("198.51.100.7"), 5)}),
            QStringLiteral("Route to host.example is healthy with 1 hops"), RouteHealth::good, {}},
        {"every hop silent", path({silent(1), silent(2), silent(3)}, false),
            QStringLiteral("Route to host.example: Could not reach destination. Remote network issues detected."),
            RouteHealth::critical,
            {{1, IssueType::timeout}, {2, IssueType::timeout}, {3, IssueType::timeout}, {3, IssueType::routeIncomplete}}},
        {"latency jumps on the local network",
            path({answer(1, gw, 2), answer(2, QStringLiteral("10.0.0.1"), 150), answer(3, QStringLiteral("198.51.100.7"), 160)}),
            QStringLiteral("Route to host.example: Local network issues detected."), RouteHealth::poor,
            {{2, IssueType::highLatency}}},
        {"latency jumps at the provider",
            path({answer(1, gw, 2), answer(2, QStringLiteral("203.0.113.2"), 8),
                answer(3, QStringLiteral("203.0.113.3"), 200, QStringLiteral("pop3.isp.example")),
                answer(4, QStringLiteral("198.51.100.7"), 205)}),
            QStringLiteral("Route to host.example: ISP infrastructure issues detected."), RouteHealth::fair,
            {{3, IssueType::highLatency}}},
        {"latency jumps beyond the provider",
            path({answer(1, gw, 2), answer(2, QStringLiteral("203.0.113.2"), 8), answer(3, QStringLiteral("203.0.113.3"), 12),
                answer(4, QStringLiteral("198.51.100.4"), 140)}),
            QStringLiteral("Route to host.example: Remote network issues detected."), RouteHealth::fair,
            {{4, IssueType::highLatency}}},
        // A silent router on a path that arrives is a time-out, not high latency.
        {"a silent router on the way",
            path({answer(1, gw, 2), silent(2), answer(3, QStringLiteral("198.51.100.7"), 20)}),
            QStringLiteral("Route to host.example: Remote network issues detected."), RouteHealth::fair,
            {{2, IssueType::timeout}}},
        {"a router reports the destination unreachable",
            path({answer(1, gw, 2), answer(2, QStringLiteral("10.0.0.1"), 3)}, false),
            QStringLiteral("Route to host.example: Could not reach destination."), RouteHealth::critical,
            {{2, IssueType::routeIncomplete}}},
        {"unreachable after a local jump",
            path({answer(1, gw, 2), answer(2, QStringLiteral("10.0.0.1"), 300)}, false),
            QStringLiteral("Route to host.example: Could not reach destination. Local network issues detected."),
            RouteHealth::critical, {{2, IssueType::highLatency}, {2, IssueType::routeIncomplete}}},
        {"nothing traced", path({}, false),
            QStringLiteral("Route to host.example: Could not reach destination."), RouteHealth::critical,
            {{0, IssueType::routeIncomplete}}},
    };
    auto clock = std::make_shared<MockTimeProvider>();
    SmartTracerouteService service(clock, std::make_shared<MockTracerouteProvider>(*clock));
    for (const Case &c : cases) {
        const TracerouteAnalysis a = service.analyzeTraceroute(c.result);
        EXPECT_EQ(a.summary, c.summary) << c.name;
        EXPECT_EQ(a.overallHealth, c.health) << c.name;
        std::vector<std::pair<int, IssueType>> issues;
        for (const TracerouteIssue &issue : a.issues)
            issues.emplace_back(issue.hopNumber, issue.type);
        EXPECT_EQ(issues, c.issues) << c.name;
        EXPECT_EQ(a.hopCategories.size(), c.result.hops.size()) << c.name;
    }
}

TEST(SmartTracerouteAnalysis, IssueTextsAndSeverities)
{
    auto clock = std::make_shared<MockTimeProvider>();
    SmartTracerouteService service(clock, std::make_shared<MockTracerouteProvider>(*clock));
    const TracerouteAnalysis a = service.analyzeTraceroute(path(
        {answer(1, QStringLiteral("192.168.1.1"), 2), silent(2), answer(3, QStringLiteral("203.0.113.3"), 9),
            answer(4, QStringLiteral("203.0.113.4"), 190, QStringLiteral("gw4.isp.example"))},
        false));
    ASSERT_EQ(a.issues.size(), 3u);
    EXPECT_EQ(a.issues[0], (TracerouteIssue{4, IssueType::highLatency, QStringLiteral("High latency at hop 4"), Severity::isp}));
    EXPECT_EQ(a.issues[1], (TracerouteIssue{2, IssueType::timeout, QStringLiteral("Timeout at hop 2"), Severity::remote}));
    EXPECT_EQ(a.issues[2],
        (TracerouteIssue{4, IssueType::routeIncomplete, QStringLiteral("Could not reach destination"), Severity::critical}));
    EXPECT_EQ(a.hopCategories, (std::vector<std::pair<int, Category>>{{1, Category::localGateway}, {2, Category::unknown},
                                   {3, Category::ispInfrastructure}, {4, Category::ispInfrastructure}}));
}

TEST_F(SmartTracerouteTest, TheHistoryKeepsTheLastHundredPaths)
{
    for (int i = 0; i < 101; ++i) {
        provider->mockResult = path({answer(1, QStringLiteral("198.51.100.%1").arg(i % 250), 5)});
        std::optional<SmartTracerouteResult> answer;
        service.traceroute(QStringLiteral("host.example"), [&](const SmartTracerouteResult &r) { answer = r; });
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
        ASSERT_FALSE(answer->wasRateLimited);
        clock->advance(60);
    }
    ASSERT_EQ(service.getPathHistory().size(), 100u);
    EXPECT_EQ(service.getPathHistory().front().signature, QStringLiteral("198.51.100.1"));
    EXPECT_EQ(service.getPathHistory().back().signature, QStringLiteral("198.51.100.100"));
}

TEST(PathSnapshot, StoredFormRoundTrips)
{
    PathSnapshot s{dateFromSecondsSince1970(1741184730.25), QStringLiteral("host.example"), QStringLiteral("10.0.0.1->198.51.100.7"),
        3, true, 21.5};
    EXPECT_EQ(PathSnapshot::fromJson(s.toJson()), s);
    s.totalLatencyMs.reset();
    const QJsonObject o = s.toJson();
    EXPECT_FALSE(o.contains(QStringLiteral("totalLatencyMs")));
    EXPECT_EQ(PathSnapshot::fromJson(o), s);
    QJsonObject missing = o;
    missing.remove(QStringLiteral("signature"));
    EXPECT_FALSE(PathSnapshot::fromJson(missing));
}

} // namespace
} // namespace tesmar::test
