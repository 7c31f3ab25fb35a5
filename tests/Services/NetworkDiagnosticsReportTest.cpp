// The diagnostics report: both written forms word for word on a fixture, hostile text from the
// network kept inert, and the snapshot the service takes of its own results.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include "Core/Protocols/MockTimeProvider.h"
#include "Services/NetworkDiagnosticsService.h"
#include "support/EventLoopWait.h"
#include "support/LoopbackSockets.h"
#include "support/PinnedLocaleAndZone.h"
#include "support/QtPrinters.h"

namespace tesmar {
namespace {

using Hop = NetworkDiagnosticsService::TracerouteHop;
using Port = NetworkDiagnosticsService::PortScanResult;
using Report = NetworkDiagnosticsService::DiagnosticsReport;

// English (United States) in UTC for the "Generated: " line; the previous settings come back after.
class ReportTest : public ::testing::Test {
protected:
    test::PinnedLocaleAndZone pinned_;

    static Date fixtureTime() { return dateFromSecondsSince1970(1772356542.75); } // 2026-03-01 09:15:42.75 UTC

    static Hop hop(int number, std::optional<QString> address, std::optional<QString> name, std::optional<double> ms)
    {
        Hop h;
        h.id = QUuid::createUuid();
        h.hopNumber = number;
        h.ipAddress = std::move(address);
        h.hostname = std::move(name);
        h.latencyMs = ms;
        h.isTimeout = !h.ipAddress.has_value();
        return h;
    }
    static Port port(int number, bool open, std::optional<double> ms)
    {
        Port p;
        p.id = QUuid::createUuid();
        p.port = number;
        p.isOpen = open;
        p.serviceName = NetworkDiagnosticsService::serviceName(number);
        p.responseTimeMs = ms;
        return p;
    }

    static Report fixture()
    {
        Report r;
        r.timestamp = fixtureTime();
        NetworkInfo info;
        info.interfaceName = QStringLiteral("wlp2s0");
        info.localIP = QStringLiteral("192.168.1.23");
        info.gatewayIP = QStringLiteral("192.168.1.1");
        r.networkInfo = info;
        r.tracerouteResults = {hop(1, QStringLiteral("192.168.1.1"), QStringLiteral("router.lan"), 1.04),
            hop(2, std::nullopt, std::nullopt, std::nullopt), hop(3, QStringLiteral("10.20.0.1"), std::nullopt, 12.345)};
        r.portScanResults = {port(22, true, 0.26), port(3000, true, std::nullopt)};
        return r;
    }
};

const QString generatedLine = QStringLiteral("Generated: Sunday, March 1, 2026 9:15:42 AM UTC");

TEST_F(ReportTest, MarkdownWordForWord)
{
    const QString expected = QStringLiteral("# Network Diagnostics Report\n") + generatedLine
        + QStringLiteral("\n"
                         "\n"
                         "## Network Information\n"
                         "- **Interface**: wlp2s0\n"
                         "- **Local IP**: 192.168.1.23\n"
                         "- **Gateway**: 192.168.1.1\n"
                         "- **SSID**: N/A\n"
                         "\n"
                         "## Traceroute Results\n"
                         "\n"
                         "| Hop | IP Address | Hostname | Latency |\n"
                         "|-----|------------|----------|---------|\n"
                         "| 1 | 192.168.1.1 | router.lan | 1.0 ms |\n"
                         "| 2 | * | - | N/A |\n"
                         "| 3 | 10.20.0.1 | - | 12.3 ms |\n"
                         "\n"
                         "## Open Ports\n"
                         "\n"
                         "| Port | Service | Response Time |\n"
                         "|------|---------|---------------|\n"
                         "| 22 | SSH | 0.3 ms |\n"
                         "| 3000 | Unknown | N/A |");
    EXPECT_EQ(fixture().toMarkdown(), expected);
}

TEST_F(ReportTest, MarkdownSectionsComeAndGoWithTheirData)
{
    Report r = fixture();
    r.tracerouteResults.clear();
    r.portScanResults.clear();
    const QString head = QStringLiteral("# Network Diagnostics Report\n") + generatedLine
        + QStringLiteral("\n\n## Network Information");
    EXPECT_EQ(r.toMarkdown(), head + QStringLiteral("\n- **Interface**: wlp2s0\n- **Local IP**: 192.168.1.23\n"
                                                    "- **Gateway**: 192.168.1.1\n- **SSID**: N/A\n"));

    // No network information: the heading stays, the hop table follows on the next line.
    r = fixture();
    r.networkInfo.reset();
    r.portScanResults.clear();
    EXPECT_TRUE(r.toMarkdown().startsWith(head + QStringLiteral("\n## Traceroute Results\n\n| Hop |")));
    r.tracerouteResults.clear();
    EXPECT_EQ(r.toMarkdown(), head);

    // Every value absent.
    r.networkInfo = NetworkInfo{};
    EXPECT_EQ(r.toMarkdown(), head + QStringLiteral("\n- **Interface**: Unknown\n- **Local IP**: Unknown\n"
                                                    "- **Gateway**: Unknown\n- **SSID**: N/A\n"));
}

TEST_F(ReportTest, HostileTextFromTheNetworkStaysInsideItsCell)
{
    Report r;
    r.timestamp = fixtureTime();
    NetworkInfo info;
    info.ssid = QStringLiteral("Caf\u00e9 | *free* [wifi](http://x)\n# owned");
    info.interfaceName = QStringLiteral("eth0");
    r.networkInfo = info;
    r.tracerouteResults = {hop(1, QStringLiteral("10.0.0.1"),
        QStringLiteral("evil|host*name_[x](javascript:alert(1))`code`\r\n| 9 | fake | row | 0 ms |<img src=x>&amp;\\"),
        3.0)};

    const QString md = r.toMarkdown();
    EXPECT_TRUE(md.contains(QStringLiteral("- **SSID**: Caf\u00e9 \\| \\*free\\* \\[wifi\\](http://x) # owned\n")))
        << md.toStdString();
    const QString row = md.section(QLatin1Char('\n'), -1);
    EXPECT_EQ(row,
        QStringLiteral("| 1 | 10.0.0.1 | evil\\|host\\*name\\_\\[x\\](javascript:alert(1))\\`code\\`  \\| 9 \\| fake \\| "
                       "row \\| 0 ms \\|\\<img src=x\\>\\&amp;\\\\ | 3.0 ms |"));
    // Exactly the four cell boundaries of the row are unescaped bars.
    int bars = 0;
    for (qsizetype i = 0; i < row.size(); ++i)
        if (row[i] == QLatin1Char('|') && (i == 0 || row[i - 1] != QLatin1Char('\\')))
            ++bars;
    EXPECT_EQ(bars, 5);
    // No line of the document was added by the name.
    EXPECT_EQ(md.count(QLatin1Char('\n')), 13);
}

// Times that were not measured are null, never 0; each hop says what answered.
TEST_F(ReportTest, JsonWordForWord)
{
    const QString expected = QStringLiteral(R"({
    "network_info": {
        "gateway": "192.168.1.1",
        "interface": "wlp2s0",
        "local_ip": "192.168.1.23",
        "ssid": ""
    },
    "open_ports": [
        {
            "port": 22,
            "response_ms": 0.26,
            "service": "SSH"
        },
        {
            "port": 3000,
            "response_ms": null,
            "service": "Unknown"
        }
    ],
    "port_scan_error": null,
    "port_scan_target": null,
    "timestamp": "2026-03-01T09:15:42Z",
    "traceroute": [
        {
            "hop": 1,
            "hostname": "router.lan",
            "ip": "192.168.1.1",
            "latency_ms": 1.04,
            "outcome": "router"
        },
        {
            "hop": 2,
            "hostname": "",
            "ip": "",
            "latency_ms": null,
            "outcome": "timeout"
        },
        {
            "hop": 3,
            "hostname": "",
            "ip": "10.20.0.1",
            "latency_ms": 12.345,
            "outcome": "router"
        }
    ],
    "traceroute_error": null,
    "traceroute_target": null
}
)");
    EXPECT_EQ(fixture().toJSON(), expected);
}

// Each section names the host it measured; a route that a router declared unreachable says so, and
// a run that could not measure says why, in both forms.
TEST_F(ReportTest, TargetsOutcomesAndFailuresAreWrittenDown)
{
    Report r = fixture();
    r.networkInfo.reset();
    r.tracerouteTarget = QStringLiteral("gw|*evil*.example");
    r.tracerouteResults[2].outcome = NetworkDiagnosticsService::HopOutcome::unreachable;
    r.portScanTarget = QStringLiteral("nas.lan");
    const QString md = r.toMarkdown();
    EXPECT_TRUE(md.contains(QStringLiteral("## Network Information\n## Traceroute Results\n\nTarget: gw\\|\\*evil\\*.example\n\n"
                                           "| Hop | IP Address | Hostname | Latency |\n")))
        << md.toStdString();
    EXPECT_TRUE(md.contains(QStringLiteral("| 3 | 10.20.0.1 | - | 12.3 ms |\n\nHop 3 (10.20.0.1) reported the target unreachable.\n\n"
                                           "## Open Ports\n\nTarget: nas.lan\n\n| Port |")))
        << md.toStdString();

    const QJsonObject json = QJsonDocument::fromJson(r.toJSON().toUtf8()).object();
    EXPECT_EQ(json.value(QStringLiteral("traceroute_target")).toString(), QStringLiteral("gw|*evil*.example"));
    EXPECT_EQ(json.value(QStringLiteral("port_scan_target")).toString(), QStringLiteral("nas.lan"));
    EXPECT_EQ(json.value(QStringLiteral("traceroute")).toArray().at(2).toObject().value(QStringLiteral("outcome")).toString(),
        QStringLiteral("unreachable"));

    // Nothing measured: the section holds the target and the reason instead of a table.
    Report failed;
    failed.timestamp = fixtureTime();
    failed.tracerouteTarget = QStringLiteral("nosuch.invalid");
    failed.tracerouteError = QStringLiteral("Could not resolve \u201cnosuch.invalid\u201d: Name or service not known");
    failed.portScanTarget = QStringLiteral("nosuch.invalid");
    failed.portScanError = failed.tracerouteError;
    EXPECT_TRUE(failed.toMarkdown().endsWith(QStringLiteral(
        "## Network Information\n## Traceroute Results\n\nTarget: nosuch.invalid\n\n"
        "Could not resolve \u201cnosuch.invalid\u201d: Name or service not known\n\n## Open Ports\n\nTarget: nosuch.invalid\n\n"
        "Could not resolve \u201cnosuch.invalid\u201d: Name or service not known")))
        << failed.toMarkdown().toStdString();
    const QJsonObject failedJson = QJsonDocument::fromJson(failed.toJSON().toUtf8()).object();
    EXPECT_EQ(failedJson.value(QStringLiteral("traceroute_error")).toString(), *failed.tracerouteError);
    EXPECT_EQ(failedJson.value(QStringLiteral("port_scan_error")).toString(), *failed.portScanError);
    EXPECT_TRUE(failedJson.value(QStringLiteral("traceroute")).toArray().isEmpty());
}

TEST_F(ReportTest, JsonEscapesHostileTextAndReadsBackUnchanged)
{
    Report r;
    r.timestamp = fixtureTime();
    const QString name = QStringLiteral("a\"b\\c\nd\te\u0001 \u00e9 </script> | * [ ] `");
    r.tracerouteResults = {hop(1, QStringLiteral("10.0.0.1"), name, 1.5)};
    const QString json = r.toJSON();
    EXPECT_FALSE(json.contains(QLatin1Char('\t')));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.toStdString();
    const QJsonObject root = doc.object();
    EXPECT_EQ(root.value(QStringLiteral("traceroute")).toArray().at(0).toObject().value(QStringLiteral("hostname")).toString(),
        name);
    // No network information: the object keeps its four members, all empty.
    const QJsonObject info = root.value(QStringLiteral("network_info")).toObject();
    EXPECT_EQ(info.keys(), (QStringList{QStringLiteral("gateway"), QStringLiteral("interface"), QStringLiteral("local_ip"),
                               QStringLiteral("ssid")}));
    for (const QString &key : info.keys())
        EXPECT_EQ(info.value(key), QJsonValue(QString())) << key.toStdString();
    EXPECT_EQ(root.value(QStringLiteral("open_ports")).toArray().size(), 0);
}

TEST_F(ReportTest, ServiceSnapshotHasNoRunsAndTheClocksTime)
{
    MockTimeProvider clock(fixtureTime());
    NetworkDiagnosticsService::Config config;
    config.networkInfo = [] {
        NetworkInfo info;
        info.interfaceName = QStringLiteral("enp0s31f6");
        return std::optional<NetworkInfo>(info);
    };
    NetworkDiagnosticsService service(config, clock);
    const Report report = service.generateDiagnosticsReport();
    EXPECT_EQ(report.timestamp, fixtureTime());
    ASSERT_TRUE(report.networkInfo.has_value());
    EXPECT_EQ(report.networkInfo->interfaceName, QStringLiteral("enp0s31f6"));
    EXPECT_TRUE(report.tracerouteResults.isEmpty());
    EXPECT_TRUE(report.portScanResults.isEmpty());
    EXPECT_FALSE(report.toMarkdown().contains(QStringLiteral("## Traceroute")));
    EXPECT_FALSE(report.toMarkdown().contains(QStringLiteral("## Open Ports")));
}

// The report names the host each run measured, taken when the run started; a scan under way is
// not reported until it has finished.
TEST_F(ReportTest, ServiceSnapshotNamesTheHostOfEachRun)
{
    test::LoopbackSocket target(16);
    ASSERT_TRUE(target.ok());
    NetworkDiagnosticsService::Config config;
    config.traceroutePort = target.port();
    config.reverseLookup = [](const QString &) { return std::optional<QString>(); };
    config.networkInfo = [] { return std::optional<NetworkInfo>(); };
    NetworkDiagnosticsService service(config);
    EXPECT_EQ(service.generateDiagnosticsReport().tracerouteTarget, std::nullopt);
    EXPECT_EQ(service.generateDiagnosticsReport().portScanTarget, std::nullopt);

    service.runTraceroute(QStringLiteral("127.0.0.1"), 30);
    EXPECT_EQ(service.generateDiagnosticsReport().tracerouteTarget, QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(test::waitUntil([&] { return !service.isRunningTraceroute(); }));
    service.runPortScan(QStringLiteral("127.0.0.1"), QList<qint64>{target.port()});
    EXPECT_EQ(service.generateDiagnosticsReport().portScanTarget, std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return !service.isRunningPortScan(); }));

    const Report report = service.generateDiagnosticsReport();
    EXPECT_EQ(report.tracerouteTarget, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(report.portScanTarget, QStringLiteral("127.0.0.1"));
    ASSERT_EQ(report.tracerouteResults.size(), 1);
    EXPECT_EQ(report.tracerouteResults.front().outcome, NetworkDiagnosticsService::HopOutcome::destination);
    EXPECT_TRUE(report.toMarkdown().contains(QStringLiteral("## Traceroute Results\n\nTarget: 127.0.0.1\n\n| Hop |")));
    EXPECT_TRUE(report.toMarkdown().contains(QStringLiteral("## Open Ports\n\nTarget: 127.0.0.1\n\n| Port |")));
}

} // namespace
} // namespace tesmar
