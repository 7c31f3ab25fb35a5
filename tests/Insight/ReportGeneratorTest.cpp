#include <functional>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>

#include "Core/Protocols/MockTimeProvider.h"
#include "Insight/MockTracerouteProvider.h"
#include "Insight/ReportGenerator.h"
#include "InsightFixtures.h"
#include "Platform/AppPaths.h"
#include "support/PinnedLocaleAndZone.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

namespace tesmar {
namespace {

// 2025-03-05 14:25:30 UTC.
constexpr double kNow = 1'741'184'730.0;

Date at(double seconds) { return dateFromSecondsSince1970(seconds); }

AppSettings labSettings()
{
    AppSettings s;
    s.healthCheckInterval = 5;
    s.pingTarget = QStringLiteral("192.0.2.53");
    s.httpTarget = QStringLiteral("https://probe.example/health");
    s.dnsTarget = QStringLiteral("probe.example");
    return s;
}

NetworkMetric sample(double t, bool internet, std::optional<double> latencyMs, double lossPercent = 0,
    const QString &ssid = QStringLiteral("Home"))
{
    NetworkMetric m;
    m.id = newUuid();
    m.timestamp = at(t);
    m.gatewayReachable = true;
    m.internetReachable = internet;
    m.internetLatencyMs = latencyMs;
    m.packetLossPercent = lossPercent;
    m.httpSuccess = internet;
    m.httpResponseTimeMs = internet ? std::optional<double>(180.0) : std::nullopt;
    m.dnsSuccess = internet;
    m.dnsResolutionTimeMs = internet ? std::optional<double>(12.0) : std::nullopt;
    m.ssid = ssid;
    m.localIP = QStringLiteral("192.168.1.20");
    m.gatewayIP = QStringLiteral("192.168.1.1");
    return m;
}

NetworkEvent event(double start, std::optional<double> end, EventType type, Severity severity, const QString &details)
{
    NetworkEvent e;
    e.id = newUuid();
    e.startTime = at(start);
    e.endTime = end ? std::optional<Date>(at(*end)) : std::nullopt;
    e.eventType = type;
    e.severity = severity;
    e.likelyCause = LikelyCause::isp;
    e.details = details;
    return e;
}

SpeedTestResult speedTest(double t, std::optional<double> down, std::optional<double> up)
{
    SpeedTestResult r;
    r.id = newUuid();
    r.timestamp = at(t);
    r.downloadSpeedMbps = down;
    r.uploadSpeedMbps = up;
    r.success = down.has_value();
    return r;
}

TracerouteResult trace(const QString &destination, double t, bool lastAnswered)
{
    TracerouteResult r = MockTracerouteProvider::defaultResult(destination, at(t));
    if (!lastAnswered) {
        r.hops.back().address.reset();
        r.hops.back().latencyMs.reset();
        r.hops.back().isTimeout = true;
    }
    return r;
}

// A network name that tries every Markdown trick: a link, an image that would fetch when viewed,
// raw HTML, emphasis, a heading and a line break.
const QString kHostileName = QStringLiteral("[Free WiFi](http://evil.example/x) ![p](http://evil.example/p.png) "
                                            "<img src=x onerror=alert(1)> **bold** `code`\n# Heading | cell");

// Compares with the golden file tests/Insight/golden/<name>.md; TESMAR_UPDATE_GOLDEN=1 rewrites it.
void expectGolden(const QString &name, const QString &markdown)
{
    const QString path = QStringLiteral(TESMAR_SOURCE_DIR "/tests/Insight/golden/") + name + QStringLiteral(".md");
    if (qEnvironmentVariableIsSet("TESMAR_UPDATE_GOLDEN")) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(markdown.toUtf8());
        return;
    }
    QFile in(path);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << path.toStdString();
    EXPECT_EQ(markdown, QString::fromUtf8(in.readAll())) << name.toStdString();
}

class ReportGeneratorTest : public testing::Test {
protected:
    // Two hours of samples every 10 minutes; one outage sample and one without latency.
    std::vector<NetworkMetric> metrics() const
    {
        std::vector<NetworkMetric> list;
        const double latencies[] = {12, 14, 9, 30, 11, 15, 13, 10, 16, 12, 14};
        for (int i = 0; i < 11; ++i)
            list.push_back(sample(kNow - 7200 + i * 600, true, latencies[i], i == 3 ? 5.0 : 0.0));
        list.push_back(sample(kNow - 600, false, std::nullopt, 100.0));
        return list;
    }

    std::vector<NetworkEvent> events() const
    {
        return {
            event(kNow - 620, kNow - 500, EventType::internetDrop, Severity::critical,
                QStringLiteral("Internet unreachable for 120 seconds")),
            event(kNow - 3600, kNow - 3330, EventType::latencyDip, Severity::moderate,
                QStringLiteral("Latency 310 ms above the 120 ms threshold <see> [log](http://x)")),
            event(kNow - 60, std::nullopt, EventType::connectionRestored, Severity::minor, QStringLiteral("Back online")),
        };
    }

    test::PinnedLocaleAndZone pinned_;
    MockTimeProvider clock_{at(kNow)};
    ReportGenerator generator_{clock_, labSettings()};
};

// --- golden documents ---------------------------------------------------------------------------

TEST_F(ReportGeneratorTest, ComplaintGolden)
{
    const std::vector<TracerouteResult> traces = {trace(QStringLiteral("probe.example"), kNow - 300, true),
        trace(QStringLiteral("[x](http://evil.example)"), kNow - 200, false),
        trace(QStringLiteral("192.0.2.53"), kNow - 100, true), trace(QStringLiteral("fourth.example"), kNow - 50, true)};
    const Report report = generator_.generateISPComplaintReport(metrics(), events(),
        {speedTest(kNow - 1800, 94.25, 18.5), speedTest(kNow - 900, std::nullopt, std::nullopt),
            speedTest(kNow - 100, 88.75, 19.5)},
        traces, test::fullIspProfile());
    EXPECT_EQ(report.type, ReportType::ispComplaint);
    EXPECT_EQ(report.generatedAt, at(kNow));
    ASSERT_EQ(report.sections.size(), 6u);
    EXPECT_EQ(report.sections[4].title, QStringLiteral("Long-term Service Profile"));
    expectGolden(QStringLiteral("complaint"), generator_.exportToMarkdown(report));
}

TEST_F(ReportGeneratorTest, ComplaintWithoutDataSaysSo)
{
    const Report report = generator_.generateISPComplaintReport({}, {}, {}, {}, std::nullopt);
    ASSERT_EQ(report.sections.size(), 5u);
    const QString md = generator_.exportToMarkdown(report);
    EXPECT_FALSE(md.contains(QStringLiteral("0.0%"))) << md.toStdString();
    EXPECT_FALSE(md.contains(QStringLiteral(" 0 ms"))) << md.toStdString();
    expectGolden(QStringLiteral("complaint-empty"), md);
}

TEST_F(ReportGeneratorTest, ITSupportGoldenWithAHostileNetworkName)
{
    std::vector<NetworkMetric> list = metrics();
    list.back().ssid = kHostileName;
    list.back().gatewayIP = QStringLiteral("<b>192.168.1.1</b>");
    std::vector<NetworkEvent> many = events();
    for (int i = 0; i < 10; ++i)
        many.push_back(event(kNow - 7000 + i * 60, kNow - 6990 + i * 60, EventType::dnsDrop, Severity::severe,
            QStringLiteral("DNS lookup of probe.example failed (%1)").arg(i + 1)));
    const Report report = generator_.generateITSupportReport(list, many, QStringLiteral("Laptop *x86_64*, Debian 12"));
    const QString md = generator_.exportToMarkdown(report);
    // No markup character of the name is left unescaped.
    for (const char *raw : {"[Free WiFi](", "![p](", "<img", "**bold**", "`code`", "\n# Heading", "<b>", "| cell"}) {
        const QRegularExpression unescaped(QStringLiteral("(?<!\\\\)") + QRegularExpression::escape(QLatin1String(raw)));
        EXPECT_FALSE(unescaped.match(md).hasMatch()) << raw;
    }
    expectGolden(QStringLiteral("it-support"), md);
}

TEST_F(ReportGeneratorTest, ITSupportWithoutDataSaysSo)
{
    const Report report = generator_.generateITSupportReport({}, {}, std::nullopt);
    const QString md = generator_.exportToMarkdown(report);
    EXPECT_TRUE(report.sections[0].content.endsWith(QStringLiteral("- Gateway: Unknown\n")));
    expectGolden(QStringLiteral("it-support-empty"), md);
}

TEST_F(ReportGeneratorTest, StoryGolden)
{
    RootCauseAnalysis analysis = test::fullAnalysis();
    analysis.primaryCause.suggestedAction.reset();
    analysis.narrativeExplanation = QStringLiteral("Evenings are slow: the provider's line is *congested*.");
    const ReportPeriod period{at(kNow - 3600), at(kNow)};
    const Report report = generator_.generateStoryReport(QStringLiteral("Evening of the 5th [draft]"), period, metrics(),
        events(), analysis);
    EXPECT_EQ(report.type, ReportType::story);
    expectGolden(QStringLiteral("story"), generator_.exportToMarkdown(report));
}

TEST_F(ReportGeneratorTest, StoryWithoutDataSaysSo)
{
    const Report report =
        generator_.generateStoryReport(QStringLiteral("Network Summary"), {at(kNow - 86400), at(kNow)}, {}, {}, std::nullopt);
    ASSERT_EQ(report.sections.size(), 2u);
    EXPECT_TRUE(report.sections[1].charts.empty());
    expectGolden(QStringLiteral("story-empty"), generator_.exportToMarkdown(report));
}

// --- rendering ------------------------------------------------------------------------------------

TEST_F(ReportGeneratorTest, MarkdownLayout)
{
    const ChartData chart{newUuid(), QStringLiteral("Latency"), ChartData::ChartType::line, {}};
    const struct {
        const char *name;
        Report report;
        QString expected;
    } cases[] = {
        {"no subtitle, no sections", Report{newUuid(), QStringLiteral("T"), std::nullopt, at(kNow), ReportType::story, {}},
            QStringLiteral("# T\n\nGenerated: Mar 5, 2025, 2:25:30 PM\n\n---\n\n")},
        {"subtitle and an empty section",
            Report{newUuid(), QStringLiteral("T"), QStringLiteral("S"), at(kNow), ReportType::story,
                {ReportSection{newUuid(), QStringLiteral("A"), QString(), {}},
                    ReportSection{newUuid(), QStringLiteral("B"), QStringLiteral("b"), {chart, chart}}}},
            QStringLiteral("# T\n\n*S*\n\nGenerated: Mar 5, 2025, 2:25:30 PM\n\n---\n\n## A\n\n\n\n## B\n\nb\n\n"
                           "*[Charts would be rendered in the app]*\n\n")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(generator_.exportToMarkdown(c.report), c.expected) << c.name;
}

} // namespace
} // namespace tesmar

namespace tesmar {
namespace {

// --- sections -------------------------------------------------------------------------------------

TEST_F(ReportGeneratorTest, TimelineListsTwentyAndCountsTheRest)
{
    for (const auto &[count, overflow] : {std::pair{0, 0}, std::pair{20, 0}, std::pair{21, 1}, std::pair{25, 5}}) {
        std::vector<NetworkEvent> list;
        for (int i = 0; i < count; ++i)
            list.push_back(event(kNow - 1000 + i, kNow - 990 + i, EventType::httpDip, Severity::minor, QStringLiteral("e")));
        const QString content = generator_.generateIssueTimeline(list).content;
        EXPECT_EQ(content.count(QStringLiteral("**HTTP Dip**")), std::min(count, 20)) << count;
        EXPECT_EQ(content.contains(QStringLiteral("20. **HTTP Dip**")), count >= 20) << count;
        EXPECT_EQ(content.contains(QStringLiteral("21. ")), false) << count;
        const QString line = QStringLiteral("\n*... and %1 additional events not shown*\n").arg(overflow);
        EXPECT_EQ(content.endsWith(line), overflow > 0) << count;
        EXPECT_EQ(content == QStringLiteral("**Documented Issues**\n\nNo issues were recorded."), count == 0) << count;
    }
}

TEST_F(ReportGeneratorTest, AveragesAreRoundedPerSectionAndAbsentValuesAreNoData)
{
    // 12.46 ms on average: 12 in the summary, 12.5 in the two statistics sections.
    std::vector<NetworkMetric> list{sample(kNow - 20, true, 12.0), sample(kNow - 10, true, 12.92)};
    MetricSummary summary = MetricSummary::of(list);
    EXPECT_TRUE(generator_.generateExecutiveSummary({}, summary).content.contains(QStringLiteral("- Average latency: 12 ms\n")));
    EXPECT_TRUE(generator_.generatePerformanceMetrics(summary, {}).content.contains(QStringLiteral("- Average: 12.5 ms\n")));
    EXPECT_TRUE(generator_.generateTechnicalDetails(summary).content.contains(QStringLiteral("- Average: 12.5 ms\n")));

    // Samples without any latency (an outage): no latency figure is made up, the chart shows 0.
    list = {sample(kNow - 20, false, std::nullopt, 100), sample(kNow - 10, false, std::nullopt, 100)};
    summary = MetricSummary::of(list);
    const ReportSection performance = generator_.generatePerformanceMetrics(summary, {});
    EXPECT_TRUE(performance.content.startsWith(
        QStringLiteral("**Latency Statistics**\n- Average: No data\n- Minimum: No data\n- Maximum: No data\n\n"
                       "**Packet Loss**\n- Average: 100.00%\n")))
        << performance.content.toStdString();
    ASSERT_EQ(performance.charts.size(), 1u);
    EXPECT_EQ(performance.charts[0].dataPoints,
        (std::vector<ChartData::Point>{{at(kNow - 20), 0.0}, {at(kNow - 10), 0.0}}));
    const QString summaryText = generator_.generateExecutiveSummary({}, summary).content;
    EXPECT_TRUE(summaryText.contains(QStringLiteral("- Overall uptime: 0.0%\n- Average latency: No data\n")))
        << summaryText.toStdString();
}

TEST_F(ReportGeneratorTest, DropsAndDips)
{
    const std::vector<NetworkEvent> restoredOnly{
        event(kNow - 10, kNow, EventType::connectionRestored, Severity::minor, QStringLiteral("ok"))};
    const QString content = generator_.generateExecutiveSummary(restoredOnly, MetricSummary()).content;
    EXPECT_TRUE(content.contains(QStringLiteral("- Total connection drops: 0\n- Performance degradation events: 1\n")));
}

TEST_F(ReportGeneratorTest, TechnicalDetailsCountChecksOverAllSamples)
{
    std::vector<NetworkMetric> list;
    for (int i = 0; i < 10; ++i)
        list.push_back(sample(kNow - 100 + i, i < 7, i < 7 ? std::optional<double>(20) : std::nullopt));
    const QString content = generator_.generateTechnicalDetails(MetricSummary::of(list)).content;
    EXPECT_TRUE(content.startsWith(QStringLiteral("**Network Statistics** (Last 10 checks)\n\nGateway Reachability: 10/10 "
                                                  "checks\nInternet Reachability: 7/10 checks\n")))
        << content.toStdString();
}

TEST_F(ReportGeneratorTest, EvidenceShowsThreeTraceroutes)
{
    std::vector<TracerouteResult> traces;
    for (int i = 0; i < 4; ++i)
        traces.push_back(trace(QStringLiteral("t%1.example").arg(i), kNow - 100 + i, i != 1));
    TracerouteResult empty;
    empty.destination = QStringLiteral("nohops.example");
    empty.completed = true;
    traces.insert(traces.begin() + 2, empty);
    const QString content = generator_.generateEvidenceSection(traces).content;
    EXPECT_EQ(content.count(QStringLiteral("Destination: ")), 3);
    EXPECT_TRUE(content.contains(QStringLiteral("Destination: t0.example\n")));
    EXPECT_TRUE(content.contains(QStringLiteral("Destination: t1.example\nTime: Mar 5, 2025, 2:23:51 PM\nHops: 4\nCompleted: No\n")));
    EXPECT_TRUE(content.contains(QStringLiteral("Destination: nohops.example\nTime: Jan 1, 1970, 12:00:00 AM\nHops: 0\nCompleted: No\n")));
    EXPECT_FALSE(content.contains(QStringLiteral("t2.example")));
    EXPECT_FALSE(generator_.generateEvidenceSection({}).content.contains(QStringLiteral("Traceroute")));
}

TEST_F(ReportGeneratorTest, MethodologyStatesTheIntervalAndTargetsInForce)
{
    const struct {
        double interval;
        const char *expected;
    } cases[] = {
        {2, "every 2 seconds"}, {1, "every second"}, {2.5, "every 2.5 seconds"}, {0.2, "every second"}, // at least 1 s
        {600, "every 60 seconds"},                                                                      // at most 60 s
        {std::numeric_limits<double>::quiet_NaN(), "every 2 seconds"},                                  // the default
    };
    for (const auto &c : cases) {
        AppSettings settings = labSettings();
        settings.healthCheckInterval = c.interval;
        settings.pingTarget = QStringLiteral("lab-resolver_1");
        const QString content = ReportGenerator(clock_, settings).generateEvidenceSection({}).content;
        EXPECT_TRUE(content.contains(QStringLiteral("- Gateway connectivity checks ") + QLatin1String(c.expected) + QLatin1Char('\n')))
            << c.interval << content.toStdString();
        EXPECT_TRUE(content.contains(QStringLiteral("(lab-resolver\\_1)"))) << content.toStdString();
    }
}

TEST_F(ReportGeneratorTest, StoryKeepsEventsAndSamplesWithinTheRangeBothEndsIncluded)
{
    const ReportPeriod period{at(kNow - 3600), at(kNow)};
    const std::vector<NetworkEvent> list{
        event(kNow - 3600.001, std::nullopt, EventType::wifiDrop, Severity::severe, QStringLiteral("before")),
        event(kNow - 3600, std::nullopt, EventType::wifiDrop, Severity::severe, QStringLiteral("at start")),
        event(kNow, std::nullopt, EventType::dnsDrop, Severity::severe, QStringLiteral("at end")),
        event(kNow + 0.001, std::nullopt, EventType::dnsDrop, Severity::severe, QStringLiteral("after")),
    };
    const std::vector<NetworkMetric> samples{sample(kNow - 3601, true, 5), sample(kNow - 3600, true, 6),
        sample(kNow, true, 7), sample(kNow + 1, true, 8)};
    const Report report = generator_.generateStoryReport(QStringLiteral("S"), period, samples, list, std::nullopt);
    ASSERT_EQ(report.sections.size(), 3u);
    EXPECT_TRUE(report.sections[0].content.endsWith(QStringLiteral("\n\n2 issue(s) detected during this period.")));
    const QString &happened = report.sections[1].content;
    EXPECT_TRUE(happened.contains(QStringLiteral("at start")));
    EXPECT_TRUE(happened.contains(QStringLiteral("at end")));
    EXPECT_FALSE(happened.contains(QStringLiteral("before")));
    EXPECT_FALSE(happened.contains(QStringLiteral("after")));
    ASSERT_EQ(report.sections[2].charts.size(), 1u);
    EXPECT_EQ(report.sections[2].charts[0].title, QStringLiteral("Latency"));
    EXPECT_EQ(report.sections[2].charts[0].dataPoints,
        (std::vector<ChartData::Point>{{at(kNow - 3600), 6.0}, {at(kNow), 7.0}}));
}

TEST_F(ReportGeneratorTest, ITSupportListsTenEventsWithoutOverflowButCountsEverything)
{
    std::vector<NetworkEvent> list;
    for (int i = 0; i < 15; ++i)
        list.push_back(event(kNow - 1000 + i, kNow - 990 + i, EventType::wifiDrop, Severity::severe, QStringLiteral("e")));
    std::vector<NetworkMetric> samples;
    for (int i = 0; i < 30; ++i)
        samples.push_back(sample(kNow - 300 + i, true, 10));
    const Report report = generator_.generateITSupportReport(samples, list, std::nullopt);
    ASSERT_EQ(report.sections.size(), 3u);
    EXPECT_TRUE(report.sections[0].content.contains(QStringLiteral("- 15 complete outage(s)\n")));
    EXPECT_TRUE(report.sections[1].content.startsWith(QStringLiteral("**Network Statistics** (Last 30 checks)")));
    EXPECT_EQ(report.sections[2].content.count(QStringLiteral("**Wi-Fi Drop**")), 10);
    EXPECT_FALSE(report.sections[2].content.contains(QStringLiteral("additional events")));
}

TEST_F(ReportGeneratorTest, ProfileSectionReadsTheProfile)
{
    ISPHealthProfile profile = test::fullIspProfile();
    profile.offPeakHours.clear();
    const QString content = generator_.generateISPProfileSection(profile).content;
    EXPECT_TRUE(content.contains(QStringLiteral("- Reliability Score: 85/100 (Grade: B)\n")));
    EXPECT_TRUE(content.endsWith(QStringLiteral("\n**Best Performance Hours:** ")));
}

TEST_F(ReportGeneratorTest, NumbersIgnoreTheUsersLocale)
{
    test::PinnedLocaleAndZone german("de_DE");
    const MetricSummary summary = MetricSummary::of({sample(kNow - 10, true, 1234.56, 0.5)});
    const QString content = generator_.generatePerformanceMetrics(summary, {}).content;
    EXPECT_TRUE(content.contains(QStringLiteral("- Average: 1234.6 ms\n"))) << content.toStdString();
    EXPECT_TRUE(content.contains(QStringLiteral("- Average: 0.50%\n"))) << content.toStdString();
}

} // namespace
} // namespace tesmar
