// The real `tesmar`, twice, for one user: two sessions (each its own runtime folder and session bus,
// as a remote desktop beside the local login has) on the one history in the user's data folder,
// at the app's default interval, while the uplink is a black hole. The Tesmar that started first
// monitors; the other shows the history, writes no sample and leaves the outage under way alone,
// also when the lock's file is removed while both run (a user tidying the data folder, a restore
// with `rsync --delete`): one monitor, one event and one notification for the outage. When the
// monitoring one ends — told to (SIGTERM) or killed (SIGKILL) — the other takes over.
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
#include "Platform/MonitorLock.h"
#include "support/LabFixture.h"

namespace tesmar::test::second_session_lab {
namespace {

const double kInterval = AppSettings().healthCheckInterval;
// A check that meets the black hole reports within its time-outs (5.25 s); its sample is stored
// a moment later.
constexpr double kCheckReports = 8.0;
// Long enough for a second monitor to show: the one that waits tries the lock every second, and
// two at one interval leave samples closer than the interval.
const double kWindow = 3 * kInterval;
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
        // One user: one home, one data folder, one settings file; two sessions, each with its
        // notification server.
        ASSERT_TRUE(buildGatewayLab());
        ASSERT_TRUE(saveSettings(gatewaySettings()));
        ASSERT_TRUE(startBus());
        ASSERT_TRUE(startNotifier());
        remote_ = addSession(QStringLiteral("remote"));
        ASSERT_TRUE(remote_);
        // On the remote session's bus, the one this process now has.
        remoteNotifier_ = std::make_unique<FakeNotificationsProcess>(home().file(QStringLiteral("notifications-remote.jsonl")));
        QString error;
        ASSERT_TRUE(remoteNotifier_->start(&error)) << error.toStdString();
    }

    void TearDownLab() override { remoteNotifier_.reset(); }

    // The drop under way, once it is stored.
    std::optional<StoredEvent> openDrop(double since)
    {
        for (const StoredEvent &e : history_.events())
            if (e.type == text(EventType::internetDrop) && e.start >= since && !e.end)
                return e;
        return std::nullopt;
    }

    // While `watcher` only shows the history, `monitor` alone adds samples, one per interval, and
    // the drop under way stays open: looked at once `monitor` has run through the window from
    // `from` on (a sample of a check begun after it is stored).
    void expectOneMonitor(Session &monitor, Session &watcher, const QString &dropId, double from)
    {
        ASSERT_TRUE(pollFor([&] { return !history_.samples(from + kWindow, 1e12).empty(); }, kWindow + kCheckReports + 30))
            << "the monitoring Tesmar stopped writing";
        const std::vector<double> taken = history_.samples(from, from + kWindow);
        EXPECT_GE(taken.size(), 1u);
        EXPECT_LE(static_cast<double>(taken.size()), kWindow / kInterval + 1)
            << taken.size() << " samples in " << kWindow << " s at an interval of " << kInterval << " s: two Tesmars write";
        for (std::size_t i = 1; i < taken.size(); ++i)
            EXPECT_GE(taken[i] - taken[i - 1], 0.75 * kInterval)
                << "samples " << taken[i] - taken[i - 1] << " s apart at " << taken[i] - from << " s: two Tesmars write";
        const std::optional<StoredEvent> drop = history_.event(dropId);
        ASSERT_TRUE(drop);
        EXPECT_FALSE(drop->end) << "the outage under way was ended by the Tesmar that only shows it";
        EXPECT_FALSE(watcher.app()->output().contains("[Database] Ended")) << "it ended events it does not follow";
        EXPECT_FALSE(watcher.app()->output().contains(kMonitoringLine));
        EXPECT_TRUE(monitor.app()->isRunning());
        EXPECT_TRUE(watcher.app()->isRunning());
    }

    // `watcher` says it only shows the history; from then on, one monitor (expectOneMonitor).
    void expectStandBy(Session &monitor, Session &watcher, const QString &dropId)
    {
        ASSERT_TRUE(watcher.app()->waitForOutput(kStandbyLine, 60'000)) << "the second Tesmar did not say it only shows the history";
        expectOneMonitor(monitor, watcher, dropId, secondsNow());
    }

    // `watcher` takes over once `monitor` has ended on `signal`: it says it monitors, ends the drop
    // the other left open once its lock has stood, and adds samples of its own.
    void expectTakeOver(Session &monitor, Session &watcher, int signal, const QString &dropId)
    {
        ASSERT_EQ(::kill(static_cast<pid_t>(monitor.app()->pid()), signal), 0);
        monitor.app()->waitForExit(30'000);
        ASSERT_FALSE(monitor.app()->isRunning());
        const double ended = secondsNow();
        ASSERT_TRUE(watcher.app()->waitForOutput(kMonitoringLine, kTakeOverMs)) << "no take-over";
        std::printf("[ SecondSessionLab ] %s: the other session's Tesmar monitors %.1f s after the first ended\n",
            signal == SIGKILL ? "SIGKILL" : "SIGTERM", secondsNow() - ended);
        // Once its lock has stood through two looks.
        EXPECT_TRUE(watcher.app()->waitForOutput("[Database] Ended", 10'000));
        EXPECT_TRUE(pollFor([&] { return history_.event(dropId) && history_.event(dropId)->end; }, 10))
            << "the drop the ended Tesmar left open stays open";
        const double since = secondsNow();
        EXPECT_TRUE(pollFor([&] { return !history_.samples(since, since + 3600).empty(); }, 2 * kInterval + kCheckReports))
            << "no samples after the take-over";
    }

    // The drop under way, once the local Tesmar has stored it, and after it the remote session's
    // Tesmar waiting beside it.
    void startOutageAndSecondSession(StoredEvent &drop, double &down)
    {
        ASSERT_TRUE(startApp(session()));
        ASSERT_TRUE(app()->waitForOutput(kMonitoringLine, 60'000));
        ASSERT_TRUE(pollFor([&] { return !history_.samples(0, 1e12).empty(); }, 30)) << "no sample";
        // The uplink dies: the local session's Tesmar stores the drop while it lasts.
        down = secondsNow();
        ASSERT_TRUE(lab().blackHole(gateway().router, QStringLiteral("10.231.2.0/24")));
        ASSERT_TRUE(pollFor([&] { return openDrop(down).has_value(); }, 60)) << "no drop stored";
        drop = *openDrop(down);
        ASSERT_TRUE(startApp(*remote_));
    }

    static int dropNotices(const FakeNotificationsProcess &server)
    {
        int n = 0;
        for (const auto &notice : server.notifications())
            n += notice.summary == text(EventType::internetDrop);
        return n;
    }

    Session *remote_ = nullptr;
    std::unique_ptr<FakeNotificationsProcess> remoteNotifier_;
    HistoryFile history_{storePath()};
};

TEST_F(SecondSessionLab, OnlyOneMonitorsTheOutageEvenWithoutItsLockFileAndTheOtherTakesOverWhenItEndsOrIsKilled)
{
    StoredEvent first;
    double down = 0;
    startOutageAndSecondSession(first, down);
    if (HasFatalFailure())
        return;
    Session &local = session();
    Session &remote = *remote_;
    ASSERT_TRUE(remote.app()->waitForOutput(kStandbyLine, 60'000)) << "the second Tesmar did not say it only shows the history";
    ASSERT_TRUE(pollFor([&] { return dropNotices(notifier()) == 1; }, 30)) << "the drop was not told";

    // The lock's file goes, as `rm` takes it: the remote Tesmar still only shows the history.
    const QString lock = MonitorLock::pathFor(storePath());
    const double removed = secondsNow();
    ASSERT_TRUE(QFile::remove(lock));
    expectOneMonitor(local, remote, first.id, removed);
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(QFileInfo::exists(lock)) << "the monitoring Tesmar did not lock a file at the path again";
    int drops = 0;
    for (const StoredEvent &e : history_.events())
        drops += e.type == text(EventType::internetDrop) && e.start >= down;
    EXPECT_EQ(drops, 1) << "one outage, stored as " << drops << " drops";
    EXPECT_EQ(dropNotices(notifier()), 1);
    EXPECT_TRUE(remoteNotifier_->notifications().empty()) << "the Tesmar that only shows the history told of the outage";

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
    expectStandBy(remote, local, second.id);
    if (HasFatalFailure())
        return;
    expectTakeOver(remote, local, SIGKILL, second.id);
}

} // namespace
} // namespace tesmar::test::second_session_lab
