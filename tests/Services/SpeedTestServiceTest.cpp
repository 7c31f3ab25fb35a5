#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <optional>

#include <QHostAddress>
#include <QTcpServer>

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

    // The settings the services are made with.
    void useURLs(const QString &download, const QString &upload)
    {
        urls.speedTestDownloadURL = download;
        urls.speedTestUploadURL = upload;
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
    AppSettings urls;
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
    SpeedTestService service(urls, config(), clock);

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
    // Stopped by a bound: timed up to the stop, not to the last read before it.
    Response stopped = download(1'100'000, 1.0, 100'000, 2.0);
    stopped.ended = at(3.0);
    EXPECT_NEAR(*SpeedTestService::downloadRate(stopped), 4.0, 1e-6);
    stopped.complete = true; // one that ended by itself ends at its last read
    EXPECT_NEAR(*SpeedTestService::downloadRate(stopped), 8.0, 1e-6);

    Response upload;
    upload.requestSent = at(0.2);
    upload.responseStarted = at(0.7);
    EXPECT_NEAR(*SpeedTestService::uploadRate(1'000'000, upload), 16.0, 1e-6);
    upload.responseStarted.reset();
    EXPECT_FALSE(SpeedTestService::uploadRate(1'000'000, upload));
    // Stopped before an answer: what the server acknowledged, up to the stop; a body taken whole
    // and never answered is no measurement.
    upload.ended = at(2.7);
    upload.bodyBytesAcknowledged = 250'000;
    EXPECT_NEAR(*SpeedTestService::uploadRate(1'000'000, upload), 0.8, 1e-6);
    upload.bodyBytesAcknowledged = 1'000'000;
    EXPECT_FALSE(SpeedTestService::uploadRate(1'000'000, upload));
    upload.bodyBytesAcknowledged = 0;
    EXPECT_FALSE(SpeedTestService::uploadRate(1'000'000, upload));
}

TEST_F(SpeedTest, ALargeStreamedDownloadIsCountedAsItArrives)
{
    // 32 MB in many reads, never held whole (HttpTransferTest counts them byte for byte).
    constexpr qint64 big = 32'000'000;
    server.route("/__down", {.generatedBytes = big, .delayMs = 200});
    SpeedTestService service(urls, config(), clock);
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
    SpeedTestService service(urls, config(), clock);
    const SpeedTestResult r = run(service);
    EXPECT_FALSE(r.downloadSpeedMbps);
    EXPECT_FALSE(r.uploadSpeedMbps);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.errorMessage, QStringLiteral("Failed to measure speeds. Download failed: the server answered with "
                                             "status 404. Upload failed: the server answered with status 500"));
    EXPECT_EQ(server.requests().back().bodyBytes, 1'000'000);

    // An upload redirected with "see other" would be a GET: its bytes were not taken.
    server.route("/__down", {.generatedBytes = downloadBytes});
    server.route("POST", "/__up", {.status = 303, .headers = {{"Location", "/thanks"}}});
    server.route("/thanks", {.body = "thanks"});
    const SpeedTestResult redirected = run(service);
    EXPECT_TRUE(redirected.downloadSpeedMbps);
    EXPECT_FALSE(redirected.uploadSpeedMbps);
    EXPECT_TRUE(redirected.success);
    EXPECT_EQ(redirected.errorMessage, QStringLiteral("Upload failed: the server redirected it without its data"));
    EXPECT_EQ(server.requestCount("/thanks"), 1);
}

TEST_F(SpeedTest, FailedLatencyRequestsLeaveLatencyOutButTheTestGoesOn)
{
    server.route("/cdn-cgi/trace", {.dropConnection = true});
    SpeedTestService service(urls, config(), clock);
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
    SpeedTestService service(urls, config(250), clock);
    const SpeedTestResult r = run(service);
    EXPECT_FALSE(r.latencyMs);
    EXPECT_FALSE(r.downloadSpeedMbps);
    EXPECT_FALSE(r.uploadSpeedMbps);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.errorMessage, QStringLiteral("Failed to measure speeds. Download failed: no answer within 0.25 s. "
                                             "Upload failed: no answer within 0.25 s"));
}

// A link too slow for the whole download in the deadline still gets its speed: 20 MB paced at
// 100 kB/s (800 kbit/s). The deadline ends the download with the rate of what came, and the upload
// runs after it. The deadline is shortened from the product's 120 s to 4 s to keep the test short;
// the pace, the size and the byte limit are the and the product's.
TEST_F(SpeedTest, ASlowLinkGetsTheRateOfWhatItMovedWithinTheDeadline)
{
    server.route("/__down", {.generatedBytes = 20'000'000, .pacedBitsPerSecond = 800'000});
    SpeedTestService::Config bounded = config();
    bounded.downloadDeadlineMs = 4000;
    SpeedTestService service(urls, bounded, clock);

    const SpeedTestResult r = run(service);
    EXPECT_TRUE(r.success);
    EXPECT_FALSE(r.errorMessage);
    ASSERT_TRUE(r.downloadSpeedMbps);
    EXPECT_NEAR(*r.downloadSpeedMbps, 0.8, 0.2);
    EXPECT_TRUE(r.uploadSpeedMbps);
    EXPECT_EQ(server.requestCount("/__up"), 1);
    EXPECT_TRUE(test::waitUntil([&] { return server.connectionsOpen() == 0; })) << "the download was let go";
}

// Each transfer ends by its deadline or its byte limit (shortened here; the idle time-out stays the
// product's), whatever the server does: a transfer that was moving bytes gives the rate of what it
// moved, one that got no answer in time gives its reason. Either way the next phase runs and the
// test succeeds on the other rate, and every connection is closed.
struct Bounded {
    const char *name;
    const char *path; // the route that misbehaves
    LoopbackHttpServer::Response response;
    std::function<void(SpeedTestService::Config &)> bound;
    bool downloadMeasured;
    bool uploadMeasured;
    const char *reason; // the error message; null for none
};

void PrintTo(const Bounded &c, std::ostream *os) { *os << c.name; }

class SpeedTestBounds : public SpeedTest, public testing::WithParamInterface<Bounded> {};

TEST_P(SpeedTestBounds, EndTheTransferWithItsRateOrItsReasonAndTheTestGoesOn)
{
    const Bounded &c = GetParam();
    server.route(c.path, c.response);
    SpeedTestService::Config bounded;
    bounded.latencyURL = QUrl(server.url(QStringLiteral("/cdn-cgi/trace")));
    if (c.bound)
        c.bound(bounded);
    SpeedTestService service(urls, bounded, clock);

    const SpeedTestResult r = run(service);
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.errorMessage, c.reason ? std::optional(QString::fromLatin1(c.reason)) : std::nullopt);
    EXPECT_TRUE(r.latencyMs);
    EXPECT_EQ(r.downloadSpeedMbps.has_value(), c.downloadMeasured);
    EXPECT_EQ(r.uploadSpeedMbps.has_value(), c.uploadMeasured);
    EXPECT_EQ(server.requestCount("/__up"), 1) << "the upload ran whatever the download gave";
    EXPECT_TRUE(test::waitUntil([&] { return server.connectionsOpen() == 0; })) << "the transfer was let go";
}

const auto shortDownload = [](SpeedTestService::Config &c) { c.downloadDeadlineMs = 1500; };
const auto shortUpload = [](SpeedTestService::Config &c) { c.uploadDeadlineMs = 1500; };
const auto smallDownload = [](SpeedTestService::Config &c) { c.downloadMaxBytes = 5'000'000; };

INSTANTIATE_TEST_SUITE_P(Servers, SpeedTestBounds,
    testing::Values(
        // A byte every two seconds: the answer's head is not through by the deadline.
        Bounded{"TricklingDownload", "/__down", {.generatedBytes = downloadBytes, .dripIntervalMs = 2000}, shortDownload,
            false, true, "Download failed: no answer within 1.5 s"},
        // Dripped after a prompt head: what came is a rate.
        Bounded{"SlowDownloadBody", "/__down", {.generatedBytes = downloadBytes, .pacedBitsPerSecond = 80'000}, shortDownload,
            true, true, nullptr},
        Bounded{"EndlessDownload", "/__down", {.endlessBody = true}, smallDownload, true, true, nullptr},
        Bounded{"DownloadLongerThanTheLimit", "/__down", {.generatedBytes = 30'000'000}, smallDownload, true, true, nullptr},
        // The server took the bytes (loopback takes them at once) and never answered.
        Bounded{"TricklingUploadAnswer", "/__up", {.body = "ok", .dripIntervalMs = 2000}, shortUpload, true, false,
            "Upload failed: no answer within 1.5 s"},
        // The product's own limit on the answer: the upload was answered, so it was taken.
        Bounded{"EndlessUploadAnswer", "/__up", {.endlessBody = true}, nullptr, true, true, nullptr}),
    [](const testing::TestParamInfo<Bounded> &info) { return std::string(info.param.name); });

// A transfer that gives no rate says which one and why; with neither, the test fails with both.
TEST_F(SpeedTest, ATransferThatGivesNoRateTellsWhy)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString refused = QStringLiteral("http://127.0.0.1:%1/__up").arg(closed.serverPort());
    closed.close();
    server.route("/loop", {.status = 302, .headers = {{"Location", "/loop"}}});

    const struct {
        const char *name;
        QString download, upload;
        const char *reason;
    } cases[] = {
        {"redirect loop", server.url(QStringLiteral("/loop")), server.url(QStringLiteral("/__up")),
            "Download failed: the server redirected more than 20 times"},
        {"refused", server.url(QStringLiteral("/__down")), refused, "Upload failed: the server refused the connection"},
        {"both", server.url(QStringLiteral("/missing")), QStringLiteral("ftp://127.0.0.1/__up"),
            "Failed to measure speeds. Download failed: the server answered with status 404. Upload failed: the "
            "address is not an http or https URL"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        useURLs(c.download, c.upload);
        SpeedTestService service(urls, config(), clock);
        const SpeedTestResult r = run(service);
        EXPECT_EQ(r.errorMessage, QString::fromLatin1(c.reason));
        EXPECT_EQ(r.success, r.downloadSpeedMbps.has_value() || r.uploadSpeedMbps.has_value());
        EXPECT_EQ(r.success, QByteArray(c.name) != "both");
    }
}

// A latency answer without end is cut at its limit and left out, like a request that failed; the
// test goes on.
TEST_F(SpeedTest, AnEndlessLatencyAnswerIsLeftOut)
{
    server.route("/cdn-cgi/trace", {.endlessBody = true});
    SpeedTestService service(urls, config(), clock);
    const SpeedTestResult r = run(service);
    EXPECT_FALSE(r.latencyMs);
    EXPECT_TRUE(r.downloadSpeedMbps);
    EXPECT_TRUE(r.success);
    EXPECT_TRUE(test::waitUntil([&] { return server.connectionsOpen() == 0; }));
}

TEST_F(SpeedTest, OnlyHttpAndHttpsURLsAreUsed)
{
    useURLs(QStringLiteral("ftp://127.0.0.1/__down"), QStringLiteral("file:///etc/passwd"));
    SpeedTestService service(urls, config(), clock);
    const SpeedTestResult r = run(service);
    EXPECT_FALSE(r.success);
    EXPECT_FALSE(r.serverName) << "no usable download URL, no server";
    EXPECT_EQ(r.errorMessage, QStringLiteral("Failed to measure speeds. Download failed: the address is not an http "
                                             "or https URL. Upload failed: the address is not an http or https URL"));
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
    SpeedTestService service(urls, config(), clock);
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
    SpeedTestService service(urls, config(), clock);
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
