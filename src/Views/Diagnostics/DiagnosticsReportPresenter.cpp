#include "Views/Diagnostics/DiagnosticsReportPresenter.h"

#include <cmath>

namespace tesmar {

namespace {

QString shownHost(const QString &host) { return host.isEmpty() ? QStringLiteral("(none)") : host; }

} // namespace

double DiagnosticsReportPresenter::averageLatency(const QList<NetworkDiagnosticsService::TracerouteHop> &hops)
{
    double sum = 0;
    int count = 0;
    for (const auto &hop : hops) {
        if (hop.latencyMs && std::isfinite(*hop.latencyMs)) {
            sum += *hop.latencyMs;
            ++count;
        }
    }
    return sum / (count > 0 ? count : 1);
}

ReportTabModel DiagnosticsReportPresenter::present(const std::optional<NetworkInfo> &info,
    const TracerouteState &traceroute, const PortScanState &portScan)
{
    ReportTabModel m;
    if (info) {
        const QString unknown = QStringLiteral("Unknown");
        m.sections.push_back({QStringLiteral("Network Information"),
            {{QStringLiteral("Interface"), info->interfaceName.value_or(unknown)},
                {QStringLiteral("Local IP"), info->localIP.value_or(unknown)},
                {QStringLiteral("Gateway"), info->gatewayIP.value_or(unknown)},
                {QStringLiteral("SSID"), info->ssid.value_or(QStringLiteral("N/A"))}}});
    }

    if (!traceroute.hops.isEmpty() || traceroute.error) {
        ReportSectionModel section{QStringLiteral("Traceroute Summary"), {{QStringLiteral("Target"), shownHost(traceroute.host)}}};
        if (!traceroute.hops.isEmpty()) {
            qsizetype timeouts = 0;
            for (const auto &hop : traceroute.hops)
                timeouts += hop.isTimeout ? 1 : 0;
            section.rows.push_back({QStringLiteral("Hops"), QString::number(traceroute.hops.size())});
            section.rows.push_back(
                {QStringLiteral("Avg Latency"), QString::number(averageLatency(traceroute.hops), 'f', 1) + QStringLiteral(" ms")});
            section.rows.push_back({QStringLiteral("Timeouts"), QString::number(timeouts)});
        }
        if (traceroute.error)
            section.rows.push_back({QStringLiteral("Error"), *traceroute.error});
        m.sections.push_back(std::move(section));
    }

    if (!portScan.running && (!portScan.results.isEmpty() || portScan.error)) {
        ReportSectionModel section{QStringLiteral("Port Scan Summary"), {{QStringLiteral("Target"), shownHost(portScan.host)}}};
        if (!portScan.results.isEmpty()) {
            QStringList open;
            for (const auto &result : portScan.results)
                if (result.isOpen)
                    open << QString::number(result.port);
            section.rows.push_back({QStringLiteral("Ports Scanned"), QString::number(portScan.results.size())});
            section.rows.push_back({QStringLiteral("Open Ports"), QString::number(open.size())});
            if (!open.isEmpty())
                section.rows.push_back({QStringLiteral("Open"), open.join(QStringLiteral(", "))});
        }
        if (portScan.error)
            section.rows.push_back({QStringLiteral("Error"), *portScan.error});
        m.sections.push_back(std::move(section));
    }
    return m;
}

std::vector<ExportFormatModel> DiagnosticsReportPresenter::exportFormats()
{
    return {{QStringLiteral("Markdown"), QStringLiteral("doc.text"), QStringLiteral("diagnostics_report.md")},
        {QStringLiteral("JSON"), QStringLiteral("curlybraces"), QStringLiteral("diagnostics_report.json")}};
}

QString DiagnosticsReportPresenter::saveFailureText(const QString &path, const QString &reason)
{
    if (reason.isEmpty())
        return QStringLiteral("The report could not be saved to %1.").arg(path);
    return QStringLiteral("The report could not be saved to %1: %2").arg(path, reason);
}

} // namespace tesmar
