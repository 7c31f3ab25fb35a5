// The history takes only its own log, and only into itself: a log written over in place (as
// `cp other.db-wal metrics.db-wal` writes over an existing file) is never copied into the history,
// and a backup copied over the file in place never takes the pages of a write that began before it.
// Each at the moment the write has the files: after its commit, as its checkpoint begins, and
// while the checkpoint copies.
//
// Another program is played by cp, in a process of its own: a descriptor of this process's to the
// files would drop the store connection's locks when closed.

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <sqlite3.h>

#include "Core/Protocols/MockTimeProvider.h"
#include "Services/DatabaseService.h"
#include "Services/StoreCheckpointGuard.h"
#include "Services/StoreTestSupport.h"
#include "support/FileSystemFaults.h"
#include "support/TestEnvironment.h"

namespace tesmar::store_checkpoint_guard {
namespace {

using test::makeMetric;
using test::RawDb;
using Moment = test::WrittenOverInCheckpoint::Moment;

constexpr double kNow = 1'700'000'000.0;
constexpr int kHistory = 200;

bool copyInPlace(const QString &from, const QString &to)
{
    return QProcess::execute(QStringLiteral("cp"), {from, to}) == 0;
}

bool sameBytes(const QString &a, const QString &b)
{
    return QProcess::execute(QStringLiteral("cmp"), {QStringLiteral("-s"), a, b}) == 0;
}

// What the file alone holds (its log aside, as SQLite reads a file it is told cannot change): its
// integrity check and its samples, or the error.
struct Alone {
    std::string check;
    std::optional<long long> samples;
};
Alone readAlone(const QString &file)
{
    Alone alone;
    const QByteArray uri = "file:" + QUrl::toPercentEncoding(file, "/") + "?immutable=1";
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
        alone.check = sqlite3_errmsg(db);
        sqlite3_close_v2(db);
        return alone;
    }
    const auto first = [db](const char *sql, std::string *error) -> std::optional<std::string> {
        sqlite3_stmt *st = nullptr;
        std::optional<std::string> value;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            value = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        else if (error)
            *error = sqlite3_errmsg(db);
        sqlite3_finalize(st);
        return value;
    };
    std::string error;
    alone.check = first("PRAGMA integrity_check;", &error).value_or(error);
    if (const auto count = first("SELECT COUNT(*) FROM health_checks;", nullptr))
        alone.samples = std::stoll(*count);
    sqlite3_close_v2(db);
    return alone;
}

class StoreCheckpointGuardTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The history, closed as the monitor leaves it between its writes (its log emptied).
        ASSERT_TRUE(test::makeHistory(path(), kNow - 3600, kHistory));
        ASSERT_FALSE(QFileInfo::exists(path() + QStringLiteral("-wal")));
        // Another program's database and the log it left with writes in it.
        ASSERT_TRUE(test::makeOtherProgramsLog(dir.file(QStringLiteral("other.db"))));
        ASSERT_GT(QFileInfo(otherLog()).size(), 0);
        // A backup of another history of the store's, as a user keeps one.
        ASSERT_TRUE(test::makeHistory(backup(), kNow - 86400, 150));
        ASSERT_TRUE(copyInPlace(path(), asItWas()));
    }

    QString path() const { return dir.file(QStringLiteral("metrics.db")); }
    QString log() const { return path() + QStringLiteral("-wal"); }
    QString otherLog() const { return dir.file(QStringLiteral("other.db-wal")); }
    QString backup() const { return dir.file(QStringLiteral("backup.db")); }
    QString asItWas() const { return dir.file(QStringLiteral("as-it-was.db")); }

    // One write of the monitor's: the store opened, `samples` samples in one transaction, the log
    // emptied into the file (false: refused) and the file let go of; `within` runs before the commit,
    // `between` after it.
    bool write(int samples, const std::function<void()> &between = {}, const std::function<void()> &within = {})
    {
        DatabaseService store(path(), clock);
        EXPECT_TRUE(store.initialize());
        const bool committed = store.writeTransaction([&] {
            for (int i = 0; i < samples; ++i) {
                if (!store.saveMetric(makeMetric(kNow + i)))
                    return false;
            }
            if (within)
                within();
            return true;
        });
        // (A file written over within the transaction may refuse its commit: nothing is written then.)
        if (!within)
            EXPECT_TRUE(committed);
        if (between)
            between();
        const bool emptied = store.emptyLog();
        store.close();
        return emptied;
    }

    // The moments a write has the files: after its commit (none), as its checkpoint begins, and while
    // it copies (a write of pages enough for a checkpoint to copy several).
    struct Case {
        const char *name;
        std::optional<Moment> moment;
        int samples;
    };
    static constexpr Case kMoments[] = {{"after the write's commit", std::nullopt, 3},
        {"as the checkpoint begins", Moment::begins, 3}, {"while the checkpoint copies", Moment::copies, 300}};

    // The history as it was, and a write during which another program does `writeOver` at the
    // moment of `c`: whether the write's log was emptied into the file.
    bool writeWhile(const Case &c, const std::function<void()> &writeOver)
    {
        EXPECT_TRUE(copyInPlace(asItWas(), path()));
        for (const char *suffix : {"-wal", "-shm"})
            QFile::remove(path() + QLatin1String(suffix));
        if (!c.moment)
            return write(c.samples, writeOver);
        test::WrittenOverInCheckpoint fault(*c.moment, writeOver);
        const bool emptied = write(c.samples);
        EXPECT_TRUE(fault.fired());
        return emptied;
    }

    test::ScratchDir dir;
    MockTimeProvider clock{dateFromSecondsSince1970(kNow)};
};

// Another database's log written over the store's at the moment the write has it: not a page of
// it goes into the history, which stays as it was; the log is left as it was put there.
TEST_F(StoreCheckpointGuardTest, ALogWrittenOverInPlaceIsNeverCopiedIntoTheHistory)
{
    for (const Case &c : kMoments) {
        SCOPED_TRACE(c.name);
        const bool emptied = writeWhile(c, [&] { ASSERT_TRUE(copyInPlace(otherLog(), log())); });
        EXPECT_FALSE(emptied) << "another database's log taken for the store's";
        const Alone alone = readAlone(path());
        EXPECT_EQ(alone.check, "ok");
        EXPECT_EQ(alone.samples, kHistory) << "the history replaced or damaged";
        EXPECT_TRUE(sameBytes(path(), asItWas())) << "pages written into the history";
        EXPECT_TRUE(sameBytes(log(), otherLog())) << "the other log is left as it was put there";
    }
}

// A backup copied over the file in place at the moment the write has it: the write's pages never go
// into the copy, which stays the backup byte for byte, and the write's log does not stay beside it.
TEST_F(StoreCheckpointGuardTest, ABackupCopiedInPlaceNeverTakesThePagesOfAWriteBegunBeforeIt)
{
    for (const Case &c : kMoments) {
        SCOPED_TRACE(c.name);
        const bool emptied = writeWhile(c, [&] { ASSERT_TRUE(copyInPlace(backup(), path())); });
        EXPECT_FALSE(emptied) << "the write's log copied into the backup";
        EXPECT_TRUE(sameBytes(path(), backup())) << "the backup written into";
        EXPECT_EQ(readAlone(path()).samples, 150);
        EXPECT_EQ(QFileInfo(log()).size(), 0) << "the write's log left beside the backup";
        EXPECT_EQ(RawDb(path()).integer("SELECT COUNT(*) FROM health_checks"), 150)
            << "read with what is beside it, the backup is not the backup";
    }
}

// A backup copied over the file in place while the write's transaction is open, before its commit
// begins the log: the log the commit begins is the write's own, not another connection's checkpoint,
// and the backup takes none of its pages.
TEST_F(StoreCheckpointGuardTest, ABackupCopiedInPlaceBeforeTheCommitBeginsTheLogTakesNoneOfItsPages)
{
    for (const int samples : {3, 300}) {
        SCOPED_TRACE(samples);
        ASSERT_TRUE(copyInPlace(asItWas(), path()));
        for (const char *suffix : {"-wal", "-shm"})
            QFile::remove(path() + QLatin1String(suffix));
        const bool emptied = write(samples, {}, [&] { ASSERT_TRUE(copyInPlace(backup(), path())); });
        EXPECT_FALSE(emptied) << "the write's log copied into the backup";
        EXPECT_TRUE(sameBytes(path(), backup())) << "the backup written into";
        EXPECT_EQ(readAlone(path()).check, "ok");
        EXPECT_EQ(readAlone(path()).samples, 150);
    }
}

// A history copied in with a looser mode is made the user's alone as the store opens it: that
// change of its mode (its status time) is the store's own, not a copy over the file, and the write
// goes in as any other.
TEST_F(StoreCheckpointGuardTest, TheStoresOwnTighteningOfAHistorysModeIsNoCopyOverIt)
{
    ASSERT_TRUE(copyInPlace(asItWas(), path()));
    for (const char *suffix : {"-wal", "-shm"})
        QFile::remove(path() + QLatin1String(suffix));
    const QByteArray native = QFile::encodeName(path());
    ASSERT_EQ(::chmod(native.constData(), 0644), 0);
    // Until the file system's clock has moved on from the file's last change, a change of its mode
    // would leave its status time as it is.
    struct stat before {};
    ASSERT_EQ(::stat(native.constData(), &before), 0);
    timespec coarse {};
    do
        ::clock_gettime(CLOCK_REALTIME_COARSE, &coarse);
    while (coarse.tv_sec == before.st_ctim.tv_sec && coarse.tv_nsec <= before.st_ctim.tv_nsec);

    EXPECT_TRUE(write(3)) << "the store's own change of mode taken for a copy over the file";
    struct stat after {};
    ASSERT_EQ(::stat(native.constData(), &after), 0);
    EXPECT_EQ(after.st_mode & 0777, 0600u);
    EXPECT_EQ(readAlone(path()).samples, kHistory + 3);
}

// Two connections open a store that does not exist yet (a Tesmar and its dashboard, or a second
// Tesmar, at the first start): the one that found the file empty, or wrote its first page before
// the log was in use, while the other began the database in it and left its writes in the log,
// writes on it and empties the log into it like any other. (Found in use: the first page's writer
// took the other's writes into the file for a copy over it, let go of the log with the other's
// samples in it, and said "written over in place".)
TEST_F(StoreCheckpointGuardTest, AConnectionOpenedOnANewFileWritesOnTheDatabaseAnotherBeganInIt)
{
    const struct {
        const char *name;
        const char *first; // what the connection does before the other begins the database
        qint64 length;     // the file's then
    } cases[] = {
        {"found the file empty", "SELECT COUNT(*) FROM sqlite_master;", 0},
        {"wrote its first page", "PRAGMA user_version = 7;", 4096},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString fresh = dir.file(QStringLiteral("fresh-%1.db").arg(c.length));
        sqlite3 *first = nullptr;
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(fresh).constData(), &first, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                      StoreCheckpointGuard::vfsName()),
            SQLITE_OK);
        const auto exec = [first](const char *sql) {
            return sqlite3_exec(first, sql, nullptr, nullptr, nullptr) == SQLITE_OK ? std::string() : std::string(sqlite3_errmsg(first));
        };
        EXPECT_EQ(exec(c.first), "");
        ASSERT_EQ(QFileInfo(fresh).size(), c.length);
        // The other's writes into the file (its change to write-ahead mode writes the first page)
        // dated after this connection's own: not within the same tick of the file system's clock.
        struct stat made {};
        ASSERT_EQ(::stat(QFile::encodeName(fresh).constData(), &made), 0);
        timespec coarse {};
        do
            ::clock_gettime(CLOCK_REALTIME_COARSE, &coarse);
        while (coarse.tv_sec == made.st_mtim.tv_sec && coarse.tv_nsec <= made.st_mtim.tv_nsec);
        ASSERT_TRUE(test::makeOtherProgramsLog(fresh)); // 400 notes, most of them still in the log
        EXPECT_EQ(exec("PRAGMA wal_autocheckpoint = 0; DELETE FROM notes WHERE id = 1;"), "");
        const int emptied = sqlite3_wal_checkpoint_v2(first, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        const StoreCheckpointGuard::Refusal refusal = StoreCheckpointGuard::takeRefusal(first);
        sqlite3_close_v2(first);
        EXPECT_EQ(emptied, SQLITE_OK);
        EXPECT_EQ(refusal, StoreCheckpointGuard::Refusal::none) << "the other's database taken for a copy over the file";
        EXPECT_EQ(QFileInfo(fresh + QStringLiteral("-wal")).size(), 0) << "the log emptied into the file";
        EXPECT_EQ(RawDb(fresh).integer("SELECT COUNT(*) FROM notes"), 399);
    }
}

} // namespace
} // namespace tesmar::store_checkpoint_guard
