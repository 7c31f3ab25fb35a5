#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "Core/Protocols/MockTimeProvider.h"
#include "Services/DatabaseService.h"
#include "Services/SqliteStatement.h"
#include "Services/StoreTestSupport.h"
#include "support/FileLocks.h"
#include "support/FileSystemFaults.h"
#include "support/IsolatedNetwork.h"
#include "support/TestEnvironment.h"

namespace tesmar {
namespace {

using test::makeMetric;
using test::RawDb;

constexpr double kNow = 1'700'000'000.0;

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(db.initialize()); }

    QString path() const { return dir.file(QStringLiteral("metrics.db")); }

    test::ScratchDir dir;
    MockTimeProvider clock{dateFromSecondsSince1970(kNow)};
    DatabaseService db{dir.file(QStringLiteral("metrics.db")), clock};
};

NetworkMetric fullMetric(double timestamp)
{
    NetworkMetric m;
    m.id = newUuid();
    m.timestamp = dateFromSecondsSince1970(timestamp);
    m.gatewayReachable = true;
    m.internetReachable = false;
    m.gatewayLatencyMs = 1.25;
    m.internetLatencyMs = 0.1 + 0.2; // not exactly representable: must survive unchanged
    m.packetLossPercent = 33.333333333333336;
    m.jitterMs = 1e-300;
    m.httpStatusCode = -2147483647 - 1;
    m.httpResponseTimeMs = 123456.789;
    m.httpSuccess = false;
    m.dnsResolutionTimeMs = 0.0;
    m.dnsSuccess = true;
    m.ssid = QStringLiteral("Café, \"5G\"\nflat =1+1 \u2603");
    m.interfaceName = QStringLiteral("wlp2s0");
    m.localIP = QStringLiteral("192.168.1.20");
    m.gatewayIP = QStringLiteral("192.168.1.1");
    return m;
}

// The size shown is the length of the store file on the disk: pages a prune freed count until they
// are given back, and the write-ahead log beside the file does not count.
TEST_F(StoreTest, TheSizeIsTheLengthOfTheStoreFileWithoutItsWriteAheadLog)
{
    const auto lengthOf = [](const QString &file) { return QFileInfo(file).size(); };
    std::vector<NetworkMetric> metrics;
    for (int i = 0; i < 8 * 1000; ++i)
        metrics.push_back(makeMetric(kNow - 8 * 86400 + i * 86.4));
    RawDb raw(path());
    raw.insertSamples(metrics);
    ASSERT_TRUE(db.truncateWriteAheadLog());
    const qint64 full = lengthOf(path());
    EXPECT_EQ(db.getDatabaseSize(), full);

    // One day of eight pruned: the freed pages stay in the file for reuse.
    ASSERT_TRUE(db.pruneOldData(7));
    ASSERT_GT(raw.integer("PRAGMA freelist_count"), 0);
    EXPECT_EQ(lengthOf(path()), full);
    EXPECT_EQ(db.getDatabaseSize(), full) << "the free pages are part of the file";

    // Written while another connection reads, so the log cannot start over: it grows beside the file.
    ASSERT_EQ(raw.exec("BEGIN; SELECT COUNT(*) FROM health_checks;"), "");
    for (int i = 0; i < 500; ++i)
        ASSERT_TRUE(db.saveMetric(fullMetric(kNow - 500 + i)));
    ASSERT_GT(lengthOf(path() + QStringLiteral("-wal")), 100'000);
    EXPECT_EQ(db.getDatabaseSize(), lengthOf(path()));
    ASSERT_EQ(raw.exec("COMMIT;"), "");

    // The same figure without a connection of its own.
    const DatabaseService closed(path(), clock);
    EXPECT_EQ(closed.getDatabaseSize(), lengthOf(path()));
}

TEST_F(StoreTest, MetricsSurviveTheRoundTripUnchanged)
{
    const NetworkMetric full = fullMetric(kNow - 10.123456789);
    NetworkMetric bare = makeMetric(kNow - 5.000000001, true, std::nullopt); // every optional absent
    NetworkMetric withNul = fullMetric(kNow - 1);
    withNul.ssid = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    withNul.httpStatusCode = 204;

    for (const auto &m : {full, bare, withNul})
        ASSERT_TRUE(db.saveMetric(m));

    const std::vector<NetworkMetric> expected{full, bare, withNul};
    EXPECT_EQ(db.loadAllMetrics(), expected);
    EXPECT_EQ(db.loadRecentMetrics(1), expected);

    RawDb raw(path());
    const std::string id = uuidText(full.id).toStdString();
    EXPECT_EQ(raw.value("SELECT id FROM health_checks WHERE timestamp < " + std::to_string(kNow - 10)), id);
    EXPECT_EQ(id, QString::fromStdString(id).toUpper().toStdString());
    EXPECT_EQ(raw.value("SELECT typeof(timestamp) || typeof(gateway_reachable) || typeof(http_status_code) "
                        "FROM health_checks WHERE id = '" + id + "'"),
              "realintegerinteger");
    const std::string bareId = uuidText(bare.id).toStdString();
    EXPECT_EQ(raw.value("SELECT quote(gateway_latency_ms) || quote(http_status_code) || quote(ssid) || quote(jitter_ms) "
                        "FROM health_checks WHERE id = '" + bareId + "'"),
              "NULLNULLNULLNULL");
}

TEST_F(StoreTest, EventsAndSpeedTestsSurviveTheRoundTripWithExactTexts)
{
    std::vector<NetworkEvent> events;
    double t = kNow - 1000;
    for (EventType type : allCases<EventType>()) {
        for (Severity severity : allCases<Severity>()) {
            NetworkEvent e;
            e.id = newUuid();
            e.startTime = dateFromSecondsSince1970(t += 1.5);
            e.eventType = type;
            e.severity = severity;
            e.likelyCause = allCases<LikelyCause>()[events.size() % allCases<LikelyCause>().size()];
            e.details = QStringLiteral("Lost \"internet\", 5 s");
            if (events.size() % 2) {
                e.endTime = addSeconds(e.startTime, 12.75);
                e.triggerValue = 512.5;
                e.thresholdValue = 200;
            }
            ASSERT_TRUE(db.saveEvent(e));
            events.push_back(e);
        }
    }
    std::vector<NetworkEvent> newestFirst(events.rbegin(), events.rend());
    EXPECT_EQ(db.loadRecentEvents(1000), newestFirst);
    EXPECT_EQ(db.loadRecentEvents(3), std::vector<NetworkEvent>(newestFirst.begin(), newestFirst.begin() + 3));
    EXPECT_EQ(db.loadEventsForExport(allHours), newestFirst);

    std::vector<SpeedTestResult> tests;
    for (SpeedTestTrigger trigger : allCases<SpeedTestTrigger>()) {
        SpeedTestResult r;
        r.id = newUuid();
        r.timestamp = dateFromSecondsSince1970(t += 60);
        r.trigger = trigger;
        r.testDurationSeconds = 9.87;
        if (trigger != SpeedTestTrigger::manual) {
            r.downloadSpeedMbps = 943.21;
            r.uploadSpeedMbps = 41.5;
            r.latencyMs = 11.0;
            r.jitterMs = 0.75;
            r.serverName = QStringLiteral("Example");
            r.serverLocation = QStringLiteral("Zürich");
            r.success = true;
        } else {
            r.errorMessage = QStringLiteral("Timed out");
        }
        ASSERT_TRUE(db.saveSpeedTest(r));
        tests.push_back(r);
    }
    std::vector<SpeedTestResult> newestTests(tests.rbegin(), tests.rend());
    EXPECT_EQ(db.loadAllSpeedTests(), newestTests);
    EXPECT_EQ(db.loadLatestSpeedTest(), tests.back());

    RawDb raw(path());
    EXPECT_EQ(raw.value("SELECT group_concat(DISTINCT event_type) FROM (SELECT event_type FROM events ORDER BY start_time)"),
              "Internet Drop,Wi-Fi Drop,DNS Drop,Latency Dip,Packet Loss Dip,HTTP Dip,Connection Restored");
    EXPECT_EQ(raw.value("SELECT group_concat(trigger) FROM (SELECT trigger FROM speed_tests ORDER BY timestamp)"),
              "Manual,Scheduled,After Degradation");
}

TEST_F(StoreTest, SavingAnEventTwiceKeepsOneRowWithTheSecondVersion)
{
    NetworkEvent e;
    e.id = newUuid();
    e.startTime = dateFromSecondsSince1970(kNow - 30);
    e.details = QStringLiteral("first");
    ASSERT_TRUE(db.saveEvent(e));
    e.endTime = dateFromSecondsSince1970(kNow);
    e.details = QStringLiteral("second");
    e.severity = Severity::critical;
    ASSERT_TRUE(db.saveEvent(e));

    EXPECT_EQ(db.getTableCount(DatabaseService::Table::events), 1);
    EXPECT_EQ(db.loadRecentEvents(10), std::vector<NetworkEvent>{e});
}

TEST_F(StoreTest, TheColumnLayoutIsTheFileFormat)
{
    RawDb raw(path());
    const std::pair<const char *, const char *> tables[] = {
        {"health_checks", "id,timestamp,gateway_reachable,internet_reachable,gateway_latency_ms,internet_latency_ms,"
                          "packet_loss_percent,jitter_ms,http_status_code,http_response_time_ms,http_success,"
                          "dns_resolution_time_ms,dns_success,ssid,interface_name,local_ip,gateway_ip"},
        {"events", "id,start_time,end_time,event_type,severity,likely_cause,details,trigger_value,threshold_value"},
        {"speed_tests", "id,timestamp,download_speed_mbps,upload_speed_mbps,latency_ms,jitter_ms,server_name,"
                        "server_location,test_duration_seconds,success,error_message,trigger"},
    };
    for (const auto &[table, columns] : tables) {
        EXPECT_EQ(raw.value(std::string("SELECT group_concat(name) FROM (SELECT name FROM pragma_table_info('") + table +
                            "') ORDER BY cid)"),
                  columns)
            << table;
    }
    EXPECT_EQ(raw.value("SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type = 'index' "
                        "AND sql IS NOT NULL ORDER BY name)"),
              "idx_events_start_time,idx_metrics_timestamp,idx_speed_tests_timestamp");
    EXPECT_EQ(raw.value("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(raw.value("PRAGMA auto_vacuum"), "2");
}

// A file written by another program: lax columns let rows exist that this program never writes.
TEST(StoreRows, UnreadableRowsAreSkippedAndTheOthersStillLoad)
{
    test::ScratchDir dir;
    const QString path = dir.file(QStringLiteral("metrics.db"));
    {
        RawDb raw(path);
        ASSERT_EQ(raw.exec("CREATE TABLE events (id TEXT PRIMARY KEY, start_time REAL, end_time REAL, event_type TEXT,"
                           " severity TEXT, likely_cause TEXT, details TEXT, trigger_value REAL, threshold_value REAL);"
                           "CREATE TABLE speed_tests (id TEXT PRIMARY KEY, timestamp REAL, download_speed_mbps REAL,"
                           " upload_speed_mbps REAL, latency_ms REAL, jitter_ms REAL, server_name TEXT,"
                           " server_location TEXT, test_duration_seconds REAL, success INTEGER, error_message TEXT,"
                           " trigger TEXT);"),
                  "");
    }
    MockTimeProvider clock{dateFromSecondsSince1970(kNow)};
    DatabaseService db(path, clock);
    ASSERT_TRUE(db.initialize());

    const NetworkMetric good = makeMetric(kNow - 100);
    ASSERT_TRUE(db.saveMetric(good));
    NetworkEvent goodEvent;
    goodEvent.id = newUuid();
    goodEvent.startTime = dateFromSecondsSince1970(kNow - 100);
    goodEvent.details = QStringLiteral("ok");
    ASSERT_TRUE(db.saveEvent(goodEvent));
    SpeedTestResult goodTest;
    goodTest.id = newUuid();
    goodTest.timestamp = dateFromSecondsSince1970(kNow - 100);
    ASSERT_TRUE(db.saveSpeedTest(goodTest));

    const QString other = uuidText(newUuid());
    RawDb raw(path);
    struct Plant {
        const char *what;
        std::string sql;
    };
    const Plant plants[] = {
        {"metric with a bad id",
         "INSERT INTO health_checks (id, timestamp, gateway_reachable, internet_reachable, packet_loss_percent,"
         " http_success, dns_success) VALUES ('not-a-uuid', " + std::to_string(kNow - 50) + ", 1, 1, 0, 1, 1)"},
        {"metric with a NULL id",
         "INSERT INTO health_checks (id, timestamp, gateway_reachable, internet_reachable, packet_loss_percent,"
         " http_success, dns_success) VALUES (NULL, " + std::to_string(kNow - 49) + ", 1, 1, 0, 1, 1)"},
        {"metric with braces",
         "INSERT INTO health_checks (id, timestamp, gateway_reachable, internet_reachable, packet_loss_percent,"
         " http_success, dns_success) VALUES ('{" + uuidText(newUuid()).left(34).toStdString() + "}', " +
             std::to_string(kNow - 48) + ", 1, 1, 0, 1, 1)"},
        {"event type in the wrong case",
         "INSERT INTO events VALUES ('" + uuidText(newUuid()).toStdString() + "', " + std::to_string(kNow - 40) +
             ", NULL, 'Wi-Fi drop', 'minor', 'ISP', 'x', NULL, NULL)"},
        {"unknown severity",
         "INSERT INTO events VALUES ('" + uuidText(newUuid()).toStdString() + "', " + std::to_string(kNow - 39) +
             ", NULL, 'Wi-Fi Drop', 'Minor', 'ISP', 'x', NULL, NULL)"},
        {"NULL cause",
         "INSERT INTO events VALUES ('" + uuidText(newUuid()).toStdString() + "', " + std::to_string(kNow - 38) +
             ", NULL, 'Wi-Fi Drop', 'minor', NULL, 'x', NULL, NULL)"},
        {"NULL details",
         "INSERT INTO events VALUES ('" + uuidText(newUuid()).toStdString() + "', " + std::to_string(kNow - 37) +
             ", NULL, 'Wi-Fi Drop', 'minor', 'ISP', NULL, NULL, NULL)"},
        {"event with a bad id",
         "INSERT INTO events VALUES ('" + other.left(35).toStdString() + "', " + std::to_string(kNow - 36) +
             ", NULL, 'Wi-Fi Drop', 'minor', 'ISP', 'x', NULL, NULL)"},
        {"trigger in the wrong case",
         "INSERT INTO speed_tests (id, timestamp, test_duration_seconds, success, trigger) VALUES ('" +
             uuidText(newUuid()).toStdString() + "', " + std::to_string(kNow - 30) + ", 1, 1, 'manual')"},
        {"NULL trigger",
         "INSERT INTO speed_tests (id, timestamp, test_duration_seconds, success, trigger) VALUES ('" +
             uuidText(newUuid()).toStdString() + "', " + std::to_string(kNow - 29) + ", 1, 1, NULL)"},
    };
    for (const Plant &p : plants)
        ASSERT_EQ(raw.exec(p.sql), "") << p.what;

    EXPECT_EQ(db.loadAllMetrics(), std::vector<NetworkMetric>{good});
    EXPECT_EQ(db.loadRecentMetrics(1), std::vector<NetworkMetric>{good});
    EXPECT_EQ(db.loadRecentEvents(100), std::vector<NetworkEvent>{goodEvent});
    EXPECT_EQ(db.loadEventsForExport(1), std::vector<NetworkEvent>{goodEvent});
    EXPECT_EQ(db.loadAllSpeedTests(), std::vector<SpeedTestResult>{goodTest});
    EXPECT_FALSE(db.loadLatestSpeedTest().has_value()); // the newest row is unreadable
    EXPECT_EQ(db.getTableCount(DatabaseService::Table::events), 6);
}

TEST_F(StoreTest, FlagsAreTrueOnlyForOne)
{
    const NetworkMetric m = makeMetric(kNow - 1);
    ASSERT_TRUE(db.saveMetric(m));
    RawDb raw(path());
    ASSERT_EQ(raw.exec("UPDATE health_checks SET gateway_reachable = 2, internet_reachable = -1, "
                       "http_success = '1', dns_success = 1.0"),
              "");
    const auto loaded = db.loadAllMetrics();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_FALSE(loaded[0].gatewayReachable);
    EXPECT_FALSE(loaded[0].internetReachable);
    EXPECT_TRUE(loaded[0].httpSuccess); // the text "1" reads as the value 1
    EXPECT_TRUE(loaded[0].dnsSuccess);
}

// What the fast id check in the statistics accepts is exactly what the loads accept.
TEST(StoreRows, TheIdCheckAgreesWithTheUuidParser)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    const QString good = uuidText(newUuid());
    const QString texts[] = {good, good.toLower(), QStringLiteral("00000000-0000-0000-0000-000000000000"),
        good.left(35), good + QLatin1Char('0'), QLatin1Char('{') + good.mid(1, 34) + QLatin1Char('}'),
        good.left(8) + QLatin1Char('_') + good.mid(9), good.left(9) + QLatin1Char('g') + good.mid(10),
        good.left(35) + QChar(0x00E9), QString(), QStringLiteral("0000000000000000000000000000000000000"),
        good.left(8) + good.mid(9) + QLatin1Char('0')};
    for (const QString &t : texts) {
        SqliteStatement st(db, "SELECT ?;");
        st.bindText(1, t);
        ASSERT_EQ(st.step(), SQLITE_ROW);
        EXPECT_EQ(column::isUuidText(st.get(), 0), uuidFromText(t).has_value()) << t.toStdString();
    }
    sqlite3_close(db);
}

struct CutoffCase {
    const char *name;
    double age; // seconds before now
    bool inLastHour;
    bool survivesDayPrune;
};

TEST_F(StoreTest, CutoffsAreStrict)
{
    const CutoffCase cases[] = {
        {"newer than an hour", 3599.5, true, true},
        {"exactly an hour", 3600.0, false, true},
        {"exactly a day", 86400.0, false, true},
        {"just older than a day", 86400.25, false, false},
    };
    for (const CutoffCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(db.clearAllData());
        const double ts = kNow - c.age;
        ASSERT_TRUE(db.saveMetric(makeMetric(ts)));
        NetworkEvent e;
        e.id = newUuid();
        e.startTime = dateFromSecondsSince1970(ts);
        ASSERT_TRUE(db.saveEvent(e));
        SpeedTestResult r;
        r.id = newUuid();
        r.timestamp = dateFromSecondsSince1970(ts);
        ASSERT_TRUE(db.saveSpeedTest(r));

        EXPECT_EQ(db.loadRecentMetrics(1).size(), c.inLastHour ? 1u : 0u);
        EXPECT_EQ(db.loadEventsForExport(1).size(), c.inLastHour ? 1u : 0u);
        size_t visited = 0;
        EXPECT_TRUE(db.forEachMetric(1, 10, [&](const NetworkMetric &) { ++visited; }));
        EXPECT_EQ(visited, c.inLastHour ? 1u : 0u);

        // What the settings window says a retention of one day deletes is what pruning deletes.
        const qint64 gone = c.survivesDayPrune ? 0 : 1;
        EXPECT_EQ(db.countOlderThan(DatabaseService::retentionCutoff(1, db.clock().now())),
            (DatabaseService::OlderRows{gone, gone, gone}));

        ASSERT_TRUE(db.pruneOldData(1));
        const qint64 left = c.survivesDayPrune ? 1 : 0;
        EXPECT_EQ(db.getTableCount(DatabaseService::Table::healthChecks), left);
        EXPECT_EQ(db.getTableCount(DatabaseService::Table::events), left);
        EXPECT_EQ(db.getTableCount(DatabaseService::Table::speedTests), left);
    }
}

TEST_F(StoreTest, WindowLoadsKeepTheNewestTenThousandOldestFirst)
{
    std::vector<NetworkMetric> metrics;
    for (int i = 0; i < 12000; ++i)
        metrics.push_back(makeMetric(kNow - 3000 + i * 0.25, i % 7 != 0, i % 5 ? std::optional<double>(i) : std::nullopt));
    metrics.push_back(makeMetric(kNow - 3600 - 1)); // outside the window
    RawDb raw(path());
    raw.insertSamples(metrics);

    const auto recent = db.loadRecentMetrics(1);
    ASSERT_EQ(recent.size(), 10000u);
    EXPECT_EQ(recent.front().id, metrics[2000].id);
    EXPECT_EQ(recent.back().id, metrics[11999].id);
    EXPECT_TRUE(std::is_sorted(recent.begin(), recent.end(),
                               [](const NetworkMetric &a, const NetworkMetric &b) { return a.timestamp < b.timestamp; }));

    std::vector<NetworkMetric> streamed;
    EXPECT_TRUE(db.forEachMetric(1, DatabaseService::recentMetricsLimit, [&](const NetworkMetric &m) { streamed.push_back(m); }));
    EXPECT_EQ(streamed, recent);

    size_t all = 0;
    EXPECT_TRUE(db.forEachMetric(std::nullopt, 0, [&](const NetworkMetric &) { ++all; }));
    EXPECT_EQ(all, metrics.size());
}

TEST_F(StoreTest, CountsSizeAndRangeOfAnEmptyStore)
{
    EXPECT_EQ(db.getTableCount(DatabaseService::Table::healthChecks), 0);
    EXPECT_EQ(db.getTableCount(DatabaseService::Table::events), 0);
    EXPECT_EQ(db.getTableCount(DatabaseService::Table::speedTests), 0);
    const auto range = db.getDateRange();
    EXPECT_FALSE(range.oldest.has_value());
    EXPECT_FALSE(range.newest.has_value());
    EXPECT_GT(db.getDatabaseSize(), 0);

    DatabaseService missing(dir.file(QStringLiteral("never-opened.db")), clock);
    EXPECT_EQ(missing.getDatabaseSize(), 0);

    ASSERT_TRUE(db.saveMetric(makeMetric(kNow - 20.5)));
    ASSERT_TRUE(db.saveMetric(makeMetric(kNow - 70.25)));
    const auto filled = db.getDateRange();
    EXPECT_EQ(filled.oldest, dateFromSecondsSince1970(kNow - 70.25));
    EXPECT_EQ(filled.newest, dateFromSecondsSince1970(kNow - 20.5));
}

int openHandlesOf(const QString &file)
{
    int count = 0;
    const QString target = QFileInfo(file).canonicalFilePath();
    for (const QFileInfo &fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        if (fd.symLinkTarget() == target)
            ++count;
    }
    return count;
}

TEST_F(StoreTest, InitializingTwiceKeepsOneConnectionAndChangesNothing)
{
    ASSERT_TRUE(db.saveMetric(makeMetric(kNow - 1)));
    RawDb raw(path());
    const std::string schema = raw.value("SELECT group_concat(sql, ';') FROM sqlite_master");
    const int handles = openHandlesOf(path());

    ASSERT_TRUE(db.initialize());
    EXPECT_EQ(openHandlesOf(path()), handles);
    EXPECT_EQ(raw.value("SELECT group_concat(sql, ';') FROM sqlite_master"), schema);
    EXPECT_EQ(db.loadAllMetrics().size(), 1u);
    EXPECT_TRUE(db.saveMetric(makeMetric(kNow)));
}

TEST_F(StoreTest, ClearAllDataEmptiesEveryTableAndGivesTheSpaceBack)
{
    std::vector<NetworkMetric> metrics;
    for (int i = 0; i < 5000; ++i)
        metrics.push_back(makeMetric(kNow - 5000 + i));
    RawDb raw(path());
    raw.insertSamples(metrics);
    NetworkEvent e;
    e.id = newUuid();
    e.startTime = dateFromSecondsSince1970(kNow);
    ASSERT_TRUE(db.saveEvent(e));
    SpeedTestResult r;
    r.id = newUuid();
    ASSERT_TRUE(db.saveSpeedTest(r));
    const long long pagesBefore = raw.integer("PRAGMA page_count");

    ASSERT_TRUE(db.clearAllData());
    for (auto table : {DatabaseService::Table::healthChecks, DatabaseService::Table::events, DatabaseService::Table::speedTests})
        EXPECT_EQ(db.getTableCount(table), 0);
    EXPECT_EQ(raw.integer("PRAGMA freelist_count"), 0);
    EXPECT_LT(raw.integer("PRAGMA page_count"), pagesBefore);
    // The change tracking is back in place after the fast delete.
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"), 4);
    EXPECT_TRUE(db.saveMetric(makeMetric(kNow)));
}

TEST_F(StoreTest, ClearAllDataReportsFailureAndKeepsTheData)
{
    ASSERT_TRUE(db.saveMetric(makeMetric(kNow - 1)));
    db.setBusyTimeout(20);
    RawDb other(path());
    ASSERT_EQ(other.exec("BEGIN IMMEDIATE;"), "");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(db.clearAllData());
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[Database] SQL Error: database is locked"), std::string::npos) << log;
    ASSERT_EQ(other.exec("COMMIT;"), "");
    EXPECT_EQ(db.getTableCount(DatabaseService::Table::healthChecks), 1);
}

TEST_F(StoreTest, PruningReclaimsSpaceOnlyWhenMuchIsFree)
{
    std::vector<NetworkMetric> metrics;
    for (int i = 0; i < 8 * 1000; ++i)
        metrics.push_back(makeMetric(kNow - 8 * 86400 + i * 86.4));
    RawDb raw(path());
    raw.insertSamples(metrics);

    // One day of eight: the freed pages stay for reuse.
    ASSERT_TRUE(db.pruneOldData(7));
    EXPECT_EQ(db.getTableCount(DatabaseService::Table::healthChecks), 7000);
    EXPECT_GT(raw.integer("PRAGMA freelist_count"), 0);

    // Most of the file: given back.
    const long long pages = raw.integer("PRAGMA page_count");
    ASSERT_TRUE(db.pruneOldData(2));
    EXPECT_EQ(db.getTableCount(DatabaseService::Table::healthChecks), 2000);
    EXPECT_EQ(raw.integer("PRAGMA freelist_count"), 0);
    EXPECT_LT(raw.integer("PRAGMA page_count"), pages / 2);
}

TEST(StoreFiles, AFileWithoutIncrementalVacuumIsRewrittenOnceWhenPruned)
{
    test::ScratchDir dir;
    const QString path = dir.file(QStringLiteral("old.db"));
    MockTimeProvider clock{dateFromSecondsSince1970(kNow)};
    {
        RawDb raw(path);
        ASSERT_EQ(raw.exec("CREATE TABLE health_checks (id TEXT PRIMARY KEY, timestamp REAL NOT NULL,"
                           " gateway_reachable INTEGER NOT NULL, internet_reachable INTEGER NOT NULL,"
                           " gateway_latency_ms REAL, internet_latency_ms REAL, packet_loss_percent REAL NOT NULL,"
                           " jitter_ms REAL, http_status_code INTEGER, http_response_time_ms REAL,"
                           " http_success INTEGER NOT NULL, dns_resolution_time_ms REAL, dns_success INTEGER NOT NULL,"
                           " ssid TEXT, interface_name TEXT, local_ip TEXT, gateway_ip TEXT);"),
                  "");
        std::vector<NetworkMetric> metrics;
        for (int i = 0; i < 4000; ++i)
            metrics.push_back(makeMetric(kNow - 4 * 86400 + i * 86.4));
        raw.insertSamples(metrics);
        ASSERT_EQ(raw.value("PRAGMA auto_vacuum"), "0");
    }
    DatabaseService db(path, clock);
    ASSERT_TRUE(db.initialize());
    EXPECT_EQ(db.getUptimeStats().totalChecks, 4000); // the change tracking picks up existing rows
    ASSERT_TRUE(db.pruneOldData(1));
    RawDb raw(path);
    EXPECT_EQ(raw.value("PRAGMA auto_vacuum"), "2");
    EXPECT_EQ(raw.integer("PRAGMA freelist_count"), 0);
    EXPECT_EQ(db.getTableCount(DatabaseService::Table::healthChecks), 1000);
    EXPECT_EQ(db.getUptimeStats().totalChecks, 1000);
}

TEST_F(StoreTest, OpeningAnExistingStoreDoesNotWaitForAWriter)
{
    ASSERT_TRUE(db.saveMetric(makeMetric(kNow - 1)));
    RawDb other(path());
    ASSERT_EQ(other.exec("BEGIN IMMEDIATE;"), "");
    DatabaseService second(path(), clock);
    second.setBusyTimeout(20);
    EXPECT_TRUE(second.initialize());
    EXPECT_EQ(second.loadAllMetrics().size(), 1u);
    EXPECT_EQ(second.getUptimeStats().totalChecks, 1);
    ASSERT_EQ(other.exec("COMMIT;"), "");
}

TEST_F(StoreTest, ASaveWaitsForAnotherConnectionsLock)
{
    RawDb other(path());
    ASSERT_EQ(other.exec("BEGIN IMMEDIATE;"), "");
    std::thread release([&other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        other.exec("COMMIT;");
    });
    const NetworkMetric m = makeMetric(kNow);
    EXPECT_TRUE(db.saveMetric(m));
    release.join();
    EXPECT_EQ(db.loadAllMetrics(), std::vector<NetworkMetric>{m});
}

TEST_F(StoreTest, ASaveThatCannotGetTheLockFailsAndSaysSo)
{
    db.setBusyTimeout(30);
    RawDb other(path());
    ASSERT_EQ(other.exec("BEGIN IMMEDIATE;"), "");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(db.saveMetric(makeMetric(kNow)));
    NetworkEvent e;
    e.id = newUuid();
    EXPECT_FALSE(db.saveEvent(e));
    EXPECT_FALSE(db.saveSpeedTest(SpeedTestResult{}));
    EXPECT_FALSE(db.pruneOldData(1));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[Database] SQL Error: database is locked"), std::string::npos) << log;
    // Readers are not held up by the writer in the meantime.
    EXPECT_EQ(db.getUptimeStats().totalChecks, 0);
    EXPECT_TRUE(db.loadAllMetrics().empty());
    ASSERT_EQ(other.exec("COMMIT;"), "");
    EXPECT_EQ(db.getTableCount(DatabaseService::Table::healthChecks), 0);
}

void expectEverythingEmpty(DatabaseService &db)
{
    EXPECT_FALSE(db.isOpen());
    EXPECT_FALSE(db.saveMetric(makeMetric(kNow)));
    NetworkEvent e;
    e.id = newUuid();
    EXPECT_FALSE(db.saveEvent(e));
    EXPECT_FALSE(db.saveSpeedTest(SpeedTestResult{}));
    EXPECT_TRUE(db.loadRecentMetrics(1).empty());
    EXPECT_TRUE(db.loadAllMetrics().empty());
    EXPECT_TRUE(db.loadRecentEvents(100).empty());
    EXPECT_TRUE(db.loadEventsForExport(allHours).empty());
    EXPECT_TRUE(db.loadAllSpeedTests().empty());
    EXPECT_FALSE(db.loadLatestSpeedTest().has_value());
    EXPECT_FALSE(db.forEachMetric(std::nullopt, 0, [](const NetworkMetric &) { ADD_FAILURE(); }));
    EXPECT_FALSE(db.forEachEvent(allHours, [](const NetworkEvent &) { ADD_FAILURE(); }));
    EXPECT_EQ(db.getTableCount(DatabaseService::Table::events), 0);
    EXPECT_FALSE(db.getDateRange().oldest.has_value());
    EXPECT_FALSE(db.pruneOldData(7));
    EXPECT_FALSE(db.clearAllData());
    EXPECT_EQ(db.getUptimeStats(), DatabaseService::UptimeStats{});
    EXPECT_FALSE(db.getLatencyStats(24).has_value());
    const auto usage = db.getDataUsageStats();
    EXPECT_EQ(usage.totalRecords(), 0);
}

TEST(StoreFiles, AnUnopenablePathLeavesAUsableObject)
{
    test::ScratchDir dir;
    QFile blocker(dir.file(QStringLiteral("a-file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QDir(dir.path()).mkdir(QStringLiteral("a-folder"));
    MockTimeProvider clock{dateFromSecondsSince1970(kNow)};

    for (const QString &path : {dir.file(QStringLiteral("a-folder")), dir.file(QStringLiteral("a-file/metrics.db"))}) {
        SCOPED_TRACE(path.toStdString());
        DatabaseService db(path, clock);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(db.initialize());
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(log.rfind("[Database] Failed to open database: ", 0), 0u) << log;
        expectEverythingEmpty(db);
        EXPECT_EQ(db.getDatabaseSize(), 0);
    }
}

TEST(StoreFiles, AFileThatIsNoDatabaseIsLeftAlone)
{
    test::ScratchDir dir;
    const QString path = dir.file(QStringLiteral("metrics.db"));
    const QByteArray junk(8192, 'x');
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(junk);
    }
    MockTimeProvider clock{dateFromSecondsSince1970(kNow)};
    DatabaseService db(path, clock);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(db.initialize());
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[Database] Failed to open database: "), std::string::npos) << log;
    expectEverythingEmpty(db);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), junk);
}

TEST(StoreFiles, TheStandardFileLivesInTheDataFolder)
{
    MockTimeProvider clock{dateFromSecondsSince1970(kNow)};
    DatabaseService db(clock);
    EXPECT_TRUE(db.path().endsWith(QStringLiteral("/Tesmar/metrics.db")));
    EXPECT_TRUE(db.path().startsWith(test::isolatedHome()));
    EXPECT_TRUE(db.initialize());
    EXPECT_TRUE(QFileInfo::exists(db.path()));
    // The folder is the user's alone, also when an older version made it readable by others.
    const QString folder = QFileInfo(db.path()).absolutePath();
    const auto othersMay = QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFileInfo(folder).permissions() & othersMay, 0);
    ASSERT_TRUE(QFile::setPermissions(folder, QFileInfo(folder).permissions() | othersMay));
    DatabaseService again(clock);
    EXPECT_EQ(QFileInfo(folder).permissions() & othersMay, 0);
}

TEST_F(StoreTest, ANewStoreAndItsJournalAreReadableByTheUserOnly)
{
    ASSERT_TRUE(db.saveMetric(makeMetric(kNow - 1)));
    const auto othersMayRead = QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
        | QFileDevice::WriteOther;
    for (const QString &file : {path(), path() + QStringLiteral("-wal")}) {
        ASSERT_TRUE(QFileInfo::exists(file)) << file.toStdString();
        EXPECT_EQ(QFileInfo(file).permissions() & othersMayRead, 0) << file.toStdString();
    }
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Our events table, column for column.
#define TESMAR_OUR_EVENTS_TABLE                                                                                         \
    "CREATE TABLE events (id TEXT PRIMARY KEY, start_time REAL NOT NULL, end_time REAL, event_type TEXT NOT NULL,"       \
    " severity TEXT NOT NULL, likely_cause TEXT NOT NULL, details TEXT NOT NULL, trigger_value REAL,"                   \
    " threshold_value REAL);"

TEST(StoreFiles, ASqliteFileOfAnotherProgramIsLeftByteForByteAsItWas)
{
    // The schema is read first: nothing is switched, created or vacuumed in a file Tesmar will not use.
    const struct {
        const char *what;
        const char *sql;
    } cases[] = {
        {"our events table beside tables of another program",
         TESMAR_OUR_EVENTS_TABLE " CREATE TABLE accounts (id INTEGER PRIMARY KEY, name TEXT);"
         " CREATE TABLE sessions (id INTEGER PRIMARY KEY, token TEXT); INSERT INTO accounts (name) VALUES ('a');"},
        {"our events table and a view of another program", TESMAR_OUR_EVENTS_TABLE " CREATE VIEW recent AS SELECT * FROM events;"},
        {"our events table with a trigger of another program",
         TESMAR_OUR_EVENTS_TABLE " CREATE TRIGGER forget AFTER INSERT ON events BEGIN DELETE FROM events; END;"},
        {"our events table in a file another program marked as its own",
         "PRAGMA application_id = 1397573696; " TESMAR_OUR_EVENTS_TABLE},
        {"other tables", "CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT); INSERT INTO notes (text) VALUES ('a');"},
        {"other tables, in WAL mode",
         "PRAGMA journal_mode = WAL; CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT); INSERT INTO notes (text) VALUES ('a');"},
        {"a table of our name with other columns", "CREATE TABLE health_checks (id INTEGER, value TEXT); INSERT INTO health_checks VALUES (1, 'x');"},
        {"one of our tables right, another wrong",
         "CREATE TABLE events (id TEXT PRIMARY KEY, start_time REAL NOT NULL, end_time REAL, event_type TEXT NOT NULL,"
         " severity TEXT NOT NULL, likely_cause TEXT NOT NULL, details TEXT NOT NULL, trigger_value REAL,"
         " threshold_value REAL); CREATE TABLE speed_tests (id TEXT, speed REAL);"},
        {"only a view", "CREATE VIEW answer AS SELECT 42;"},
    };
    MockTimeProvider clock{dateFromSecondsSince1970(kNow)};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchDir dir;
        const QString path = dir.file(QStringLiteral("metrics.db"));
        {
            RawDb raw(path);
            ASSERT_EQ(raw.exec(c.sql), "");
            ASSERT_EQ(raw.exec("PRAGMA wal_checkpoint(TRUNCATE);"), "");
        }
        QFile::remove(path + QStringLiteral("-wal"));
        QFile::remove(path + QStringLiteral("-shm"));
        const QByteArray before = fileBytes(path);
        ASSERT_FALSE(before.isEmpty());

        DatabaseService db(path, clock);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(db.initialize());
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_NE(log.find("belongs to another program; it is left unchanged"), std::string::npos) << log;
        EXPECT_EQ(db.problem(), StoreProblem::foreign);
        expectEverythingEmpty(db);
        EXPECT_EQ(fileBytes(path), before);
        EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal")) && QFileInfo(path + QStringLiteral("-wal")).size() > 0);
    }
}

// A store that others could read (an older version, a copy) is made the user's alone with its
// journal files (a store that is a link: StorePrivacyTest).
TEST(StoreFiles, AnExistingStoreOthersCouldReadIsTightened)
{
    MockTimeProvider clock{dateFromSecondsSince1970(kNow)};
    const auto modeOf = [](const QString &path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    test::ScratchDir dir;
    const QString path = dir.file(QStringLiteral("metrics.db"));
    {
        DatabaseService made(path, clock);
        ASSERT_TRUE(made.initialize());
        ASSERT_TRUE(made.saveMetric(makeMetric(kNow - 1)));
    }
    // Another connection keeps the write-ahead log and its index beside the store.
    RawDb other(path);
    ASSERT_EQ(other.value("SELECT COUNT(*) FROM health_checks;"), "1");
    for (const char *suffix : {"", "-wal", "-shm"}) {
        ASSERT_TRUE(QFileInfo::exists(path + QLatin1String(suffix))) << suffix;
        ASSERT_EQ(::chmod(QFile::encodeName(path + QLatin1String(suffix)).constData(), 0644), 0);
    }
    {
        DatabaseService db(path, clock);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(db.initialize());
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_NE(log.find("could be read by other users; now only you can"), std::string::npos) << log;
        for (const char *suffix : {"", "-wal", "-shm"})
            EXPECT_EQ(modeOf(path + QLatin1String(suffix)), 0600u) << suffix;
        EXPECT_EQ(db.loadAllMetrics().size(), 1u);
    }
}

// The monitor lets go of the store between its writes and opens it again for the next: a reopening
// of the file it left, untouched, skips the set-up; anything changed about it meanwhile (its mode,
// or its schema behind a modification time put back, as a copy keeping times leaves it) has it
// looked at and set up in full again.
TEST(StoreFiles, AStoreLetGoAndOpenedAgainIsLookedAtAgainWhenAnythingChangedMeanwhile)
{
    MockTimeProvider clock{dateFromSecondsSince1970(kNow)};
    const auto modeOf = [](const QString &path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    const struct {
        const char *name;
        std::function<void(const QString &)> change;
        std::function<void(DatabaseService &, bool opened, const QString &)> check;
    } cases[] = {
        {"loosened to 0644",
            [](const QString &path) { ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0); },
            [&](DatabaseService &, bool opened, const QString &path) {
                EXPECT_TRUE(opened);
                EXPECT_EQ(modeOf(path), 0600u);
            }},
        {"another program's trigger added",
            [](const QString &path) {
                RawDb other(path);
                ASSERT_EQ(other.exec("CREATE TRIGGER someone_elses AFTER INSERT ON events BEGIN SELECT 1; END;"), "");
            },
            [](DatabaseService &db, bool opened, const QString &) {
                EXPECT_FALSE(opened);
                EXPECT_EQ(db.problem(), StoreProblem::foreign);
            }},
        {"one of the store's triggers dropped",
            [](const QString &path) {
                RawDb other(path);
                ASSERT_EQ(other.exec("DROP TRIGGER health_checks_track_insert;"), "");
            },
            [](DatabaseService &db, bool opened, const QString &path) {
                ASSERT_TRUE(opened);
                db.close();
                RawDb raw(path);
                EXPECT_EQ(raw.value("SELECT COUNT(*) FROM sqlite_master WHERE name = 'health_checks_track_insert';"), "1");
            }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir dir;
        const QString path = dir.file(QStringLiteral("metrics.db"));
        DatabaseService db(path, clock);
        ASSERT_TRUE(db.initialize());
        ASSERT_TRUE(db.saveMetric(makeMetric(kNow - 1)));
        ASSERT_TRUE(db.emptyLog());
        db.close();
        struct stat left {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &left), 0);
        c.change(path);
        // A copy that keeps times (cp -p, rsync -a): the file's length and modification time as left.
        struct stat now {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &now), 0);
        ASSERT_EQ(now.st_size, left.st_size);
        const struct timespec times[2] = {left.st_atim, left.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        const bool opened = db.initialize();
        c.check(db, opened, path);
    }
}

// A store others can read whose mode cannot be changed is named with the reason, and nothing claims
// that only the user can read it now: the file of another user (copied in by root), and a file on
// a read-only mount. Each is named once, not by every connection.
TEST(StoreFiles, AStoreOthersCanReadAndThatCannotBeTightenedIsNamedWithTheReason)
{
    TESMAR_RUN_TEST_ISOLATED();
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user and mounting need root";
    MockTimeProvider clock{dateFromSecondsSince1970(kNow)};
    const struct {
        const char *name;
        std::function<std::unique_ptr<test::ReadOnlyFile>(const QString &)> make;
        const char *reason;
    } cases[] = {
        {"another user's file",
            [](const QString &file) {
                EXPECT_EQ(::chown(QFile::encodeName(file).constData(), 65534, 65534), 0);
                return nullptr;
            },
            "it belongs to another user"},
        {"a read-only mount",
            [](const QString &file) {
                auto readOnly = std::make_unique<test::ReadOnlyFile>(file);
                EXPECT_TRUE(readOnly->ok());
                return readOnly;
            },
            "Read-only file system"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir dir;
        const QString path = dir.file(QStringLiteral("metrics.db"));
        {
            DatabaseService made(path, clock);
            ASSERT_TRUE(made.initialize());
            ASSERT_TRUE(made.saveMetric(makeMetric(kNow - 1)));
        }
        ASSERT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal")));
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        const auto kept = c.make(path);
        testing::internal::CaptureStdout();
        DatabaseService db(path, clock);
        ASSERT_TRUE(db.initialize());
        EXPECT_EQ(db.loadAllMetrics().size(), 1u);
        DatabaseService another(path, clock);
        ASSERT_TRUE(another.initialize());
        const std::string log = testing::internal::GetCapturedStdout();
        const std::string said = "[Database] " + path.toStdString() + " can be read by other users and stays so: " + c.reason;
        EXPECT_NE(log.find(said), std::string::npos) << log;
        EXPECT_EQ(log.find(said), log.rfind(said)) << "said by every connection: " << log;
        EXPECT_EQ(log.find("now only you can"), std::string::npos) << log;
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u);
    }
}

// Connections to the store come and go in one process (the monitoring's, each screen's, each
// action's), and SQLite's locks on a file belong to the process: closing any descriptor of the file
// drops all of them. So none of these may open or close the store's files outside SQLite, or another
// program that opens the store takes itself for its only user and removes the write-ahead log the
// monitoring is writing into.
TEST(StoreFiles, OtherConnectionsOfTheProcessLeaveTheLocksOfTheOneInUse)
{
    const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    ASSERT_FALSE(sqlite3.isEmpty()) << "scripts/deps installs the sqlite3 shell";
    MockTimeProvider clock{dateFromSecondsSince1970(kNow)};
    test::ScratchDir dir;
    const QString path = dir.file(QStringLiteral("metrics.db"));
    const QString wal = path + QStringLiteral("-wal");
    const QString shm = path + QStringLiteral("-shm");
    DatabaseService monitoring(path, clock);
    ASSERT_TRUE(monitoring.initialize());
    ASSERT_TRUE(monitoring.saveMetric(makeMetric(kNow - 2)));
    const qint64 pid = ::getpid();
    const int storeLocks = test::posixLocksHeld(pid, path);
    const int indexLocks = test::posixLocksHeld(pid, shm);
    ASSERT_GT(storeLocks, 0);
    ASSERT_GT(indexLocks, 0);

    const auto open = [&](const std::function<void(DatabaseService &)> &use) {
        DatabaseService other(path, clock);
        ASSERT_TRUE(other.initialize());
        use(other);
    };
    const struct {
        const char *name;
        std::function<void()> run;
    } users[] = {
        {"an action reading the recent events", [&] { open([](DatabaseService &s) { s.loadRecentEvents(5); }); }},
        {"the data page", [&] { open([](DatabaseService &s) { EXPECT_GT(s.getDataUsageStats().databaseSizeBytes, 0); }); }},
        {"a connection that makes files others could read the user's alone",
            [&] {
                for (const QString &file : {path, wal, shm})
                    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
                open([](DatabaseService &) {});
                for (const QString &file : {path, wal, shm})
                    EXPECT_EQ(QFileInfo(file).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
            }},
        {"a connection opened twice", [&] { open([](DatabaseService &s) { ASSERT_TRUE(s.initialize()); }); }},
    };
    for (const auto &user : users) {
        SCOPED_TRACE(user.name);
        user.run();
        EXPECT_EQ(test::posixLocksHeld(pid, path), storeLocks);
        EXPECT_EQ(test::posixLocksHeld(pid, shm), indexLocks);
    }

    // Another program reads the store and closes it: the log it does not own stays.
    QProcess shell;
    shell.start(sqlite3, {path, QStringLiteral("SELECT COUNT(*) FROM health_checks;")});
    ASSERT_TRUE(shell.waitForFinished(30000));
    ASSERT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    EXPECT_TRUE(QFileInfo::exists(wal)) << "the shell took itself for the last user";
    EXPECT_TRUE(QFileInfo::exists(shm));
    ASSERT_TRUE(monitoring.saveMetric(makeMetric(kNow - 1)));
    DatabaseService later(path, clock);
    ASSERT_TRUE(later.initialize());
    EXPECT_EQ(later.getTableCount(DatabaseService::Table::healthChecks), 2) << "a sample went into a removed log";
}

// A FIFO where the store should be: refused at once (SQLite would wait for its first bytes for
// ever) and left as it is. A read that blocks is a failure, released so the test ends.
TEST(StoreFiles, AFifoAtTheStorePathIsRefusedWithoutWaiting)
{
    test::ScratchDir dir;
    const QString path = dir.file(QStringLiteral("metrics.db"));
    const QByteArray native = QFile::encodeName(path);
    ASSERT_EQ(::mkfifo(native.constData(), 0600), 0);
    MockTimeProvider clock{dateFromSecondsSince1970(kNow)};
    DatabaseService db(path, clock);
    auto opened = std::async(std::launch::async, [&db] {
        testing::internal::CaptureStdout();
        const bool ok = db.initialize();
        return std::make_pair(ok, testing::internal::GetCapturedStdout());
    });
    if (opened.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "opening the store blocked";
        while (opened.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            const int fd = ::open(native.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                ::write(fd, "x", 1);
                ::close(fd);
            }
        }
    }
    const auto [ok, log] = opened.get();
    EXPECT_FALSE(ok);
    EXPECT_EQ(db.problem(), StoreProblem::cannotOpen);
    EXPECT_NE(log.find("[Database] Failed to open database: " + path.toStdString() + " is not a regular file"), std::string::npos)
        << log;
    struct stat st {};
    ASSERT_EQ(::lstat(native.constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    expectEverythingEmpty(db);
}

TEST(StoreFiles, AnOlderStoreWithSomeOfOurTablesIsCompleted)
{
    test::ScratchDir dir;
    const QString path = dir.file(QStringLiteral("metrics.db"));
    {
        RawDb raw(path);
        ASSERT_EQ(raw.exec("CREATE TABLE speed_tests (id TEXT PRIMARY KEY, timestamp REAL NOT NULL, download_speed_mbps REAL,"
                           " upload_speed_mbps REAL, latency_ms REAL, jitter_ms REAL, server_name TEXT,"
                           " server_location TEXT, test_duration_seconds REAL NOT NULL, success INTEGER NOT NULL,"
                           " error_message TEXT, trigger TEXT NOT NULL, added_later TEXT);"),
                  "");
    }
    MockTimeProvider clock{dateFromSecondsSince1970(kNow)};
    DatabaseService db(path, clock);
    ASSERT_TRUE(db.initialize()) << "a column added after ours changes nothing";
    EXPECT_FALSE(db.problem());
    EXPECT_TRUE(db.saveMetric(makeMetric(kNow)));
    SpeedTestResult r;
    r.id = newUuid();
    EXPECT_TRUE(db.saveSpeedTest(r));
    EXPECT_EQ(db.loadLatestSpeedTest(), r);
}

TEST(StoreRows, HugeTextsAreCutAsTheyAreReadAndTheRowsStillLoad)
{
    test::ScratchDir dir;
    const QString path = dir.file(QStringLiteral("metrics.db"));
    MockTimeProvider clock{dateFromSecondsSince1970(kNow)};
    DatabaseService db(path, clock);
    ASSERT_TRUE(db.initialize());

    // 50 MB texts in a sample and in an event, as a damaged or planted file may hold; the other
    // texts are long enough to be cut too.
    const auto text = [](int bytes) { return "printf('%.*c', " + std::to_string(bytes) + ", 'x')"; };
    const std::string huge = text(50'000'000);
    const std::string longer = text(100'000);
    const std::string id = uuidText(newUuid()).toStdString();
    RawDb raw(path);
    ASSERT_EQ(raw.exec("INSERT INTO health_checks (id, timestamp, gateway_reachable, internet_reachable,"
                       " packet_loss_percent, http_success, dns_success, ssid, interface_name, local_ip, gateway_ip)"
                       " VALUES ('" + id + "', " + std::to_string(kNow - 10) + ", 1, 1, 0, 1, 1, " + huge + ", " + longer +
                       ", " + longer + ", " + longer + ")"),
              "");
    ASSERT_EQ(raw.exec("INSERT INTO events VALUES ('" + uuidText(newUuid()).toStdString() + "', " + std::to_string(kNow - 10) +
                       ", NULL, 'Latency Dip', 'minor', 'ISP', 'é' || " + huge + ", NULL, NULL)"),
              "");
    ASSERT_EQ(raw.exec("INSERT INTO events VALUES ('" + uuidText(newUuid()).toStdString() + "', " + std::to_string(kNow - 9) +
                       ", NULL, 'Latency Dip' || " + longer + ", 'minor', 'ISP', 'x', NULL, NULL)"),
              "");
    ASSERT_EQ(raw.exec("INSERT INTO speed_tests (id, timestamp, test_duration_seconds, success, trigger, server_name,"
                       " server_location, error_message) VALUES ('" + uuidText(newUuid()).toStdString() + "', " +
                       std::to_string(kNow - 10) + ", 1, 0, 'Manual', " + longer + ", " + longer + ", " + longer + ")"),
              "");
    ASSERT_EQ(raw.exec("INSERT INTO health_checks (id, timestamp, gateway_reachable, internet_reachable,"
                       " packet_loss_percent, http_success, dns_success) VALUES ('" + id + "' || " + longer + ", " +
                       std::to_string(kNow - 5) + ", 1, 1, 0, 1, 1)"),
              "");

    const auto metrics = db.loadRecentMetrics(1);
    ASSERT_EQ(metrics.size(), 1u) << "the sample whose identifier is huge is no sample";
    for (const auto &text : {metrics[0].ssid, metrics[0].interfaceName, metrics[0].localIP, metrics[0].gatewayIP}) {
        ASSERT_TRUE(text);
        EXPECT_EQ(text->size(), DatabaseService::maxNameLength + 1);
        EXPECT_TRUE(text->endsWith(QChar(0x2026)));
    }
    const auto events = db.loadRecentEvents(10);
    ASSERT_EQ(events.size(), 1u) << "an event type that long is no event type";
    EXPECT_LE(events[0].details.toUtf8().size(), DatabaseService::maxTextLength + 3);
    EXPECT_TRUE(events[0].details.startsWith(QStringLiteral("éxxx")));
    const auto test = db.loadLatestSpeedTest();
    ASSERT_TRUE(test);
    EXPECT_EQ(test->serverName->size(), DatabaseService::maxNameLength + 1);
    EXPECT_EQ(test->errorMessage->size(), DatabaseService::maxTextLength + 1);
    EXPECT_EQ(db.getUptimeStats().totalChecks, 1);
}

TEST_F(StoreTest, PruningDeletesInBatchesOfTheOldestRowsFirst)
{
    std::vector<NetworkMetric> metrics;
    for (int i = 0; i < 2500; ++i)
        metrics.push_back(makeMetric(kNow - 10 * 86400.0 + i));
    metrics.push_back(makeMetric(kNow - 86400.0));
    RawDb raw(path());
    raw.insertSamples(metrics);
    NetworkEvent old;
    old.id = newUuid();
    old.startTime = dateFromSecondsSince1970(kNow - 9 * 86400.0);
    ASSERT_TRUE(db.saveEvent(old));
    const double cutoff = kNow - 7 * 86400.0;
    EXPECT_EQ(db.getUptimeStats().totalChecks, 2501);

    EXPECT_EQ(db.deleteOlderThan(cutoff, 1000), 1000);
    EXPECT_EQ(raw.value("SELECT MIN(timestamp) FROM health_checks"), raw.value("SELECT " + std::to_string(kNow - 10 * 86400.0 + 1000)));
    EXPECT_EQ(db.deleteOlderThan(cutoff, 1000), 1000);
    EXPECT_EQ(db.deleteOlderThan(cutoff, 1000), 501) << "the last samples and the old event";
    EXPECT_EQ(db.deleteOlderThan(cutoff, 1000), 0);
    EXPECT_EQ(db.getTableCount(DatabaseService::Table::healthChecks), 1);
    EXPECT_EQ(db.getTableCount(DatabaseService::Table::events), 0);
    EXPECT_EQ(db.getUptimeStats().totalChecks, 1);
}

TEST_F(StoreTest, EndingOpenEventsUsesTheLastSampleAfterEachStart)
{
    for (double t : {kNow - 100, kNow - 50, kNow - 20})
        ASSERT_TRUE(db.saveMetric(makeMetric(t)));
    const auto save = [&](double start, std::optional<double> end) {
        NetworkEvent e;
        e.id = newUuid();
        e.startTime = dateFromSecondsSince1970(start);
        if (end)
            e.endTime = dateFromSecondsSince1970(*end);
        EXPECT_TRUE(db.saveEvent(e));
        return e.id;
    };
    const QUuid open = save(kNow - 60, std::nullopt);
    const QUuid openAtASample = save(kNow - 20, std::nullopt);
    const QUuid openAfterAll = save(kNow - 5, std::nullopt);
    const QUuid ended = save(kNow - 200, kNow - 150);

    const auto closed = db.closeOpenEvents();
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->size(), 3u);
    EXPECT_EQ(db.closeOpenEvents()->size(), 0u) << "all ended the first time";
    std::map<QUuid, std::optional<Date>> ends;
    for (const NetworkEvent &e : db.loadRecentEvents(10))
        ends[e.id] = e.endTime;
    for (const DatabaseService::EndedEvent &e : *closed)
        EXPECT_EQ(ends[e.id], e.endTime) << "each as it was stored";
    EXPECT_EQ(ends[open], dateFromSecondsSince1970(kNow - 20));
    EXPECT_EQ(ends[openAtASample], dateFromSecondsSince1970(kNow - 20));
    EXPECT_EQ(ends[openAfterAll], dateFromSecondsSince1970(kNow - 5));
    EXPECT_EQ(ends[ended], dateFromSecondsSince1970(kNow - 150));
}

// The events left open are ended by the Tesmar that starts after: one begun before it started
// at the last sample taken before then (its own samples since do not stretch it), one dated later
// at the last sample after its start; its own events under way stay open.
TEST_F(StoreTest, EndingOpenEventsBeforeAStartLeavesThatStartsOwnAlone)
{
    for (double t : {kNow - 100, kNow - 50, kNow + 10})
        ASSERT_TRUE(db.saveMetric(makeMetric(t)));
    const auto save = [&](double start) {
        NetworkEvent e;
        e.id = newUuid();
        e.startTime = dateFromSecondsSince1970(start);
        EXPECT_TRUE(db.saveEvent(e));
        return e.id;
    };
    const QUuid leftOpen = save(kNow - 60);
    const QUuid begunSince = save(kNow + 5);
    const QUuid followed = save(kNow - 70); // adopted by the one that ends the others

    const auto closed = db.closeOpenEvents(dateFromSecondsSince1970(kNow), {followed});
    ASSERT_TRUE(closed);
    std::map<QUuid, Date> ends;
    for (const DatabaseService::EndedEvent &e : *closed)
        ends[e.id] = e.endTime;
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[leftOpen], dateFromSecondsSince1970(kNow - 50)) << "not at the sample taken since";
    EXPECT_EQ(ends[begunSince], dateFromSecondsSince1970(kNow + 10));
    for (const NetworkEvent &e : db.loadRecentEvents(10)) {
        if (e.id == followed) {
            EXPECT_FALSE(e.endTime);
        }
    }
}

// A run with the clock ten days ahead left an outage open, dated then; the clock set right, the
// next start ends it, at the last sample that run took (by the same clock), never before its start.
// One of that run's with no sample after it ends at its own start.
TEST_F(StoreTest, EventsLeftOpenDatedAheadOfTheStartAreEndedAtTheSamplesOfTheirRun)
{
    const double ahead = kNow + 10 * 86400.0;
    for (double t : {kNow - 600, kNow - 598})
        ASSERT_TRUE(db.saveMetric(makeMetric(t)));
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(db.saveMetric(makeMetric(ahead + 2 * i, i < 5)));
    const auto save = [&](double start) {
        NetworkEvent e;
        e.id = newUuid();
        e.startTime = dateFromSecondsSince1970(start);
        e.eventType = EventType::internetDrop;
        EXPECT_TRUE(db.saveEvent(e));
        return e.id;
    };
    const QUuid outage = save(ahead + 10);
    const QUuid latest = save(ahead + 30);
    // This start's own samples, dated before them.
    for (double t : {kNow + 2, kNow + 4})
        ASSERT_TRUE(db.saveMetric(makeMetric(t)));

    const auto closed = db.closeOpenEvents(dateFromSecondsSince1970(kNow), {});
    ASSERT_TRUE(closed);
    std::map<QUuid, Date> ends;
    for (const DatabaseService::EndedEvent &e : *closed)
        ends[e.id] = e.endTime;
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[outage], dateFromSecondsSince1970(ahead + 18));
    EXPECT_EQ(ends[latest], dateFromSecondsSince1970(ahead + 30));
    for (const NetworkEvent &e : db.loadRecentEvents(10)) {
        ASSERT_TRUE(e.endTime);
        EXPECT_EQ(*e.endTime, ends[e.id]);
        EXPECT_GE(*e.endTime, e.startTime);
    }
    EXPECT_TRUE(db.loadOpenEvents().empty()) << "nothing stays open for a later start";
}

// A store made before keeps the trigger it was made with, which took every sample dated before
// the newest one for a change of the history: opened, it gets the one that takes only a sample
// dated before the one added before it.
TEST(StoreFiles, AStoreWithTheOlderChangeTrackingGetsTheCurrentOne)
{
    test::ScratchDir dir;
    const QString path = dir.file(QStringLiteral("metrics.db"));
    MockTimeProvider clock{dateFromSecondsSince1970(kNow)};
    {
        DatabaseService made(path, clock);
        ASSERT_TRUE(made.initialize());
    }
    {
        RawDb raw(path);
        ASSERT_EQ(raw.exec("DROP TRIGGER health_checks_track_insert;\n"
                           "CREATE TRIGGER health_checks_track_insert AFTER INSERT ON health_checks\n"
                           "BEGIN\n"
                           "    UPDATE health_check_changes SET\n"
                           "        generation = generation + (max_timestamp IS NOT NULL AND NEW.timestamp < max_timestamp),\n"
                           "        max_timestamp = CASE WHEN max_timestamp IS NULL OR NEW.timestamp > max_timestamp\n"
                           "                             THEN NEW.timestamp ELSE max_timestamp END\n"
                           "    WHERE id = 1;\n"
                           "END;"),
                  "");
    }
    DatabaseService db(path, clock);
    ASSERT_TRUE(db.initialize());
    ASSERT_TRUE(db.saveMetric(makeMetric(kNow + 86400)));
    ASSERT_TRUE(db.saveMetric(makeMetric(kNow)));
    const qint64 generation = db.historyTip()->generation;
    for (int i = 1; i <= 5; ++i)
        ASSERT_TRUE(db.saveMetric(makeMetric(kNow + 2 * i)));
    EXPECT_EQ(db.historyTip()->generation, generation);
    EXPECT_EQ(db.historyTip()->newest, kNow + 86400);
}

// The history's files, as a restore or a tidy-up leaves them while connections have the store
// open: `moved` files take the place of the store's (named by suffix: "", "-wal", "-shm").
namespace replaced_store {

// A store of `count` samples a second apart from `from` on; the last `inLog` of them only in its
// write-ahead log. Its files are copied to `copyTo` (the store's name there) while its connection
// is open, as a backup tool copies a store in use.
void makeStore(const QString &path, double from, int count, int inLog = 0, const QString &copyTo = {})
{
    ASSERT_TRUE(test::makeHistory(path, from, count - inLog));
    RawDb raw(path);
    ASSERT_EQ(raw.exec("PRAGMA wal_autocheckpoint = 0;"), "");
    std::vector<NetworkMetric> logged;
    for (int i = count - inLog; i < count; ++i)
        logged.push_back(makeMetric(from + i));
    raw.insertSamples(logged);
    if (!copyTo.isEmpty()) {
        for (const char *suffix : {"", "-wal", "-shm"})
            ASSERT_TRUE(!QFileInfo::exists(path + QLatin1String(suffix)) || QFile::copy(path + QLatin1String(suffix), copyTo + QLatin1String(suffix)));
    }
}

qint64 samplesAt(const QString &path)
{
    MockTimeProvider clock{dateFromSecondsSince1970(kNow)};
    DatabaseService store(path, clock);
    if (!store.initialize())
        return -1;
    EXPECT_EQ(RawDb(path).value("PRAGMA integrity_check;"), "ok");
    return store.getTableCount(DatabaseService::Table::healthChecks);
}

} // namespace replaced_store

// The file at the store's path changes under the connections that have it open (the monitoring
// Tesmar's, and the one of a Tesmar that only shows the history): a backup renamed over it, as
// rsync puts a file in place, alone or with its log and the log's index; or the file moved away.
// Each connection sees it and lets go of its own file: what its log holds goes into that file,
// wherever it is now, nothing of it is left beside the file at the path, and nothing of that
// file's is removed. The file at the path then reads as it was put there.
TEST(StoreFiles, AFileReplacedUnderItsConnectionsIsLetGoWithoutLeavingAnythingBesideTheNewOne)
{
    using namespace replaced_store;
    const struct {
        const char *name;
        std::vector<const char *> moved; // put in place, in this order
        qint64 atPath;                   // samples the file at the path then holds
    } cases[] = {
        {"a backup alone", {""}, 120},
        {"a backup with its log and the log's index", {"", "-shm", "-wal"}, 150},
        {"the store moved away", {}, 0},
    };
    MockTimeProvider clock{dateFromSecondsSince1970(kNow)};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir dir;
        const QString path = dir.file(QStringLiteral("metrics.db"));
        const QString saved = dir.file(QStringLiteral("saved.db"));
        const QString backup = dir.file(QStringLiteral("backup.db"));
        ASSERT_NO_FATAL_FAILURE(makeStore(saved, kNow - 86400, 150, 30, backup));

        DatabaseService monitoring(path, clock);
        ASSERT_TRUE(monitoring.initialize());
        for (int i = 0; i < 40; ++i)
            ASSERT_TRUE(monitoring.saveMetric(makeMetric(kNow + i)));
        DatabaseService watching(path, clock);
        ASSERT_TRUE(watching.initialize());
        ASSERT_EQ(watching.getTableCount(DatabaseService::Table::healthChecks), 40);
        ASSERT_GT(QFileInfo(path + QStringLiteral("-wal")).size(), 0) << "samples wait in the log";

        const QString away = dir.file(QStringLiteral("history-2023.db"));
        if (c.moved.empty()) {
            ASSERT_EQ(::rename(QFile::encodeName(path).constData(), QFile::encodeName(away).constData()), 0);
            EXPECT_EQ(monitoring.fileAtPath(), DatabaseService::FileAtPath::absent);
        } else {
            for (const char *suffix : c.moved)
                ASSERT_EQ(::rename(QFile::encodeName(backup + QLatin1String(suffix)).constData(),
                              QFile::encodeName(path + QLatin1String(suffix)).constData()),
                    0);
            EXPECT_EQ(monitoring.fileAtPath(), DatabaseService::FileAtPath::replaced);
            EXPECT_EQ(watching.fileAtPath(), DatabaseService::FileAtPath::replaced);
        }

        // The monitoring one looks first; the other still has the old file open.
        monitoring.close();
        if (c.moved.size() < 2) {
            EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal"))) << "the old log is left beside the file at the path";
            EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-shm")));
        }
        if (!c.moved.empty()) {
            EXPECT_EQ(samplesAt(path), c.atPath) << "as put in place";
        }
        watching.close();
        if (!c.moved.empty()) {
            EXPECT_EQ(samplesAt(path), c.atPath) << "as put in place, after every connection let go";
        } else {
            EXPECT_FALSE(QFileInfo::exists(path));
        }
        if (c.moved.empty()) {
            EXPECT_EQ(QFileInfo(away + QStringLiteral("-wal")).size(), 0);
            RawDb moved(away);
            EXPECT_EQ(moved.integer("SELECT COUNT(*) FROM health_checks"), 40) << "the file moved away holds what its log held";
        }
    }
}

// A file found damaged, or another program's, beside a write-ahead log (one left by the file that
// stood there before, say) is left as it was, log and all: the connection that looked at it copies
// nothing from the log into it when it closes, nor removes the log.
TEST(StoreFiles, AFileThatCannotBeUsedBesideALogIsLeftAsItWasLogAndAll)
{
    using namespace replaced_store;
    test::ScratchDir dir;
    const QString path = dir.file(QStringLiteral("metrics.db"));
    const QString other = dir.file(QStringLiteral("other.db"));
    ASSERT_NO_FATAL_FAILURE(makeStore(other, kNow - 86400, 150));
    {
        // Another program's file, whose last changes are still in its log when it is put aside.
        RawDb raw(path);
        ASSERT_EQ(raw.exec("PRAGMA journal_mode = WAL; CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT);"
                           " INSERT INTO notes (text) VALUES ('a'); PRAGMA wal_checkpoint(TRUNCATE);"), "");
        sqlite3_db_config(raw.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        ASSERT_EQ(raw.exec("CREATE TABLE tags (name TEXT); CREATE INDEX notes_text ON notes (text);"
                           " INSERT INTO notes (text) SELECT hex(randomblob(500)) FROM notes, notes, notes;"), "");
    }
    // A store put in its place, beside that log.
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
    const QByteArray file = fileBytes(path);
    const QByteArray log = fileBytes(path + QStringLiteral("-wal"));
    ASSERT_FALSE(log.isEmpty());

    MockTimeProvider clock{dateFromSecondsSince1970(kNow)};
    DatabaseService store(path, clock);
    testing::internal::CaptureStdout();
    const bool opened = store.initialize();
    const std::string said = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(opened) << "the mix read as a store";
    // The file alone is a sound store: what is not its own is the log, and the words say so.
    EXPECT_NE(said.find("is sound, but the write-ahead log beside it"), std::string::npos) << said;
    EXPECT_NE(said.find("Both are left unchanged"), std::string::npos) << said;
    EXPECT_EQ(said.find("belongs to another program"), std::string::npos) << said;
    EXPECT_EQ(fileBytes(path), file) << "the file was changed";
    EXPECT_EQ(fileBytes(path + QStringLiteral("-wal")), log) << "the log was changed or removed";
}

// A reader that opens the store for each use and lets go of it after (the dashboard's statistics)
// reads the file at the path each time: the one put in place of the one it had, nothing while none
// stands there (and makes none), and the one put there again. Its running figures are kept between
// uses only while the file holds the history they were read from: a backup copied over the file in
// place has the same change counter (nothing was ever deleted from either), and is counted afresh.
TEST(StoreFiles, AReaderOpenedForEachUseReadsTheFileAtThePath)
{
    using namespace replaced_store;
    MockTimeProvider clock{dateFromSecondsSince1970(kNow)};
    test::ScratchDir dir;
    const QString path = dir.file(QStringLiteral("metrics.db"));
    ASSERT_NO_FATAL_FAILURE(makeStore(path, kNow - 100, 10));
    ASSERT_NO_FATAL_FAILURE(makeStore(dir.file(QStringLiteral("backup.db")), kNow - 86400, 25));
    DatabaseService statistics(path, clock);
    struct Figures {
        DatabaseService::UptimeStats uptime;
        std::optional<DatabaseService::LatencyStats> latency;
    };
    const auto use = [&]() -> std::optional<Figures> {
        if (!statistics.openIfThere())
            return std::nullopt;
        const Figures figures{statistics.getUptimeStats(), statistics.getLatencyStats(24)};
        statistics.letGo();
        return figures;
    };
    ASSERT_TRUE(use());
    EXPECT_EQ(use()->uptime.totalChecks, 10);
    EXPECT_FALSE(statistics.isOpen()) << "let go of between uses";

    ASSERT_EQ(::rename(QFile::encodeName(dir.file(QStringLiteral("backup.db"))).constData(), QFile::encodeName(path).constData()), 0);
    EXPECT_EQ(use()->uptime.totalChecks, 25);

    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    EXPECT_FALSE(use());
    EXPECT_FALSE(QFileInfo::exists(path)) << "a connection that only reads makes no store";

    ASSERT_NO_FATAL_FAILURE(makeStore(path, kNow - 50, 5));
    EXPECT_EQ(use()->uptime.totalChecks, 5);
    // The next use reads what was added meanwhile.
    {
        RawDb raw(path);
        raw.insertSamples({makeMetric(kNow - 10), makeMetric(kNow - 9, false)});
    }
    std::optional<Figures> figures = use();
    ASSERT_TRUE(figures);
    EXPECT_EQ(figures->uptime.totalChecks, 7);
    EXPECT_EQ(figures->uptime.connectedChecks, 6);
    ASSERT_TRUE(figures->latency);
    EXPECT_EQ(figures->latency->sampleCount, 7);

    // A backup of another moment, none of its samples connected and all slower, copied over the
    // file in place.
    const QString backup = dir.file(QStringLiteral("copy.db"));
    {
        DatabaseService seed(backup, clock);
        ASSERT_TRUE(seed.initialize());
        for (int i = 0; i < 9; ++i)
            ASSERT_TRUE(seed.saveMetric(makeMetric(kNow - 3600 + i, false, 80.0)));
    }
    ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {backup, path}), 0);
    figures = use();
    ASSERT_TRUE(figures);
    EXPECT_EQ(figures->uptime.totalChecks, 9);
    EXPECT_EQ(figures->uptime.connectedChecks, 0) << "figures of the history copied over";
    ASSERT_TRUE(figures->latency);
    EXPECT_EQ(figures->latency->sampleCount, 9);
    EXPECT_DOUBLE_EQ(figures->latency->average, 80.0);
}

// A reader that had the file open while the monitor wrote and emptied its log (the checkpoint writes
// the file, so the reader finds it written on) is the last to let go: the empty log and its index
// leave the path with it, and nothing of any log is applied to the file. The same when what wrote
// the file was a backup copied over it in place: the copy is left whole.
TEST(StoreFiles, AReaderLettingGoLastLeavesNoEmptyLogBesideTheFile)
{
    using namespace replaced_store;
    struct Case {
        const char *name;
        bool copy; // a backup copied over the file while the reader has it open
    };
    for (const Case c : {Case{"the monitor's checkpoint", false}, Case{"a backup copied in place", true}}) {
        SCOPED_TRACE(c.name);
        MockTimeProvider clock{dateFromSecondsSince1970(kNow)};
        test::ScratchDir dir;
        const QString path = dir.file(QStringLiteral("metrics.db"));
        const QString backup = dir.file(QStringLiteral("backup.db"));
        ASSERT_NO_FATAL_FAILURE(makeStore(path, kNow - 100, 10));
        ASSERT_NO_FATAL_FAILURE(makeStore(backup, kNow - 86400, 25));
        DatabaseService reader(path, clock);
        ASSERT_TRUE(reader.openIfThere());
        EXPECT_EQ(reader.getUptimeStats().totalChecks, 10);
        {
            DatabaseService monitor(path, clock);
            ASSERT_TRUE(monitor.initialize());
            ASSERT_TRUE(monitor.saveMetric(makeMetric(kNow - 1)));
            ASSERT_TRUE(monitor.emptyLog());
        }
        ASSERT_TRUE(QFileInfo::exists(path + QStringLiteral("-wal"))) << "kept while the reader has the file open";
        if (c.copy)
            ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {backup, path}), 0);
        ASSERT_NE(reader.fileAtPath(), DatabaseService::FileAtPath::same);
        reader.letGo();
        EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal")));
        EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-shm")));
        RawDb raw(path);
        EXPECT_EQ(raw.value("PRAGMA integrity_check"), "ok");
        EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM health_checks"), c.copy ? 25 : 11);
    }
}

// The data folder on a network file system, as the file-system check would find it (a test cannot
// mount one).
std::optional<QString> onNfs(const QString &) { return QStringLiteral("NFS"); }

// The write-ahead log's index is memory that machines do not share: on a network file system the
// store keeps SQLite's rollback journal, and whatever the app does after a prune or a clear to keep
// the log short does no harm there.
TEST(StoreJournal, OnANetworkFileSystemTheStoreKeepsTheRollbackJournal)
{
    MockTimeProvider clock{dateFromSecondsSince1970(kNow)};
    test::ScratchDir dir;
    const QString path = dir.file(QStringLiteral("metrics.db"));
    DatabaseService db(path, clock, onNfs);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(db.initialize());
    DatabaseService screen(path, clock, onNfs);
    ASSERT_TRUE(screen.initialize());
    std::vector<NetworkMetric> metrics;
    for (int i = 0; i < 4000; ++i)
        metrics.push_back(makeMetric(kNow - 4 * 86400 + i * 86.4));
    EXPECT_TRUE(db.writeTransaction([&] {
        return std::all_of(metrics.begin(), metrics.end(), [&](const NetworkMetric &m) { return db.saveMetric(m); });
    }));
    EXPECT_TRUE(db.saveMetric(makeMetric(kNow - 1)));
    EXPECT_EQ(screen.getTableCount(DatabaseService::Table::healthChecks), 4001);
    EXPECT_TRUE(db.pruneOldData(1));
    EXPECT_TRUE(db.truncateWriteAheadLog());
    EXPECT_EQ(screen.getTableCount(DatabaseService::Table::healthChecks), 1001);
    EXPECT_EQ(db.getDatabaseSize(), QFileInfo(path).size());
    EXPECT_TRUE(db.clearAllData());
    const std::string log = testing::internal::GetCapturedStdout();

    const std::string said = "[Database] " + path.toStdString() +
                             " is on a network file system (NFS): the history keeps SQLite's rollback journal";
    EXPECT_NE(log.find(said), std::string::npos) << log;
    EXPECT_EQ(log.find(said), log.rfind(said)) << "said once, not by every connection: " << log;
    EXPECT_EQ(log.find("SQL Error"), std::string::npos) << log;
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal")));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-shm")));
    RawDb raw(path);
    EXPECT_EQ(raw.value("PRAGMA journal_mode"), "delete");
    EXPECT_EQ(raw.value("PRAGMA integrity_check"), "ok");
}

// A store in WAL mode from before goes back to the rollback journal when Tesmar opens it alone; while
// another connection has it open it is used as it is, without waiting, and says so.
TEST(StoreJournal, AStoreLeftInWalModeOnANetworkFileSystemGoesBackToTheRollbackJournal)
{
    MockTimeProvider clock{dateFromSecondsSince1970(kNow)};
    test::ScratchDir dir;
    const QString path = dir.file(QStringLiteral("metrics.db"));
    {
        DatabaseService local(path, clock);
        ASSERT_TRUE(local.initialize());
        ASSERT_TRUE(local.saveMetric(makeMetric(kNow - 3)));
    }
    const std::string stays = "[Database] " + path.toStdString() +
                              " is on a network file system (NFS): it stays in WAL mode while another connection has it open";
    const std::string back = "[Database] " + path.toStdString() +
                             " is on a network file system (NFS): the history keeps SQLite's rollback journal";
    {
        auto other = std::make_unique<RawDb>(path);
        ASSERT_EQ(other->value("SELECT COUNT(*) FROM health_checks"), "1");
        ASSERT_EQ(other->value("PRAGMA journal_mode"), "wal");
        DatabaseService db(path, clock, onNfs);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(db.initialize());
        EXPECT_TRUE(db.saveMetric(makeMetric(kNow - 2)));
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_NE(log.find(stays), std::string::npos) << log;
        EXPECT_EQ(log.find("SQL Error"), std::string::npos) << log;
        EXPECT_EQ(other->value("PRAGMA journal_mode"), "wal");
        other.reset();
    }
    DatabaseService db(path, clock, onNfs);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(db.initialize());
    EXPECT_TRUE(db.saveMetric(makeMetric(kNow - 1)));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find(back), std::string::npos) << log;
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal")));
    RawDb raw(path);
    EXPECT_EQ(raw.value("PRAGMA journal_mode"), "delete");
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM health_checks"), 3);
}

} // namespace
} // namespace tesmar
