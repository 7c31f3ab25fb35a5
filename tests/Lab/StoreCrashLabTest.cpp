// The real `tesmar` binary, killed with SIGKILL at random moments: while it starts (opening the
// store, loading the last hour, ending the events left open once its lock has stood), while it
// prunes old samples in batches, and while it saves one sample a second. After every kill the store
// must pass SQLite's integrity check and have lost at most the sample in flight, and a later start
// must end the events that were left open, each at the last sample before that start.
//
// The app runs in an empty network namespace of its own (loopback only) with loopback targets, so
// nothing it sends leaves the machine.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <random>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sqlite3.h>

#include "Utilities/Uuid.h"
#include "support/LabFixture.h"

namespace tesmar::test {
namespace {

constexpr double kInterval = 1.0;
// A tick's check takes milliseconds on loopback; a sample is written a moment later. A sample whose
// tick began longer ago than this before the kill must be in the store.
constexpr double kInFlight = 2.5 * kInterval;

// A plain connection to the app's store, as another program would hold one.
class Store {
public:
    explicit Store(const QString &path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            sqlite3_close(db_);
            db_ = nullptr;
        }
        if (db_) {
            sqlite3_busy_timeout(db_, 5000);
            sqlite3_exec(db_, "PRAGMA cache_size = -65536;", nullptr, nullptr, nullptr);
        }
    }
    ~Store() { sqlite3_close(db_); }
    bool ok() const { return db_ != nullptr; }

    std::string text(const std::string &sql)
    {
        sqlite3_stmt *st = nullptr;
        std::string out;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
            const auto *t = sqlite3_column_text(st, 0);
            out = t ? reinterpret_cast<const char *>(t) : "NULL";
        } else {
            out = std::string("error: ") + sqlite3_errmsg(db_);
        }
        sqlite3_finalize(st);
        return out;
    }
    std::optional<double> real(const std::string &sql)
    {
        sqlite3_stmt *st = nullptr;
        std::optional<double> out;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW &&
            sqlite3_column_type(st, 0) != SQLITE_NULL)
            out = sqlite3_column_double(st, 0);
        sqlite3_finalize(st);
        return out;
    }
    std::vector<double> column(const std::string &sql)
    {
        sqlite3_stmt *st = nullptr;
        std::vector<double> out;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW)
                out.push_back(sqlite3_column_double(st, 0));
        }
        sqlite3_finalize(st);
        return out;
    }
    bool exec(const std::string &sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }

    // Whether the app has set the store up: a run killed early can leave the file without the tables.
    bool holdsTables()
    {
        return text("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN ('health_checks', 'events');") ==
            "2";
    }

    // `count` samples a second apart from `from` on, in one transaction.
    bool plantSamples(double from, int count)
    {
        if (!exec("BEGIN IMMEDIATE;"))
            return false;
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db_,
            "INSERT INTO health_checks (id, timestamp, gateway_reachable, internet_reachable, packet_loss_percent,"
            " http_success, dns_success) VALUES (?, ?, 0, 0, 100, 0, 0);",
            -1, &st, nullptr);
        bool ok = st != nullptr;
        for (int i = 0; ok && i < count; ++i) {
            const QByteArray id = uuidText(newUuid()).toLatin1();
            sqlite3_bind_text(st, 1, id.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(st, 2, from + i);
            ok = sqlite3_step(st) == SQLITE_DONE;
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        return exec(ok ? "COMMIT;" : "ROLLBACK;") && ok;
    }

private:
    sqlite3 *db_ = nullptr;
};

class StoreCrashLab : public LabTest {
protected:
    void SetUpLab() override
    {
        ASSERT_TRUE(addAppHost());
        // One check a second against loopback, and a retention the user chose.
        AppSettings s = loopbackOnlySettings();
        s.healthCheckInterval = kInterval;
        s.dataRetentionDays = 7;
        ASSERT_TRUE(saveSettings(s));
    }

    // Whether a run has set the store up (its file alone is not enough: see Store::holdsTables).
    bool storeSetUp() const
    {
        if (!QFile::exists(storePath()))
            return false;
        Store store(storePath());
        return store.ok() && store.holdsTables();
    }
};

TEST_F(StoreCrashLab, KilledAtRandomMomentsTheStoreStaysSoundAndLosesAtMostTheSampleInFlight)
{
    std::random_device seedSource;
    const unsigned seed = seedSource();
    std::mt19937 rng(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    // Moments after the launch: during start-up, during the prune of the planted week, while saving.
    std::vector<double> killAfter;
    for (const auto &[from, to] : {std::pair{0.0, 1.1}, std::pair{1.1, 2.5}, std::pair{2.5, 4.0}}) {
        for (int i = 0; i < 3; ++i)
            killAfter.push_back(std::uniform_real_distribution<double>(from, to)(rng));
    }
    std::shuffle(killAfter.begin(), killAfter.end(), rng);

    for (std::size_t run = 0; run < killAfter.size(); ++run) {
        SCOPED_TRACE("run " + std::to_string(run) + ", killed after " + std::to_string(killAfter[run]) + " s");
        const double planted = secondsNow();
        std::optional<QString> openEvent;
        std::optional<double> expectedEnd;
        if (storeSetUp()) {
            // Samples older than the retention for the prune (ten of its batches), and an event left open.
            Store store(storePath());
            ASSERT_TRUE(store.ok());
            ASSERT_TRUE(store.plantSamples(planted - 9 * 86400.0 + 10'000.0 * run, 10'000));
            const auto last = store.real("SELECT MAX(timestamp) FROM health_checks;");
            ASSERT_TRUE(last);
            const double start = *last - 3;
            openEvent = uuidText(newUuid());
            ASSERT_TRUE(store.exec("INSERT INTO events VALUES ('" + openEvent->toStdString() + "', " +
                                   QString::number(start, 'f', 6).toStdString() +
                                   ", NULL, 'Internet Drop', 'critical', 'ISP', 'Internet unreachable', NULL, NULL);"));
            expectedEnd = store.real("SELECT MAX(timestamp) FROM health_checks WHERE timestamp >= " +
                                     QString::number(start, 'f', 6).toStdString() + ";");
        }

        std::fprintf(stderr, "run %zu planted in %.2f s\n", run, secondsNow() - planted);
        auto app = launch();
        ASSERT_TRUE(app);
        const double launched = secondsNow();
        std::optional<double> startLineAt;
        while (secondsNow() < launched + killAfter[run]) {
            QThread::msleep(1);
            if (!startLineAt && app->output().contains("[Tesmar] Monitoring started"))
                startLineAt = secondsNow();
            ASSERT_TRUE(app->isRunning()) << app->output().toStdString();
        }
        const double killedAt = secondsNow();
        ASSERT_EQ(::kill(static_cast<pid_t>(app->pid()), SIGKILL), 0);
        app->waitForExit(10000);
        const QByteArray output = app->output();
        SCOPED_TRACE(output.toStdString());

        Store store(storePath());
        if (!QFile::exists(storePath())) {
            EXPECT_FALSE(startLineAt) << "started without a store";
            continue;
        }
        ASSERT_TRUE(store.ok());
        const double checking = secondsNow();
        EXPECT_EQ(store.text("PRAGMA integrity_check;"), "ok");
        std::fprintf(stderr, "run %zu: killed %.2f s after launch (start line %s), checked in %.2f s, rows %s\n", run,
            killedAt - launched, startLineAt ? QByteArray::number(*startLineAt - launched, 'f', 2).constData() : "-",
            secondsNow() - checking, store.text("SELECT COUNT(*) FROM health_checks").c_str());
        EXPECT_EQ(output.indexOf("History is not being saved"), -1);
        if (startLineAt) {
            EXPECT_NE(output.indexOf("history " + storePath().toUtf8() + ")"), -1) << "the start line names the store in use";
        }

        // This run's samples: none lost between two, and none but the one in flight at the end.
        const std::vector<double> samples = store.column(
            "SELECT timestamp FROM health_checks WHERE timestamp >= " + QString::number(launched, 'f', 6).toStdString() +
            " ORDER BY timestamp;");
        for (std::size_t i = 1; i < samples.size(); ++i)
            EXPECT_LE(samples[i] - samples[i - 1], kInFlight) << "a sample was lost between " << i - 1 << " and " << i;
        if (startLineAt && killedAt - *startLineAt > kInFlight) {
            ASSERT_FALSE(samples.empty());
            EXPECT_GE(samples.back(), killedAt - kInFlight) << "more than the sample in flight was lost";
        }

        // A run ends the event left open once its lock has stood (two looks, a second apart), at the
        // last sample before it started: its own samples meanwhile play no part.
        if (openEvent && output.contains("[Database] Ended")) {
            const auto end = store.real("SELECT end_time FROM events WHERE id = '" + openEvent->toStdString() + "';");
            ASSERT_TRUE(end) << "said ended, and still open";
            EXPECT_DOUBLE_EQ(*end, *expectedEnd);
        }
    }

    // A last start without a kill: whatever the runs left open is ended, and old rows are gone.
    auto app = launch();
    ASSERT_TRUE(app);
    const double launched = secondsNow();
    // The store is read once the app has set it up, which no run may have got as far as.
    while (secondsNow() < launched + 20 && !storeSetUp())
        QThread::msleep(50);
    Store store(storePath());
    ASSERT_TRUE(store.ok() && store.holdsTables()) << app->output().toStdString();
    // Events of the runs before (this run raises a drop of its own after a few offline seconds).
    const std::string leftOpen = "SELECT COUNT(*) FROM events WHERE end_time IS NULL AND start_time < " +
                                 QString::number(launched, 'f', 6).toStdString() + ";";
    while (secondsNow() < launched + 20) {
        QThread::msleep(50);
        if (store.text(leftOpen) == "0" &&
            store.text("SELECT COUNT(*) FROM health_checks WHERE timestamp < " +
                       QString::number(launched - 7 * 86400.0, 'f', 6).toStdString() + ";") == "0" &&
            store.real("SELECT MAX(timestamp) FROM health_checks;").value_or(0) > launched)
            break;
    }
    app->stop(10000);
    EXPECT_EQ(store.text(leftOpen), "0") << app->output().toStdString();
    EXPECT_EQ(store.text("PRAGMA integrity_check;"), "ok");
}

TEST_F(StoreCrashLab, AForeignFileIsLeftAsItWasAndTheStartLineSaysTheHistoryIsNotInUse)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(storePath()).absolutePath()));
    {
        Store foreign(storePath());
        ASSERT_FALSE(foreign.ok()) << "no file yet";
    }
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(storePath().toUtf8().constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE recipes (name TEXT); INSERT INTO recipes VALUES ('bread');", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    QFile file(storePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    auto app = launch();
    ASSERT_TRUE(app);
    const double launched = secondsNow();
    app->waitForOutput("[Tesmar] Monitoring started", 20000);
    // A few ticks that cannot be stored.
    while (secondsNow() < launched + 3)
        QThread::msleep(50);
    app->stop(10000);
    const QByteArray output = app->output();

    EXPECT_NE(output.indexOf("[Tesmar] Monitoring started (interval 1 s, history not in use: The history file belongs to "
                             "another program)"),
              -1)
        << output.toStdString();
    EXPECT_EQ(output.indexOf(storePath().toUtf8() + ")"), -1) << "the start line names no store";
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before) << "byte for byte as it was";
}

} // namespace
} // namespace tesmar::test
