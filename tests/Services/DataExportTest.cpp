#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string_view>
#include <vector>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <sqlite3.h>

#include "Core/Protocols/MockTimeProvider.h"
#include "Platform/AppPaths.h"
#include "Services/DataExporter.h"
#include "Services/DatabaseService.h"
#include "Utilities/DateFormatters.h"
#include "Utilities/Uuid.h"
#include "support/PinnedLocaleAndZone.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

namespace tesmar {
namespace {

Date exportDataAt(double seconds) { return dateFromSecondsSince1970(seconds); }

QUuid uuid(const char *text) { return *uuidFromText(QString::fromLatin1(text)); }

QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<unreadable %1>").arg(path);
    return QString::fromUtf8(file.readAll());
}

unsigned modeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// A strict RFC 4180 reader: fields separated by commas, records by LF (or CRLF); a quoted field
// may hold commas, line breaks and doubled quotes. Fails on a stray quote.
std::optional<std::vector<std::vector<QString>>> parseCsv(const QString &text)
{
    std::vector<std::vector<QString>> rows;
    std::vector<QString> row;
    QString field;
    qsizetype i = 0;
    bool fieldStarted = false;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('"') && !fieldStarted) {
            ++i;
            for (;;) {
                if (i >= text.size())
                    return std::nullopt; // unterminated
                if (text.at(i) == QLatin1Char('"')) {
                    if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                        field += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text.at(i++);
            }
            fieldStarted = true;
            if (i < text.size() && text.at(i) != QLatin1Char(',') && text.at(i) != QLatin1Char('\n')
                && text.at(i) != QLatin1Char('\r'))
                return std::nullopt; // text after a closing quote
            continue;
        }
        if (c == QLatin1Char(',')) {
            row.push_back(field);
            field.clear();
            fieldStarted = false;
            ++i;
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            if (c == QLatin1Char('\r') && (i + 1 >= text.size() || text.at(i + 1) != QLatin1Char('\n')))
                return std::nullopt; // a bare CR outside quotes
            i += (c == QLatin1Char('\r')) ? 2 : 1;
            row.push_back(field);
            rows.push_back(row);
            row.clear();
            field.clear();
            fieldStarted = false;
        } else if (c == QLatin1Char('"')) {
            return std::nullopt; // a quote inside an unquoted field
        } else {
            field += c;
            fieldStarted = true;
            ++i;
        }
    }
    if (fieldStarted || !row.empty()) {
        row.push_back(field);
        rows.push_back(row);
    }
    return rows;
}

using test::PinnedLocaleAndZone;

// 2026-12-12 18:41:14 UTC
constexpr double kNow = 1'797'100'874.0;

NetworkMetric fullMetric()
{
    NetworkMetric m;
    m.id = uuid("6F1C2D3E-0000-4000-8000-000000000001");
    m.timestamp = exportDataAt(1'797'100'000.25);
    m.gatewayReachable = true;
    m.internetReachable = true;
    m.gatewayLatencyMs = 3.5;
    m.internetLatencyMs = 21.5;
    m.packetLossPercent = 0;
    m.jitterMs = 1.125;
    m.httpStatusCode = 200;
    m.httpResponseTimeMs = 180.5;
    m.httpSuccess = true;
    m.dnsResolutionTimeMs = 12;
    m.dnsSuccess = true;
    m.ssid = QStringLiteral("HomeNet");
    m.interfaceName = QStringLiteral("wlan0");
    m.localIP = QStringLiteral("192.168.1.5");
    m.gatewayIP = QStringLiteral("192.168.1.1");
    return m;
}

NetworkMetric emptyMetric()
{
    NetworkMetric m;
    m.id = uuid("6F1C2D3E-0000-4000-8000-000000000002");
    m.timestamp = exportDataAt(1'797'100'002.0);
    m.packetLossPercent = 100;
    return m;
}

NetworkMetric thirdMetric()
{
    NetworkMetric m;
    m.id = uuid("6F1C2D3E-0000-4000-8000-000000000003");
    m.timestamp = exportDataAt(1'797'100'004.5);
    m.gatewayReachable = true;
    m.internetReachable = true;
    m.gatewayLatencyMs = 2;
    m.internetLatencyMs = 40;
    m.httpStatusCode = 503;
    m.httpResponseTimeMs = 250;
    m.ssid = QStringLiteral("Café ☕");
    return m;
}

NetworkEvent ongoingEvent()
{
    NetworkEvent e;
    e.id = uuid("0E000000-0000-4000-8000-00000000000A");
    e.startTime = exportDataAt(1'797'100'500.0);
    e.eventType = EventType::latencyDip;
    e.severity = Severity::moderate;
    e.likelyCause = LikelyCause::isp;
    e.details = QStringLiteral("Latency exceeded 120ms for 10 seconds");
    e.triggerValue = 150.5;
    e.thresholdValue = 120;
    return e;
}

NetworkEvent endedEvent()
{
    NetworkEvent e;
    e.id = uuid("0E000000-0000-4000-8000-00000000000B");
    e.startTime = exportDataAt(1'797'100'100.0);
    e.endTime = exportDataAt(1'797'100'430.0);
    e.eventType = EventType::wifiDrop;
    e.severity = Severity::critical;
    e.likelyCause = LikelyCause::wifiLink;
    e.details = QStringLiteral("Router said \"bye\"");
    e.thresholdValue = 5;
    return e;
}

class DataExportTest : public testing::Test {
protected:
    // The fixture's router went on its Wi-Fi link.
    DataExporter exporter(std::vector<NetworkMetric> metrics, std::vector<NetworkEvent> events) const
    {
        EventLinks links;
        links.set(endedEvent().id, ConnectionType::wifi);
        return DataExporter::forRecords(std::move(metrics), std::move(events), exportDataAt(kNow), links);
    }
    DataExporter fixture() const
    {
        return exporter({fullMetric(), emptyMetric(), thirdMetric()}, {ongoingEvent(), endedEvent()});
    }
    QString path(const char *name) const { return dir_.file(QString::fromLatin1(name)); }
    QStringList filesInFolder() const { return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden); }

    PinnedLocaleAndZone pinned_;
    test::ScratchDir dir_;
};

// --- CSV ---------------------------------------------------------------------------------------

TEST_F(DataExportTest, CsvWordForWord)
{
    const auto result = fixture().exportCSV(dir_.path());
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, path("tesmar_metrics_2026-12-12_184114.csv"));
    EXPECT_EQ(readText(*result),
        QStringLiteral("timestamp,gateway_reachable,internet_reachable,gateway_latency_ms,internet_latency_ms,"
                       "packet_loss_percent,jitter_ms,http_status,http_response_ms,dns_time_ms,ssid\n"
                       "2026-12-12T18:26:40.250Z,true,true,3.5,21.5,0.0,1.125,200,180.5,12.0,HomeNet\n"
                       "2026-12-12T18:26:42.000Z,false,false,0.0,0.0,100.0,0.0,0,0.0,0.0,\n"
                       "2026-12-12T18:26:44.500Z,true,true,2.0,40.0,0.0,0.0,503,250.0,0.0,Café ☕\n"));
    EXPECT_EQ(readText(path("tesmar_events_2026-12-12_184114.csv")),
        QStringLiteral("start_time,end_time,event_type,severity,likely_cause,details\n"
                       "2026-12-12T18:35:00.000Z,,Latency Dip,moderate,ISP,\"Latency exceeded 120ms for 10 seconds\"\n"
                       "2026-12-12T18:28:20.000Z,2026-12-12T18:33:50.000Z,Wi-Fi Drop,critical,Wi-Fi Link,"
                       "\"Router said \"\"bye\"\"\"\n"));
    EXPECT_EQ(filesInFolder().size(), 2);
}

TEST_F(DataExportTest, HostileTextStaysInItsColumnAndIsNoFormula)
{
    const struct {
        const char *ssid;
        const char *expected; // the ssid column as a spreadsheet reads it back
    } ssids[] = {
        {"Cafe, Free WiFi", "Cafe, Free WiFi"},
        {"Say \"hi\"", "Say \"hi\""},
        {"Line one\nLine two", "Line one\nLine two"},
        {"Carriage\r\nreturn", "Carriage\r\nreturn"},
        {"=HYPERLINK(\"http://x\",\"y\")", "'=HYPERLINK(\"http://x\",\"y\")"},
        {"+1", "'+1"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tcmd", "'\tcmd"},
        {"\r=1", "'\r=1"},
        {"a=b", "a=b"},
        {"", ""},
    };
    std::vector<NetworkMetric> metrics;
    for (const auto &s : ssids) {
        NetworkMetric m = fullMetric();
        m.id = newUuid();
        m.ssid = QString::fromUtf8(s.ssid);
        metrics.push_back(m);
    }
    NetworkEvent hostile = endedEvent();
    hostile.details = QStringLiteral("=cmd|' /C calc'!A0, \"quoted\"\nsecond line");
    NetworkEvent dash = ongoingEvent();
    dash.details = QStringLiteral("-1");

    const auto result = exporter(metrics, {hostile, dash}).exportCSV(dir_.path());
    ASSERT_TRUE(result);

    const auto rows = parseCsv(readText(*result));
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), std::size(ssids) + 1);
    for (std::size_t i = 0; i < std::size(ssids); ++i) {
        const auto &row = (*rows)[i + 1];
        ASSERT_EQ(row.size(), 11u) << ssids[i].ssid;
        EXPECT_EQ(row[10], QString::fromUtf8(ssids[i].expected));
        EXPECT_EQ(row[0], QStringLiteral("2026-12-12T18:26:40.250Z"));
    }

    const QString eventsText = readText(path("tesmar_events_2026-12-12_184114.csv"));
    const auto events = parseCsv(eventsText);
    ASSERT_TRUE(events);
    ASSERT_EQ(events->size(), 3u);
    ASSERT_EQ((*events)[1].size(), 6u);
    EXPECT_EQ((*events)[1][5], QStringLiteral("'=cmd|' /C calc'!A0, \"quoted\"\nsecond line"));
    EXPECT_EQ((*events)[2][5], QStringLiteral("'-1"));
    // details keep their surrounding quotes even when nothing needs quoting
    EXPECT_TRUE(eventsText.endsWith(QStringLiteral(",\"'-1\"\n")));
}

TEST_F(DataExportTest, CsvFieldEncoding)
{
    const struct {
        const char *text;
        bool alwaysQuote;
        const char *expected;
    } cases[] = {
        {"plain", false, "plain"},
        {"plain", true, "\"plain\""},
        {"", false, ""},
        {"", true, "\"\""},
        {"a,b", false, "\"a,b\""},
        {"a\"b", false, "\"a\"\"b\""},
        {"a\nb", false, "\"a\nb\""},
        {"a\rb", false, "\"a\rb\""},
        {"=1+1", false, "'=1+1"},
        {"=1,1", false, "\"'=1,1\""},
        {"-", true, "\"'-\""},
        {"x-1", false, "x-1"},
    };
    for (const auto &c : cases) {
        std::string out;
        DataExporter::appendCsvText(out, QString::fromUtf8(c.text), c.alwaysQuote);
        EXPECT_EQ(out, std::string(c.expected)) << c.text;
    }
}

// Control bytes from a stored text: a NUL or an escape sequence written raw makes tools take the
// file for binary (grep) or a terminal run it; each shows as its picture instead, in the one place
// each format escapes text. Tabs and line breaks are text to a CSV reader and stay.
TEST_F(DataExportTest, ControlBytesShowAsTheirPictures)
{
    using namespace std::string_view_literals;
    const struct {
        std::string_view text;
        const char *csv;
        const char *markdown;
    } cases[] = {
        {"a\0b"sv, "a\u2400b", "a\u2400b"},
        {"\0"sv, "\u2400", "\u2400"},
        {"\x1b[2Jred"sv, "\u241b[2Jred", "\u241b\\[2Jred"},
        {"bell\x07"sv, "bell\u2407", "bell\u2407"},
        {"del\x7f"sv, "del\u2421", "del\u2421"},
        {"tab\there"sv, "tab\there", "tab here"},
        {"two\nlines"sv, "\"two\nlines\"", "two lines"},
        {"\0=1"sv, "\u2400=1", "\u2400=1"},
        {"=\x01"sv, "'=\u2401", "=\u2401"},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf8(c.text.data(), static_cast<qsizetype>(c.text.size()));
        std::string csv;
        DataExporter::appendCsvText(csv, text, false);
        EXPECT_EQ(QString::fromStdString(csv), QString::fromUtf8(c.csv)) << std::string(c.text);
        EXPECT_EQ(DataExporter::markdownEscaped(text), QString::fromUtf8(c.markdown)) << std::string(c.text);
    }
}

// --- JSON --------------------------------------------------------------------------------------

TEST_F(DataExportTest, JsonWordForWord)
{
    const auto result = exporter({fullMetric(), emptyMetric()}, {ongoingEvent(), endedEvent()}).exportJSON(dir_.path());
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, path("tesmar_export_2026-12-12_184114.json"));
    EXPECT_EQ(readText(*result), QStringLiteral(R"({
  "exported_at": "2026-12-12T18:41:14.000Z",
  "metrics": [
    {
      "id": "6F1C2D3E-0000-4000-8000-000000000001",
      "timestamp": "2026-12-12T18:26:40.250Z",
      "gateway_reachable": true,
      "internet_reachable": true,
      "gateway_latency_ms": 3.5,
      "internet_latency_ms": 21.5,
      "packet_loss_percent": 0.0,
      "jitter_ms": 1.125,
      "http_status_code": 200,
      "http_response_time_ms": 180.5,
      "http_success": true,
      "dns_resolution_time_ms": 12.0,
      "dns_success": true,
      "ssid": "HomeNet"
    },
    {
      "id": "6F1C2D3E-0000-4000-8000-000000000002",
      "timestamp": "2026-12-12T18:26:42.000Z",
      "gateway_reachable": false,
      "internet_reachable": false,
      "packet_loss_percent": 100.0,
      "http_success": false,
      "dns_success": false
    }
  ],
  "events": [
    {
      "id": "0E000000-0000-4000-8000-00000000000A",
      "start_time": "2026-12-12T18:35:00.000Z",
      "event_type": "Latency Dip",
      "severity": "moderate",
      "likely_cause": "ISP",
      "details": "Latency exceeded 120ms for 10 seconds",
      "trigger_value": 150.5,
      "threshold_value": 120.0
    },
    {
      "id": "0E000000-0000-4000-8000-00000000000B",
      "start_time": "2026-12-12T18:28:20.000Z",
      "end_time": "2026-12-12T18:33:50.000Z",
      "event_type": "Wi-Fi Drop",
      "severity": "critical",
      "likely_cause": "Wi-Fi Link",
      "details": "Router said \"bye\"",
      "threshold_value": 5.0
    }
  ],
  "metrics_count": 2,
  "events_count": 2
}
)"));
}

TEST_F(DataExportTest, JsonParsesBackWithHostileText)
{
    NetworkMetric m = thirdMetric();
    m.ssid = QStringLiteral("quote \" backslash \\ newline \n tab \t bell \x07 end ☕");
    NetworkEvent e = endedEvent();
    e.details = QStringLiteral("</script> \"x\" \\u0041 \x01");
    const auto result = exporter({m}, {e}).exportJSON(dir_.path());
    ASSERT_TRUE(result);

    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(readText(*result).toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    const QJsonObject root = doc.object();
    EXPECT_EQ(root.size(), 5);
    EXPECT_EQ(root.value(QStringLiteral("metrics_count")).toInt(), 1);
    EXPECT_EQ(root.value(QStringLiteral("events_count")).toInt(), 1);

    const QJsonObject metric = root.value(QStringLiteral("metrics")).toArray().at(0).toObject();
    EXPECT_EQ(metric.value(QStringLiteral("ssid")).toString(), *m.ssid);
    EXPECT_EQ(metric.value(QStringLiteral("http_status_code")).toInt(), 503);
    EXPECT_FALSE(metric.contains(QStringLiteral("jitter_ms")));
    EXPECT_FALSE(metric.contains(QStringLiteral("dns_resolution_time_ms")));
    for (const char *never : {"interface_name", "local_ip", "gateway_ip", "interfaceName"})
        EXPECT_FALSE(metric.contains(QLatin1String(never))) << never;

    const QJsonObject event = root.value(QStringLiteral("events")).toArray().at(0).toObject();
    EXPECT_EQ(event.value(QStringLiteral("details")).toString(), e.details);
    EXPECT_FALSE(event.contains(QStringLiteral("trigger_value")));
    EXPECT_EQ(event.value(QStringLiteral("threshold_value")).toDouble(), 5.0);
}

TEST_F(DataExportTest, JsonWritesNoNonFiniteNumbers)
{
    NetworkMetric m = fullMetric();
    m.packetLossPercent = std::numeric_limits<double>::quiet_NaN();
    m.jitterMs = std::numeric_limits<double>::infinity();
    const auto result = exporter({m}, {}).exportJSON(dir_.path());
    ASSERT_TRUE(result);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(readText(*result).toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    const QJsonObject metric = doc.object().value(QStringLiteral("metrics")).toArray().at(0).toObject();
    EXPECT_TRUE(metric.value(QStringLiteral("packet_loss_percent")).isNull());
    EXPECT_TRUE(metric.value(QStringLiteral("jitter_ms")).isNull());
}

// --- Markdown report ---------------------------------------------------------------------------

TEST_F(DataExportTest, ReportWordForWord)
{
    const auto result = fixture().exportReport(dir_.path());
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, path("tesmar_report_2026-12-12_184114.md"));
    EXPECT_EQ(readText(*result), QStringLiteral(R"(# Tesmar Network Report

Generated: Dec 12, 2026, 6:41:14 PM

## Summary

- Total health checks: 3
- Total events: 2
- Time range: Dec 12, 2026, 6:26:40 PM to Dec 12, 2026, 6:26:44 PM
- Uptime: 66.7%

## Latency Statistics

- Average: 30.8 ms
- Minimum: 21.5 ms
- Maximum: 40.0 ms

## Events

- Drops: 1
- Dips: 1

### Recent Events

- **Latency Dip** (moderate) at Dec 12, 2026, 6:35:00 PM - Duration: Ongoing
  - Cause: ISP
  - Details: Latency exceeded 120ms for 10 seconds

- **Wi-Fi Drop** (critical) at Dec 12, 2026, 6:28:20 PM - Duration: 5m 30s
  - Cause: Wi-Fi Link
  - Details: Router said "bye"

)"));
    EXPECT_FALSE(readText(*result).contains(QStringLiteral("HomeNet")));
}

TEST_F(DataExportTest, ReportListsTheTwentyNewestAndCountsAll)
{
    const EventType types[] = {EventType::internetDrop, EventType::connectionRestored, EventType::latencyDip,
        EventType::wifiDrop, EventType::dnsDrop};
    std::vector<NetworkEvent> events;
    for (int i = 0; i < 25; ++i) { // newest first
        NetworkEvent e = ongoingEvent();
        e.id = newUuid();
        e.startTime = exportDataAt(kNow - 60.0 * (i + 1));
        e.eventType = types[i % 5];
        e.details = QStringLiteral("event number %1.").arg(i);
        events.push_back(e);
    }
    const auto result = exporter({}, events).exportReport(dir_.path());
    ASSERT_TRUE(result);
    const QString report = readText(*result);

    // 5 of each type: 15 drops, 10 dips (Connection Restored is a dip).
    EXPECT_TRUE(report.contains(QStringLiteral("- Total events: 25\n")));
    EXPECT_TRUE(report.contains(QStringLiteral("- Drops: 15\n- Dips: 10\n\n")));
    EXPECT_EQ(report.count(QStringLiteral("  - Details: ")), 20);
    EXPECT_TRUE(report.contains(QStringLiteral("event number 0.")));
    EXPECT_TRUE(report.contains(QStringLiteral("event number 19.")));
    EXPECT_FALSE(report.contains(QStringLiteral("event number 20.")));
    EXPECT_TRUE(report.contains(QStringLiteral("- **Connection Restored** (moderate) at Dec 12, 2026, 6:39:14 PM")));
    // No samples: no time range and no latency section, uptime 0.0.
    EXPECT_TRUE(report.contains(QStringLiteral("- Total health checks: 0\n- Total events: 25\n- Uptime: 0.0%\n\n## Events")));
}

TEST_F(DataExportTest, ReportEscapesMarkdownInDetails)
{
    NetworkEvent e = ongoingEvent();
    e.details = QStringLiteral("[click me](http://evil.example) ![img](x) <b>bold</b> *a* _b_ `c` ~d~ a|b &amp;\n# Heading\r\n- item\\");
    const auto result = exporter({}, {e}).exportReport(dir_.path());
    ASSERT_TRUE(result);
    const QString report = readText(*result);
    EXPECT_TRUE(report.contains(QStringLiteral(
        "  - Details: \\[click me\\](http://evil.example) \\!\\[img\\](x) \\<b\\>bold\\</b\\> \\*a\\* \\_b\\_ \\`c\\` "
        "\\~d\\~ a\\|b \\&amp; \\# Heading - item\\\\\n\n")))
        << report.toStdString();
    // The hostile text made no line of its own.
    for (const QString &line : report.split(QLatin1Char('\n'))) {
        EXPECT_FALSE(line.startsWith(QStringLiteral("# Heading")));
        EXPECT_FALSE(line.startsWith(QStringLiteral("- item")));
    }
}

// --- shared behaviour --------------------------------------------------------------------------

TEST_F(DataExportTest, EmptyHistoryStillWritesEveryFormat)
{
    const DataExporter empty = exporter({}, {});

    const auto csv = empty.exportCSV(dir_.path());
    ASSERT_TRUE(csv);
    EXPECT_EQ(readText(*csv),
        QStringLiteral("timestamp,gateway_reachable,internet_reachable,gateway_latency_ms,internet_latency_ms,"
                       "packet_loss_percent,jitter_ms,http_status,http_response_ms,dns_time_ms,ssid\n"));
    EXPECT_EQ(readText(path("tesmar_events_2026-12-12_184114.csv")),
        QStringLiteral("start_time,end_time,event_type,severity,likely_cause,details\n"));

    const auto json = empty.exportJSON(dir_.path());
    ASSERT_TRUE(json);
    EXPECT_EQ(readText(*json), QStringLiteral("{\n  \"exported_at\": \"2026-12-12T18:41:14.000Z\",\n  \"metrics\": [],\n"
                                              "  \"events\": [],\n  \"metrics_count\": 0,\n  \"events_count\": 0\n}\n"));

    const auto report = empty.exportReport(dir_.path());
    ASSERT_TRUE(report);
    EXPECT_EQ(readText(*report), QStringLiteral("# Tesmar Network Report\n\nGenerated: Dec 12, 2026, 6:41:14 PM\n\n"
                                                "## Summary\n\n- Total health checks: 0\n- Total events: 0\n"
                                                "- Uptime: 0.0%\n\n"));
}

TEST_F(DataExportTest, FilesArePrivateAndAnExportOfTheSameSecondGetsNamesOfItsOwn)
{
    // An earlier export of the same second is left as it is.
    QFile earlier(path("tesmar_export_2026-12-12_184114.json"));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("old");
    earlier.close();
    ASSERT_EQ(::chmod(QFile::encodeName(earlier.fileName()).constData(), 0644), 0);

    for (ExportFormat format : allCases<ExportFormat>()) {
        const auto result = fixture().write(format, dir_.path());
        ASSERT_TRUE(result) << text(format).toStdString();
        EXPECT_EQ(modeOf(*result), 0600u) << text(format).toStdString();
    }
    EXPECT_EQ(modeOf(path("tesmar_events_2026-12-12_184114.csv")), 0600u);
    EXPECT_EQ(readText(path("tesmar_export_2026-12-12_184114.json")), QStringLiteral("old"));
    EXPECT_TRUE(readText(path("tesmar_export_2026-12-12_184114-2.json")).startsWith(QStringLiteral("{\n")));
    EXPECT_EQ(filesInFolder().size(), 5); // no temporary files left behind

    // Twice more in the same second: each CSV pair shares its number, and nothing is overwritten.
    const auto second = fixture().write(ExportFormat::csv, dir_.path());
    const auto third = fixture().write(ExportFormat::csv, dir_.path());
    ASSERT_TRUE(second && third);
    EXPECT_EQ(*second, path("tesmar_metrics_2026-12-12_184114-2.csv"));
    EXPECT_EQ(*third, path("tesmar_metrics_2026-12-12_184114-3.csv"));
    EXPECT_TRUE(QFileInfo::exists(path("tesmar_events_2026-12-12_184114-3.csv")));
    EXPECT_EQ(readText(*third), readText(path("tesmar_metrics_2026-12-12_184114.csv")));
    EXPECT_EQ(filesInFolder().size(), 9);
}

TEST_F(DataExportTest, UnavailableFolderGivesNothing)
{
    QFile plain(path("not-a-folder"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    std::vector<QString> folders = {path("missing"), path("not-a-folder")};
    if (::geteuid() != 0) { // root writes anywhere
        QDir().mkdir(path("read-only"));
        ::chmod(QFile::encodeName(path("read-only")).constData(), 0500);
        folders.push_back(path("read-only"));
    }
    for (const QString &folder : folders) {
        for (ExportFormat format : allCases<ExportFormat>()) {
            testing::internal::CaptureStdout();
            const auto result = fixture().write(format, folder);
            const std::string output = testing::internal::GetCapturedStdout();
            EXPECT_FALSE(result) << folder.toStdString() << " " << text(format).toStdString();
            EXPECT_NE(output.find("[Export] "), std::string::npos) << output;
        }
    }
    EXPECT_EQ(QDir(path("read-only")).entryList(QDir::Files).size(), 0);
}

TEST_F(DataExportTest, WriteFailureGivesNothingAndLeavesNoFile)
{
    std::vector<NetworkMetric> metrics(3000, fullMetric()); // about 250 KB in every format
    std::vector<NetworkEvent> events(3000, endedEvent());
    const DataExporter large = exporter(metrics, events);

    // Files may grow to 64 KB only: a longer write fails as on a full disk.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string output;
    std::vector<std::optional<QString>> results;
    for (ExportFormat format : {ExportFormat::csv, ExportFormat::json}) {
        testing::internal::CaptureStdout();
        results.push_back(large.write(format, dir_.path()));
        output += testing::internal::GetCapturedStdout();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedSignal);

    for (const auto &result : results)
        EXPECT_FALSE(result);
    EXPECT_NE(output.find("[Export] Could not"), std::string::npos) << output;
    EXPECT_EQ(filesInFolder(), QStringList());
}

TEST_F(DataExportTest, ReadFailureGivesNothingAndLeavesNoFile)
{
    int delivered = 0;
    const DataExporter::MetricSource brokenMetrics = [&delivered](const DataExporter::MetricVisitor &visit) {
        visit(fullMetric());
        visit(emptyMetric());
        delivered += 2;
        return false;
    };
    const DataExporter::EventSource goodEvents = [](const DataExporter::EventVisitor &visit) {
        visit(ongoingEvent());
        return true;
    };
    const DataExporter::MetricSource goodMetrics = [](const DataExporter::MetricVisitor &visit) {
        visit(fullMetric());
        return true;
    };
    const DataExporter::EventSource brokenEvents = [](const DataExporter::EventVisitor &) { return false; };

    const DataExporter exporters[] = {DataExporter(brokenMetrics, goodEvents, exportDataAt(kNow)),
        DataExporter(goodMetrics, brokenEvents, exportDataAt(kNow))};
    for (const DataExporter &broken : exporters) {
        for (ExportFormat format : allCases<ExportFormat>()) {
            testing::internal::CaptureStdout();
            EXPECT_FALSE(broken.write(format, dir_.path())) << text(format).toStdString();
            const std::string output = testing::internal::GetCapturedStdout();
            EXPECT_NE(output.find("[Export] Reading the"), std::string::npos) << output;
        }
    }
    EXPECT_GT(delivered, 0);
    EXPECT_EQ(filesInFolder(), QStringList());
}

// --- exports from the store --------------------------------------------------------------------

// Plants many samples in one transaction through a second connection (saving them one by one
// would commit each).
void plantSamples(const QString &dbPath, const std::vector<double> &timestamps)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(dbPath.toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_stmt *stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                  "INSERT INTO health_checks (id, timestamp, gateway_reachable, internet_reachable, "
                  "packet_loss_percent, http_success, dns_success) VALUES (?, ?, 1, 1, 0, 1, 1);",
                  -1, &stmt, nullptr),
        SQLITE_OK);
    for (double t : timestamps) {
        const QByteArray id = uuidText(newUuid()).toLatin1();
        sqlite3_bind_text(stmt, 1, id.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(stmt, 2, t);
        ASSERT_EQ(sqlite3_step(stmt), SQLITE_DONE);
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    ASSERT_EQ(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

class StoreExportTest : public DataExportTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(store_.initialize());
    }

    // The data rows of a CSV file (header left out).
    std::vector<std::vector<QString>> csvRows(const QString &file)
    {
        auto rows = parseCsv(readText(file));
        EXPECT_TRUE(rows);
        if (!rows || rows->empty())
            return {};
        rows->erase(rows->begin());
        return *rows;
    }

    test::ScratchDir storeDir_;
    MockTimeProvider clock_{exportDataAt(kNow)};
    DatabaseService store_{storeDir_.file(QStringLiteral("metrics.db")), clock_};
};

TEST_F(StoreExportTest, RangesSelectSamplesAndEvents)
{
    // Samples 30 minutes, 2 days and 30 days old; events 10 minutes, 3 days and 60 days old.
    for (double age : {30 * 86400.0, 2 * 86400.0, 1800.0}) {
        NetworkMetric m = fullMetric();
        m.id = newUuid();
        m.timestamp = exportDataAt(kNow - age);
        m.ssid = QStringLiteral("age %1").arg(static_cast<qint64>(age));
        ASSERT_TRUE(store_.saveMetric(m));
    }
    for (double age : {600.0, 3 * 86400.0, 60 * 86400.0}) {
        NetworkEvent e = endedEvent();
        e.id = newUuid();
        e.startTime = exportDataAt(kNow - age);
        e.endTime = std::nullopt;
        e.details = QStringLiteral("age %1").arg(static_cast<qint64>(age));
        ASSERT_TRUE(store_.saveEvent(e));
    }

    const struct {
        TimeRange range;
        std::vector<const char *> samples; // oldest first
        std::vector<const char *> events;  // newest first
    } cases[] = {
        {TimeRange::hour, {"age 1800"}, {"age 600"}},
        {TimeRange::day, {"age 1800"}, {"age 600"}},
        {TimeRange::week, {"age 172800", "age 1800"}, {"age 600", "age 259200"}},
        {TimeRange::all, {"age 2592000", "age 172800", "age 1800"}, {"age 600", "age 259200", "age 5184000"}},
    };
    for (const auto &c : cases) {
        const auto result = store_.exportData(ExportFormat::csv, c.range, dir_.path());
        ASSERT_TRUE(result) << text(c.range).toStdString();
        const auto samples = csvRows(*result);
        ASSERT_EQ(samples.size(), c.samples.size()) << text(c.range).toStdString();
        for (std::size_t i = 0; i < samples.size(); ++i)
            EXPECT_EQ(samples[i][10], QString::fromLatin1(c.samples[i]));
        // The events file beside it shares its name's time and number.
        const auto events = csvRows(QString(*result).replace(QStringLiteral("tesmar_metrics_"), QStringLiteral("tesmar_events_")));
        ASSERT_EQ(events.size(), c.events.size()) << text(c.range).toStdString();
        for (std::size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i][5], QString::fromLatin1(c.events[i]));
            EXPECT_EQ(events[i][1], QString()); // no end time
        }
    }
}

// The report tells each event it lists in the words of the link it happened on, as the samples
// stored before it name the interface and the machine knows it: a router lost on a wired link is a
// local network drop, even when its details were written down in Wi-Fi words; neutral words where
// the link is not known. CSV and JSON keep the stored texts.
TEST_F(StoreExportTest, TheReportSpeaksOfTheLinkEachEventHappenedOn)
{
    const auto machineLink = [](const QString &name) {
        return name == QStringLiteral("wlan0") ? ConnectionType::wifi
            : name == QStringLiteral("eth0")   ? ConnectionType::wired
                                               : ConnectionType::unknown;
    };
    const struct {
        const char *name;
        std::optional<QString> interfaceName;
        const char *line, *cause, *details;
    } cases[] = {
        {"wired", QStringLiteral("eth0"), "- **Local Network Drop** (critical)", "  - Cause: Local Network\n",
            "  - Details: Wired connection to router lost\n"},
        {"wi-fi", QStringLiteral("wlan0"), "- **Wi-Fi Drop** (critical)", "  - Cause: Wi-Fi Link\n",
            "  - Details: Wi-Fi connection to router lost\n"},
        {"not known", std::nullopt, "- **Local Network Drop** (critical)", "  - Cause: Local Network\n",
            "  - Details: Connection to router lost\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(store_.clearAllData());
        NetworkEvent drop = endedEvent();
        drop.startTime = exportDataAt(kNow - 600);
        drop.endTime = exportDataAt(kNow - 590);
        drop.details = QStringLiteral("Wi-Fi connection to router lost");
        ASSERT_TRUE(store_.saveEvent(drop));
        NetworkMetric before = fullMetric();
        before.timestamp = exportDataAt(kNow - 602);
        before.interfaceName = c.interfaceName;
        ASSERT_TRUE(store_.saveMetric(before));

        const auto report = DataExporter::forStore(store_, TimeRange::day, machineLink).exportReport(dir_.path());
        ASSERT_TRUE(report);
        const QString text = readText(*report);
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.line))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.cause))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.details))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("- Drops: 1\n")));

        const auto csv = DataExporter::forStore(store_, TimeRange::day, machineLink).exportCSV(dir_.path());
        ASSERT_TRUE(csv);
        const auto events = csvRows(QString(*csv).replace(QStringLiteral("tesmar_metrics_"), QStringLiteral("tesmar_events_")));
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0][2], QStringLiteral("Wi-Fi Drop"));
        EXPECT_EQ(events[0][4], QStringLiteral("Wi-Fi Link"));
        EXPECT_EQ(events[0][5], QStringLiteral("Wi-Fi connection to router lost"));
        const auto json = DataExporter::forStore(store_, TimeRange::day, machineLink).exportJSON(dir_.path());
        ASSERT_TRUE(json);
        const QJsonObject event = QJsonDocument::fromJson(readText(*json).toUtf8())
                                      .object().value(QStringLiteral("events")).toArray().at(0).toObject();
        EXPECT_EQ(event.value(QStringLiteral("event_type")).toString(), QStringLiteral("Wi-Fi Drop"));
        EXPECT_EQ(event.value(QStringLiteral("likely_cause")).toString(), QStringLiteral("Wi-Fi Link"));
        EXPECT_EQ(event.value(QStringLiteral("details")).toString(), QStringLiteral("Wi-Fi connection to router lost"));
    }
}

TEST_F(StoreExportTest, EveryRangeHoldsEverySampleOfIt)
{
    // 15,000 samples in the last day (more than a window load returns), five more three days ago
    // and one twenty days ago.
    std::vector<double> timestamps;
    for (int i = 0; i < 5; ++i)
        timestamps.push_back(kNow - 3 * 86400.0 + i * 2.0);
    for (int i = 0; i < 15'000; ++i)
        timestamps.push_back(kNow - 86000.0 + i * 5.0);
    timestamps.push_back(kNow - 20 * 86400.0);
    plantSamples(store_.path(), timestamps);

    const struct {
        TimeRange range;
        int count;
        double first, last;
    } cases[] = {
        {TimeRange::day, 15'000, timestamps[5], timestamps[15'004]},
        {TimeRange::week, 15'005, timestamps[0], timestamps[15'004]},
        {TimeRange::all, 15'006, kNow - 20 * 86400.0, timestamps[15'004]},
    };
    for (const auto &c : cases) {
        const auto written = store_.exportData(ExportFormat::json, c.range, dir_.path());
        ASSERT_TRUE(written) << text(c.range).toStdString();
        const QJsonObject root = QJsonDocument::fromJson(readText(*written).toUtf8()).object();
        EXPECT_EQ(root.value(QStringLiteral("metrics_count")).toInt(), c.count) << text(c.range).toStdString();
        const QJsonArray metrics = root.value(QStringLiteral("metrics")).toArray();
        ASSERT_EQ(metrics.size(), c.count) << text(c.range).toStdString();
        EXPECT_EQ(metrics.first().toObject().value(QStringLiteral("timestamp")).toString(), DateFormatters::iso8601(exportDataAt(c.first)));
        EXPECT_EQ(metrics.last().toObject().value(QStringLiteral("timestamp")).toString(), DateFormatters::iso8601(exportDataAt(c.last)));

        // The CSV and the report count the same rows.
        const auto csv = store_.exportData(ExportFormat::csv, c.range, dir_.path());
        ASSERT_TRUE(csv);
        EXPECT_EQ(static_cast<int>(csvRows(*csv).size()), c.count);
        const auto report = store_.exportData(ExportFormat::report, c.range, dir_.path());
        ASSERT_TRUE(report);
        EXPECT_TRUE(readText(*report).contains(QStringLiteral("- Total health checks: %1\n").arg(c.count)));
    }
}

// Tesmar quitting part-way through an export (here after 5,000 of 20,000 samples): the store stops
// reading within a few rows, nothing more is written, and no file is left behind: neither the part
// already written nor the name the export had taken. For a source that is not the store and does
// not stop, the file is still never saved.
TEST_F(StoreExportTest, AnExportCancelledPartWayLeavesNoFile)
{
    constexpr int total = 20'000;
    std::vector<double> times;
    for (int i = 0; i < total; ++i)
        times.push_back(kNow - 2.0 * total + 2.0 * i);
    plantSamples(store_.path(), times);

    for (const bool fromStore : {true, false}) {
        for (ExportFormat format : allCases<ExportFormat>()) {
            SCOPED_TRACE(std::string(fromStore ? "store, " : "records, ") + text(format).toStdString());
            Cancellation quitting;
            store_.setCancellation(quitting);
            int seen = 0;
            const auto cancelPartWay = [&](const DataExporter::MetricVisitor &visit) {
                return [&, visit](const NetworkMetric &m) {
                    if (++seen == 5'000)
                        quitting.cancel();
                    visit(m);
                };
            };
            DataExporter::MetricSource metrics = [&](const DataExporter::MetricVisitor &visit) {
                if (fromStore)
                    return store_.forEachMetric(std::nullopt, DatabaseService::unlimited, cancelPartWay(visit));
                const auto each = cancelPartWay(visit);
                for (int i = 0; i < total; ++i)
                    each(fullMetric());
                return true;
            };
            DataExporter exporter(std::move(metrics),
                [](const DataExporter::EventVisitor &visit) {
                    visit(endedEvent());
                    return true;
                },
                exportDataAt(kNow));
            exporter.setCancellation(quitting);

            testing::internal::CaptureStdout();
            EXPECT_FALSE(exporter.write(format, dir_.path()));
            const std::string output = testing::internal::GetCapturedStdout();
            EXPECT_NE(output.find("Stopped: Tesmar is quitting"), std::string::npos) << output;
            if (fromStore) {
                EXPECT_LT(seen, total) << "the store stopped reading";
            }
            EXPECT_EQ(filesInFolder(), QStringList());
        }
    }
}

TEST_F(StoreExportTest, DefaultFolderIsThePrivateExportFolder)
{
    ASSERT_TRUE(store_.saveMetric(fullMetric()));
    const QString folder = AppPaths::exportDirectory();
    ASSERT_EQ(folder, QDir::homePath() + QStringLiteral("/Documents/Tesmar"));
    for (ExportFormat format : allCases<ExportFormat>()) {
        const auto result = store_.exportData(format, TimeRange::all);
        ASSERT_TRUE(result) << text(format).toStdString();
        EXPECT_EQ(QFileInfo(*result).absolutePath(), QFileInfo(folder).absoluteFilePath());
        EXPECT_EQ(modeOf(*result), 0600u);
    }
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_TRUE(readText(QDir(folder).filePath(QStringLiteral("tesmar_report_2026-12-12_184114.md")))
                    .contains(QStringLiteral("- Total health checks: 1\n")));
}

// A NUL and other control bytes in stored texts (a damaged or planted row) reach no file raw.
TEST_F(StoreExportTest, StoredControlBytesReachNoFileRaw)
{
    using namespace std::string_view_literals;
    const auto text = [](std::string_view bytes) { return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())); };
    NetworkMetric m = fullMetric();
    m.ssid = text("Cafe\0\x1b[1m\tFree"sv);
    ASSERT_TRUE(store_.saveMetric(m));
    NetworkEvent e = endedEvent();
    e.details = text("lost\0link\x01\x7f\r\nagain"sv);
    ASSERT_TRUE(store_.saveEvent(e));
    ASSERT_EQ(store_.loadRecentEvents(1).at(0).details, e.details) << "the store keeps the text as it is";

    const auto rawControls = [](const QByteArray &bytes, const QByteArray &allowed) {
        QByteArray found;
        for (const char c : bytes) {
            const auto u = static_cast<unsigned char>(c);
            if ((u < 0x20 || u == 0x7f) && !allowed.contains(c))
                found += c;
        }
        return found;
    };
    const auto csv = store_.exportData(ExportFormat::csv, TimeRange::all, dir_.path());
    const auto report = store_.exportData(ExportFormat::report, TimeRange::all, dir_.path());
    ASSERT_TRUE(csv && report);
    for (const QString &file : DataExporter::writtenFiles(ExportFormat::csv, *csv)) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(rawControls(f.readAll(), "\t\r\n"), QByteArray()) << file.toStdString();
    }
    EXPECT_EQ(csvRows(*csv).at(0).at(10), QStringLiteral("Cafe\u2400\u241b[1m\tFree"));
    EXPECT_EQ(csvRows(DataExporter::writtenFiles(ExportFormat::csv, *csv).at(1)).at(0).at(5),
        QStringLiteral("lost\u2400link\u2401\u2421\r\nagain"));
    QFile md(*report);
    ASSERT_TRUE(md.open(QIODevice::ReadOnly));
    const QByteArray markdown = md.readAll();
    EXPECT_EQ(rawControls(markdown, "\n"), QByteArray());
    EXPECT_TRUE(markdown.contains(QStringLiteral("  - Details: lost\u2400link\u2401\u2421 again\n").toUtf8())) << markdown.toStdString();
}

TEST_F(StoreExportTest, QueryFailureGivesNothing)
{
    ASSERT_TRUE(store_.saveMetric(fullMetric()));
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open(store_.path().toUtf8().constData(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, "DROP TABLE events;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);

    for (ExportFormat format : allCases<ExportFormat>()) {
        testing::internal::CaptureStdout();
        EXPECT_FALSE(store_.exportData(format, TimeRange::all, dir_.path())) << text(format).toStdString();
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_NE(output.find("[Export] Reading the events failed"), std::string::npos) << output;
    }
    EXPECT_EQ(filesInFolder(), QStringList());
}

TEST_F(DataExportTest, StoreThatIsNotOpenGivesNothing)
{
    test::ScratchDir storeDir;
    MockTimeProvider clock(exportDataAt(kNow));
    DatabaseService closed(storeDir.file(QStringLiteral("metrics.db")), clock); // never initialised
    testing::internal::CaptureStdout();
    EXPECT_FALSE(closed.exportData(ExportFormat::csv, TimeRange::all, dir_.path()));
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("[Export] "), std::string::npos) << output;
    EXPECT_EQ(filesInFolder(), QStringList());
}

TEST(ExportChoicesTest, TextsAndHours)
{
    EXPECT_EQ(text(ExportFormat::csv), QStringLiteral("CSV"));
    EXPECT_EQ(text(ExportFormat::json), QStringLiteral("JSON"));
    EXPECT_EQ(text(ExportFormat::report), QStringLiteral("Report"));
    const struct {
        TimeRange range;
        const char *text;
        int hours;
    } ranges[] = {{TimeRange::hour, "Last Hour", 1}, {TimeRange::day, "Last 24 Hours", 24},
        {TimeRange::week, "Last 7 Days", 168}, {TimeRange::all, "All Data", std::numeric_limits<int>::max()}};
    for (const auto &r : ranges) {
        EXPECT_EQ(text(r.range), QString::fromLatin1(r.text));
        EXPECT_EQ(hours(r.range), r.hours);
        EXPECT_EQ(fromText<TimeRange>(QString::fromLatin1(r.text)), r.range);
    }
    EXPECT_EQ(fromText<TimeRange>(QStringLiteral("last hour")), std::nullopt);
    EXPECT_EQ(fromText<ExportFormat>(QStringLiteral("csv")), std::nullopt);
    EXPECT_EQ(fromText<ExportFormat>(QStringLiteral("Report")), ExportFormat::report);
}

} // namespace
} // namespace tesmar
