#include <gtest/gtest.h>

#include <netinet/in.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include <QThread>

#include "Services/PingService.h"
#include "support/EventLoopWait.h"
#include "support/LoopbackSockets.h"

using namespace tesmar;
using Outcome = TcpConnector::Outcome;

namespace {

PingResult pingAndWait(PingService &service, const QString &host, quint16 port, double timeout)
{
    int calls = 0;
    std::optional<PingResult> result;
    QThread *thread = nullptr;
    service.ping(host, port, timeout, [&](const PingResult &r) {
        ++calls;
        result = r;
        thread = QThread::currentThread();
    });
    EXPECT_TRUE(test::waitUntil([&] { return calls > 0; }));
    test::spin(20);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(thread, QThread::currentThread());
    return result.value_or(PingResult{});
}

} // namespace

// One rule for both families, whatever the brackets: the private ranges (IPv4 by the text's
// prefix, IPv6 unique local addresses, fc00::/7) on 80, every other host on 443.
TEST(PingService, PortIsEightyForThePrivateRangesOfEitherFamily)
{
    const struct {
        const char *host;
        quint16 port;
    } cases[] = {
        {"192.168.1.1", 80},
        {"192.168.0.254", 80},
        {"10.0.0.1", 80},
        {"10.255.255.255", 80},
        {"172.16.0.1", 80},
        {"172.31.255.1", 80},
        {"172.99.1.1", 80}, // a plain prefix test: every "172." host
        {"10.example.com", 80},
        {"1.1.1.1", 443},
        {"8.8.8.8", 443},
        {"192.169.1.1", 443},
        {"1720.0.0.1", 443},
        {"100.64.0.1", 443},
        {"127.0.0.1", 443},
        {"example.com", 443},
        {"", 443},
        {"fd77:1::1", 80},
        {"[fd77:1::1]", 80},
        {"fc00::1", 80},
        {"fdff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", 80},
        {"fd00::1%eth0", 80},
        {"2606:4700:4700::1111", 443},
        {"[2606:4700:4700::1111]", 443},
        {"fe80::1", 443}, // a link's own address, as IPv4's 169.254.
        {"fbff::1", 443},
        {"fe00::1", 443},
        {"::1", 443},
        {"[::1]", 443},
        {"fd.example.com", 443},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PingService::port(QString::fromLatin1(c.host)), c.port) << c.host;
}

// A target as the settings hold it: an IPv6 address, bare or in brackets, is probed as an address on
// the port of its range, and shown in brackets with it.
TEST(PingService, TargetsNameTheirHostAndWhereTheyAreProbed)
{
    const struct {
        const char *target;
        const char *host;
        const char *endpoint;
    } cases[] = {
        {"1.1.1.1", "1.1.1.1", "1.1.1.1:443"},
        {"10.0.0.1", "10.0.0.1", "10.0.0.1:80"},
        {"one.one.one.one", "one.one.one.one", "one.one.one.one:443"},
        {"2606:4700:4700::1111", "2606:4700:4700::1111", "[2606:4700:4700::1111]:443"},
        {"[2606:4700:4700::1111]", "2606:4700:4700::1111", "[2606:4700:4700::1111]:443"},
        {"fd77:1::1", "fd77:1::1", "[fd77:1::1]:80"},
        {"[fd77:1::1]", "fd77:1::1", "[fd77:1::1]:80"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PingService::host(QString::fromLatin1(c.target)), QLatin1String(c.host)) << c.target;
        EXPECT_EQ(PingService::endpoint(QString::fromLatin1(c.target)), QLatin1String(c.endpoint)) << c.target;
    }
}

TEST(PingService, AnIPv6TargetIsProbedBareOrInBrackets)
{
    if (TcpConnector::connectBlocking(QStringLiteral("::1"), 9, std::chrono::milliseconds(500)).outcome
        == Outcome::failed)
        GTEST_SKIP() << "no IPv6 loopback";
    PingService service;
    for (const QString &target : {QStringLiteral("::1"), QStringLiteral("[::1]")}) {
        int calls = 0;
        std::optional<PingResult> result;
        // On the loopback, port 443: a connection or a refusal, either an answer.
        service.ping(target, 2.0, [&](const PingResult &r) {
            ++calls;
            result = r;
        });
        ASSERT_TRUE(test::waitUntil([&] { return calls > 0; }));
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->success) << target.toStdString();
        EXPECT_EQ(result->address, QStringLiteral("::1")) << target.toStdString();
    }
}

TEST(PingService, AttemptOutcomesReadAsProbeResults)
{
    TcpConnector::Result attempt;
    attempt.elapsedMs = 12.5;

    attempt.outcome = Outcome::connected;
    EXPECT_EQ(PingService::result(attempt), (PingResult{true, 12.5, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
    // The address that answered and the connection's own facts go with the answer: the way it took
    // can be asked afterwards.
    attempt.address = QStringLiteral("192.0.2.7");
    RouteLookup::Flow flow;
    flow.destination = attempt.address;
    flow.source = QStringLiteral("10.0.0.2");
    flow.sourcePort = 40000;
    flow.destinationPort = 443;
    flow.protocol = IPPROTO_TCP;
    flow.mark = 0;
    attempt.flow = flow;
    // So does the way it went as it was made, when the probe asked.
    attempt.route = RouteLookup::Route{3, QStringLiteral("eth0"), QStringLiteral("10.0.0.1")};
    EXPECT_EQ(PingService::result(attempt),
        (PingResult{true, 12.5, std::nullopt, QStringLiteral("192.0.2.7"), flow, attempt.route, std::nullopt}));
    attempt.outcome = Outcome::timedOut;
    EXPECT_FALSE(PingService::result(attempt).address) << "no address answered";
    EXPECT_FALSE(PingService::result(attempt).flow) << "no connection answered";
    EXPECT_FALSE(PingService::result(attempt).route);
    // An ICMP error that came back tells who sent it, whatever the outcome.
    attempt.icmpErrorFrom = QStringLiteral("10.0.0.1");
    EXPECT_EQ(PingService::result(attempt).icmpErrorFrom, QStringLiteral("10.0.0.1"));
    attempt.outcome = Outcome::unreachable;
    EXPECT_EQ(PingService::result(attempt).icmpErrorFrom, QStringLiteral("10.0.0.1"));
    attempt.address.clear();
    attempt.flow.reset();
    attempt.route.reset();
    attempt.icmpErrorFrom.reset();
    attempt.outcome = Outcome::connected;

    // The host answered with a refusal: it is reachable, and the refusal's time is its latency.
    attempt.outcome = Outcome::refused;
    attempt.error = ECONNREFUSED;
    EXPECT_EQ(PingService::result(attempt), (PingResult{true, 12.5, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}));

    attempt.outcome = Outcome::timedOut;
    attempt.error = 0;
    EXPECT_EQ(PingService::result(attempt), (PingResult{false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}));

    attempt.outcome = Outcome::unreachable;
    attempt.error = EHOSTUNREACH;
    const PingResult unreachable = PingService::result(attempt);
    EXPECT_FALSE(unreachable.success);
    EXPECT_FALSE(unreachable.latencyMs);
    ASSERT_TRUE(unreachable.error);
    EXPECT_EQ(unreachable.error->domain, QStringLiteral("POSIX"));
    EXPECT_EQ(unreachable.error->code, EHOSTUNREACH);

    attempt.outcome = Outcome::failed;
    attempt.error = 0;
    attempt.resolverStatus = -2;
    const PingResult unresolved = PingService::result(attempt);
    EXPECT_FALSE(unresolved.success);
    ASSERT_TRUE(unresolved.error);
    EXPECT_EQ(unresolved.error->domain, QStringLiteral("DNS"));
    EXPECT_EQ(unresolved.error->code, -2);
}

TEST(PingService, TimeOutsInSeconds)
{
    using std::chrono::milliseconds;
    EXPECT_EQ(PingService::timeoutFromSeconds(2.0), milliseconds(2000));
    EXPECT_EQ(PingService::timeoutFromSeconds(0.25), milliseconds(250));
    EXPECT_EQ(PingService::timeoutFromSeconds(0), milliseconds(0));
    EXPECT_EQ(PingService::timeoutFromSeconds(-3), milliseconds(0));
    EXPECT_EQ(PingService::timeoutFromSeconds(std::numeric_limits<double>::quiet_NaN()), milliseconds(0));
    EXPECT_EQ(PingService::timeoutFromSeconds(std::numeric_limits<double>::infinity()), milliseconds(0));
    EXPECT_EQ(PingService::timeoutFromSeconds(1e12), milliseconds(3'600'000));
}

TEST(PingService, RefusedPortOnLoopbackIsReachableWithLatency)
{
    test::LoopbackSocket closedPort(-1);
    ASSERT_TRUE(closedPort.ok());
    PingService service;
    const PingResult r = pingAndWait(service, QStringLiteral("127.0.0.1"), closedPort.port(), 2.0);
    EXPECT_TRUE(r.success);
    ASSERT_TRUE(r.latencyMs);
    EXPECT_GE(*r.latencyMs, 0.0);
    EXPECT_FALSE(r.error);
}

TEST(PingService, ListenerIsReachableWithLatency)
{
    test::LoopbackSocket listener(8);
    ASSERT_TRUE(listener.ok());
    PingService service;
    const PingResult r = pingAndWait(service, QStringLiteral("127.0.0.1"), listener.port(), 2.0);
    EXPECT_TRUE(r.success);
    EXPECT_TRUE(r.latencyMs);
}

TEST(PingService, SilentHostTimesOutWithoutLatencyOrError)
{
    test::SaturatedListener listener;
    ASSERT_TRUE(listener.saturated());
    PingService service;
    const PingResult r = pingAndWait(service, QStringLiteral("127.0.0.1"), listener.port(), 0.15);
    EXPECT_EQ(r, PingResult{});
}

TEST(PingService, UnreachableHostFailsWithTheSystemError)
{
    PingService service;
    const PingResult r = pingAndWait(service, QStringLiteral("255.255.255.255"), 443, 2.0);
    EXPECT_FALSE(r.success);
    EXPECT_FALSE(r.latencyMs);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->domain, QStringLiteral("POSIX"));
    EXPECT_EQ(r.error->code, ENETUNREACH);
}

TEST(PingService, DestroyedServiceReportsNothing)
{
    test::SaturatedListener listener;
    ASSERT_TRUE(listener.saturated());
    int calls = 0;
    auto service = std::make_unique<PingService>();
    service->ping(QStringLiteral("127.0.0.1"), listener.port(), 0.1, [&](const PingResult &) { ++calls; });
    service->ping(QStringLiteral("255.255.255.255"), 443, 0.1, [&](const PingResult &) { ++calls; });
    service.reset();
    test::spin(300);
    EXPECT_EQ(calls, 0);
}
