#include <algorithm>
#include <cmath>

#include "Insight/ReportGenerator.h"
#include "Insight/ReportText.h"
#include "Utilities/DateFormatters.h"
#include "Utilities/Uuid.h"

namespace tesmar {

using namespace reporttext;

namespace {

ReportSection section(const QString &title, QString content, std::vector<ChartData> charts = {})
{
    return ReportSection{newUuid(), title, std::move(content), std::move(charts)};
}

ChartData latencyChart(const QString &title, MetricSummary &metrics)
{
    return ChartData{newUuid(), title, ChartData::ChartType::line, metrics.takeLatencyPoints()};
}

// "every 2 seconds", "every second", "every 2.5 seconds".
QString intervalText(double seconds)
{
    if (seconds == 1.0)
        return QStringLiteral("every second");
    return QStringLiteral("every ") + QString::number(seconds, 'g', 4) + QStringLiteral(" seconds");
}

std::optional<double> averageOf(const std::vector<SpeedTestResult> &tests, std::optional<double> SpeedTestResult::*field)
{
    double sum = 0;
    qint64 count = 0;
    for (const SpeedTestResult &t : tests) {
        const std::optional<double> &value = t.*field;
        if (value && std::isfinite(*value)) {
            sum += *value;
            ++count;
        }
    }
    if (count == 0)
        return std::nullopt;
    return sum / static_cast<double>(count);
}

} // namespace

ReportSection ReportGenerator::generateExecutiveSummary(const std::vector<NetworkEvent> &events,
    const MetricSummary &metrics) const
{
    const auto [drops, dips] = dropsAndDips(events);
    const QString from = metrics.firstTimestamp() ? DateFormatters::readable(*metrics.firstTimestamp()) : QString::fromLatin1(noData);
    const QString to = metrics.lastTimestamp() ? DateFormatters::readable(*metrics.lastTimestamp()) : QString::fromLatin1(noData);
    QString content = QStringLiteral("**Summary**\n\nThis report documents persistent network performance issues affecting my "
                                     "internet service.\n\n**Key Findings:**\n- Total connection drops: ");
    content += QString::number(drops);
    content += QStringLiteral("\n- Performance degradation events: ") + QString::number(dips);
    content += QStringLiteral("\n- Overall uptime: ") + figure(metrics.uptimePercent(), 1, QStringLiteral("%"));
    content += QStringLiteral("\n- Average latency: ") + figure(metrics.averageLatencyMs(), 0, QStringLiteral(" ms"));
    content += QStringLiteral("\n\n**Monitoring Period:**\n- From: ") + from;
    content += QStringLiteral("\n- To: ") + to;
    content += QStringLiteral("\n- Total samples: ") + QString::number(metrics.sampleCount());
    content += QStringLiteral("\n\nThe data presented in this report was collected using automated network monitoring "
                              "software.");
    return section(QStringLiteral("Executive Summary"), content);
}

ReportSection ReportGenerator::generateIssueTimeline(const std::vector<NetworkEvent> &events, std::size_t limit,
    const EventLinks *links) const
{
    QString content = QStringLiteral("**Documented Issues**\n\n");
    const std::size_t shown = std::min(limit, events.size());
    for (std::size_t i = 0; i < shown; ++i) {
        const NetworkEvent &e = events[i];
        content += QString::number(i + 1) + QStringLiteral(". **") + eventTitle(e, links) + QStringLiteral("** - ")
            + DateFormatters::readable(e.startTime) + QLatin1Char('\n');
        content += QStringLiteral("   - Duration: ") + e.durationString() + QLatin1Char('\n');
        content += QStringLiteral("   - Severity: ") + displayName(e.severity) + QLatin1Char('\n');
        content += QStringLiteral("   - Details: ") + escaped(eventDetails(e, links)) + QStringLiteral("\n\n");
    }
    if (events.empty())
        content += QStringLiteral("No issues were recorded.");
    if (events.size() > shown) {
        content += QStringLiteral("\n*... and ") + QString::number(events.size() - shown)
            + QStringLiteral(" additional events not shown*\n");
    }
    return section(QStringLiteral("Issue Timeline"), content);
}

ReportSection ReportGenerator::generatePerformanceMetrics(MetricSummary metrics,
    const std::vector<SpeedTestResult> &speedTests) const
{
    const QString ms = QStringLiteral(" ms");
    QString content = QStringLiteral("**Latency Statistics**\n- Average: ") + figure(metrics.averageLatencyMs(), 1, ms);
    content += QStringLiteral("\n- Minimum: ") + figure(metrics.minimumLatencyMs(), 1, ms);
    content += QStringLiteral("\n- Maximum: ") + figure(metrics.maximumLatencyMs(), 1, ms);
    content += QStringLiteral("\n\n**Packet Loss**\n- Average: ")
        + figure(metrics.averagePacketLossPercent(), 2, QStringLiteral("%")) + QLatin1Char('\n');
    if (!speedTests.empty()) {
        const QString mbps = QStringLiteral(" Mbps");
        content += QStringLiteral("\n**Speed Test Results** (") + QString::number(speedTests.size()) + QStringLiteral(" tests)");
        content += QStringLiteral("\n- Average Download: ")
            + figure(averageOf(speedTests, &SpeedTestResult::downloadSpeedMbps), 1, mbps);
        content += QStringLiteral("\n- Average Upload: ")
            + figure(averageOf(speedTests, &SpeedTestResult::uploadSpeedMbps), 1, mbps);
    }
    std::vector<ChartData> charts;
    if (!metrics.isEmpty())
        charts.push_back(latencyChart(QStringLiteral("Latency Over Time"), metrics));
    return section(QStringLiteral("Performance Metrics"), content, std::move(charts));
}

ReportSection ReportGenerator::generateEvidenceSection(const std::vector<TracerouteResult> &traceroutes) const
{
    QString content = QStringLiteral("**Collection Methodology**\n\nThis data was collected using Tesmar network "
                                     "monitoring software, which performs:\n- Gateway connectivity checks ");
    content += intervalText(settings_.effectiveHealthCheckInterval());
    content += QStringLiteral("\n- Public internet connectivity checks (") + escaped(settings_.pingTarget);
    content += QStringLiteral(")\n- HTTP response time measurements (") + escaped(settings_.httpTarget);
    content += QStringLiteral(")\n- DNS resolution time measurements (") + escaped(settings_.dnsTarget);
    content += QStringLiteral(")\n\nAll timestamps are in local time and data is stored locally on my device.\n");
    if (!traceroutes.empty()) {
        content += QStringLiteral("\n**Traceroute Analysis**\n\n");
        const std::size_t shown = std::min(tracerouteLimit, traceroutes.size());
        for (std::size_t i = 0; i < shown; ++i) {
            const TracerouteResult &t = traceroutes[i];
            content += QStringLiteral("Destination: ") + escaped(t.destination) + QLatin1Char('\n');
            content += QStringLiteral("Time: ") + DateFormatters::readable(t.timestamp) + QLatin1Char('\n');
            content += QStringLiteral("Hops: ") + QString::number(t.hops.size()) + QLatin1Char('\n');
            content += QStringLiteral("Completed: ") + (t.reachedDestination() ? QStringLiteral("Yes") : QStringLiteral("No"))
                + QStringLiteral("\n\n");
        }
    }
    return section(QStringLiteral("Evidence & Methodology"), content);
}

ReportSection ReportGenerator::generateISPProfileSection(const ISPHealthProfile &profile) const
{
    QString content = QStringLiteral("**Long-term Network Profile**\n\nBased on ") + QString::number(profile.sampleCount)
        + QStringLiteral(" observations:\n\n- Baseline Latency: ") + fixed(profile.baselineLatencyMs, 1)
        + QStringLiteral(" ms\n- 95th Percentile Latency: ") + fixed(profile.latencyP95Ms, 1)
        + QStringLiteral(" ms\n- Average Packet Loss: ") + fixed(profile.packetLossPercent, 2)
        + QStringLiteral("%\n- Overall Uptime: ") + fixed(profile.uptimePercent, 1)
        + QStringLiteral("%\n- Reliability Score: ") + QString::number(profile.reliabilityScore)
        + QStringLiteral("/100 (Grade: ") + profile.reliabilityGrade()
        + QStringLiteral(")\n\n**Peak Congestion Hours:** ") + profile.peakHoursDescription()
        + QStringLiteral("\n**Best Performance Hours:** ") + profile.offPeakHoursDescription();
    return section(QStringLiteral("Long-term Service Profile"), content);
}

ReportSection ReportGenerator::generateTechnicalDetails(const MetricSummary &metrics) const
{
    const QString n = QString::number(metrics.sampleCount());
    const QString checks = QLatin1Char('/') + n + QStringLiteral(" checks");
    const QString ms = QStringLiteral(" ms");
    QString content = QStringLiteral("**Network Statistics** (Last ") + n + QStringLiteral(" checks)\n\n");
    content += QStringLiteral("Gateway Reachability: ") + QString::number(metrics.gatewayReachableCount()) + checks;
    content += QStringLiteral("\nInternet Reachability: ") + QString::number(metrics.internetReachableCount()) + checks;
    content += QStringLiteral("\nDNS Success Rate: ") + QString::number(metrics.dnsSuccessCount()) + checks;
    content += QStringLiteral("\nHTTP Success Rate: ") + QString::number(metrics.httpSuccessCount()) + checks;
    content += QStringLiteral("\n\n**Latency (Internet)**\n- Average: ") + figure(metrics.averageLatencyMs(), 1, ms);
    content += QStringLiteral("\n- Max: ") + figure(metrics.maximumLatencyMs(), 1, ms);
    content += QStringLiteral("\n\n**HTTP Response Time**\n- Average: ") + figure(metrics.averageHttpResponseMs(), 1, ms);
    content += QStringLiteral("\n\n**DNS Resolution Time**\n- Average: ") + figure(metrics.averageDnsResolutionMs(), 1, ms);
    return section(QStringLiteral("Technical Details"), content);
}

ReportSection ReportGenerator::generateRequestSection() const
{
    return section(QStringLiteral("Resolution Request"),
        QStringLiteral("**Requested Actions**\n\nBased on the documented evidence, I am requesting:\n\n"
                       "1. Technical investigation of the recurring connectivity issues\n"
                       "2. Review of network infrastructure in my area\n"
                       "3. Credit/adjustment for service interruptions\n"
                       "4. Written response with findings and remediation plan\n\n"
                       "**Contact Information**\n[Please add your contact details]\n\n"
                       "**Account Information**\n[Please add your account number]"));
}

} // namespace tesmar
