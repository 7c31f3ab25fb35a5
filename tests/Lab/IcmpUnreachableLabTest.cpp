// Tesmar's sockets against a router that answers for an address with an ICMP error, the way a
// home router without an uplink route (or with a route marked unreachable or prohibited) does:
//
//   host (the test) —— router —— (nothing: 10.231.9.0/24 answered with ICMP "unreachable")
//
// During a TCP handshake the kernel keeps a network or host unreachable as a soft error: the
// socket stays in SYN-SENT, reports itself writable with the error pending, and connect() called
// again only answers EALREADY. A socket that is retried with connect() on every wake-up spins
// through hundreds of thousands of calls until its time-out; one that reads SO_ERROR learns
// "unreachable" at once. Every connection the speed test and the monitoring probes make is counted
// here (connect() of this process is wrapped): one call per attempt, none answered EALREADY.
//
// The router keeps its default ICMP rate limit, as a real one does: an answer it swallows costs the
// attempt a retransmitted SYN, never a connect() loop.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <optional>

#include "Models/AppSettings.h"
#include "Platform/HttpTransfer.h"
#include "Services/HealthCheckService.h"
#include "Services/SpeedTestService.h"
#include "support/EventLoopWait.h"
#include "support/LabFixture.h"

namespace {

std::atomic<int> connectCalls{0};
std::atomic<int> connectAlready{0};

} // namespace

// Every connect() of this test program, whichever library makes it, passes through here.
extern "C" int connect(int fd, const struct sockaddr *address, socklen_t length)
{
    using Connect = int (*)(int, const struct sockaddr *, socklen_t);
    static const Connect next = reinterpret_cast<Connect>(dlsym(RTLD_NEXT, "connect"));
    ++connectCalls;
    const int result = next(fd, address, length);
    if (result < 0 && errno == EALREADY)
        ++connectAlready;
    return result;
}

namespace tesmar::test {
namespace {

struct IcmpAnswer {
    const char *name;
    // `ip route` arguments for the router; empty: the router simply has no route there.
    QStringList route;
};

void PrintTo(const IcmpAnswer &answer, std::ostream *os) { *os << answer.name; }

const QString unreachableNet = QStringLiteral("10.231.9.0/24");
const QString unreachableAddress = QStringLiteral("10.231.9.9");

class IcmpUnreachableLab : public LabTest, public ::testing::WithParamInterface<IcmpAnswer> {
protected:
    void SetUpLab() override
    {
        auto topology = lab().buildGatewayTopology();
        ASSERT_TRUE(topology.has_value());
        topology_ = *topology;
        if (!GetParam().route.isEmpty()) {
            QStringList args{QStringLiteral("route"), QStringLiteral("add")};
            args += GetParam().route;
            ASSERT_TRUE(lab().ip(topology_.router, args));
        }
        inside_ = std::make_unique<NetworkLab::Enter>(lab(), topology_.host);
        ASSERT_TRUE(inside_->ok());
        connectCalls = 0;
        connectAlready = 0;
    }

    void TearDownLab() override
    {
        inside_.reset();
    }

    NetworkLab::GatewayTopology topology_;
    std::unique_ptr<NetworkLab::Enter> inside_;
};

TEST_P(IcmpUnreachableLab, AnHttpRequestEndsAsUnreachableAfterOneConnect)
{
    QObject context;
    std::optional<HttpTransfer::Response> response;
    HttpTransfer::Request request;
    request.url = QUrl(QStringLiteral("http://%1/cdn-cgi/trace").arg(unreachableAddress));
    request.deadline = std::chrono::milliseconds(3000);
    HttpTransfer::start(request, &context, [&](const HttpTransfer::Response &r) { response = r; });
    ASSERT_TRUE(waitUntil([&] { return response.has_value(); }, 30000));

    EXPECT_EQ(response->error, QNetworkReply::TemporaryNetworkFailureError)
        << "the router's answer, not a time-out: " << response->errorText.toStdString();
    EXPECT_EQ(connectCalls.load(), 1);
    EXPECT_EQ(connectAlready.load(), 0);
}

TEST_P(IcmpUnreachableLab, TheSpeedTestMakesOneConnectPerRequest)
{
    AppSettings saved;
    saved.speedTestDownloadURL = QStringLiteral("http://%1/__down?bytes=25000000").arg(unreachableAddress);
    saved.speedTestUploadURL = QStringLiteral("http://%1/__up").arg(unreachableAddress);
    SpeedTestService::Config config; // the product's time-outs
    config.latencyURL = QUrl(QStringLiteral("http://%1/cdn-cgi/trace").arg(unreachableAddress));
    SpeedTestService service(saved, config);

    std::optional<SpeedTestResult> result;
    service.runTest(SpeedTestTrigger::manual, [&](const SpeedTestResult &r) { result = r; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 120000));

    EXPECT_FALSE(result->success);
    // Each transfer says it could not reach the server, with the kernel's word for why.
    const QString message = result->errorMessage.value_or(QString());
    EXPECT_TRUE(message.startsWith(QStringLiteral("Failed to measure speeds. Download failed: the server could not be reached (")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral(". Upload failed: the server could not be reached ("))) << message.toStdString();
    EXPECT_FALSE(result->latencyMs);
    // Five latency requests, one download, one upload.
    const int requests = SpeedTestService::latencyRequestCount + 2;
    EXPECT_EQ(connectCalls.load(), requests);
    EXPECT_EQ(connectAlready.load(), 0);
}

TEST_P(IcmpUnreachableLab, TheMonitoringProbesMakeOneConnectEach)
{
    AppSettings settings;
    settings.pingTarget = unreachableAddress;
    settings.httpTarget = QStringLiteral("http://%1/").arg(unreachableAddress);
    settings.dnsTarget = unreachableAddress; // numeric: no query
    HealthCheckService service(settings);
    service.setNetworkInfoProvider([&] {
        NetworkInfo info;
        info.interfaceName = topology_.lan.ifA;
        info.localIP = topology_.hostAddress;
        info.gatewayIP = topology_.routerLanAddress;
        return std::optional<NetworkInfo>(info);
    });

    std::optional<NetworkMetric> metric;
    service.runHealthCheck([&](const NetworkMetric &m) { metric = m; });
    ASSERT_TRUE(waitUntil([&] { return metric.has_value(); }, 30000));

    EXPECT_TRUE(metric->gatewayReachable) << "the router refuses the port: it answered";
    EXPECT_FALSE(metric->internetReachable);
    EXPECT_FALSE(metric->httpSuccess);
    // The gateway, the ping target and the HTTP target: one handshake each.
    EXPECT_EQ(connectCalls.load(), 3);
    EXPECT_EQ(connectAlready.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(RouterAnswers, IcmpUnreachableLab,
    ::testing::Values(
        // No route at all: ICMP network unreachable.
        IcmpAnswer{"NoRouteNetworkUnreachable", {}},
        // A route marked unreachable: ICMP host unreachable.
        IcmpAnswer{"UnreachableRouteHostUnreachable", {QStringLiteral("unreachable"), unreachableNet}},
        // A route marked prohibit: ICMP communication administratively prohibited.
        IcmpAnswer{"ProhibitRouteAdministrativelyProhibited", {QStringLiteral("prohibit"), unreachableNet}}),
    [](const ::testing::TestParamInfo<IcmpAnswer> &info) { return std::string(info.param.name); });

} // namespace
} // namespace tesmar::test
