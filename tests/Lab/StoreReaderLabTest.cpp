// The real `tesmar` at its default interval, started on a history 20 days deep with a retention of
// 7 days, while another program reads the history as a database browser does: a read transaction
// held open for a minute while a table is shown. Nothing can start the write-ahead log over while
// it lasts, so every page the prune changes would be added to the log; the prune waits at the log's
// bound instead, the samples go on being saved, and the old rows go once the reader lets go.
//
//   host (tesmar) —— router —— internet (TCP :80, HTTP :8080, DNS)

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <sqlite3.h>

#include "Models/AppSettings.h"
#include "Platform/UserDefaults.h"
#include "Services/DatabaseService.h"
#include "Services/StoreWriter.h"
#include "Utilities/Uuid.h"
#include "support/NetworkLab.h"
#include "support/PrivateDBus.h"
#include "support/TestEnvironment.h"

namespace tesmar::test::store_reader_lab {
namespace {

double secondsNow()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

const double kInterval = AppSettings().healthCheckInterval;
constexpr int kRetentionDays = 7;
constexpr int kStoreDays = 20;
constexpr double kReaderSeconds = 60;

// The sqlite3 shell on the store for one statement, as another program of the user's reads it.
std::optional<QString> shell(const QString &database, const QString &sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-cmd"), QStringLiteral(".timeout 10000"), database, sql});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "sqlite3 " << sql.toStdString() << ": " << p.readAllStandardError().toStdString();
        return std::nullopt;
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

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

class StoreReaderLab : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        if (!NetworkLab::available(&why))
            TESMAR_SKIP_WITHOUT_NAMESPACES(why.toStdString());
        ASSERT_TRUE(QFileInfo(QStringLiteral(TESMAR_EXECUTABLE)).isExecutable());
        ASSERT_FALSE(NetworkLab::labServer().isEmpty());
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty()) << "scripts/deps installs it";

        auto t = lab_.buildGatewayTopology();
        ASSERT_TRUE(t);
        topo_ = *t;
        ASSERT_TRUE(lab_.setNameservers(topo_.host, {topo_.internetAddress}));
        for (const QStringList &args : {QStringList{QStringLiteral("tcp-listen"), QStringLiteral("80")},
                 QStringList{QStringLiteral("http"), QStringLiteral("8080")},
                 QStringList{QStringLiteral("dns"), topo_.internetAddress}}) {
            auto server = lab_.start(topo_.internet, NetworkLab::labServer(), args);
            ASSERT_TRUE(server && server->waitForOutput("ready")) << (server ? server->output().toStdString() : "");
            servers_.push_back(std::move(server));
        }

        ASSERT_TRUE(makeAppFolders(home_));
        AppSettings s;
        s.pingTarget = topo_.internetAddress;
        s.httpTarget = QStringLiteral("http://%1:8080/").arg(topo_.internetAddress);
        s.dnsTarget = QStringLiteral("probe.tesmar.test");
        s.speedTestDownloadURL = QStringLiteral("http://%1:8080/bytes/100000").arg(topo_.internetAddress);
        s.speedTestUploadURL = QStringLiteral("http://%1:8080/upload").arg(topo_.internetAddress);
        s.dataRetentionDays = kRetentionDays;
        UserDefaults defaults(home_.file(QStringLiteral("config/Tesmar/Tesmar.conf")));
        ASSERT_TRUE(s.save(defaults));
        ASSERT_TRUE(bus_.isRunning()) << bus_.error().toStdString();
    }

    void TearDown() override
    {
        if (app_ && HasFailure())
            std::printf("--- tesmar output ---\n%s\n--- end ---\n", app_->output().constData());
        app_.reset();
    }

    QString databasePath() const { return home_.file(QStringLiteral("data/Tesmar/metrics.db")); }

    // A sample every 2 s for `days` up to `end`, as the app stores them, in one transaction.
    void plantHistory(double end, int days)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(databasePath()).absolutePath()));
        {
            DatabaseService store(databasePath());
            ASSERT_TRUE(store.initialize());
        }
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(databasePath()).constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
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

    void startApp()
    {
        QProcessEnvironment env = appEnvironmentIn(home_);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_.address());
        app_ = lab_.start(topo_.host, QStringLiteral(TESMAR_EXECUTABLE), {}, env);
    }

    // Polls `done` every 100 ms (with `each` run at every poll) until it holds or `seconds` pass.
    bool pollFor(const std::function<bool()> &done, double seconds, const std::function<void()> &each = {})
    {
        const double deadline = secondsNow() + seconds;
        for (;;) {
            if (each)
                each();
            if (done())
                return true;
            if (secondsNow() > deadline || (app_ && !app_->isRunning()))
                return false;
            QThread::msleep(100);
        }
    }

    NetworkLab lab_;
    NetworkLab::GatewayTopology topo_;
    std::vector<std::unique_ptr<NetworkLab::Process>> servers_;
    ScratchDir home_;
    PrivateDBus bus_;
    std::unique_ptr<NetworkLab::Process> app_;
};

TEST_F(StoreReaderLab, APruneWaitsForABrowsersSnapshotAtTheLogsBoundAndFinishesAfterIt)
{
    const double planted = secondsNow();
    plantHistory(planted, kStoreDays);
    ASSERT_FALSE(HasFatalFailure());
    const QString db = databasePath();
    const QString wal = db + QStringLiteral("-wal");
    const QString old = QString::number(planted - kRetentionDays * 86400.0 - 3600.0, 'f', 3);
    const auto oldRows = [&] { return shell(db, QStringLiteral("SELECT COUNT(*) FROM health_checks WHERE timestamp < %1;").arg(old)); };
    const auto before = oldRows();
    ASSERT_TRUE(before);
    ASSERT_GT(before->toLongLong(), 500'000);
    std::printf("store: %.0f MB, %s rows older than the retention\n", QFileInfo(db).size() / 1e6, qPrintable(*before));

    qint64 peak = 0;
    const auto measure = [&] { peak = std::max(peak, QFileInfo(wal).size()); };
    auto browser = std::make_unique<Browser>(db);
    ASSERT_TRUE(browser->reading());
    const double readFrom = secondsNow();
    startApp();
    ASSERT_TRUE(app_);
    const double launched = secondsNow();
    ASSERT_TRUE(app_->waitForOutput("[Tesmar] Monitoring started", 60000));

    // The browser shows its table for a minute.
    pollFor([&] { return secondsNow() - readFrom >= kReaderSeconds; }, kReaderSeconds + 5, measure);
    ASSERT_TRUE(app_->isRunning());
    const auto newest = shell(db, QStringLiteral("SELECT MAX(timestamp) FROM health_checks;"));
    ASSERT_TRUE(newest);
    EXPECT_GE(newest->toDouble(), secondsNow() - 2.5 * kInterval) << "the samples wait behind the reader";
    EXPECT_TRUE(app_->output().contains("[Database] Pruning waits")) << "the prune never reached the log's bound";
    EXPECT_GT(oldRows().value_or(QStringLiteral("0")).toLongLong(), 0) << "the prune finished beside the reader";
    std::printf("write-ahead log peak while the browser read: %.1f MB\n", peak / 1e6);
    // The prune stays within the bound; the samples of the minute add a few pages each.
    EXPECT_LE(peak, StoreWriterOptions().bulkLogLimitBytes + 2 * 1024 * 1024);

    browser->letGo();
    browser.reset();
    const double released = secondsNow();
    ASSERT_TRUE(pollFor([&] { return oldRows() == QStringLiteral("0"); }, 600, measure));
    std::printf("old rows gone %.1f s after the browser let go (%.1f s after launch)\n", secondsNow() - released,
        secondsNow() - launched);
    EXPECT_TRUE(app_->waitForOutput("[Database] Pruned", 60000));
    EXPECT_TRUE(pollFor([&] { return QFileInfo(wal).size() <= DatabaseService::walSizeLimitBytes; }, 60, measure))
        << "the log was not emptied after the prune: " << QFileInfo(wal).size() << " bytes";
    EXPECT_LE(peak, StoreWriterOptions().bulkLogLimitBytes + 2 * 1024 * 1024);

    // Not one sample went missing, before, while or after the browser read.
    const auto stored = shell(db, QStringLiteral("SELECT group_concat(timestamp, ' ') FROM (SELECT timestamp FROM "
                                                 "health_checks WHERE timestamp >= %1 ORDER BY timestamp);")
                                      .arg(QString::number(launched, 'f', 3)));
    ASSERT_TRUE(stored);
    std::vector<double> samples;
    for (const QString &t : stored->split(QLatin1Char(' '), Qt::SkipEmptyParts))
        samples.push_back(t.toDouble());
    ASSERT_GT(samples.size(), static_cast<std::size_t>(kReaderSeconds / kInterval / 2));
    double largestGap = 0;
    for (std::size_t i = 1; i < samples.size(); ++i)
        largestGap = std::max(largestGap, samples[i] - samples[i - 1]);
    std::printf("%zu samples, largest gap %.2f s\n", samples.size(), largestGap);
    EXPECT_LE(largestGap, 1.5 * kInterval);
    EXPECT_EQ(shell(db, QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));
}

} // namespace
} // namespace tesmar::test::store_reader_lab
