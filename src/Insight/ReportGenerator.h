#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include <QString>

#include "Core/Protocols/TimeProviding.h"
#include "Insight/ISPHealthProfile.h"
#include "Insight/MetricSummary.h"
#include "Insight/Report.h"
#include "Insight/ReportData.h"
#include "Insight/ReportPeriod.h"
#include "Insight/RootCauseAnalysis.h"
#include "Insight/TracerouteResult.h"
#include "Models/AppSettings.h"
#include "Models/EventLinks.h"
#include "Models/NetworkEvent.h"
#include "Models/NetworkMetric.h"
#include "Models/SpeedTestResult.h"
#include "Platform/PrivateFolder.h"
#include "Services/StoredEventLinks.h"

namespace tesmar {

class DatabaseService;

// Turns monitoring data into documents that can leave the program: a complaint to the internet
// provider, a hand-over note for an IT helpdesk, and the story of a period; renders them as
// Markdown and writes them to the private export folder.
//
// Every builder works on exactly what it is given. Text that comes from outside (network names,
// addresses, event details, host names, a caller's title, an analysis's wording) is escaped where
// it goes into the Markdown, so it always reads as itself; the templates' own Markdown stays. A
// figure that cannot be computed (no samples, no latency measured) reads "No data", never 0.
// Numbers are written with "." and no grouping in every locale; dates in the user's locale and
// time zone (DateFormatters).
//
// The generator holds no mutable state: any thread may use one (a DatabaseService it reads stays
// on the thread that uses it).
class ReportGenerator {
public:
    // `timeProvider` stamps every report and must outlive the generator. `settings` are the ones in
    // force: the methodology text states their interval and probe targets.
    ReportGenerator(TimeProviding &timeProvider, AppSettings settings);

    // --- documents -------------------------------------------------------------------------------

    // "Network Performance Complaint Report": executive summary, issue timeline (the first 20
    // events), performance metrics, evidence and methodology (the first three traceroutes), the
    // long-term provider profile when one is given, and the resolution request.
    Report generateISPComplaintReport(const std::vector<NetworkMetric> &metrics, const std::vector<NetworkEvent> &events,
        const std::vector<SpeedTestResult> &speedTests, const std::vector<TracerouteResult> &traceroutes,
        const std::optional<ISPHealthProfile> &ispProfile) const;
    Report generateISPComplaintReport(const ReportData &data, const std::vector<TracerouteResult> &traceroutes = {},
        const std::optional<ISPHealthProfile> &ispProfile = std::nullopt) const;

    // "IT Support Report": a quick summary with the network of the last sample, the technical
    // details over every sample, and the first 10 events.
    Report generateITSupportReport(const std::vector<NetworkMetric> &metrics, const std::vector<NetworkEvent> &events,
        const std::optional<QString> &deviceInfo) const;
    Report generateITSupportReport(const ReportData &data, const std::optional<QString> &deviceInfo = std::nullopt) const;

    // The story of a period under the caller's title: what happened (every event that began within
    // the period, both ends included, in the order given), why (when an analysis is given) and the
    // latency meanwhile.
    Report generateStoryReport(const QString &title, ReportPeriod period, const std::vector<NetworkMetric> &metrics,
        const std::vector<NetworkEvent> &events, const std::optional<RootCauseAnalysis> &analysis) const;
    // The same from a period of the store, its events told oldest first.
    Report generateStoryReport(const QString &title, const ReportData &data,
        const std::optional<RootCauseAnalysis> &analysis = std::nullopt) const;

    // The document of `type` from what the store holds, as the export-report action writes it: the
    // story (titled `summaryTitle`) over the last 24 hours, the IT-support note and the provider
    // complaint over the retention window of the settings. `traceroutes` go into the complaint's
    // evidence (the store keeps none). Every sample of the period is read, in time and memory that
    // follow what the store must read, not what it holds. Nothing for the kinds without a document
    // (landlord, weekly) and when the store could not be read.
    //
    // With `interfaceLink`, the events the document lists are told in the words of the link each
    // happened on (StoredEventLinks), as the Markdown export tells them; without, as stored.
    std::optional<Report> generateFromStore(ReportType type, DatabaseService &store,
        const std::vector<TracerouteResult> &traceroutes = {},
        const StoredEventLinks::InterfaceLink &interfaceLink = {}) const;
    // The period generateFromStore covers for `type`, ending at `now`.
    ReportPeriod storedReportPeriod(ReportType type, Date now) const;

    // --- sections (each with a fresh id) --------------------------------------------------------

    ReportSection generateExecutiveSummary(const std::vector<NetworkEvent> &events, const MetricSummary &metrics) const;
    // The first `limit` events, numbered, and a line counting the rest: in the words of the link
    // each happened on when `links` are given, else as stored.
    ReportSection generateIssueTimeline(const std::vector<NetworkEvent> &events, std::size_t limit = timelineLimit,
        const EventLinks *links = nullptr) const;
    // Takes the summary by value: hand it over with std::move when it is not needed afterwards, and
    // its chart points are moved into the section instead of copied.
    ReportSection generatePerformanceMetrics(MetricSummary metrics, const std::vector<SpeedTestResult> &speedTests) const;
    ReportSection generateEvidenceSection(const std::vector<TracerouteResult> &traceroutes) const;
    ReportSection generateISPProfileSection(const ISPHealthProfile &profile) const;
    ReportSection generateTechnicalDetails(const MetricSummary &metrics) const;
    ReportSection generateRequestSection() const;

    // --- export ----------------------------------------------------------------------------------

    // The whole document: "# title", the subtitle in italics, "Generated: " and the date, a rule,
    // then each section's "## title", its content, and one placeholder line when it has charts.
    QString exportToMarkdown(const Report &report) const;

    // Writes the Markdown to a new owner-only file in the export folder (AppPaths::exportFolder(),
    // in the user's documents) and returns its path: "tesmar_<type>_<yyyy-MM-dd_HHmmss>.md" after
    // `generatedAt` in local time, with "-2", "-3", ... before ".md" when that name is taken.
    // Nothing (logged) when it could not be written.
    std::optional<QString> exportReportToFile(const Report &report) const;
    // The same into another folder (a link in its place is refused).
    std::optional<QString> exportReportToFile(const Report &report, const QString &directory) const;
    std::optional<QString> exportReportToFile(const Report &report, const PrivateFolder &folder) const;

    static constexpr std::size_t timelineLimit = 20;
    static constexpr std::size_t itSupportTimelineLimit = 10;
    static constexpr std::size_t tracerouteLimit = 3;
    static constexpr const char *noData = "No data";
    static constexpr const char *summaryTitle = "Network Summary";
    static constexpr const char *chartPlaceholder = "*[Charts would be rendered in the app]*";

    const AppSettings &settings() const { return settings_; }

private:
    Report makeReport(ReportType type, const QString &title, const std::optional<QString> &subtitle,
        std::vector<ReportSection> sections) const;
    // `links`: the link of each listed event, for its words; none: the stored words.
    Report complaint(MetricSummary metrics, const std::vector<NetworkEvent> &events,
        const std::vector<SpeedTestResult> &speedTests, const std::vector<TracerouteResult> &traceroutes,
        const std::optional<ISPHealthProfile> &ispProfile, const EventLinks *links = nullptr) const;
    Report itSupport(const MetricSummary &metrics, const std::vector<NetworkEvent> &events,
        const std::optional<QString> &deviceInfo, const EventLinks *links = nullptr) const;
    Report story(const QString &title, ReportPeriod period, MetricSummary metrics,
        const std::vector<NetworkEvent> &events, const std::optional<RootCauseAnalysis> &analysis,
        const EventLinks *links = nullptr) const;

    TimeProviding &timeProvider_;
    AppSettings settings_;
};

} // namespace tesmar
