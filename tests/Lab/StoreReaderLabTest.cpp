// The real `tesmar` at its default interval, started on a history 20 days deep with a retention of
// 7 days, while another program reads the history as a database browser does: a read transaction
// held open for a minute while a table is shown. Nothing can start the write-ahead log over while
// it lasts, so every page the prune changes would be added to the log; the prune waits at the log's
// bound instead, the samples go on being saved, and the old rows go once the reader lets go.
//
//   host (tesmar) —— router —— internet (TCP :80, HTTP :8080, DNS)

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sqlite3.h>

#include "Services/DatabaseService.h"
#include "Services/StoreWriter.h"
#include "Utilities/Uuid.h"
#include "support/LabFixture.h"

namespace tesmar::test::store_reader_lab {
namespace {

const double kInterval = AppSettings().healthCheckInterval;
constexpr int kRetentionDays = 7;
constexpr int kStoreDays = 20;
constexpr double kReaderSeconds = 60;
// How long the rest of the prune may take once the reader has let go. It took 40 s in the
// sanitizer build on a busy 8-core machine and can take over a minute on a loaded 2-core one: a
// deadline for what must happen, not a measure of speed (the figures are printed).
constexpr double kPruneEndsSeconds = 240;

// A connection of another program that holds a read transaction open, as a database browser
// showing a table does.
class Browser {
public:
    explicit Browser(const QString &path)
    {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            return;
        sqlite3_busy_timeout(db_, 10000);
        sqlite3_stmt *stmt = nullptr;
        reading_ = sqlite3_exec(db_, "BEGIN;", nullptr, nullptr, nullptr) == SQLITE_OK &&
                   sqlite3_prepare_v2(db_, "SELECT COUNT(*) FROM health_checks;", -1, &stmt, nullptr) == SQLITE_OK &&
                   sqlite3_step(stmt) == SQLITE_ROW;
        if (stmt)
            rows_ = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
    }
    ~Browser() { sqlite3_close_v2(db_); }
    Browser(const Browser &) = delete;
    Browser &operator=(const Browser &) = delete;

    bool reading() const { return reading_; }
    qint64 rows() const { return rows_; }
    void letGo()
    {
        sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr);
        reading_ = false;
    }

private:
    sqlite3 *db_ = nullptr;
    bool reading_ = false;
    qint64 rows_ = 0;
};

class StoreReaderLab : public LabTest {
protected:
    void SetUpLab() override
    {
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty()) << "scripts/deps installs it";
        ASSERT_TRUE(buildGatewayLab());
        AppSettings s = gatewaySettings();
        s.dataRetentionDays = kRetentionDays;
        ASSERT_TRUE(saveSettings(s));
        ASSERT_TRUE(startBus());
    }

    // A sample every interval for `days` up to `end`, as the app stores them, in one transaction.
    void plantHistory(double end, int days)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(storePath()).absolutePath()));
        {
            DatabaseService store(storePath());
            ASSERT_TRUE(store.initialize());
        }
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(storePath()).constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        // A cache that holds the indexes while they grow: the same file, written in a third of the time.
        ASSERT_EQ(sqlite3_exec(db, "PRAGMA cache_size = -131072;", nullptr, nullptr, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_stmt *stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db,
                      "INSERT INTO health_checks (id, timestamp, gateway_reachable, internet_reachable, "
                      "gateway_latency_ms, internet_latency_ms, packet_loss_percent, jitter_ms, http_status_code, "
                      "http_response_time_ms, http_success, dns_resolution_time_ms, dns_success, ssid, interface_name, "
                      "local_ip, gateway_ip) VALUES (?, ?, 1, 1, 1.8, 14.2, 0, 1.1, 200, 83.5, 1, 4.7, 1, NULL, "
                      "'eth0', '10.231.1.2', '10.231.1.1');",
                      -1, &stmt, nullptr),
            SQLITE_OK);
        const int count = static_cast<int>(days * 86400.0 / kInterval);
        bool ok = true;
        for (int i = 0; i < count && ok; ++i) {
            const QByteArray id = uuidText(newUuid()).toUtf8();
            sqlite3_bind_text(stmt, 1, id.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(stmt, 2, end - (count - i) * kInterval);
            ok = sqlite3_step(stmt) == SQLITE_DONE && sqlite3_reset(stmt) == SQLITE_OK;
        }
        sqlite3_finalize(stmt);
        EXPECT_TRUE(ok);
        EXPECT_EQ(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close_v2(db);
    }
};

TEST_F(StoreReaderLab, APruneWaitsForABrowsersSnapshotAtTheLogsBoundAndFinishesAfterIt)
{
    const double planted = secondsNow();
    plantHistory(planted, kStoreDays);
    ASSERT_FALSE(HasFatalFailure());
    const QString wal = storePath() + QStringLiteral("-wal");
    const QString old = QString::number(planted - kRetentionDays * 86400.0 - 3600.0, 'f', 3);
    const auto oldRows = [&] { return storeShell(QStringLiteral("SELECT COUNT(*) FROM health_checks WHERE timestamp < %1;").arg(old)); };
    const auto before = oldRows();
    ASSERT_TRUE(before);
    ASSERT_GT(before->toLongLong(), 500'000);
    std::printf("store: %.0f MB, %s rows older than the retention, planted in %.1f s\n", QFileInfo(storePath()).size() / 1e6,
        qPrintable(*before), secondsNow() - planted);

    // The prune stays within the log's bound; the samples of the minute add a few pages each.
    const qint64 walBound = StoreWriterOptions().bulkLogLimitBytes + 2 * 1024 * 1024;
    qint64 peak = 0;
    const auto measure = [&] { peak = std::max(peak, QFileInfo(wal).size()); };
    auto browser = std::make_unique<Browser>(storePath());
    ASSERT_TRUE(browser->reading());
    const double readFrom = secondsNow();
    ASSERT_TRUE(startApp());
    const double launched = secondsNow();
    ASSERT_TRUE(app()->waitForOutput("[Tesmar] Monitoring started", 60000));

    // The browser shows its table for a minute.
    pollFor([&] {
        measure();
        return secondsNow() - readFrom >= kReaderSeconds;
    }, kReaderSeconds + 5);
    ASSERT_TRUE(app()->isRunning());
    const auto newest = storeShell(QStringLiteral("SELECT MAX(timestamp) FROM health_checks;"));
    ASSERT_TRUE(newest);
    EXPECT_GE(newest->toDouble(), secondsNow() - 2.5 * kInterval) << "the samples wait behind the reader";
    EXPECT_TRUE(app()->output().contains("[Database] Pruning waits")) << "the prune never reached the log's bound";
    EXPECT_GT(oldRows().value_or(QStringLiteral("0")).toLongLong(), 0) << "the prune finished beside the reader";
    std::printf("write-ahead log peak while the browser read: %.1f MB (bound %.1f MB)\n", peak / 1e6, walBound / 1e6);
    EXPECT_LE(peak, walBound);

    // The browser lets go: the prune goes on and ends. The old rows are counted once a second, the
    // log's size is looked at in between.
    browser->letGo();
    browser.reset();
    const double released = secondsNow();
    double counted = 0;
    bool gone = false;
    pollFor([&] {
        measure();
        if (secondsNow() - counted >= 1) {
            counted = secondsNow();
            gone = oldRows() == QStringLiteral("0");
        }
        return gone;
    }, kPruneEndsSeconds);
    std::printf("old rows %s %.1f s after the browser let go (%.1f s after launch)\n", gone ? "gone" : "still there",
        secondsNow() - released, secondsNow() - launched);
    ASSERT_TRUE(gone) << "the prune did not end within " << kPruneEndsSeconds << " s of the reader's end";
    const bool pruned = app()->waitForOutput("[Database] Pruned", static_cast<int>(std::max(30.0, released + kPruneEndsSeconds - secondsNow()) * 1000));
    std::printf("\"Pruned\" logged %.1f s after the browser let go\n", secondsNow() - released);
    EXPECT_TRUE(pruned);
    EXPECT_TRUE(pollFor([&] {
        measure();
        return QFileInfo(wal).size() <= DatabaseService::walSizeLimitBytes;
    }, 60)) << "the log was not emptied after the prune: " << QFileInfo(wal).size() << " bytes";
    std::printf("write-ahead log peak to the end of the prune: %.1f MB\n", peak / 1e6);
    EXPECT_LE(peak, walBound);

    // Not one sample went missing, before, while or after the browser read.
    const auto samples = storedSampleTimes(launched);
    ASSERT_TRUE(samples);
    ASSERT_GT(samples->size(), static_cast<std::size_t>(kReaderSeconds / kInterval / 2));
    double largestGap = 0;
    for (std::size_t i = 1; i < samples->size(); ++i)
        largestGap = std::max(largestGap, (*samples)[i] - (*samples)[i - 1]);
    std::printf("%zu samples, largest gap %.2f s\n", samples->size(), largestGap);
    EXPECT_LE(largestGap, 1.5 * kInterval);
    EXPECT_EQ(storeShell(QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));
}

} // namespace
} // namespace tesmar::test::store_reader_lab
