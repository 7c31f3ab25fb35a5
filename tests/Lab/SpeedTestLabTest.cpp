// The speed test over a slow link: a lab namespace whose loopback is shaped to 800 kbit/s by the
// kernel's token bucket (with Ethernet-sized packets), with the test server inside it. Neither
// transfer can finish within its deadline; each ends there with the rate of what it moved, as a
// real slow line gives it: the download what was read, the upload what the server's TCP took
// (bytes still in this side's buffers have not travelled). All traffic stays inside the lab.

#include <gtest/gtest.h>

#include <optional>

#include "Core/Protocols/MockTimeProvider.h"
#include "Services/SpeedTestService.h"
#include "support/EventLoopWait.h"
#include "support/LabFixture.h"
#include "support/LoopbackHttpServer.h"

namespace tesmar::test {
namespace {

class SpeedTestLab : public LabTest {
protected:
    void SetUpLab() override
    {
        ASSERT_TRUE(lab().addNamespace(line));
        // Packets of Ethernet size, one by one, as they cross a real line (loopback would hand the
        // queue 64 KB bursts, more than a slow line's buffer holds).
        ASSERT_TRUE(lab().ip(line, {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("mtu"),
            QStringLiteral("1500"), QStringLiteral("gso_max_size"), QStringLiteral("1500"), QStringLiteral("gso_max_segs"),
            QStringLiteral("1")}));
        const NetworkLab::Result shaped = lab().exec(line, QStringLiteral("tc"),
            {QStringLiteral("qdisc"), QStringLiteral("add"), QStringLiteral("dev"), QStringLiteral("lo"), QStringLiteral("root"),
                QStringLiteral("tbf"), QStringLiteral("rate"), QStringLiteral("800kbit"), QStringLiteral("burst"),
                QStringLiteral("4kb"), QStringLiteral("latency"), QStringLiteral("200ms")});
        ASSERT_EQ(shaped.exitCode, 0) << shaped.output.toStdString();
    }

    const QString line = QStringLiteral("line");
};

// 20 MB to fetch and 1 MB to send over 800 kbit/s: minutes of work. The deadlines are shortened
// from the product's 120 s and 60 s to 4 s each to keep the test short; the link and the byte
// limit are as they would be.
TEST_F(SpeedTestLab, ASlowLinkGetsBothRatesFromWhatMovedWithinTheDeadlines)
{
    NetworkLab::Enter inside(lab(), line);
    ASSERT_TRUE(inside.ok());
    LoopbackHttpServer server; // its thread starts in the lab, behind the shaped loopback
    ASSERT_TRUE(server.isListening());
    server.route("/cdn-cgi/trace", {.body = "fl=1\n"});
    server.route("/__down", {.generatedBytes = 20'000'000});
    server.route("/__up", {.body = "ok"});
    AppSettings settings;
    settings.speedTestDownloadURL = server.url(QStringLiteral("/__down?bytes=20000000"));
    settings.speedTestUploadURL = server.url(QStringLiteral("/__up"));

    SpeedTestService::Config config;
    config.latencyURL = QUrl(server.url(QStringLiteral("/cdn-cgi/trace")));
    config.downloadDeadlineMs = 4000;
    config.uploadDeadlineMs = 4000;
    MockTimeProvider clock;
    SpeedTestService service(settings, config, clock);
    std::optional<SpeedTestResult> result;
    service.runTest(SpeedTestTrigger::manual, [&](const SpeedTestResult &r) { result = r; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 30000));

    EXPECT_TRUE(result->success);
    EXPECT_FALSE(result->errorMessage);
    ASSERT_TRUE(result->downloadSpeedMbps);
    ASSERT_TRUE(result->uploadSpeedMbps);
    // The link's 800 kbit/s carry the headers and the other side's acknowledgements too: a little
    // less of data.
    EXPECT_NEAR(*result->downloadSpeedMbps, 0.75, 0.15);
    EXPECT_NEAR(*result->uploadSpeedMbps, 0.75, 0.15);
    EXPECT_EQ(server.requestCount("/__down"), 1);
    EXPECT_EQ(server.requestCount("/__up"), 0) << "the upload was cut off before the server had it whole";
}

} // namespace
} // namespace tesmar::test
