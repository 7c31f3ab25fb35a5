// The real `tesmar`, one check a second on loopback, while its history's file is handled as users
// handle it: a backup put in its place as rsync puts one (a copy renamed over the file), or the
// store deleted (rm metrics.db*). Tesmar records into the file at the path within a look or two,
// leaves nothing of its old file beside the new one, and says so once; the next start finds the
// restored history whole and sound.
//
// The app runs in a namespace of its own that reaches nothing (loopback only), with loopback targets.

#include <gtest/gtest.h>

#include <cstdio>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include "support/LabFixture.h"

namespace tesmar::test::store_restore_lab {
namespace {

constexpr double kInterval = 1.0;
const QByteArray kStarted = "[Tesmar] Monitoring started";

class StoreRestoreLab : public LabTest {
protected:
    void SetUpLab() override
    {
        ASSERT_TRUE(addAppHost());
        AppSettings s = loopbackOnlySettings();
        s.healthCheckInterval = kInterval;
        s.dataRetentionDays = 365;
        ASSERT_TRUE(saveSettings(s));
    }

    qint64 count(const QString &sql) const
    {
        const std::optional<QString> answer = storeShell(sql);
        return answer ? answer->toLongLong() : -1;
    }

    // 0 while the store is being made (its file there, its tables not yet).
    qint64 samplesSince(double since) const
    {
        if (count(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'health_checks';")) != 1)
            return 0;
        return count(QStringLiteral("SELECT COUNT(*) FROM health_checks WHERE timestamp >= %1;").arg(since, 0, 'f', 6));
    }
};

TEST_F(StoreRestoreLab, ABackupRenamedOverTheLiveStoreIsRecordedIntoAndOpensWholeAtTheNextStart)
{
    ASSERT_TRUE(startApp());
    ASSERT_TRUE(app()->waitForOutput(kStarted, 60'000));
    ASSERT_TRUE(pollFor([&] { return samplesSince(0) >= 3; }, 30));

    // A backup of the store as it is now, with 150 samples of yesterday added to it.
    const QString backup = home().file(QStringLiteral("backup.db"));
    ASSERT_TRUE(storeShell(QStringLiteral(".backup ") + backup));
    {
        QProcess shell;
        shell.start(QStringLiteral("sqlite3"),
            {backup,
                QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150) "
                               "INSERT INTO health_checks (id, timestamp, gateway_reachable, internet_reachable, "
                               "packet_loss_percent, http_success, dns_success) SELECT printf('%08X-0000-4000-8000-%012X', i, i), "
                               "%1 + i, 1, 1, 0, 1, 1 FROM n;")
                    .arg(secondsNow() - 86400, 0, 'f', 0)});
        ASSERT_TRUE(shell.waitForFinished(30'000));
        ASSERT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    }
    // As rsync puts it in place: a copy beside the store, renamed over it.
    const QString copy = QFileInfo(storePath()).absolutePath() + QStringLiteral("/.metrics.db.restore");
    ASSERT_TRUE(QFile::copy(backup, copy));
    ASSERT_EQ(std::rename(QFile::encodeName(copy).constData(), QFile::encodeName(storePath()).constData()), 0);
    const double restored = secondsNow();
    // Checked at once from outside, before Tesmar has looked: the backup is read alone, whole.
    const qint64 inBackup = count(QStringLiteral("SELECT COUNT(*) FROM health_checks;"));
    EXPECT_EQ(storeShell(QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok")) << "read with a log not its own";
    EXPECT_GE(inBackup, 153);
    ASSERT_TRUE(app()->waitForOutput("was replaced while Tesmar ran", 10'000)) << "not followed";
    std::printf("[ StoreRestoreLab ] followed %.1f s after the restore\n", secondsNow() - restored);
    ASSERT_TRUE(pollFor([&] { return samplesSince(restored + 2 * kInterval) >= 3; }, 30)) << "nothing recorded into the restored file";
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM health_checks WHERE timestamp < %1;").arg(restored - 3600, 0, 'f', 0)), 150);

    ASSERT_TRUE(app()->stop(10'000));
    EXPECT_EQ(app()->output().count("was replaced while Tesmar ran"), 1) << "said once";
    EXPECT_FALSE(QFileInfo::exists(storePath() + QStringLiteral("-wal")) && QFileInfo(storePath() + QStringLiteral("-wal")).size() > 0)
        << "a log is left beside the restored file";

    // The next start opens the restored history, whole.
    auto again = launch();
    ASSERT_TRUE(again);
    ASSERT_TRUE(again->waitForOutput(kStarted, 60'000));
    const double restarted = secondsNow();
    while (samplesSince(restarted) < 2 && secondsNow() < restarted + 30 && again->isRunning())
        QThread::msleep(100);
    ASSERT_GE(samplesSince(restarted), 2) << again->output().toStdString();
    EXPECT_FALSE(again->output().contains("damaged")) << again->output().toStdString();
    ASSERT_TRUE(again->stop(10'000));
    EXPECT_EQ(storeShell(QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM health_checks WHERE timestamp < %1;").arg(restored - 3600, 0, 'f', 0)), 150)
        << "the restore was undone";
}

TEST_F(StoreRestoreLab, AStoreDeletedWhileRunningBeginsANewHistoryThere)
{
    ASSERT_TRUE(startApp());
    ASSERT_TRUE(app()->waitForOutput(kStarted, 60'000));
    ASSERT_TRUE(pollFor([&] { return samplesSince(0) >= 2; }, 30));

    // As `rm metrics.db*` does: whatever of the store's files is there (between its writes Tesmar
    // leaves no log beside the file).
    ASSERT_TRUE(QFile::remove(storePath()));
    for (const char *suffix : {"-wal", "-shm"})
        QFile::remove(storePath() + QLatin1String(suffix));
    const double deleted = secondsNow();
    ASSERT_TRUE(app()->waitForOutput("was deleted or moved away while Tesmar ran", 10'000)) << "not noticed";
    ASSERT_TRUE(pollFor([&] { return QFileInfo::exists(storePath()) && samplesSince(deleted) >= 5; }, 30))
        << "nothing recorded after the deletion";
    ASSERT_TRUE(app()->stop(10'000));
    EXPECT_EQ(app()->output().count("was deleted or moved away while Tesmar ran"), 1) << "said once";
    EXPECT_FALSE(app()->output().contains("History is not being saved")) << app()->output().toStdString();
    EXPECT_EQ(storeShell(QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));
    // (A check under way at the deletion may be stored after it.)
    EXPECT_EQ(samplesSince(0), samplesSince(deleted - kInterval)) << "only what was recorded after the deletion";
    // Recorded from the first look on: at most a look or two of samples went to the deleted file.
    const auto times = storedSampleTimes(0);
    ASSERT_TRUE(times && !times->empty());
    EXPECT_LE(times->front() - deleted, 3 * kInterval) << "samples lost after the deletion";
}

} // namespace
} // namespace tesmar::test::store_restore_lab
