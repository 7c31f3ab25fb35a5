// The real `tesmar`, monitoring a lab network at its default interval, while connections to its
// history come and go inside it (an action that reads the recent events opens one of its own) and
// other programs use the file: the sqlite3 shell reads it, then deletes old rows. SQLite's locks
// are how the users of one file know of each other; Tesmar must keep holding them, so that the
// shell leaves Tesmar's write-ahead log in place, the file stays sound, and a kill loses at most
// the sample in flight.
//
//   host (tesmar) —— router —— internet (TCP :80, HTTP :8080, DNS)

#include <gtest/gtest.h>

#include <csignal>

#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "Core/Protocols/MockTimeProvider.h"
#include "Services/DatabaseService.h"
#include "Utilities/Uuid.h"
#include "support/FileLocks.h"
#include "support/LabFixture.h"

namespace tesmar::test::store_locks_lab {
namespace {

// The app's default interval; a sample whose tick began longer ago than kInFlight before a kill
// must be in the store (a tick's checks take milliseconds in the lab, the write a moment more).
const double kInterval = AppSettings().healthCheckInterval;
const double kInFlight = 2.5 * kInterval;

class StoreLocksLab : public LabTest {
protected:
    void SetUpLab() override
    {
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty()) << "scripts/deps installs it";
        ASSERT_TRUE(buildGatewayLab());
        ASSERT_TRUE(saveSettings(gatewaySettings()));
        ASSERT_TRUE(startBus());
        busClient();
    }

    // Samples three days old (within the retention), one every 2 s, written before Tesmar starts.
    void plantOldHistory(double now, int count)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(storePath()).absolutePath()));
        MockTimeProvider clock{dateFromSecondsSince1970(now)};
        DatabaseService store(storePath(), clock);
        ASSERT_TRUE(store.initialize());
        ASSERT_TRUE(store.writeTransaction([&] {
            for (int i = 0; i < count; ++i) {
                NetworkMetric m;
                m.id = newUuid();
                m.timestamp = dateFromSecondsSince1970(now - 3 * 86400.0 + 2.0 * i);
                m.gatewayReachable = m.internetReachable = m.httpSuccess = m.dnsSuccess = true;
                m.internetLatencyMs = 5.0;
                if (!store.saveMetric(m))
                    return false;
            }
            return true;
        }));
    }

    // How many samples Tesmar has stored since `since`, as another program sees them.
    std::size_t samplesSince(double since) const
    {
        const auto stored = storedSampleTimes(since);
        return stored ? stored->size() : 0;
    }
};

TEST_F(StoreLocksLab, ConnectionsOpenedInTesmarLeaveItsLocksSoOtherProgramsKeepItsHistorySound)
{
    const double planted = secondsNow();
    plantOldHistory(planted, 2000);
    ASSERT_FALSE(HasFatalFailure());
    const QString db = storePath();
    const QString wal = db + QStringLiteral("-wal");
    const QString shm = db + QStringLiteral("-shm");

    ASSERT_TRUE(startApp());
    const double launched = secondsNow();
    ASSERT_TRUE(app()->waitForOutput("[Tesmar] Monitoring started", 60000));
    ASSERT_TRUE(pollFor([&] { return actionsOnBus(); }, 60));
    // A few samples of this run, in the write-ahead log.
    ASSERT_TRUE(pollFor([&] { return samplesSince(launched) >= 2; }, 30)) << "no samples";
    const qint64 pid = app()->pid();
    ASSERT_TRUE(QFileInfo::exists(wal));
    EXPECT_GT(posixLocksHeld(pid, shm), 0) << "Tesmar marks the log's index as in use while it has the store open";

    // Connections of Tesmar's own, opened and closed beside the one that writes.
    for (int i = 0; i < 2; ++i) {
        const QDBusMessage reply = callAction(QStringLiteral("GetRecentEvents"), {5});
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }
    EXPECT_GT(posixLocksHeld(pid, db), 0) << "Tesmar gave up its lock on the store";
    EXPECT_GT(posixLocksHeld(pid, shm), 0) << "Tesmar gave up its lock on the log's index";

    // Another program reads the history and closes it again, leaving Tesmar's log as it found it.
    ASSERT_TRUE(storeShell(QStringLiteral("SELECT COUNT(*) FROM health_checks;")));
    EXPECT_TRUE(QFileInfo::exists(wal)) << "the shell took itself for the last user and removed Tesmar's log";
    EXPECT_TRUE(QFileInfo::exists(shm));
    EXPECT_TRUE(removedFilesStillOpen(pid, db).isEmpty()) << "Tesmar writes into removed files: "
                                                          << removedFilesStillOpen(pid, db).join(QLatin1Char(' ')).toStdString();
    EXPECT_GT(posixLocksHeld(pid, shm), 0);

    // Another program deletes the old samples while Tesmar writes on: looked at once Tesmar has
    // written after it.
    const QString old = QString::number(launched - 86400.0, 'f', 3);
    ASSERT_TRUE(storeShell(QStringLiteral("DELETE FROM health_checks WHERE timestamp < %1;").arg(old)));
    const double deleted = secondsNow();
    ASSERT_TRUE(pollFor([&] { return samplesSince(deleted) >= 2; }, 30)) << "Tesmar stopped writing";
    EXPECT_EQ(storeShell(QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));
    EXPECT_TRUE(removedFilesStillOpen(pid, db).isEmpty());

    // Killed: at most the sample in flight is lost.
    const double killedAt = secondsNow();
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    app()->waitForExit(30000);
    EXPECT_EQ(storeShell(QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));
    EXPECT_EQ(storeShell(QStringLiteral("SELECT COUNT(*) FROM health_checks WHERE timestamp < %1;").arg(old)), QStringLiteral("0"))
        << "the deletion of the other program came back";
    const auto stored = storedSampleTimes(launched);
    ASSERT_TRUE(stored);
    const std::vector<double> &samples = *stored;
    ASSERT_FALSE(samples.empty());
    for (std::size_t i = 1; i < samples.size(); ++i)
        EXPECT_LE(samples[i] - samples[i - 1], kInFlight) << "samples lost after " << samples[i - 1] - launched << " s";
    EXPECT_GE(samples.back(), killedAt - kInFlight)
        << "lost the last " << killedAt - samples.back() << " s of samples (" << samples.size() << " kept)";
}

} // namespace
} // namespace tesmar::test::store_locks_lab
