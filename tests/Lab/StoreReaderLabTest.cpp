// The real `tesmar` at its default interval, started on a history 20 days deep with a retention of
// 7 days, while another program reads the history as a database browser does: a read transaction
// held open while a table is shown. Nothing can start the write-ahead log over while it lasts, so
// every page the prune changes would be added to the log; the prune waits at the log's bound
// instead, the samples go on being saved, and the old rows go once the reader lets go.
//
//   host (tesmar) —— router —— internet (TCP :80, HTTP :8080, DNS)

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <sqlite3.h>

#include "Services/DatabaseService.h"
#include "Services/StoreWriter.h"
#include "support/LabFixture.h"

namespace tesmar::test::store_reader_lab {
namespace {

const double kInterval = AppSettings().healthCheckInterval;
constexpr int kRetentionDays = 7;
constexpr int kStoreDays = 20;
// The browser shows its table until the prune has waited at the log's bound for this many samples,
// each saved beside the reader (the prune looks at the log again every second meanwhile).
constexpr int kSamplesWhileWaiting = 4;
// How long the prune may take to reach the log's bound, and the samples to be saved after it: a
// guard against a hang, not a measure of speed.
constexpr double kReaderSeconds = 180;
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
        // The rows are made by the sqlite3 shell in one statement, oldest first, each with an
        // identifier of random version-4 form as uuidText(newUuid()) writes it (a call of this
        // process for each of the 864,000 rows took four times as long in the sanitizer build). A
        // cache that holds the indexes while they grow: the same file, written in a third of the time.
        const int count = static_cast<int>(days * 86400.0 / kInterval);
        const QByteArray script =
            QStringLiteral(
                "PRAGMA cache_size = -131072;\n"
                "BEGIN;\n"
                "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < %1) "
                "INSERT INTO health_checks (id, timestamp, gateway_reachable, internet_reachable, "
                "gateway_latency_ms, internet_latency_ms, packet_loss_percent, jitter_ms, http_status_code, "
                "http_response_time_ms, http_success, dns_resolution_time_ms, dns_success, ssid, interface_name, "
                "local_ip, gateway_ip) "
                "SELECT hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-4' || substr(hex(randomblob(2)), 2) || '-' || "
                "substr('89AB', 1 + abs(random() % 4), 1) || substr(hex(randomblob(2)), 2) || '-' || hex(randomblob(6)), "
                "%2 - (%1 - i) * %3, 1, 1, 1.8, 14.2, 0, 1.1, 200, 83.5, 1, 4.7, 1, NULL, 'eth0', '10.231.1.2', '10.231.1.1' "
                "FROM n;\n"
                "COMMIT;\n"
                "PRAGMA wal_checkpoint(TRUNCATE);\n")
                .arg(count)
                .arg(QString::number(end, 'f', 6), QString::number(kInterval, 'f', 6))
                .toUtf8();
        QProcess shell;
        shell.setProcessChannelMode(QProcess::MergedChannels);
        shell.start(QStringLiteral("sqlite3"), {QStringLiteral("-bail"), storePath()});
        ASSERT_TRUE(shell.waitForStarted(10000));
        shell.write(script);
        shell.closeWriteChannel();
        ASSERT_TRUE(shell.waitForFinished(600000)) << "planting did not end";
        EXPECT_TRUE(shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0) << shell.readAll().toStdString();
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

    // The browser shows its table until the prune waits at the log's bound and samples have been
    // saved beside both.
    std::optional<double> waitingSince;
    const auto savedSince = [&](double since) {
        return storeShell(QStringLiteral("SELECT COUNT(*) FROM health_checks WHERE timestamp > %1;").arg(QString::number(since, 'f', 3)))
            .value_or(QStringLiteral("0"))
            .toInt();
    };
    const bool waited = pollFor([&] {
        measure();
        if (!waitingSince && app()->output().contains("[Database] Pruning waits"))
            waitingSince = secondsNow();
        return waitingSince && savedSince(*waitingSince) >= kSamplesWhileWaiting;
    }, kReaderSeconds, 250);
    std::printf("the prune waited %.1f s after launch; the browser read for %.1f s\n",
        waitingSince.value_or(secondsNow()) - launched, secondsNow() - readFrom);
    EXPECT_TRUE(waited) << "the prune never reached the log's bound, or no samples were saved beside it";
    ASSERT_TRUE(app()->isRunning());
    const auto newest = storeShell(QStringLiteral("SELECT MAX(timestamp) FROM health_checks;"));
    ASSERT_TRUE(newest);
    EXPECT_GE(newest->toDouble(), secondsNow() - 2.5 * kInterval) << "the samples wait behind the reader";
    EXPECT_GT(oldRows().value_or(QStringLiteral("0")).toLongLong(), 0) << "the prune finished beside the reader";
    std::printf("write-ahead log peak while the browser read: %.1f MB (bound %.1f MB)\n", peak / 1e6, walBound / 1e6);
    EXPECT_LE(peak, walBound);

    // The browser lets go: the prune goes on and ends, and says so. The history is not read
    // meanwhile (a reader's snapshot holds the log as the browser's did, and the prune would wait for
    // it); the log's size is looked at.
    browser->letGo();
    browser.reset();
    const double released = secondsNow();
    const bool pruned = pollFor([&] {
        measure();
        return app()->output().contains("[Database] Pruned");
    }, kPruneEndsSeconds);
    std::printf("\"Pruned\" logged %.1f s after the browser let go (%.1f s after launch)\n", secondsNow() - released,
        secondsNow() - launched);
    ASSERT_TRUE(pruned) << "the prune did not end within " << kPruneEndsSeconds << " s of the reader's end";
    EXPECT_EQ(oldRows(), QStringLiteral("0")) << "the prune ended with old rows left";
    EXPECT_TRUE(pollFor([&] {
        measure();
        return QFileInfo(wal).size() <= DatabaseService::walSizeLimitBytes;
    }, 60)) << "the log was not emptied after the prune: " << QFileInfo(wal).size() << " bytes";
    std::printf("write-ahead log peak to the end of the prune: %.1f MB\n", peak / 1e6);
    EXPECT_LE(peak, walBound);

    // Not one sample went missing, before, while or after the browser read.
    const auto samples = storedSampleTimes(launched);
    ASSERT_TRUE(samples);
    ASSERT_GT(samples->size(), static_cast<std::size_t>((secondsNow() - launched) / kInterval / 2));
    double largestGap = 0;
    for (std::size_t i = 1; i < samples->size(); ++i)
        largestGap = std::max(largestGap, (*samples)[i] - (*samples)[i - 1]);
    std::printf("%zu samples, largest gap %.2f s\n", samples->size(), largestGap);
    EXPECT_LE(largestGap, 1.5 * kInterval);
    EXPECT_EQ(storeShell(QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));
}

} // namespace
} // namespace tesmar::test::store_reader_lab
