// The Diagnostics screen's presenters: the latency colour bounds, the custom ports field, the
// progress percentage, what each tool shows in each state of the service, and the report's
// summaries. Plain data in, plain data out.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Views/Components/Symbols.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Diagnostics/DiagnosticsReportPresenter.h"
#include "Views/Diagnostics/DiagnosticsTab.h"
#include "Views/Diagnostics/PortScanTabPresenter.h"
#include "Views/Diagnostics/TracerouteTabPresenter.h"
#include "support/QtPrinters.h"

namespace tesmar {
namespace {

using Hop = NetworkDiagnosticsService::TracerouteHop;
using HopOutcome = NetworkDiagnosticsService::HopOutcome;
using Result = NetworkDiagnosticsService::PortScanResult;

Hop hop(int number, std::optional<QString> address, std::optional<double> ms, HopOutcome outcome,
    std::optional<QString> name = std::nullopt)
{
    Hop h;
    h.id = QUuid::createUuid();
    h.hopNumber = number;
    h.ipAddress = std::move(address);
    h.hostname = std::move(name);
    h.latencyMs = ms;
    h.outcome = outcome;
    h.isTimeout = outcome == HopOutcome::timeout;
    return h;
}

Hop router(int number, double ms) { return hop(number, QStringLiteral("10.0.%1.1").arg(number), ms, HopOutcome::router); }
Hop silent(int number) { return hop(number, std::nullopt, std::nullopt, HopOutcome::timeout); }

Result port(int number, bool open, std::optional<double> ms = std::nullopt)
{
    Result r;
    r.id = QUuid::createUuid();
    r.port = number;
    r.isOpen = open;
    r.serviceName = NetworkDiagnosticsService::serviceName(number);
    r.responseTimeMs = ms;
    return r;
}

TracerouteState finishedTrace(QList<Hop> hops, QString host = QStringLiteral("example.com"))
{
    TracerouteState state;
    state.host = std::move(host);
    state.progress = hops.isEmpty() ? 0 : hops.constLast().hopNumber;
    state.hops = std::move(hops);
    return state;
}

TEST(DiagnosticsTabs, OrderLabelsAndSymbols)
{
    QStringList labels;
    for (const DiagnosticsTab tab : allCases<DiagnosticsTab>()) {
        labels << text(tab);
        EXPECT_TRUE(Symbols::has(icon(tab))) << icon(tab).toStdString();
    }
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Traceroute"), QStringLiteral("Port Scanner"), QStringLiteral("Report")}));
    EXPECT_EQ(fromText<DiagnosticsTab>(QStringLiteral("Port Scanner")), DiagnosticsTab::portScan);
    EXPECT_EQ(fromText<DiagnosticsTab>(QStringLiteral("port scanner")), std::nullopt);
    EXPECT_EQ(fromText<DiagnosticsTab>(QStringLiteral("Ports")), std::nullopt);
}

TEST(TraceroutePresenter, LatencyColourBounds)
{
    const struct {
        double ms;
        NamedColor color;
    } cases[] = {{0, ThemeColors::statusGood()}, {49.99, ThemeColors::statusGood()}, {50, ThemeColors::statusWarning()},
        {99.99, ThemeColors::statusWarning()}, {100, ThemeColors::statusBad()}, {2500, ThemeColors::statusBad()},
        {std::numeric_limits<double>::quiet_NaN(), ThemeColors::statusBad()}};
    for (const auto &c : cases)
        EXPECT_EQ(TracerouteTabPresenter::latencyColor(c.ms), c.color) << c.ms;

    // The table rounds to tenths, the diagram to whole milliseconds; the colour is the measured one.
    const HopRowModel row = TracerouteTabPresenter::row(router(1, 49.99), true);
    EXPECT_EQ(row.latency, QStringLiteral("50.0 ms"));
    EXPECT_EQ(row.latencyColor, ThemeColors::statusGood());
    const RouteNodeModel node = TracerouteTabPresenter::node(router(1, 49.99), true);
    EXPECT_EQ(node.latency, QStringLiteral("50"));
    EXPECT_EQ(node.latencyColor, ThemeColors::statusGood());
}

// Every kind of hop reads differently: a router that reported the target unreachable is not
// drawn like the target or like a silent router.
TEST(TraceroutePresenter, HopsByWhatAnswered)
{
    const struct {
        Hop hop;
        QString address;
        NamedColor addressColor;
        QString hostname;
        QString latency;
        std::optional<QString> badge;
        NamedColor nodeFill;
        std::optional<QString> nodeLatency;
    } cases[] = {
        {hop(1, QStringLiteral("192.168.1.1"), 1.04, HopOutcome::router, QStringLiteral("router.lan")), "192.168.1.1",
            ThemeColors::textPrimary(), "router.lan", "1.0 ms", std::nullopt, ThemeColors::statusGood(), QStringLiteral("1")},
        {silent(2), "*", ThemeColors::textSecondary(), "-", "timeout", std::nullopt, ThemeColors::statusBad(), std::nullopt},
        {hop(3, std::nullopt, std::nullopt, HopOutcome::router), "*", ThemeColors::textPrimary(), "-", "-", std::nullopt,
            ThemeColors::statusGood(), std::nullopt},
        {hop(4, QStringLiteral("10.0.4.1"), 12.345, HopOutcome::unreachable), "10.0.4.1", ThemeColors::textPrimary(), "-",
            "12.3 ms", QStringLiteral("Unreachable"), ThemeColors::statusBad(), QStringLiteral("12")},
        {hop(5, QStringLiteral("93.184.216.34"), 120, HopOutcome::destination), "93.184.216.34", ThemeColors::textPrimary(),
            "-", "120.0 ms", std::nullopt, ThemeColors::statusGood(), QStringLiteral("120")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.hop.hopNumber);
        const HopRowModel row = TracerouteTabPresenter::row(c.hop, false);
        EXPECT_EQ(row.number, QString::number(c.hop.hopNumber));
        EXPECT_EQ(row.address, c.address);
        EXPECT_EQ(row.addressColor, c.addressColor);
        EXPECT_EQ(row.hostname, c.hostname);
        EXPECT_EQ(row.latency, c.latency);
        EXPECT_EQ(row.latencyMeasured, c.hop.latencyMs.has_value());
        EXPECT_EQ(row.badge, c.badge);
        const RouteNodeModel node = TracerouteTabPresenter::node(c.hop, false);
        EXPECT_EQ(node.fill, c.nodeFill);
        EXPECT_EQ(node.latency, c.nodeLatency);
    }
}

TEST(TraceroutePresenter, IdleRunningAndFailed)
{
    TracerouteState state;
    TracerouteTabModel m = TracerouteTabPresenter::present(state);
    EXPECT_EQ(m.buttonText, QStringLiteral("Trace"));
    EXPECT_EQ(m.buttonIcon, QStringLiteral("play.fill"));
    EXPECT_TRUE(m.primaryButton);
    EXPECT_FALSE(m.showsProgress);
    EXPECT_FALSE(m.showsResults);
    EXPECT_FALSE(m.showsDiagram);
    EXPECT_EQ(m.errorText, std::nullopt);

    // Right after Trace: hop 0 of the host that is being traced, no results yet.
    state.host = QStringLiteral("example.com");
    state.running = true;
    m = TracerouteTabPresenter::present(state);
    EXPECT_EQ(m.buttonText, QStringLiteral("Cancel"));
    EXPECT_FALSE(m.primaryButton);
    EXPECT_EQ(m.progressText, QStringLiteral("Tracing route to example.com... Hop 0"));
    EXPECT_FALSE(m.showsResults);
    state.progress = 3;
    state.hops = {router(1, 1), router(2, 2)};
    m = TracerouteTabPresenter::present(state);
    EXPECT_EQ(m.progressText, QStringLiteral("Tracing route to example.com... Hop 3"));
    EXPECT_TRUE(m.showsResults);
    EXPECT_EQ(m.outcome, std::nullopt); // not finished

    TracerouteState failed;
    failed.host = QStringLiteral("nosuch.invalid");
    failed.error = QStringLiteral("Could not resolve \u201cnosuch.invalid\u201d: Name or service not known");
    m = TracerouteTabPresenter::present(failed);
    EXPECT_EQ(m.errorText, failed.error);
    EXPECT_FALSE(m.showsResults);
    EXPECT_EQ(m.buttonText, QStringLiteral("Trace"));
}

TEST(TraceroutePresenter, TableDiagramAndHowTheRouteEnded)
{
    // One hop: "1 hops", no divider, no diagram.
    TracerouteTabModel m = TracerouteTabPresenter::present(
        finishedTrace({hop(1, QStringLiteral("127.0.0.1"), 0.2, HopOutcome::destination)}, QStringLiteral("localhost")));
    EXPECT_EQ(m.routeTitle, QStringLiteral("Route to localhost"));
    EXPECT_EQ(m.hopCountText, QStringLiteral("1 hops"));
    ASSERT_EQ(m.rows.size(), 1u);
    EXPECT_FALSE(m.rows[0].dividerBelow);
    EXPECT_FALSE(m.showsDiagram);
    ASSERT_TRUE(m.outcome.has_value());
    EXPECT_EQ(m.outcome->text, QStringLiteral("Reached 127.0.0.1 at hop 1"));
    EXPECT_EQ(m.outcome->color, ThemeColors::statusGood());

    // Two: a divider between them only.
    m = TracerouteTabPresenter::present(finishedTrace({router(1, 1), router(2, 2)}));
    ASSERT_EQ(m.rows.size(), 2u);
    EXPECT_TRUE(m.rows[0].dividerBelow);
    EXPECT_FALSE(m.rows[1].dividerBelow);
    EXPECT_FALSE(m.showsDiagram);

    // Three: the diagram, with connectors after hops 1 and 2.
    m = TracerouteTabPresenter::present(
        finishedTrace({router(1, 1), router(2, 2), hop(3, QStringLiteral("10.0.3.1"), 3, HopOutcome::unreachable)}));
    ASSERT_TRUE(m.showsDiagram);
    ASSERT_EQ(m.nodes.size(), 3u);
    EXPECT_TRUE(m.nodes[0].connectorAfter);
    EXPECT_TRUE(m.nodes[1].connectorAfter);
    EXPECT_FALSE(m.nodes[2].connectorAfter);
    ASSERT_TRUE(m.outcome.has_value());
    EXPECT_EQ(m.outcome->text, QStringLiteral("10.0.3.1 reported the target unreachable at hop 3"));
    EXPECT_EQ(m.outcome->color, ThemeColors::statusBad());

    // Silent to the limit, and stopped by the user.
    QList<Hop> silentHops;
    for (int i = 1; i <= 30; ++i)
        silentHops << silent(i);
    m = TracerouteTabPresenter::present(finishedTrace(silentHops));
    ASSERT_TRUE(m.outcome.has_value());
    EXPECT_EQ(m.outcome->text, QStringLiteral("No answer from the target within 30 hops"));
    TracerouteState stopped = finishedTrace({router(1, 1), silent(2)});
    stopped.cancelRequested = true;
    m = TracerouteTabPresenter::present(stopped);
    ASSERT_TRUE(m.outcome.has_value());
    EXPECT_EQ(m.outcome->text, QStringLiteral("Stopped at hop 2"));
}

TEST(PortScanPresenter, CustomPortsField)
{
    using Ports = std::optional<QList<qint64>>;
    const struct {
        QString text;
        Ports ports;
        QList<qint64> ignored;
        QStringList notNumbers;
    } cases[] = {
        {QString(), std::nullopt, {}, {}},
        {QStringLiteral("80,443"), QList<qint64>{80, 443}, {}, {}},
        {QStringLiteral(" 80 ,443 ,\t8080"), QList<qint64>{80, 443, 8080}, {}, {}},
        {QStringLiteral(",80,,443,"), QList<qint64>{80, 443}, {}, {}},
        {QStringLiteral(", ,80"), QList<qint64>{80}, {}, {}}, // a blank piece is no entry
        {QStringLiteral("+22"), QList<qint64>{22}, {}, {}},
        {QStringLiteral("8 0"), QList<qint64>{}, {}, {QStringLiteral("8 0")}},
        {QStringLiteral("abc"), QList<qint64>{}, {}, {QStringLiteral("abc")}},
        {QStringLiteral("   "), QList<qint64>{}, {}, {}},
        {QStringLiteral("80, abc ,443"), QList<qint64>{80, 443}, {}, {QStringLiteral("abc")}},
        {QStringLiteral("1-200,443,8080"), QList<qint64>{443, 8080}, {}, {QStringLiteral("1-200")}},
        {QStringLiteral("1-1024"), QList<qint64>{}, {}, {QStringLiteral("1-1024")}},
        {QStringLiteral("abc,99999"), QList<qint64>{}, {99999}, {QStringLiteral("abc")}},
        {QStringLiteral("22,80,22"), QList<qint64>{22, 80, 22}, {}, {}},
        {QStringLiteral("70000"), QList<qint64>{}, {70000}, {}},
        {QStringLiteral("0,-1,65535,65536"), QList<qint64>{65535}, {0, -1, 65536}, {}},
        {QStringLiteral("++22,2-2,22\n"), QList<qint64>{}, {}, {QStringLiteral("++22"), QStringLiteral("2-2"), QStringLiteral("22\n")}},
        {QStringLiteral("99999999999999999999,-9223372036854775808"), QList<qint64>{}, {std::numeric_limits<qint64>::min()},
            {QStringLiteral("99999999999999999999")}},
        {QStringLiteral("\u00a022\u2003"), QList<qint64>{22}, {}, {}}, // no-break and em spaces are blanks too
    };
    for (const auto &c : cases) {
        const ParsedPorts parsed = PortScanTabPresenter::parsePorts(c.text);
        EXPECT_EQ(parsed.ports, c.ports) << c.text.toStdString();
        EXPECT_EQ(parsed.ignored, c.ignored) << c.text.toStdString();
        EXPECT_EQ(parsed.notNumbers, c.notNumbers) << c.text.toStdString();
    }
}

// Found in use: "1-200,443,8080" scanned two ports and said "No open ports found" without a word
// about the range, and "1-1024" alone cleared the results and scanned nothing. Every piece left out
// is named, and a field that leaves nothing to scan is said to.
TEST(PortScanPresenter, WhatTheCustomPortsLeaveOutIsNamed)
{
    const struct {
        QString text;
        std::optional<QString> note;
        bool nothingToScan;
    } cases[] = {
        {QStringLiteral("1-200,443,8080"), QStringLiteral("Ignored 1-200: not a port number"), false},
        {QStringLiteral("1-1024"), QStringLiteral("Ignored 1-1024: not a port number"), true},
        {QStringLiteral("abc,99999"), QStringLiteral("Ignored abc: not a port number\nIgnored 99999: ports run from 1 to 65535"), true},
        {QStringLiteral("1-200, abc ,x y,80,0"),
            QStringLiteral("Ignored 1-200, abc, x y: not port numbers\nIgnored 0: ports run from 1 to 65535"), false},
        {QStringLiteral(", ,80"), std::nullopt, false},
        {QStringLiteral("22,80,443"), std::nullopt, false},
        {QStringLiteral("   "), std::nullopt, true},
        {QString(), std::nullopt, false}, // the common ports
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PortScanTabPresenter::present({}, c.text).ignoredText, c.note) << c.text.toStdString();
        EXPECT_EQ(PortScanTabPresenter::leavesNothingToScan(PortScanTabPresenter::parsePorts(c.text)), c.nothingToScan)
            << c.text.toStdString();
    }

    // A click that found nothing to scan is said where a failed scan is, over the last scan's
    // failure; the last results stay.
    PortScanState last;
    last.host = QStringLiteral("127.0.0.1");
    last.results = {port(22, true, 0.4), port(80, false)};
    last.error = QStringLiteral("an earlier failure");
    const PortScanTabModel m = PortScanTabPresenter::present(last, QStringLiteral("1-1024"), true);
    EXPECT_EQ(m.errorText, QStringLiteral("Nothing to scan: type port numbers, or leave Custom Ports empty for the common ports"));
    EXPECT_TRUE(m.showsResults);
    EXPECT_EQ(m.openCount, QStringLiteral("1"));
    EXPECT_EQ(PortScanTabPresenter::present(last, QStringLiteral("1-1024")).errorText, last.error);
}

TEST(PortScanPresenter, ProgressPercent)
{
    const struct {
        double progress;
        int percent;
    } cases[] = {{0, 0}, {0.456, 45}, {0.999, 99}, {1, 100}, {-0.5, 0}, {1.5, 100},
        {std::numeric_limits<double>::quiet_NaN(), 0}, {std::numeric_limits<double>::infinity(), 100}};
    for (const auto &c : cases)
        EXPECT_EQ(PortScanTabPresenter::progressPercent(c.progress), c.percent) << c.progress;

    PortScanState running;
    running.running = true;
    running.progress = 0.999;
    const PortScanTabModel m = PortScanTabPresenter::present(running, QString());
    EXPECT_EQ(m.progressText, QStringLiteral("Scanning ports... 99%"));
    EXPECT_EQ(m.buttonText, QStringLiteral("Cancel"));
    EXPECT_TRUE(m.showsProgress);
    EXPECT_FALSE(m.showsResults);
}

TEST(PortScanPresenter, OpenAndClosedCards)
{
    PortScanState state;
    state.host = QStringLiteral("nas.lan");
    state.results = {port(22, false), port(80, false), port(443, false)};
    PortScanTabModel m = PortScanTabPresenter::present(state, QStringLiteral("22,80,443"));
    EXPECT_TRUE(m.showsResults);
    EXPECT_EQ(m.resultsCaption, QStringLiteral("Results for nas.lan"));
    EXPECT_EQ(m.openCount, QStringLiteral("0"));
    EXPECT_TRUE(m.showsNoOpenPorts);
    EXPECT_EQ(m.closedCount, QStringLiteral("3"));
    EXPECT_EQ(m.closedPorts, (QStringList{QStringLiteral("22"), QStringLiteral("80"), QStringLiteral("443")}));
    EXPECT_EQ(m.ignoredText, std::nullopt);

    state.results = {port(22, true, 12.345), port(5901, true)};
    m = PortScanTabPresenter::present(state, QStringLiteral("22, 5901, 70000, -3"));
    EXPECT_EQ(m.closedCount, QStringLiteral("0"));
    EXPECT_TRUE(m.closedPorts.isEmpty());
    EXPECT_FALSE(m.showsNoOpenPorts);
    ASSERT_EQ(m.openRows.size(), 2u);
    EXPECT_EQ(m.openRows[0].port, QStringLiteral("22"));
    EXPECT_EQ(m.openRows[0].service, QStringLiteral("SSH"));
    EXPECT_EQ(m.openRows[0].responseTime, QStringLiteral("12.3 ms"));
    EXPECT_EQ(m.openRows[1].service, QStringLiteral("VNC-1"));
    EXPECT_EQ(m.openRows[1].responseTime, std::nullopt);
    EXPECT_EQ(m.ignoredText, QStringLiteral("Ignored 70000, -3: ports run from 1 to 65535"));

    // A scan that could not run shows why, and no cards.
    PortScanState failed;
    failed.host = QStringLiteral("nosuch.invalid");
    failed.error = QStringLiteral("Could not resolve \u201cnosuch.invalid\u201d: Name or service not known");
    m = PortScanTabPresenter::present(failed, QString());
    EXPECT_EQ(m.errorText, failed.error);
    EXPECT_FALSE(m.showsResults);
}

QStringList rowsOf(const ReportTabModel &m)
{
    QStringList rows;
    for (const ReportSectionModel &section : m.sections)
        for (const ReportRowModel &row : section.rows)
            rows << section.title + QStringLiteral(" / ") + row.label + QStringLiteral(": ") + row.value;
    return rows;
}

TEST(ReportPresenter, Summaries)
{
    // Before any run: the network section only, absent values as "Unknown" and "N/A".
    NetworkInfo info;
    info.interfaceName = QStringLiteral("wlp2s0");
    EXPECT_EQ(rowsOf(DiagnosticsReportPresenter::present(info, {}, {})),
        (QStringList{QStringLiteral("Network Information / Interface: wlp2s0"),
            QStringLiteral("Network Information / Local IP: Unknown"), QStringLiteral("Network Information / Gateway: Unknown"),
            QStringLiteral("Network Information / SSID: N/A")}));
    EXPECT_TRUE(DiagnosticsReportPresenter::present(std::nullopt, {}, {}).sections.empty());

    // 10.0 and 20.04 ms and a hop without latency: 3 hops, 15.0 ms; timeouts counted apart.
    TracerouteState trace = finishedTrace({router(1, 10.0), router(2, 20.04), silent(3)}, QStringLiteral("example.com"));
    PortScanState scan;
    scan.host = QStringLiteral("nas.lan");
    scan.results = {port(22, true, 1), port(80, true, 2), port(443, true, 3), port(8080, false)};
    EXPECT_EQ(rowsOf(DiagnosticsReportPresenter::present(std::nullopt, trace, scan)),
        (QStringList{QStringLiteral("Traceroute Summary / Target: example.com"), QStringLiteral("Traceroute Summary / Hops: 3"),
            QStringLiteral("Traceroute Summary / Avg Latency: 15.0 ms"), QStringLiteral("Traceroute Summary / Timeouts: 1"),
            QStringLiteral("Port Scan Summary / Target: nas.lan"), QStringLiteral("Port Scan Summary / Ports Scanned: 4"),
            QStringLiteral("Port Scan Summary / Open Ports: 3"), QStringLiteral("Port Scan Summary / Open: 22, 80, 443")}));

    // No latency at all: 0.0 ms; no open port: no "Open" row; a scan under way: no port section.
    trace = finishedTrace({silent(1), hop(2, std::nullopt, std::nullopt, HopOutcome::router)});
    scan.results = {port(22, false)};
    QStringList rows = rowsOf(DiagnosticsReportPresenter::present(std::nullopt, trace, scan));
    EXPECT_TRUE(rows.contains(QStringLiteral("Traceroute Summary / Avg Latency: 0.0 ms")));
    EXPECT_TRUE(rows.contains(QStringLiteral("Traceroute Summary / Timeouts: 1")));
    EXPECT_TRUE(rows.contains(QStringLiteral("Port Scan Summary / Open Ports: 0")));
    EXPECT_FALSE(rows.join('\n').contains(QStringLiteral("Port Scan Summary / Open:")));
    scan.running = true;
    EXPECT_FALSE(rowsOf(DiagnosticsReportPresenter::present(std::nullopt, trace, scan)).join('\n').contains(QStringLiteral("Port Scan")));

    // A run that failed is summarised by its target and reason.
    TracerouteState failed;
    failed.host = QStringLiteral("nosuch.invalid");
    failed.error = QStringLiteral("Could not resolve \u201cnosuch.invalid\u201d: Name or service not known");
    EXPECT_EQ(rowsOf(DiagnosticsReportPresenter::present(std::nullopt, failed, {})),
        (QStringList{QStringLiteral("Traceroute Summary / Target: nosuch.invalid"),
            QStringLiteral("Traceroute Summary / Error: ") + *failed.error}));
}

TEST(ReportPresenter, ExportFormats)
{
    const std::vector<ExportFormatModel> formats = DiagnosticsReportPresenter::exportFormats();
    ASSERT_EQ(formats.size(), 2u);
    EXPECT_EQ(formats[0], (ExportFormatModel{QStringLiteral("Markdown"), QStringLiteral("doc.text"), QStringLiteral("diagnostics_report.md")}));
    EXPECT_EQ(formats[1], (ExportFormatModel{QStringLiteral("JSON"), QStringLiteral("curlybraces"), QStringLiteral("diagnostics_report.json")}));
    for (const ExportFormatModel &format : formats)
        EXPECT_TRUE(Symbols::has(format.icon));
}

} // namespace
} // namespace tesmar
