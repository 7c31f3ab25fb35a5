#include <gtest/gtest.h>

#include <string_view>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sqlite3.h>
#include <sys/stat.h>

#include "Core/Protocols/MockTimeProvider.h"
#include "Insight/ReportGenerator.h"
#include "Platform/AppPaths.h"
#include "Services/DatabaseService.h"
#include "Utilities/DateFormatters.h"
#include "Utilities/Uuid.h"
#include "support/PinnedLocaleAndZone.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

namespace tesmar {
namespace {

// 2025-03-05 14:25:30 UTC.
constexpr double kExportNow = 1'741'184'730.0;

Date exportAt(double seconds) { return dateFromSecondsSince1970(seconds); }

QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

unsigned modeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

class ReportExportTest : public testing::Test {
protected:
    test::PinnedLocaleAndZone pinned_;
    MockTimeProvider clock_{exportAt(kExportNow)};
    ReportGenerator generator_{clock_, AppSettings()};
};

TEST_F(ReportExportTest, WritesAnOwnerOnlyFileToThePrivateExportFolder)
{
    const Report report = generator_.generateITSupportReport({}, {}, std::nullopt);
    const auto path = generator_.exportReportToFile(report);
    ASSERT_TRUE(path);
    const QString folder = AppPaths::exportDirectory();
    EXPECT_EQ(folder, QDir::homePath() + QStringLiteral("/Documents/Tesmar"));
    EXPECT_EQ(QFileInfo(*path).absolutePath(), QFileInfo(folder).absoluteFilePath());
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(*path), 0600u);
    EXPECT_EQ(QFileInfo(*path).fileName(), QStringLiteral("tesmar_it_support_2025-03-05_142530.md"));
    EXPECT_EQ(readText(*path), generator_.exportToMarkdown(report));
    QFile::remove(*path);
}

TEST_F(ReportExportTest, ReportsOfOneTypeInOneSecondGetDistinctNames)
{
    const test::ScratchDir dir;
    const QRegularExpression pattern(
        QStringLiteral("^tesmar_(isp_complaint|it_support|landlord|story|weekly)_\\d{4}-\\d{2}-\\d{2}_\\d{6}(-\\d+)?\\.md$"));

    std::vector<QString> paths;
    std::vector<QString> texts;
    for (int i = 0; i < 3; ++i) {
        clock_.set(exportAt(kExportNow + 0.1 * i)); // the same second
        const Report report = generator_.generateStoryReport(QStringLiteral("Run %1").arg(i), {exportAt(kExportNow - 60), exportAt(kExportNow)}, {},
            {}, std::nullopt);
        const auto path = generator_.exportReportToFile(report, dir.path());
        ASSERT_TRUE(path);
        paths.push_back(*path);
        texts.push_back(generator_.exportToMarkdown(report));
    }
    const QStringList expected{QStringLiteral("tesmar_story_2025-03-05_142530.md"),
        QStringLiteral("tesmar_story_2025-03-05_142530-2.md"), QStringLiteral("tesmar_story_2025-03-05_142530-3.md")};
    for (std::size_t i = 0; i < 3; ++i) {
        const QString name = QFileInfo(paths[i]).fileName();
        EXPECT_EQ(name, expected[static_cast<qsizetype>(i)]);
        EXPECT_TRUE(pattern.match(name).hasMatch()) << name.toStdString();
        EXPECT_EQ(readText(paths[i]), texts[i]) << "an earlier report was replaced";
        EXPECT_EQ(modeOf(paths[i]), 0600u);
    }
    // Nothing else is left in the folder (no temporary files).
    QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    files.sort();
    QStringList sortedExpected = expected;
    sortedExpected.sort();
    EXPECT_EQ(files, sortedExpected);

    // Another type in the same second has a name of its own.
    const auto complaint = generator_.exportReportToFile(
        generator_.generateISPComplaintReport({}, {}, {}, {}, std::nullopt), dir.path());
    ASSERT_TRUE(complaint);
    EXPECT_EQ(QFileInfo(*complaint).fileName(), QStringLiteral("tesmar_isp_complaint_2025-03-05_142530.md"));
}

TEST_F(ReportExportTest, FileNamesUseLocalTime)
{
    test::PinnedLocaleAndZone tokyo("en_US", "Asia/Tokyo");
    const test::ScratchDir dir;
    const auto path = generator_.exportReportToFile(generator_.generateITSupportReport({}, {}, std::nullopt), dir.path());
    ASSERT_TRUE(path);
    EXPECT_EQ(QFileInfo(*path).fileName(), QStringLiteral("tesmar_it_support_2025-03-05_232530.md"));
}

TEST_F(ReportExportTest, UnwritableFolderGivesNothingAndLeavesNothing)
{
    const test::ScratchDir dir;
    const QString missing = dir.file(QStringLiteral("not-there"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(generator_.exportReportToFile(generator_.generateITSupportReport({}, {}, std::nullopt), missing), std::nullopt);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("[Export] "), std::string::npos) << output;
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

// --- reports from a seeded store --------------------------------------------------------------------

class StoredReportTest : public ReportExportTest {
protected:
    void SetUp() override { ASSERT_TRUE(store_.initialize()); }

    // Plants `count` samples, one every `step` seconds back from `newest`, in one transaction
    // through a second connection (saving them one by one would commit each): every tenth offline
    // without latency, the others at 10 to 16 ms. Returns the latencies planted.
    std::vector<double> seed(double newest, int count, double step, const QString &ssid)
    {
        std::vector<double> latencies;
        sqlite3 *db = nullptr;
        EXPECT_EQ(sqlite3_open(QFile::encodeName(store_.path()).constData(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 5000);
        EXPECT_EQ(sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_stmt *stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db,
                      "INSERT INTO health_checks (id, timestamp, gateway_reachable, internet_reachable, "
                      "internet_latency_ms, packet_loss_percent, http_success, dns_success, ssid) "
                      "VALUES (?1, ?2, 1, ?3, ?4, ?5, ?3, ?3, ?6);",
                      -1, &stmt, nullptr),
            SQLITE_OK);
        const QByteArray name = ssid.toUtf8();
        for (int i = 0; i < count; ++i) {
            const bool up = i % 10 != 0;
            const QByteArray id = uuidText(newUuid()).toLatin1();
            sqlite3_bind_text(stmt, 1, id.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(stmt, 2, newest - step * (count - 1 - i));
            sqlite3_bind_int(stmt, 3, up ? 1 : 0);
            if (up) {
                latencies.push_back(10.0 + i % 7);
                sqlite3_bind_double(stmt, 4, latencies.back());
            } else {
                sqlite3_bind_null(stmt, 4);
            }
            sqlite3_bind_double(stmt, 5, up ? 0.0 : 100.0);
            sqlite3_bind_text(stmt, 6, name.constData(), -1, SQLITE_TRANSIENT);
            EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
            sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
        EXPECT_EQ(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        return latencies;
    }

    void saveEvent(double start, EventType type, const QString &details)
    {
        NetworkEvent e;
        e.id = newUuid();
        e.startTime = exportAt(start);
        e.endTime = exportAt(start + 30);
        e.eventType = type;
        e.severity = Severity::severe;
        e.likelyCause = LikelyCause::isp;
        e.details = details;
        ASSERT_TRUE(store_.saveEvent(e));
    }

    test::ScratchDir storeDir_;
    DatabaseService store_{storeDir_.file(QStringLiteral("metrics.db")), clock_};
};

double mean(const std::vector<double> &values)
{
    double sum = 0;
    for (double v : values)
        sum += v;
    return sum / static_cast<double>(values.size());
}

TEST_F(StoredReportTest, ReportsCarryEverySampleOfTheStoresPeriod)
{
    // 12,000 samples within the last 24 hours (more than one window load of the store holds), 500
    // from three days ago on another network, and 300 older than the retention (7 days).
    seed(kExportNow - 10 * 86400, 300, 2, QStringLiteral("Gone"));
    const std::vector<double> old = seed(kExportNow - 3 * 86400, 500, 2, QStringLiteral("Old"));
    const std::vector<double> recent = seed(kExportNow - 10, 12'000, 7, QStringLiteral("Recent"));
    saveEvent(kExportNow - 10 * 86400, EventType::wifiDrop, QStringLiteral("gone drop"));
    saveEvent(kExportNow - 3 * 86400, EventType::internetDrop, QStringLiteral("old drop"));
    saveEvent(kExportNow - 3600, EventType::internetDrop, QStringLiteral("recent drop"));
    saveEvent(kExportNow - 1800, EventType::latencyDip, QStringLiteral("recent dip"));
    SpeedTestResult test;
    test.id = newUuid();
    test.timestamp = exportAt(kExportNow - 100);
    test.downloadSpeedMbps = 50;
    test.uploadSpeedMbps = 10;
    test.success = true;
    ASSERT_TRUE(store_.saveSpeedTest(test));

    clock_.set(exportAt(kExportNow));
    // The story: the last 24 hours, every sample of them read.
    const auto story = generator_.generateFromStore(ReportType::story, store_);
    ASSERT_TRUE(story);
    EXPECT_EQ(story->title, QStringLiteral("Network Summary"));
    ASSERT_EQ(story->sections.size(), 3u);
    EXPECT_TRUE(story->sections[0].content.endsWith(QStringLiteral("2 issue(s) detected during this period.")));
    // Told forwards: the drop an hour ago before the dip half an hour ago.
    EXPECT_LT(story->sections[1].content.indexOf(QStringLiteral("recent drop")),
        story->sections[1].content.indexOf(QStringLiteral("recent dip")));
    // The latency chart belongs to the document (its Markdown says so), without a point per sample.
    ASSERT_EQ(story->sections[2].charts.size(), 1u);
    EXPECT_TRUE(story->sections[2].charts[0].dataPoints.empty());
    EXPECT_TRUE(generator_.exportToMarkdown(*story).contains(QString::fromLatin1(ReportGenerator::chartPlaceholder)));
    const auto day = ReportData::load(store_, generator_.storedReportPeriod(ReportType::story, exportAt(kExportNow)));
    ASSERT_TRUE(day);
    EXPECT_EQ(day->metrics.sampleCount(), 12'000);

    // The IT note and the complaint: the retention window.
    std::vector<double> kept = old;
    kept.insert(kept.end(), recent.begin(), recent.end());
    const auto it = generator_.generateFromStore(ReportType::itSupport, store_);
    ASSERT_TRUE(it);
    const QString details = it->sections[1].content;
    EXPECT_TRUE(details.contains(QStringLiteral("(Last 12500 checks)"))) << details.toStdString();
    EXPECT_TRUE(details.contains(QStringLiteral("Internet Reachability: 11250/12500 checks")));
    EXPECT_TRUE(details.contains(QStringLiteral("- Average: ") + QString::number(mean(kept), 'f', 1) + QStringLiteral(" ms\n")));
    EXPECT_TRUE(it->sections[0].content.contains(QStringLiteral("- SSID: Recent\n")));
    EXPECT_TRUE(it->sections[0].content.contains(QStringLiteral("- 2 complete outage(s)\n- 1 performance degradation(s)")));

    const auto complaint = generator_.generateFromStore(ReportType::ispComplaint, store_);
    ASSERT_TRUE(complaint);
    const QString summary = complaint->sections[0].content;
    EXPECT_TRUE(summary.contains(QStringLiteral("- Total connection drops: 2\n- Performance degradation events: 1\n")));
    EXPECT_TRUE(summary.contains(QStringLiteral("- Overall uptime: 90.0%\n")));
    EXPECT_TRUE(summary.contains(QStringLiteral("- Average latency: ") + QString::number(mean(kept), 'f', 0) + QStringLiteral(" ms\n")));
    EXPECT_TRUE(summary.contains(QStringLiteral("- Total samples: 12500\n")));
    EXPECT_TRUE(summary.contains(QStringLiteral("- From: ") + DateFormatters::readable(exportAt(kExportNow - 3 * 86400 - 2 * 499))));
    EXPECT_TRUE(summary.contains(QStringLiteral("- To: ") + DateFormatters::readable(exportAt(kExportNow - 10))));
    const QString performance = complaint->sections[2].content;
    EXPECT_TRUE(performance.contains(QStringLiteral("**Speed Test Results** (1 tests)\n- Average Download: 50.0 Mbps")));
    // The newest event first; nothing of what the retention has let go.
    EXPECT_LT(complaint->sections[1].content.indexOf(QStringLiteral("recent dip")),
        complaint->sections[1].content.indexOf(QStringLiteral("old drop")));
    EXPECT_FALSE(complaint->sections[1].content.contains(QStringLiteral("gone drop")));

    EXPECT_EQ(generator_.generateFromStore(ReportType::landlord, store_), std::nullopt);
    EXPECT_EQ(generator_.generateFromStore(ReportType::weekly, store_), std::nullopt);
}

// A drop of the link to the router on a wired machine: the saved reports list it in the words of
// the link its samples went over, as the Markdown export does; without a way to know the link, as
// stored.
TEST_F(StoredReportTest, ReportsTellEachDropInTheWordsOfTheLinkItHappenedOn)
{
    NetworkMetric wired;
    wired.id = newUuid();
    wired.timestamp = exportAt(kExportNow - 602);
    wired.gatewayReachable = wired.internetReachable = wired.httpSuccess = wired.dnsSuccess = true;
    wired.interfaceName = QStringLiteral("eth0");
    ASSERT_TRUE(store_.saveMetric(wired));
    NetworkEvent drop;
    drop.id = newUuid();
    drop.startTime = exportAt(kExportNow - 600);
    drop.endTime = exportAt(kExportNow - 570);
    drop.eventType = EventType::wifiDrop;
    drop.severity = Severity::critical;
    drop.likelyCause = LikelyCause::wifiLink;
    drop.details = QStringLiteral("Wi-Fi connection to router lost");
    ASSERT_TRUE(store_.saveEvent(drop));
    clock_.set(exportAt(kExportNow));

    const auto machine = [](const QString &name) { return name == QLatin1String("eth0") ? ConnectionType::wired : ConnectionType::unknown; };
    for (const ReportType type : {ReportType::story, ReportType::itSupport, ReportType::ispComplaint}) {
        SCOPED_TRACE(text(type).toStdString());
        const auto told = generator_.generateFromStore(type, store_, {}, machine);
        ASSERT_TRUE(told);
        const QString markdown = generator_.exportToMarkdown(*told);
        EXPECT_TRUE(markdown.contains(QStringLiteral("Local Network Drop"))) << markdown.toStdString();
        EXPECT_TRUE(markdown.contains(QStringLiteral("Wired connection to router lost")));
        EXPECT_FALSE(markdown.contains(QStringLiteral("Wi-Fi")));

        const auto stored = generator_.generateFromStore(type, store_);
        ASSERT_TRUE(stored);
        EXPECT_TRUE(generator_.exportToMarkdown(*stored).contains(QStringLiteral("Wi-Fi Drop")));
    }
}

TEST_F(StoredReportTest, TheStoredPeriodIsSummedAsItsRecordsWouldBe)
{
    // What a report reads of the store without building records must be what the records say:
    // odd rows included (absent and non-finite measurements, flags other than 0 and 1, identifiers
    // no record can have), at both ends of the period and just outside it.
    const double from = kExportNow - 3600;
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(store_.path()).constData(), &db), SQLITE_OK);
    const char *rows =
        "INSERT INTO health_checks (id, timestamp, gateway_reachable, internet_reachable, internet_latency_ms,"
        " packet_loss_percent, http_response_time_ms, http_success, dns_resolution_time_ms, dns_success, ssid,"
        " local_ip, gateway_ip) VALUES"
        " ('00000000-0000-4000-8000-000000000001', ?1 - 0.5, 1, 1, 900, 0, 90, 1, 9, 1, 'Before', NULL, NULL),"
        " ('00000000-0000-4000-8000-000000000002', ?1, 1, 1, 12.5, 0, 100, 1, 8, 1, 'First', '10.0.0.2', '10.0.0.1'),"
        " ('00000000-0000-4000-8000-000000000003', ?1 + 60, 0, 0, NULL, 100, NULL, 0, NULL, 0, NULL, NULL, NULL),"
        " ('00000000-0000-4000-8000-000000000004', ?1 + 120, 2, 1, 'fast', 3.5, 1e999, 2, -1e999, 1, 'Odd', 'x', NULL),"
        " ('not-an-id', ?1 + 180, 1, 1, 5000, 50, 5000, 1, 5000, 1, 'Broken', NULL, NULL),"
        " ('00000000-0000-4000-8000-00000000000G', ?1 + 190, 1, 1, 5000, 50, 5000, 1, 5000, 1, 'Broken', NULL, NULL),"
        " ('00000000-0000-4000-8000-000000000005', ?2, 1, 1, 30.25, 1.5, 250, 1, 12, 1, 'Last', '10.0.0.9', '10.0.0.1'),"
        " ('00000000-0000-4000-8000-000000000006', ?2 + 0.5, 1, 1, 700, 0, 70, 1, 7, 1, 'After', NULL, NULL);";
    sqlite3_stmt *stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, rows, -1, &stmt, nullptr), SQLITE_OK);
    sqlite3_bind_double(stmt, 1, from);
    sqlite3_bind_double(stmt, 2, kExportNow);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
    sqlite3_finalize(stmt);
    sqlite3_close(db);

    const ReportPeriod period{exportAt(from), exportAt(kExportNow)};
    MetricSummary expected(MetricSummary::ChartPoints::leftOut);
    store_.forEachMetric(std::nullopt, DatabaseService::unlimited, [&](const NetworkMetric &m) {
        if (period.contains(m.timestamp))
            expected.add(m);
    });
    ASSERT_EQ(expected.sampleCount(), 4);
    const auto data = ReportData::load(store_, period);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->metrics, expected);
    EXPECT_EQ(data->metrics.lastSsid(), QStringLiteral("Last"));
    EXPECT_EQ(data->metrics.lastLocalIP(), QStringLiteral("10.0.0.9"));
    EXPECT_EQ(data->metrics.firstTimestamp(), exportAt(from));
    EXPECT_EQ(data->metrics.gatewayReachableCount(), 2); // the flag 2 is no yes

    // A period without samples: no network, no figures.
    const auto empty = ReportData::load(store_, {exportAt(kExportNow + 10), exportAt(kExportNow + 20)});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->metrics.isEmpty());
    EXPECT_EQ(empty->metrics.lastSsid(), std::nullopt);
}

// A NUL, an escape byte or a tab in a stored network name or event text reaches no report raw.
TEST_F(StoredReportTest, StoredControlBytesReachNoReportRaw)
{
    using namespace std::string_view_literals;
    const auto bytes = [](std::string_view raw) { return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())); };
    seed(kExportNow - 60, 5, 10, QStringLiteral("Home"));
    NetworkMetric last;
    last.id = newUuid();
    last.timestamp = exportAt(kExportNow - 5);
    last.ssid = bytes("Home\0Net\x1b[2J"sv);
    ASSERT_TRUE(store_.saveMetric(last));
    saveEvent(kExportNow - 300, EventType::internetDrop, bytes("gone\0\tquiet\x07"sv));
    for (ReportType type : {ReportType::story, ReportType::itSupport, ReportType::ispComplaint}) {
        const auto report = generator_.generateFromStore(type, store_);
        ASSERT_TRUE(report) << text(type).toStdString();
        const QString markdown = generator_.exportToMarkdown(*report);
        for (const QChar c : markdown)
            EXPECT_FALSE(c.unicode() < 0x20 && c != QLatin1Char('\n')) << text(type).toStdString() << " " << int(c.unicode());
        EXPECT_TRUE(markdown.contains(QStringLiteral("gone\u2400 quiet\u2407"))) << markdown.toStdString();
    }
    const auto it = generator_.generateFromStore(ReportType::itSupport, store_);
    ASSERT_TRUE(it);
    const QString itText = generator_.exportToMarkdown(*it);
    EXPECT_TRUE(itText.contains(QStringLiteral("- SSID: Home\u2400Net\u241b\\[2J"))) << itText.toStdString();
}

TEST_F(StoredReportTest, AStoreThatCannotBeReadGivesNoReport)
{
    DatabaseService closed{storeDir_.file(QStringLiteral("never-opened.db")), clock_};
    testing::internal::CaptureStdout();
    EXPECT_EQ(generator_.generateFromStore(ReportType::ispComplaint, closed), std::nullopt);
    EXPECT_EQ(ReportData::load(closed, {exportAt(0), exportAt(kExportNow)}), std::nullopt);

    // A table that went away: the read fails part-way, which is no empty period.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(store_.path()).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE events;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_EQ(generator_.generateFromStore(ReportType::story, store_), std::nullopt);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("[Report] "), std::string::npos) << output;
}

} // namespace
} // namespace tesmar
