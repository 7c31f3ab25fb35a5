#include "Insight/ReportGenerator.h"

#include <algorithm>

#include <QTextStream>

#include "Insight/ReportText.h"
#include "Models/LinkWording.h"
#include "Platform/AppPaths.h"
#include "Platform/PrivateFile.h"
#include "Services/DatabaseService.h"
#include "Utilities/DateFormatters.h"
#include "Utilities/Uuid.h"

namespace tesmar {

using namespace reporttext;

namespace {

// One character per event type, before the time of day in the story.
QString symbol(EventType type)
{
    switch (type) {
    case EventType::internetDrop: return QStringLiteral("\U0001F4E1"); // satellite antenna
    case EventType::wifiDrop: return QStringLiteral("\U0001F4F6");     // antenna with bars
    case EventType::dnsDrop: return QStringLiteral("\U0001F50D");      // magnifying glass
    case EventType::latencyDip: return QStringLiteral("\U0001F422");   // turtle
    case EventType::packetLossDip: return QStringLiteral("\U0001F4E6"); // package
    case EventType::httpDip: return QStringLiteral("\U0001F310");      // globe with meridians
    case EventType::connectionRestored: return QStringLiteral("\u2705"); // check mark
    }
    return {};
}

QString orUnknown(const std::optional<QString> &value)
{
    return value ? escaped(*value) : QStringLiteral("Unknown");
}

} // namespace

ReportGenerator::ReportGenerator(TimeProviding &timeProvider, AppSettings settings)
    : timeProvider_(timeProvider), settings_(std::move(settings))
{
}

Report ReportGenerator::makeReport(ReportType type, const QString &title, const std::optional<QString> &subtitle,
    std::vector<ReportSection> sections) const
{
    return Report{newUuid(), title, subtitle, timeProvider_.now(), type, std::move(sections)};
}

// --- the provider complaint ----------------------------------------------------------------------

Report ReportGenerator::generateISPComplaintReport(const std::vector<NetworkMetric> &metrics,
    const std::vector<NetworkEvent> &events, const std::vector<SpeedTestResult> &speedTests,
    const std::vector<TracerouteResult> &traceroutes, const std::optional<ISPHealthProfile> &ispProfile) const
{
    return complaint(MetricSummary::of(metrics), events, speedTests, traceroutes, ispProfile);
}

Report ReportGenerator::generateISPComplaintReport(const ReportData &data,
    const std::vector<TracerouteResult> &traceroutes, const std::optional<ISPHealthProfile> &ispProfile) const
{
    return complaint(data.metrics, data.events, data.speedTests, traceroutes, ispProfile);
}

Report ReportGenerator::complaint(MetricSummary metrics, const std::vector<NetworkEvent> &events,
    const std::vector<SpeedTestResult> &speedTests, const std::vector<TracerouteResult> &traceroutes,
    const std::optional<ISPHealthProfile> &ispProfile, const EventLinks *links) const
{
    std::vector<ReportSection> sections;
    sections.push_back(generateExecutiveSummary(events, metrics));
    sections.push_back(generateIssueTimeline(events, timelineLimit, links));
    sections.push_back(generatePerformanceMetrics(std::move(metrics), speedTests)); // the last reader
    sections.push_back(generateEvidenceSection(traceroutes));
    if (ispProfile)
        sections.push_back(generateISPProfileSection(*ispProfile));
    sections.push_back(generateRequestSection());
    return makeReport(ReportType::ispComplaint, QStringLiteral("Network Performance Complaint Report"),
        QStringLiteral("Technical Documentation for Service Provider"), std::move(sections));
}

// --- the IT-support note -------------------------------------------------------------------------

Report ReportGenerator::generateITSupportReport(const std::vector<NetworkMetric> &metrics,
    const std::vector<NetworkEvent> &events, const std::optional<QString> &deviceInfo) const
{
    return itSupport(MetricSummary::of(metrics), events, deviceInfo);
}

Report ReportGenerator::generateITSupportReport(const ReportData &data, const std::optional<QString> &deviceInfo) const
{
    return itSupport(data.metrics, data.events, deviceInfo);
}

Report ReportGenerator::itSupport(const MetricSummary &metrics, const std::vector<NetworkEvent> &events,
    const std::optional<QString> &deviceInfo, const EventLinks *links) const
{
    const auto [drops, dips] = dropsAndDips(events);
    QString summary = QStringLiteral("**Issue Summary**\n\nUser is experiencing network connectivity issues:\n- ");
    summary += QString::number(drops) + QStringLiteral(" complete outage(s)\n- ");
    summary += QString::number(dips) + QStringLiteral(" performance degradation(s)\n\n**Environment**\n- SSID: ");
    summary += orUnknown(metrics.lastSsid()) + QStringLiteral("\n- Local IP: ");
    summary += orUnknown(metrics.lastLocalIP()) + QStringLiteral("\n- Gateway: ");
    summary += orUnknown(metrics.lastGatewayIP()) + QLatin1Char('\n');
    if (deviceInfo)
        summary += QStringLiteral("- Device: ") + escaped(*deviceInfo);

    std::vector<ReportSection> sections;
    sections.push_back(ReportSection{newUuid(), QStringLiteral("Quick Summary"), summary, {}});
    sections.push_back(generateTechnicalDetails(metrics));
    // Only the first events are handed over, so the note carries no "additional events" line.
    const std::vector<NetworkEvent> first(events.begin(),
        events.begin() + static_cast<std::ptrdiff_t>(std::min(events.size(), itSupportTimelineLimit)));
    sections.push_back(generateIssueTimeline(first, timelineLimit, links));
    return makeReport(ReportType::itSupport, QStringLiteral("IT Support Report"),
        QStringLiteral("Network Connectivity Issue"), std::move(sections));
}

// --- the story -----------------------------------------------------------------------------------

Report ReportGenerator::generateStoryReport(const QString &title, ReportPeriod period,
    const std::vector<NetworkMetric> &metrics, const std::vector<NetworkEvent> &events,
    const std::optional<RootCauseAnalysis> &analysis) const
{
    MetricSummary kept;
    for (const NetworkMetric &m : metrics) {
        if (period.contains(m.timestamp))
            kept.add(m);
    }
    std::vector<NetworkEvent> keptEvents;
    std::copy_if(events.begin(), events.end(), std::back_inserter(keptEvents),
        [&period](const NetworkEvent &e) { return period.contains(e.startTime); });
    return story(title, period, std::move(kept), keptEvents, analysis);
}

Report ReportGenerator::generateStoryReport(const QString &title, const ReportData &data,
    const std::optional<RootCauseAnalysis> &analysis) const
{
    // The store lists events newest first; a story is told forwards.
    std::vector<NetworkEvent> events(data.events.rbegin(), data.events.rend());
    return story(title, data.period, data.metrics, events, analysis);
}

Report ReportGenerator::story(const QString &title, ReportPeriod period, MetricSummary metrics,
    const std::vector<NetworkEvent> &events, const std::optional<RootCauseAnalysis> &analysis, const EventLinks *links) const
{
    const QString safeTitle = escaped(title);
    std::vector<ReportSection> sections;

    QString overview = QStringLiteral("**") + safeTitle + QStringLiteral("**\n\nFrom ") + DateFormatters::readable(period.start)
        + QStringLiteral("\nTo ") + DateFormatters::readable(period.end) + QStringLiteral("\n\n")
        + QString::number(events.size()) + QStringLiteral(" issue(s) detected during this period.");
    sections.push_back(ReportSection{newUuid(), QStringLiteral("Overview"), overview, {}});

    if (!events.empty()) {
        QString happened = QStringLiteral("**Timeline of Events**\n\n");
        for (const NetworkEvent &e : events) {
            happened += symbol(e.eventType) + QStringLiteral(" **") + DateFormatters::timeOnly(e.startTime)
                + QStringLiteral("** - ") + eventTitle(e, links) + QLatin1Char('\n');
            happened += QStringLiteral("   ") + escaped(eventDetails(e, links)) + QStringLiteral("\n\n");
        }
        sections.push_back(ReportSection{newUuid(), QStringLiteral("What Happened"), happened, {}});
    }

    if (analysis) {
        const CauseAttribution &cause = analysis->primaryCause;
        QString why = QStringLiteral("**Most Likely Cause**\n\n") + text(cause.cause) + QStringLiteral(" (")
            + QString::number(cause.confidencePercent) + QStringLiteral("% confidence)\n\n**Explanation**\n")
            + escaped(analysis->narrativeExplanation) + QStringLiteral("\n\n**Suggested Action**\n")
            + (cause.suggestedAction ? escaped(*cause.suggestedAction) : QStringLiteral("Monitor the situation"));
        sections.push_back(ReportSection{newUuid(), QStringLiteral("Why This Happened"), why, {}});
    }

    ReportSection performance{newUuid(), QStringLiteral("Performance During This Time"), QString(), {}};
    if (metrics.isEmpty())
        performance.content = QStringLiteral("No samples were recorded during this time.");
    else
        performance.charts.push_back(ChartData{newUuid(), QStringLiteral("Latency"), ChartData::ChartType::line,
            metrics.takeLatencyPoints()});
    sections.push_back(std::move(performance));

    return makeReport(ReportType::story, safeTitle, QStringLiteral("Network Event Analysis"), std::move(sections));
}

// --- from the store ------------------------------------------------------------------------------

ReportPeriod ReportGenerator::storedReportPeriod(ReportType type, Date now) const
{
    if (type == ReportType::story)
        return {addSeconds(now, -86400.0), now};
    return {addSeconds(now, -86400.0 * static_cast<double>(settings_.dataRetentionDays)), now};
}

std::optional<Report> ReportGenerator::generateFromStore(ReportType type, DatabaseService &store,
    const std::vector<TracerouteResult> &traceroutes, const StoredEventLinks::InterfaceLink &interfaceLink) const
{
    if (type != ReportType::ispComplaint && type != ReportType::itSupport && type != ReportType::story) {
        QTextStream(stdout) << "[Report] There is no document of type " << text(type) << Qt::endl;
        return std::nullopt;
    }
    std::optional<ReportData> data = ReportData::load(store, storedReportPeriod(type, timeProvider_.now()));
    if (!data)
        return std::nullopt;
    // The link of each event the document lists (the story lists every one of its day).
    std::optional<EventLinks> links;
    if (interfaceLink) {
        links.emplace();
        const std::size_t listed = type == ReportType::ispComplaint ? timelineLimit
            : type == ReportType::itSupport                         ? itSupportTimelineLimit
                                                                    : data->events.size();
        StoredEventLinks finder(interfaceLink);
        for (std::size_t i = 0; i < std::min(listed, data->events.size()); ++i) {
            const NetworkEvent &e = data->events[i];
            if (LinkWording::speaksOfLink(e))
                links->set(e.id, finder.of(store, e));
        }
    }
    const EventLinks *linksOrNone = links ? &*links : nullptr;
    switch (type) {
    case ReportType::ispComplaint:
        return complaint(std::move(data->metrics), data->events, data->speedTests, traceroutes, std::nullopt, linksOrNone);
    case ReportType::itSupport: return itSupport(data->metrics, data->events, std::nullopt, linksOrNone);
    case ReportType::story: {
        std::vector<NetworkEvent> forwards(data->events.rbegin(), data->events.rend());
        return story(QString::fromLatin1(summaryTitle), data->period, std::move(data->metrics), forwards, std::nullopt,
            linksOrNone);
    }
    case ReportType::landlord:
    case ReportType::weekly: break;
    }
    return std::nullopt;
}

// --- export --------------------------------------------------------------------------------------

QString ReportGenerator::exportToMarkdown(const Report &report) const
{
    QString md = QStringLiteral("# ") + report.title + QStringLiteral("\n\n");
    if (report.subtitle)
        md += QLatin1Char('*') + *report.subtitle + QStringLiteral("*\n\n");
    md += QStringLiteral("Generated: ") + DateFormatters::readable(report.generatedAt) + QStringLiteral("\n\n");
    md += QStringLiteral("---\n\n");
    for (const ReportSection &s : report.sections) {
        md += QStringLiteral("## ") + s.title + QStringLiteral("\n\n");
        md += s.content + QStringLiteral("\n\n");
        if (!s.charts.empty())
            md += QString::fromLatin1(chartPlaceholder) + QStringLiteral("\n\n");
    }
    return md;
}

std::optional<QString> ReportGenerator::exportReportToFile(const Report &report) const
{
    const std::optional<PrivateFolder> folder = AppPaths::exportFolder();
    if (!folder)
        return std::nullopt;
    return exportReportToFile(report, *folder);
}

std::optional<QString> ReportGenerator::exportReportToFile(const Report &report, const QString &directory) const
{
    QString reason;
    const std::optional<PrivateFolder> folder = PrivateFolder::open(directory, &reason);
    if (!folder) {
        QTextStream(stdout) << "[Export] Could not write the report: " << reason << Qt::endl;
        return std::nullopt;
    }
    return exportReportToFile(report, *folder);
}

std::optional<QString> ReportGenerator::exportReportToFile(const Report &report, const PrivateFolder &folder) const
{
    const QString stem = QStringLiteral("tesmar_") + text(report.type) + QLatin1Char('_')
        + DateFormatters::fileTimestamp(report.generatedAt);
    return PrivateFile::writeNew(folder, stem, QStringLiteral(".md"), exportToMarkdown(report).toUtf8());
}

} // namespace tesmar
