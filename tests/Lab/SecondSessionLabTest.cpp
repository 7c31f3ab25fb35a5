// The real `tesmar`, twice, for one user: two sessions (each its own runtime folder and session bus,
// as a remote desktop beside the local login has) on the one history in the user's data folder,
// at the app's default interval, while the uplink is a black hole. The Tesmar that started first
// monitors; the other shows the history, writes no sample and leaves the outage under way alone.
// When the monitoring one ends — told to (SIGTERM) or killed (SIGKILL) — the other takes over.
//
//   host (tesmar ×2) —— router —— internet (TCP :80, HTTP :8080, DNS)

#include <gtest/gtest.h>

#include <csignal>

#include <functional>
#include <optional>
#include <vector>

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include "Models/EventType.h"
#include "support/LabFixture.h"

namespace tesmar::test::second_session_lab {
namespace {

const double kInterval = AppSettings().healthCheckInterval;
// A check that meets the black hole reports within its time-outs (5.25 s); its sample is stored
// a moment later.
constexpr double kCheckReports = 8.0;
// Generous for a loaded machine; the lock is tried every second.
constexpr int kTakeOverMs = 30'000;
const QByteArray kStandbyLine = "[Tesmar] Another Tesmar of yours (another session's) is monitoring the history";
const QByteArray kMonitoringLine = "[Tesmar] Monitoring started";

struct StoredEvent {
    QString id;
    QString type;
    double start = 0;
    std::optional<double> end;
};

// Reads the history with a read-only connection of its own for each question, as another program.
class HistoryFile {
public:
    explicit HistoryFile(QString path) : path_(std::move(path)) {}

    std::vector<StoredEvent> events() const
    {
        std::vector<StoredEvent> out;
        query("SELECT id, event_type, start_time, end_time FROM events ORDER BY start_time", [&](sqlite3_stmt *st) {
            StoredEvent e;
            e.id = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
            e.type = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 1)));
            e.start = sqlite3_column_double(st, 2);
            if (sqlite3_column_type(st, 3) != SQLITE_NULL)
                e.end = sqlite3_column_double(st, 3);
            out.push_back(e);
        });
        return out;
    }

    std::optional<StoredEvent> event(const QString &id) const
    {
        for (const StoredEvent &e : events())
            if (e.id == id)
                return e;
        return std::nullopt;
    }

    // The times of the samples taken within [from, to].
    std::vector<double> samples(double from, double to) const
    {
        std::vector<double> out;
        query(QStringLiteral("SELECT timestamp FROM health_checks WHERE timestamp >= %1 AND timestamp <= %2 ORDER BY timestamp")
                  .arg(from, 0, 'f', 6)
                  .arg(to, 0, 'f', 6)
                  .toUtf8(),
            [&](sqlite3_stmt *st) { out.push_back(sqlite3_column_double(st, 0)); });
        return out;
    }

private:
    void query(const QByteArray &sql, const std::function<void(sqlite3_stmt *)> &row) const
    {
        if (!QFileInfo::exists(path_))
            return;
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(path_).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 5000);
            sqlite3_stmt *st = nullptr;
            if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK)
                while (sqlite3_step(st) == SQLITE_ROW)
                    row(st);
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
    }

    QString path_;
};

class SecondSessionLab : public LabTest {
protected:
    void SetUpLab() override
    {
        // One user: one home, one data folder, one settings file; two sessions.
        ASSERT_TRUE(buildGatewayLab());
        ASSERT_TRUE(saveSettings(gatewaySettings()));
        ASSERT_TRUE(startBus());
        remote_ = addSession(QStringLiteral("remote"));
        ASSERT_TRUE(remote_);
    }

    // The drop under way, once it is stored.
    std::optional<StoredEvent> openDrop(double since)
    {
        for (const StoredEvent &e : history_.events())
            if (e.type == text(EventType::internetDrop) && e.start >= since && !e.end)
                return e;
        return std::nullopt;
    }

    // While `watcher` only shows the history, `monitor` alone adds samples, one per interval, and
    // the drop under way stays open.
    void expectOneMonitor(Session &monitor, Session &watcher, const QString &dropId)
    {
        ASSERT_TRUE(watcher.app()->waitForOutput(kStandbyLine, 60'000)) << "the second Tesmar did not say it only shows the history";
        const double from = secondsNow();
        const double window = 10 * kInterval;
        holdFor(window + kCheckReports);
        const std::vector<double> taken = history_.samples(from, from + window);
        EXPECT_GE(taken.size(), 1u) << "the monitoring Tesmar stopped writing";
        EXPECT_LE(static_cast<double>(taken.size()), window / kInterval + 2)
            << taken.size() << " samples in " << window << " s at an interval of " << kInterval << " s: two Tesmars write";
        const std::optional<StoredEvent> drop = history_.event(dropId);
        ASSERT_TRUE(drop);
        EXPECT_FALSE(drop->end) << "the outage under way was ended by the Tesmar that only shows it";
        EXPECT_FALSE(watcher.app()->output().contains("[Database] Ended")) << "it ended events it does not follow";
        EXPECT_FALSE(watcher.app()->output().contains(kMonitoringLine));
        EXPECT_TRUE(monitor.app()->isRunning());
        EXPECT_TRUE(watcher.app()->isRunning());
    }

    // `watcher` takes over once `monitor` has ended on `signal`: it says it monitors, ends the drop
    // the other left open, and adds samples of its own.
    void expectTakeOver(Session &monitor, Session &watcher, int signal, const QString &dropId)
    {
        ASSERT_EQ(::kill(static_cast<pid_t>(monitor.app()->pid()), signal), 0);
        monitor.app()->waitForExit(30'000);
        ASSERT_FALSE(monitor.app()->isRunning());
        const double ended = secondsNow();
        ASSERT_TRUE(watcher.app()->waitForOutput(kMonitoringLine, kTakeOverMs)) << "no take-over";
        std::printf("[ SecondSessionLab ] %s: the other session's Tesmar monitors %.1f s after the first ended\n",
            signal == SIGKILL ? "SIGKILL" : "SIGTERM", secondsNow() - ended);
        EXPECT_TRUE(watcher.app()->output().contains("[Database] Ended"));
        EXPECT_TRUE(pollFor([&] { return history_.event(dropId) && history_.event(dropId)->end; }, 10))
            << "the drop the ended Tesmar left open stays open";
        const double since = secondsNow();
        EXPECT_TRUE(pollFor([&] { return history_.samples(since, since + 3600).size() >= 2; }, 4 * kInterval + 2 * kCheckReports))
            << "no samples after the take-over";
    }

    Session *remote_ = nullptr;
    HistoryFile history_{storePath()};
};

TEST_F(SecondSessionLab, OnlyOneMonitorsTheOutageAndTheOtherTakesOverWhenItEndsOrIsKilled)
{
    Session &local = session();
    ASSERT_TRUE(startApp(local));
    ASSERT_TRUE(local.app()->waitForOutput(kMonitoringLine, 60'000));
    ASSERT_TRUE(pollFor([&] { return !history_.samples(0, 1e12).empty(); }, 30)) << "no sample";

    // The uplink dies: the local session's Tesmar stores the drop while it lasts.
    const double down = secondsNow();
    ASSERT_TRUE(lab().blackHole(gateway().router, QStringLiteral("10.231.2.0/24")));
    ASSERT_TRUE(pollFor([&] { return openDrop(down).has_value(); }, 60)) << "no drop stored";
    const StoredEvent first = *openDrop(down);

    // A remote session's Tesmar starts beside it.
    Session &remote = *remote_;
    ASSERT_TRUE(startApp(remote));
    expectOneMonitor(local, remote, first.id);
    if (HasFatalFailure())
        return;

    // The local Tesmar is told to end: the remote one takes over.
    expectTakeOver(local, remote, SIGTERM, first.id);
    if (HasFatalFailure())
        return;

    // The outage goes on; the remote Tesmar follows a drop of its own. A new local Tesmar now only
    // shows the history; the remote one is killed, and the local one takes over.
    ASSERT_TRUE(pollFor([&] { return openDrop(down).has_value(); }, 60)) << "no drop after the take-over";
    const StoredEvent second = *openDrop(down);
    EXPECT_NE(second.id, first.id);
    ASSERT_TRUE(startApp(local));
    expectOneMonitor(remote, local, second.id);
    if (HasFatalFailure())
        return;
    expectTakeOver(remote, local, SIGKILL, second.id);
}

} // namespace
} // namespace tesmar::test::second_session_lab
