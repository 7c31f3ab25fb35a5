#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <optional>

#include "Core/Protocols/MockTimeProvider.h"
#include "Services/SpeedTestService.h"
#include "support/EventLoopWait.h"
#include "support/LoopbackHttpServer.h"

using namespace tesmar;
using tesmar::test::LoopbackHttpServer;

namespace {

constexpr qint64 downloadBytes = 2'000'000;

class SpeedTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        server.route("/cdn-cgi/trace", {.body = "fl=1\nip=127.0.0.1\n"});
        server.route("/__down", {.generatedBytes = downloadBytes});
        server.route("/__up", {.body = "ok"});
        useURLs(server.url(QStringLiteral("/__down?bytes=2000000")), server.url(QStringLiteral("/__up")));
    }
    void TearDown() override { AppSettings::reset(); }

    void useURLs(const QString &download, const QString &upload)
    {
        AppSettings saved;
        saved.speedTestDownloadURL = download;
        saved.speedTestUploadURL = upload;
        ASSERT_TRUE(saved.save());
    }

    SpeedTestService::Config config(int timeoutMs = 10000) const
    {
        SpeedTestService::Config c;
        c.latencyURL = QUrl(server.url(QStringLiteral("/cdn-cgi/trace")));
        c.latencyTimeoutMs = timeoutMs;
        c.transferTimeoutMs = timeoutMs;
        return c;
    }

    // Runs one test to its end and checks that the completion came exactly once.
    SpeedTestResult run(SpeedTestService &service, SpeedTestTrigger trigger = SpeedTestTrigger::manual)
    {
        int calls = 0;
        std::optional<SpeedTestResult> result;
        service.runTest(trigger, [&](const SpeedTestResult &r) {
            ++calls;
            result = r;
        });
        EXPECT_TRUE(test::waitUntil([&] { return calls > 0; }));
        test::spin(20);
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(service.isRunning());
        return result.value_or(SpeedTestResult{});
    }

    LoopbackHttpServer server;
    MockTimeProvider clock;
};

} // namespace

TEST_F(SpeedTest, MeasuresAllThreePhasesAgainstTheServer)
{
    // Each phase waits 300 ms for its answer. The upload is timed up to the answer, which bounds
    // its rate from above.
    server.route("/cdn-cgi/trace", {.body = "fl=1\n", .delayMs = 300});
    server.route("/__down", {.generatedBytes = downloadBytes, .delayMs = 300});
    server.route("/__up", {.body = "ok", .delayMs = 300});
    SpeedTestService service(AppSettings(), config(), clock);

    const SpeedTestResult r = run(service, SpeedTestTrigger::degradation);
    EXPECT_TRUE(r.success);
    EXPECT_FALSE(r.errorMessage);
    EXPECT_EQ(r.trigger, SpeedTestTrigger::degradation);
    EXPECT_EQ(r.serverName, QStringLiteral("127.0.0.1")) << "the download URL's host";
    EXPECT_FALSE(r.serverLocation);
    EXPECT_EQ(r.timestamp, clock.now());

    ASSERT_TRUE(r.latencyMs);
    EXPECT_GE(*r.latencyMs, 300.0);
    ASSERT_TRUE(r.jitterMs);
    EXPECT_GE(*r.jitterMs, 0.0);

    ASSERT_TRUE(r.downloadSpeedMbps);
    EXPECT_GT(*r.downloadSpeedMbps, 0.0);
    // 1,000,000 bytes answered after at least 0.3 s: at most 26.7 Mbps.
    ASSERT_TRUE(r.uploadSpeedMbps);
    EXPECT_GT(*r.uploadSpeedMbps, 0.0);
    EXPECT_LE(*r.uploadSpeedMbps, 1e6 * 8.0 / (0.3 * 1e6));
    EXPECT_GE(r.testDurationSeconds, 0.9);

    EXPECT_EQ(server.requestCount("/cdn-cgi/trace"), 5);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 7u);
    EXPECT_EQ(requests[5].method, "GET");
    EXPECT_EQ(requests[5].path, "/__down");
    EXPECT_EQ(requests[5].query, "bytes=2000000");
    EXPECT_EQ(requests[6].method, "POST");
    EXPECT_EQ(requests[6].path, "/__up");
    EXPECT_EQ(requests[6].bodyBytes, 1'000'000);
    EXPECT_EQ(requests[6].headers.at("content-type"), "application/octet-stream");
}

// The rates are the transfers' own: a download from its first byte to its last, without the
// bytes of its first read (they travelled before it); an upload from the request going out to the
// answer. The wait for an answer (name lookup, handshakes, the server's own delay) is not transfer.
TEST(SpeedTestRates, TransfersAreTimedFromTheirFirstByteToTheirLast)
{
    using Response = HttpTransfer::Response;
    const auto at = [](double seconds) {
        return HttpTransfer::Clock::time_point(std::chrono::duration_cast<HttpTransfer::Clock::duration>(
            std::chrono::duration<double>(1000.0 + seconds)));
    };
    const auto download = [&](qint64 bytes, std::optional<double> first, qint64 firstBytes, std::optional<double> last) {
        Response r;
        r.requestSent = at(0);
        r.responseStarted = at(0.9);
        if (first)
            r.firstBodyRead = at(*first);
        r.firstBodyReadBytes = firstBytes;
        if (last)
            r.lastRead = at(*last);
        r.bodyBytes = bytes;
        return r;
    };
    // 2,000,000 bytes after the first read, in 0.4 s: 40 Mbps, whatever came before.
    EXPECT_NEAR(*SpeedTestService::downloadRate(download(2'100'000, 1.0, 100'000, 1.4)), 40.0, 1e-6);
    // One read: timed from the request, 1,000,000 bytes in 2 s.
    EXPECT_NEAR(*SpeedTestService::downloadRate(download(1'000'000, 2.0, 1'000'000, 2.0)), 4.0, 1e-6);
    EXPECT_FALSE(SpeedTestService::downloadRate(download(0, std::nullopt, 0, 1.0)));
    EXPECT_FALSE(SpeedTestService::downloadRate(Response{}));

    Response upload;
    upload.requestSent = at(0.2);
    upload.responseStarted = at(0.7);
    EXPECT_NEAR(*SpeedTestService::uploadRate(1'000'000, upload), 16.0, 1e-6);
    upload.responseStarted.reset();
    EXPECT_FALSE(SpeedTestService::uploadRate(1'000'000, upload));
}

TEST_F(SpeedTest, ALargeStreamedDownloadIsCountedAsItArrives)
{
    // 32 MB in many reads, never held whole (HttpTransferTest counts them byte for byte).
    constexpr qint64 big = 32'000'000;
    server.route("/__down", {.generatedBytes = big, .delayMs = 200});
    SpeedTestService service(AppSettings(), config(), clock);
    const SpeedTestResult r = run(service);
    ASSERT_TRUE(r.downloadSpeedMbps);
    EXPECT_GT(*r.downloadSpeedMbps, 0.0);
    EXPECT_TRUE(std::isfinite(*r.downloadSpeedMbps));
}

// An error page is not the file: a download answered outside 200 to 299 is a failed download,
// like an upload answered so.
TEST_F(SpeedTest, TransfersAnsweredWithAnErrorStatusGiveNoRate)
{
    server.route("/__down", {.status = 404, .body = QByteArray(100'000, 'e')});
    server.route("/__up", {.status = 500, .body = "boom"});
    SpeedTestService service(AppSettings(), config(), clock);
    const SpeedTestResult r = run(service);
    EXPECT_FALSE(r.downloadSpeedMbps);
    EXPECT_FALSE(r.uploadSpeedMbps);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.errorMessage, QStringLiteral("Failed to measure speeds"));
    EXPECT_EQ(server.requests().back().bodyBytes, 1'000'000);

    // An upload redirected with "see other" would be a GET: its bytes were not taken.
    server.route("/__down", {.generatedBytes = downloadBytes});
    server.route("POST", "/__up", {.status = 303, .headers = {{"Location", "/thanks"}}});
    server.route("/thanks", {.body = "thanks"});
    const SpeedTestResult redirected = run(service);
    EXPECT_TRUE(redirected.downloadSpeedMbps);
    EXPECT_FALSE(redirected.uploadSpeedMbps);
    EXPECT_EQ(server.requestCount("/thanks"), 1);
}

TEST_F(SpeedTest, FailedLatencyRequestsLeaveLatencyOutButTheTestGoesOn)
{
    server.route("/cdn-cgi/trace", {.dropConnection = true});
    SpeedTestService service(AppSettings(), config(), clock);
    const SpeedTestResult r = run(service);
    EXPECT_FALSE(r.latencyMs);
    EXPECT_FALSE(r.jitterMs);
    EXPECT_TRUE(r.downloadSpeedMbps);
    EXPECT_TRUE(r.uploadSpeedMbps);
    EXPECT_TRUE(r.success);
}

TEST_F(SpeedTest, TimeOutsLeaveEveryMeasurementAbsent)
{
    for (const char *path : {"/cdn-cgi/trace", "/__down", "/__up"})
        server.route(path, {.body = "late", .delayMs = 3000});
    SpeedTestService service(AppSettings(), config(250), clock);
    const SpeedTestResult r = run(service);
    EXPECT_FALSE(r.latencyMs);
    EXPECT_FALSE(r.downloadSpeedMbps);
    EXPECT_FALSE(r.uploadSpeedMbps);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.errorMessage, QStringLiteral("Failed to measure speeds"));
}

// A server that trickles a byte every two seconds keeps a transfer alive past any idle time-out;
// one that sends a body without end would be read for ever. Each transfer has a deadline and a byte
// limit of its own (shortened here; the idle time-out stays the product's): the test stops at the
// first one passed and fails with the reason, and the connection is closed.
struct Unending {
    const char *name;
    const char *path; // the route that misbehaves
    LoopbackHttpServer::Response response;
    std::function<void(SpeedTestService::Config &)> bound;
    const char *reason;
    bool downloadMeasured; // the download came before the upload that stopped
    int uploads;           // upload requests made
};

void PrintTo(const Unending &c, std::ostream *os) { *os << c.name; }

class SpeedTestThatWouldNotEnd : public SpeedTest, public testing::WithParamInterface<Unending> {};

TEST_P(SpeedTestThatWouldNotEnd, StopsAtTheTransfersBoundWithItsReason)
{
    const Unending &c = GetParam();
    server.route(c.path, c.response);
    SpeedTestService::Config bounded;
    bounded.latencyURL = QUrl(server.url(QStringLiteral("/cdn-cgi/trace")));
    if (c.bound)
        c.bound(bounded);
    SpeedTestService service(AppSettings(), bounded, clock);

    const SpeedTestResult r = run(service);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.errorMessage, QString::fromLatin1(c.reason));
    EXPECT_TRUE(r.latencyMs) << "measured before, kept";
    EXPECT_EQ(r.downloadSpeedMbps.has_value(), c.downloadMeasured);
    EXPECT_FALSE(r.uploadSpeedMbps);
    EXPECT_EQ(server.requestCount("/__up"), c.uploads);
    EXPECT_TRUE(test::waitUntil([&] { return server.connectionsOpen() == 0; })) << "the transfer was let go";
}

const auto shortDownload = [](SpeedTestService::Config &c) { c.downloadDeadlineMs = 1500; };
const auto shortUpload = [](SpeedTestService::Config &c) { c.uploadDeadlineMs = 1500; };
const auto smallDownload = [](SpeedTestService::Config &c) { c.downloadMaxBytes = 5'000'000; };

INSTANTIATE_TEST_SUITE_P(Servers, SpeedTestThatWouldNotEnd,
    testing::Values(
        Unending{"TricklingDownload", "/__down", {.generatedBytes = downloadBytes, .dripIntervalMs = 2000}, shortDownload,
            "Download did not finish within 1.5 s", false, 0},
        Unending{"EndlessDownload", "/__down", {.endlessBody = true}, smallDownload, "Download was longer than 5 MB", false, 0},
        Unending{"TricklingUploadAnswer", "/__up", {.body = "ok", .dripIntervalMs = 2000}, shortUpload,
            "Upload did not finish within 1.5 s", true, 1},
        // The product's own limit: an answer to an upload is a few bytes, not a megabyte.
        Unending{"EndlessUploadAnswer", "/__up", {.endlessBody = true}, nullptr, "Upload answer was longer than 1 MB", true, 1}),
    [](const testing::TestParamInfo<Unending> &info) { return std::string(info.param.name); });

// A latency answer without end is cut at its limit and left out, like a request that failed; the
// test goes on.
TEST_F(SpeedTest, AnEndlessLatencyAnswerIsLeftOut)
{
    server.route("/cdn-cgi/trace", {.endlessBody = true});
    SpeedTestService service(AppSettings(), config(), clock);
    const SpeedTestResult r = run(service);
    EXPECT_FALSE(r.latencyMs);
    EXPECT_TRUE(r.downloadSpeedMbps);
    EXPECT_TRUE(r.success);
    EXPECT_TRUE(test::waitUntil([&] { return server.connectionsOpen() == 0; }));
}

TEST_F(SpeedTest, OnlyHttpAndHttpsURLsAreUsed)
{
    useURLs(QStringLiteral("ftp://127.0.0.1/__down"), QStringLiteral("file:///etc/passwd"));
    SpeedTestService service(AppSettings(), config(), clock);
    const SpeedTestResult r = run(service);
    EXPECT_FALSE(r.success);
    EXPECT_FALSE(r.serverName) << "no usable download URL, no server";
    EXPECT_EQ(r.errorMessage, QStringLiteral("Failed to measure speeds"));
    EXPECT_TRUE(r.latencyMs) << "the latency phase still ran";
    EXPECT_EQ(server.requests().size(), 5u) << "nothing but the latency requests reached the server";

    for (const char *bad : {"", "not a url", "ftp://host/x", "file:///tmp/x", "https://", "data:text/plain,hi"})
        EXPECT_FALSE(SpeedTestService::transferURL(QString::fromLatin1(bad))) << bad;
    EXPECT_TRUE(SpeedTestService::transferURL(QStringLiteral("https://127.0.0.1/__down?bytes=5")));
    EXPECT_TRUE(SpeedTestService::transferURL(QStringLiteral("http://127.0.0.1:8080/__up")));
}

TEST_F(SpeedTest, ASecondTestWhileOneRunsIsRefusedAtOnce)
{
    server.route("/cdn-cgi/trace", {.body = "x", .delayMs = 100});
    SpeedTestService service(AppSettings(), config(), clock);
    int firstCalls = 0;
    std::optional<SpeedTestResult> first;
    service.runTest(SpeedTestTrigger::manual, [&](const SpeedTestResult &r) {
        ++firstCalls;
        first = r;
    });
    ASSERT_TRUE(service.isRunning());

    for (SpeedTestTrigger trigger : {SpeedTestTrigger::manual, SpeedTestTrigger::scheduled}) {
        std::optional<SpeedTestResult> refused;
        service.runTest(trigger, [&](const SpeedTestResult &r) { refused = r; });
        ASSERT_TRUE(refused) << "a refusal comes before runTest returns";
        EXPECT_FALSE(refused->success);
        EXPECT_EQ(refused->errorMessage, QStringLiteral("Test already in progress"));
        EXPECT_EQ(refused->trigger, trigger);
        EXPECT_EQ(refused->testDurationSeconds, 0);
        EXPECT_FALSE(refused->downloadSpeedMbps || refused->uploadSpeedMbps || refused->latencyMs || refused->jitterMs);
        EXPECT_FALSE(refused->serverName);
    }

    ASSERT_TRUE(test::waitUntil([&] { return firstCalls > 0; }));
    EXPECT_TRUE(first->success) << "the running test was not disturbed";
    EXPECT_EQ(server.requestCount("/cdn-cgi/trace"), 5);
}

TEST_F(SpeedTest, AutomaticTriggersAreRateLimitedOnTheClock)
{
    SpeedTestService service(AppSettings(), config(), clock);
    EXPECT_TRUE(run(service, SpeedTestTrigger::scheduled).success) << "the first test is never limited";
    const Date firstStart = *service.lastTestTime();

    clock.advance(59);
    std::optional<SpeedTestResult> refused;
    service.runTest(SpeedTestTrigger::scheduled, [&](const SpeedTestResult &r) { refused = r; });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->errorMessage, QStringLiteral("Rate limited - please wait before running another test"));
    EXPECT_EQ(service.lastTestTime(), firstStart) << "a refusal does not move the window";
    EXPECT_FALSE(service.isRunning());

    clock.advance(1);
    EXPECT_TRUE(run(service, SpeedTestTrigger::degradation).success) << "60 s after the last start";

    clock.advance(1);
    EXPECT_TRUE(run(service, SpeedTestTrigger::manual).success) << "manual tests are never limited";
    EXPECT_EQ(service.lastTestTime(), clock.now()) << "but they restart the window";
    std::optional<SpeedTestResult> again;
    service.runTest(SpeedTestTrigger::scheduled, [&](const SpeedTestResult &r) { again = r; });
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->success);
}

TEST(SpeedTestDefaults, LatencyTargetIsTheTracePageOfThePingTarget)
{
    EXPECT_EQ(SpeedTestService::defaultLatencyURL().toString(), QStringLiteral("https://1.1.1.1/cdn-cgi/trace"));
}
