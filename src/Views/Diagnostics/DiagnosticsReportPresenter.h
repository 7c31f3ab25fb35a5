#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "Platform/NetworkInfo.h"
#include "Views/Diagnostics/PortScanTabPresenter.h"
#include "Views/Diagnostics/TracerouteTabPresenter.h"

namespace tesmar {

struct ReportRowModel {
    QString label;
    QString value; // selectable on screen
    bool operator==(const ReportRowModel &) const = default;
};

struct ReportSectionModel {
    QString title; // "Network Information", "Traceroute Summary", "Port Scan Summary"
    std::vector<ReportRowModel> rows;
    bool operator==(const ReportSectionModel &) const = default;
};

struct ReportTabModel {
    std::vector<ReportSectionModel> sections;
    bool operator==(const ReportTabModel &) const = default;
};

// One format of the export sheet.
struct ExportFormatModel {
    QString label;    // "Markdown"
    QString icon;     // "doc.text"
    QString fileName; // "diagnostics_report.md"
    bool operator==(const ExportFormatModel &) const = default;
};

// The Report tab and the export sheet.
class DiagnosticsReportPresenter {
public:
    DiagnosticsReportPresenter() = delete;

    // The summary of the network information (absent: no section), of the traceroute and of the
    // port scan, each naming the host it measured.
    static ReportTabModel present(const std::optional<NetworkInfo> &info, const TracerouteState &traceroute,
        const PortScanState &portScan);

    // Sum of the hops' latencies over the number of hops that have one (or over 1 when none has).
    static double averageLatency(const QList<NetworkDiagnosticsService::TracerouteHop> &hops);

    // Markdown, then JSON.
    static std::vector<ExportFormatModel> exportFormats();
    // The line the sheet shows when a report could not be written to `path`.
    static QString saveFailureText(const QString &path, const QString &reason);
};

} // namespace tesmar
