// The real `tesmar`, monitoring a lab network at its default interval, while connections to its
// history come and go inside it (an action that reads the recent events opens one of its own) and
// other programs use the file: one holds the store's write lock for a while (a database browser
// with changes not yet saved) and lets go, the sqlite3 shell reads it, then deletes old rows.
// SQLite's locks are how the users of one file know of each other. Between its writes Tesmar
// holds nothing of the file, so its log and the log's index leave the path with the last user;
// while a connection of Tesmar's is open, Tesmar holds its locks, whatever its other connections
// do, so that a program that closes the file then leaves Tesmar's log in place. The file stays
// sound, and a kill loses at most the sample in flight.
//
//   host (tesmar) —— router —— internet (TCP :80, HTTP :8080, DNS)

#include <gtest/gtest.h>

#include <csignal>

#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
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
    const auto besideTheFile = [&] { return QFileInfo::exists(wal) || QFileInfo::exists(shm); };

    ASSERT_TRUE(startApp());
    const double launched = secondsNow();
    ASSERT_TRUE(app()->waitForOutput("[Tesmar] Monitoring started", 60000));
    ASSERT_TRUE(pollFor([&] { return actionsOnBus(); }, 60));
    ASSERT_TRUE(pollFor([&] { return samplesSince(launched) >= 2; }, 30)) << "no samples";
    const qint64 pid = app()->pid();
    // Between its writes Tesmar holds nothing of the file: its log and the log's index leave the
    // path with it.
    EXPECT_TRUE(pollFor([&] { return !besideTheFile(); }, 30)) << "Tesmar keeps the store open between its writes";

    // Another program takes the store's write lock and keeps it: Tesmar's next write waits for
    // it, with its connection open, and is refused after the busy wait; the connection stays open
    // until a write goes in.
    QProcess holder;
    holder.setProcessChannelMode(QProcess::MergedChannels);
    holder.start(QStringLiteral("sqlite3"), {QStringLiteral("-cmd"), QStringLiteral(".timeout 10000"), db});
    ASSERT_TRUE(holder.waitForStarted(30000));
    holder.write("BEGIN IMMEDIATE;\nSELECT 'held';\n");
    ASSERT_TRUE(pollFor([&] { return holder.waitForReadyRead(10) || holder.bytesAvailable() > 0; }, 30));
    ASSERT_EQ(holder.readAll().trimmed(), QByteArray("held"));
    const double held = secondsNow();
    ASSERT_TRUE(pollFor([&] { return posixLocksHeld(pid, shm) > 0; }, 30)) << "Tesmar did not open the store to write";

    // Connections of Tesmar's own, opened and closed beside the one that waits to write.
    for (int i = 0; i < 2; ++i) {
        const QDBusMessage reply = callAction(QStringLiteral("GetRecentEvents"), {5});
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }
    ASSERT_TRUE(app()->waitForOutput("[Database] History is not being saved: The history is locked by another program", 30000));
    // Refused: its next attempt is a retry's wait away, and the connection stays open meanwhile.
    EXPECT_GT(posixLocksHeld(pid, db), 0) << "Tesmar gave up its lock on the store";
    EXPECT_GT(posixLocksHeld(pid, shm), 0) << "Tesmar gave up its lock on the log's index";

    // The other program ends, and the shell reads the history and closes it again: neither takes
    // itself for the last user, both leave Tesmar's log as they found it.
    holder.write("ROLLBACK;\n.quit\n");
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(30000));
    ASSERT_TRUE(storeShell(QStringLiteral("SELECT COUNT(*) FROM health_checks;")));
    EXPECT_TRUE(QFileInfo::exists(wal)) << "the other programs took themselves for the last user and removed Tesmar's log";
    EXPECT_TRUE(QFileInfo::exists(shm));
    EXPECT_TRUE(removedFilesStillOpen(pid, db).isEmpty()) << "Tesmar writes into removed files: "
                                                          << removedFilesStillOpen(pid, db).join(QLatin1Char(' ')).toStdString();
    EXPECT_GT(posixLocksHeld(pid, shm), 0);

    // The samples of the wait go in, and Tesmar lets go of the file again.
    ASSERT_TRUE(app()->waitForOutput("[Database] History is being saved again", 30000));
    ASSERT_TRUE(pollFor([&] { return samplesSince(held) >= 3; }, 30)) << "the samples of the wait were not written";
    EXPECT_TRUE(pollFor([&] { return !besideTheFile(); }, 30)) << "Tesmar keeps the store open between its writes";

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
