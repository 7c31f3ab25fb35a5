// The real `tesmar`, asked over its private session bus for a report over a long history, and told
// to quit (SIGTERM, as the session ends) while the report is being read: it stops the report at
// once instead of finishing it on the way out, ends cleanly, and leaves no report and no part of
// one behind. Tesmar runs in a network namespace of its own with its targets on loopback.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>

#include <QDBusPendingCall>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include "Services/DatabaseService.h"
#include "support/EventLoopWait.h"
#include "support/LabFixture.h"
#include "support/QtPrinters.h"

namespace tesmar::test {
namespace {

constexpr int historyDays = 100;
constexpr qint64 historySamples = 1'000'000; // one every 8.64 s

// A history of `historyDays` days up to now, written in one statement.
bool plantHistory(const QString &path)
{
    {
        DatabaseService store(path);
        if (!store.initialize())
            return false;
    }
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK)
        return false;
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const double step = historyDays * 86400.0 / static_cast<double>(historySamples);
    const QByteArray sql = "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < "
        + QByteArray::number(historySamples) + ") "
        "INSERT INTO health_checks (id, timestamp, gateway_reachable, internet_reachable, internet_latency_ms, "
        "packet_loss_percent, http_success, dns_success) "
        "SELECT printf('%08X-0000-4000-8000-%012X', i, i), "
        + QByteArray::number(now - historyDays * 86400.0 + 60.0, 'f', 3) + " + i * " + QByteArray::number(step, 'f', 6)
        + ", 1, i % 97 != 0, 20 + i % 13, 0, 1, 1 FROM n;";
    const bool ok = sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr) == SQLITE_OK
        && sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK
        && sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// The descriptors of the process open on `file`: those that hold a lock of their own on it (the
// monitor's lock, held all along), and all of them (each connection to the store holds one more, the
// monitor's only while it writes).
struct Descriptors {
    int locking = 0;
    int all = 0;
};

Descriptors descriptorsOn(qint64 pid, const QString &file)
{
    const QString target = QFileInfo(file).canonicalFilePath();
    Descriptors count;
    QDirIterator fds(QStringLiteral("/proc/%1/fd").arg(pid), QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    while (fds.hasNext()) {
        fds.next();
        if (fds.fileInfo().symLinkTarget() != target)
            continue;
        ++count.all;
        QFile info(QStringLiteral("/proc/%1/fdinfo/%2").arg(pid).arg(fds.fileName()));
        if (info.open(QIODevice::ReadOnly) && info.readAll().contains("OFDLCK"))
            ++count.locking;
    }
    return count;
}

// Every file under `root` an export or report may have left: named tesmar_…, whole or in part.
QStringList exportFilesUnder(const QString &root)
{
    QStringList found;
    QDirIterator it(root, {QStringLiteral("*tesmar_*")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(it.next());
    return found;
}

class QuitDuringExportLab : public LabTest {
protected:
    void SetUpLab() override
    {
        ASSERT_TRUE(startBus());
        ASSERT_TRUE(addAppHost());
        AppSettings settings = loopbackOnlySettings();
        settings.dataRetentionDays = historyDays;
        ASSERT_TRUE(saveSettings(settings));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(storePath()).path()));
        ASSERT_TRUE(plantHistory(storePath()));
    }
};

TEST_F(QuitDuringExportLab, SigtermStopsAReportBeingWrittenAndLeavesNoFile)
{
    const QString store = storePath();
    ASSERT_TRUE(startApp());
    ASSERT_TRUE(app()->waitForOutput("Monitoring started", 60000));
    ASSERT_TRUE(pollFor([&] { return actionsOnBus(); }, 30, 10));
    // Held all along: the monitor's lock (its connection comes and goes with each sample).
    const int held = descriptorsOn(app()->pid(), store).locking;
    ASSERT_GE(held, 1);

    // The complaint covers the whole retention: 100 days.
    QDBusPendingCall pending = busClient().asyncCall(actionMessage(QStringLiteral("ExportReport"), {QStringLiteral("ISP Complaint")}), 120000);
    // The report opens a connection of its own to read the history: it is being read now. Seen in
    // three looks in a row, so that a sample written meanwhile is not taken for it.
    int seen = 0;
    ASSERT_TRUE(pollFor([&] {
        seen = descriptorsOn(app()->pid(), store).all > held ? seen + 1 : 0;
        return seen >= 3 || pending.isFinished();
    }, 60, 10));
    ASSERT_FALSE(pending.isFinished()) << "the report was written before it could be stopped";
    ASSERT_EQ(::kill(static_cast<pid_t>(app()->pid()), SIGTERM), 0);

    // A hang guard only: the history would take far longer to read.
    EXPECT_EQ(app()->waitForExit(60000), 0);
    ASSERT_TRUE(waitUntil([&] { return pending.isFinished(); }, 10000));
    EXPECT_TRUE(pending.isError()) << "no report was written, so no path came back";
    EXPECT_EQ(exportFilesUnder(home().path()), QStringList());
}

} // namespace
} // namespace tesmar::test
