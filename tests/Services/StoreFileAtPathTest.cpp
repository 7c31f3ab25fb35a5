// The history is the file at its path, and a log is only ever read with the file it belongs to.
// The writer empties its log after every write, so a backup renamed over the store is read alone by
// whoever opens it before Tesmar has looked; a backup copied over the file in place is told from a
// checkpoint and opened as it is; a backup set restored file by file is one restore; a sound file
// beside a log that is not its own is said to be that, not damaged.
//
// Another program is played by the sqlite3 shell and cp, in processes of their own: a connection of
// this process to the file would share its locks with the writer's.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>

#include <sqlite3.h>

#include "Core/Protocols/MockTimeProvider.h"
#include "Services/DatabaseService.h"
#include "Services/SqliteStatement.h"
#include "Services/StoreTestSupport.h"
#include "Services/StoreFileAtPath.h"
#include "Services/StoreWriter.h"
#include "support/EventLoopWait.h"
#include "support/FileSystemFaults.h"
#include "support/TestEnvironment.h"

namespace tesmar::store_file_at_path {
namespace {

using test::makeMetric;
using test::RawDb;

constexpr double kNow = 1'700'000'000.0;

bool renameOver(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

class StoreFileAtPathTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
            GTEST_SKIP() << "scripts/deps installs sqlite3";
    }

    QString path() const { return dir.file(QStringLiteral("metrics.db")); }

    // Quick retries; `settleMs`: how long a file put in place must stand still before it is opened.
    static StoreWriter::Options quick(int settleMs = 300)
    {
        StoreWriter::Options options;
        options.retryIntervalMs = 50;
        options.busyTimeoutMs = 50;
        options.settleMs = settleMs;
        return options;
    }

    void open(int settleMs = 300)
    {
        start(path(), quick(settleMs));
        ASSERT_TRUE(writer->status().saving);
    }

    // The writer started again on no store at all, nothing followed yet: a case of its own.
    void openAfresh()
    {
        writer.reset();
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(path() + QLatin1String(suffix));
        followed.clear();
        open();
    }

    // The writer of the store at `store`, started, the files it follows noted.
    void start(const QString &store, const StoreWriter::Options &options)
    {
        writer = std::make_unique<StoreWriter>(store, options);
        QObject::connect(writer.get(), &StoreWriter::fileFollowed, [this](const StoreWriter::Followed &f) { followed.push_back(f); });
        writer->start(dateFromSecondsSince1970(kNow), 1, 100, {});
        ASSERT_TRUE(test::waitUntil([&] { return writer->status().ready; }));
    }

    void save(int count, double from)
    {
        for (int i = 0; i < count; ++i)
            writer->saveMetric(makeMetric(from + i));
    }

    bool written()
    {
        bool done = false;
        writer->whenWritten([&] { done = true; });
        return test::waitUntil([&] { return done; });
    }

    bool look()
    {
        bool done = false;
        writer->followFile(dateFromSecondsSince1970(kNow), [&] { done = true; });
        return test::waitUntil([&] { return done; });
    }

    // A store of `samples` samples of yesterday at `file`, as another Tesmar left it.
    void makeBackup(const QString &file, int samples) { ASSERT_TRUE(test::makeHistory(file, kNow - 86400, samples)); }

    // What another program reads at the path now: its integrity check, then the number of samples.
    static QString shell(const QString &file, const QString &sql)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("sqlite3"), {file, sql});
        if (!p.waitForFinished(30'000))
            return QStringLiteral("(did not end)");
        return QString::fromUtf8(p.readAll()).trimmed();
    }
    static bool copyInPlace(const QString &from, const QString &to)
    {
        return QProcess::execute(QStringLiteral("cp"), {from, to}) == 0;
    }
    static bool sameBytes(const QString &a, const QString &b)
    {
        return QProcess::execute(QStringLiteral("cmp"), {QStringLiteral("-s"), a, b}) == 0;
    }

    // The writer lets go of the file between its writes (its log emptied and closed, so no log
    // is beside it).
    bool letGo() const
    {
        return test::waitUntil([&] { return !QFileInfo::exists(path() + QStringLiteral("-wal")); });
    }

    test::ScratchDir dir;
    MockTimeProvider clock{dateFromSecondsSince1970(kNow)};
    std::unique_ptr<StoreWriter> writer;
    std::vector<StoreWriter::Followed> followed;
};

// What is said on standard output while one lives; given back on a test's early end too.
class Said {
public:
    Said() { testing::internal::CaptureStdout(); }
    ~Said()
    {
        if (!taken_)
            std::fputs(testing::internal::GetCapturedStdout().c_str(), stdout);
    }
    Said(const Said &) = delete;
    Said &operator=(const Said &) = delete;
    // (What failed meanwhile was said in it too: it is shown then.)
    std::string take()
    {
        taken_ = true;
        std::string said = testing::internal::GetCapturedStdout();
        if (testing::Test::HasFailure())
            std::fputs(said.c_str(), stdout);
        return said;
    }

private:
    bool taken_ = false;
};

// A backup renamed over the store (as rsync puts a file in place), opened before Tesmar has
// looked: another program reads the backup alone, whole; a connection of Tesmar's own waits for the
// writer to let go of its log rather than read it with the backup. The samples of the moment are
// written into the backup, once it stands still, without a word of history not saved.
TEST_F(StoreFileAtPathTest, ABackupRenamedOverTheStoreIsReadAloneByWhoeverOpensItFirst)
{
    open();
    int notSaving = 0;
    QObject::connect(writer.get(), &StoreWriter::statusChanged, [&] {
        if (!writer->status().saving)
            ++notSaving;
    });
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // A few minutes of samples, written one by one as the app writes them.
        for (int i = 0; i < 40; ++i) {
            save(1, kNow + 1000 * round + i);
            ASSERT_TRUE(written());
        }
        const QString backup = dir.file(QStringLiteral("backup.db"));
        makeBackup(backup, 150 + round);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(renameOver(backup, path()));

        // Before the look: another program, then a connection of this process.
        EXPECT_EQ(shell(path(), QStringLiteral("PRAGMA integrity_check; SELECT COUNT(*) FROM health_checks;")),
            QStringLiteral("ok\n%1").arg(150 + round));
        {
            DatabaseService ours(path(), clock);
            ASSERT_TRUE(ours.initialize());
            EXPECT_EQ(ours.getTableCount(DatabaseService::Table::healthChecks), 150 + round);
            EXPECT_TRUE(ours.quickCheck());
        }

        // A sample of the moment, asked for before the look: it waits for the backup.
        const std::size_t before = followed.size();
        save(1, kNow + 1000 * round + 100);
        ASSERT_TRUE(look());
        ASSERT_TRUE(test::waitUntil([&] { return followed.size() > before; }));
        EXPECT_EQ(followed.back().change, StoreWriter::FileChange::replaced);
        EXPECT_TRUE(followed.back().recording);
        ASSERT_TRUE(written());
        EXPECT_EQ(RawDb(path()).integer("SELECT COUNT(*) FROM health_checks"), 151 + round);
    }
    EXPECT_EQ(followed.size(), 3u) << "each restore followed once";
    EXPECT_EQ(notSaving, 0) << "said not to be saving while nothing was lost";
    EXPECT_EQ(RawDb(path()).value("PRAGMA integrity_check"), "ok");
}

// A reading of this process's under way on the store (an export) when a backup is renamed over it
// holds the old file's log at the path: the backup is opened once the reading is over, and said
// once as recorded into, not as a file that cannot be used.
TEST_F(StoreFileAtPathTest, ABackupIsOpenedOnceAReadingOfTheFileItReplacedIsOver)
{
    const int settleMs = 200;
    open(settleMs);
    save(3, kNow);
    ASSERT_TRUE(written());
    auto reading = std::make_unique<DatabaseService>(path(), clock);
    ASSERT_TRUE(reading->initialize());
    ASSERT_EQ(reading->getTableCount(DatabaseService::Table::healthChecks), 3);
    const QString backup = dir.file(QStringLiteral("backup.db"));
    makeBackup(backup, 20);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(renameOver(backup, path()));

    testing::internal::CaptureStdout();
    ASSERT_TRUE(look());
    save(1, kNow + 10);
    // Well past the settling time, nothing is followed while the reading goes on.
    EXPECT_FALSE(test::waitUntil([&] { return !followed.empty(); }, 5 * settleMs));
    reading.reset();
    const bool opened = test::waitUntil([&] { return !followed.empty(); });
    ASSERT_TRUE(written());
    const std::string said = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(opened);
    ASSERT_EQ(followed.size(), 1u);
    EXPECT_EQ(followed.front().change, StoreWriter::FileChange::replaced);
    EXPECT_TRUE(followed.front().recording) << said;
    EXPECT_EQ(said.find("not being saved"), std::string::npos) << said;
    EXPECT_EQ(RawDb(path()).integer("SELECT COUNT(*) FROM health_checks"), 21);
}

// `cp backup.db metrics.db` while Tesmar runs writes the same file in place. In write-ahead mode
// only checkpoints write the file, so Tesmar tells the copy from a checkpoint: it opens the file as
// it now is and keeps the restored rows (and says so once). Another program's checkpoint is no
// copy: nothing is lost and nothing said. Either may come before the monitor's look at the file it
// let go of, or between that look and its open.
TEST_F(StoreFileAtPathTest, AFileWrittenOverInPlaceIsOpenedAsItIsAndAnotherProgramsCheckpointLosesNothing)
{
    struct Case {
        const char *name;
        bool copy;      // a backup copied over the file; otherwise another program writes and checkpoints
        bool atTheOpen; // between the monitor's look and its open (the file let go); otherwise before
    };
    for (const Case c : {Case{"a backup copied in place", true, false}, Case{"another program's checkpoint", false, false},
             Case{"a backup copied in place as the monitor opens the file", true, true},
             Case{"another program's checkpoint as the monitor opens the file", false, true}}) {
        SCOPED_TRACE(c.name);
        openAfresh();
        ASSERT_FALSE(HasFatalFailure());
        for (int i = 0; i < 60; ++i) {
            save(1, kNow + i);
            ASSERT_TRUE(written());
        }
        const QString backup = dir.file(QStringLiteral("backup.db"));
        QFile::remove(backup);
        makeBackup(backup, 150);
        ASSERT_FALSE(HasFatalFailure());
        if (c.atTheOpen) {
            ASSERT_TRUE(letGo());
        }
        testing::internal::CaptureStdout();
        const auto writeOver = [&] {
            if (c.copy) {
                EXPECT_TRUE(copyInPlace(backup, path()));
                return;
            }
            const QString answer = shell(path(), QStringLiteral("INSERT INTO health_checks (id, timestamp, gateway_reachable, "
                                                                 "internet_reachable, packet_loss_percent, http_success, "
                                                                 "dns_success) VALUES ('0000000A-0000-4000-8000-00000000000A', "
                                                                 "1, 1, 1, 0, 1, 1); PRAGMA wal_checkpoint;"));
            EXPECT_FALSE(answer.contains(QStringLiteral("Error"))) << answer.toStdString();
        };
        const qint64 expected = c.copy ? 150 : 61;
        // The next samples: the file is looked at before they are written.
        if (c.atTheOpen) {
            test::WrittenOverInCheckpoint fault(test::WrittenOverInCheckpoint::Moment::opens, writeOver);
            save(5, kNow + 100);
            ASSERT_TRUE(written());
            EXPECT_TRUE(fault.fired());
        } else {
            writeOver();
            save(5, kNow + 100);
            ASSERT_TRUE(written());
        }
        // Followed (said or not) once the file stands still, and the samples written into it.
        ASSERT_TRUE(test::waitUntil([&] { return !followed.empty(); }));
        ASSERT_TRUE(written());
        ASSERT_TRUE(test::waitUntil([&] { return writer->status().saving && writer->status().waiting == 0; }));
        writer.reset();
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(RawDb(path()).value("PRAGMA integrity_check"), "ok");
        EXPECT_EQ(RawDb(path()).integer("SELECT COUNT(*) FROM health_checks"), expected + 5) << said;
        if (c.copy) {
            ASSERT_EQ(followed.size(), 1u);
            EXPECT_EQ(followed.front().change, StoreWriter::FileChange::rewritten);
            EXPECT_TRUE(followed.front().recording);
        } else {
            for (const StoreWriter::Followed &f : followed)
                EXPECT_EQ(f.change, StoreWriter::FileChange::none);
            EXPECT_EQ(said.find("written over in place"), std::string::npos) << said;
        }
        EXPECT_EQ(said.find("SQL Error"), std::string::npos) << said;
        // Opened again at once: nothing waited for a file being put in place.
        EXPECT_EQ(said.find("waited for the history file"), std::string::npos) << said;
    }
}

// `cp backup.db metrics.db` empties the file, then writes the backup into it piece by piece: a look
// or a write of Tesmar's in between finds the file written over, and not yet the backup. What stands
// there is opened once it has stood still, whole: the copy is followed once, its rows kept, and the
// sample of the moment written into it.
TEST_F(StoreFileAtPathTest, ABackupBeingCopiedInPlaceIsOpenedOnceTheCopyIsOver)
{
    struct Case {
        const char *name;
        int copiedFirst; // bytes of the backup in the file when Tesmar looks
    };
    const QString backup = dir.file(QStringLiteral("backup.db"));
    for (const Case c : {Case{"the file just emptied", 0}, Case{"its first pages copied", 8192}}) {
        SCOPED_TRACE(c.name);
        for (const QString &file : {path(), backup})
            for (const char *suffix : {"", "-wal", "-shm"})
                QFile::remove(file + QLatin1String(suffix));
        followed.clear();
        open(3'000);
        for (int i = 0; i < 20; ++i) {
            save(1, kNow + i);
            ASSERT_TRUE(written());
        }
        makeBackup(backup, 150);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_GT(QFileInfo(backup).size(), c.copiedFirst);

        // The copy under way, as cp leaves the file between its writes (processes of their own).
        ASSERT_EQ(QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("head -c %1 \"$0\" > \"$1\"").arg(c.copiedFirst), backup, path()}), 0);
        ASSERT_TRUE(look());
        save(1, kNow + 100);
        ASSERT_TRUE(written());
        EXPECT_TRUE(followed.empty()) << "a file opened before the copy was over";
        EXPECT_EQ(QFileInfo(path()).size(), c.copiedFirst) << "written into the copy under way";
        // The rest of the copy.
        ASSERT_EQ(QProcess::execute(QStringLiteral("dd"), {QStringLiteral("if=") + backup, QStringLiteral("of=") + path(),
                                                           QStringLiteral("conv=notrunc"), QStringLiteral("status=none")}), 0);

        ASSERT_TRUE(test::waitUntil([&] { return !followed.empty(); }, 15'000));
        ASSERT_TRUE(written());
        ASSERT_TRUE(test::waitUntil([&] { return writer->status().saving && writer->status().waiting == 0; }));
        writer.reset();
        ASSERT_EQ(followed.size(), 1u) << "one copy, followed once";
        EXPECT_EQ(followed.front().change, StoreWriter::FileChange::rewritten);
        EXPECT_TRUE(followed.front().recording);
        EXPECT_EQ(RawDb(path()).value("PRAGMA integrity_check"), "ok");
        EXPECT_EQ(RawDb(path()).integer("SELECT COUNT(*) FROM health_checks"), 150 + 1)
            << "the backup's rows and the sample of the moment";
    }
}

// Quitting while a file put in place has not stood still yet (a restore perhaps still under way):
// the samples that wait for it are given up, and the log says how many and why.
TEST_F(StoreFileAtPathTest, QuittingWhileABackupIsBeingPutInPlaceSaysWhySamplesAreGivenUp)
{
    open(60'000);
    save(3, kNow);
    ASSERT_TRUE(written());
    const QString backup = dir.file(QStringLiteral("backup.db"));
    makeBackup(backup, 10);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(renameOver(backup, path()));
    ASSERT_TRUE(look());
    save(2, kNow + 10);
    ASSERT_TRUE(written());
    testing::internal::CaptureStdout();
    writer.reset();
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("Tesmar stops with 2 samples not saved (The history file is being put in place): they are given up"),
        std::string::npos)
        << said;
    EXPECT_EQ(RawDb(path()).integer("SELECT COUNT(*) FROM health_checks"), 10) << "the backup is left as it was put";
}

// A backup set restored file by file, seconds apart (the file, then its log, then the log's index,
// from a slow disk): one restore, opened whole once the set stands still, its log's rows kept, and
// the samples of those seconds written into it.
TEST_F(StoreFileAtPathTest, ABackupSetRestoredFileByFileIsOneRestore)
{
    open(1'500);
    save(20, kNow);
    ASSERT_TRUE(written());

    // The set: a file with rows in its log, as a Tesmar leaves it while it writes.
    const QString set = dir.file(QStringLiteral("set"));
    ASSERT_TRUE(QDir().mkpath(set));
    const QString backup = set + QStringLiteral("/metrics.db");
    makeBackup(backup, 100);
    ASSERT_FALSE(HasFatalFailure());
    {
        RawDb raw(backup);
        ASSERT_EQ(raw.exec("PRAGMA wal_checkpoint(TRUNCATE);"), "");
        std::vector<NetworkMetric> inLog;
        for (int i = 0; i < 30; ++i)
            inLog.push_back(makeMetric(kNow - 3600 + i));
        raw.insertSamples(inLog);
        // Left as a Tesmar that stops unexpectedly leaves it: the log is not copied in.
        sqlite3_db_config(raw.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
    ASSERT_GT(QFileInfo(backup + QStringLiteral("-wal")).size(), 0);

    for (const char *suffix : {"", "-wal", "-shm"}) {
        ASSERT_TRUE(renameOver(backup + QLatin1String(suffix), path() + QLatin1String(suffix))) << suffix;
        ASSERT_TRUE(look());
        save(1, kNow + 50 + std::strlen(suffix));
        ASSERT_TRUE(written());
        EXPECT_TRUE(followed.empty()) << "opened before the set was whole (after " << suffix << ")";
    }
    ASSERT_TRUE(test::waitUntil([&] { return !followed.empty(); }));
    ASSERT_TRUE(written());
    EXPECT_EQ(followed.size(), 1u) << "one restore";
    EXPECT_EQ(followed.front().change, StoreWriter::FileChange::replaced);
    EXPECT_TRUE(followed.front().recording);
    writer.reset();
    EXPECT_EQ(RawDb(path()).value("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(RawDb(path()).integer("SELECT COUNT(*) FROM health_checks"), 100 + 30 + 3)
        << "the set's rows, those of its log, and the samples of those seconds";
}

// Whether a file being put in place has stood still: what it and a log with writes in it are, not
// the empty log and the index another program's connection makes beside it as it opens the file
// (and removes as it closes it), which a program that reads every moment does all the time.
TEST_F(StoreFileAtPathTest, AFilePutInPlaceStandsStillWhateverAnotherProgramsConnectionsMakeBesideIt)
{
    const QString wal = path() + QStringLiteral("-wal");
    const QString shm = path() + QStringLiteral("-shm");
    const auto write = [](const QString &file, const QByteArray &bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly) {
        QFile f(file);
        return f.open(mode) && f.write(bytes) == bytes.size();
    };
    struct Case {
        const char *name;
        std::function<bool()> before; // the set as the wait began
        std::function<bool()> change;
        bool still;
    };
    const std::vector<Case> cases = {
        {"another program opened the file", [] { return true; },
            [&] { return write(wal, {}) && write(shm, QByteArray(32768, '\0')); }, true},
        {"and closed it again", [&] { return write(wal, {}) && write(shm, QByteArray(32768, '\0')); },
            [&] { return QFile::remove(wal) && QFile::remove(shm); }, true},
        {"a log with writes put beside it", [] { return true; }, [&] { return write(wal, QByteArray(4096, 'w')); }, false},
        {"its log written on", [&] { return write(wal, QByteArray(4096, 'w')); },
            [&] { return write(wal, QByteArray(4096, 'w'), QIODevice::Append); }, false},
        {"another file put in its place", [] { return true; },
            [&] { return write(path() + QStringLiteral(".new"), QByteArray(4096, 'f')) && renameOver(path() + QStringLiteral(".new"), path()); },
            false},
        // (Longer: the file system's clock may not have moved on.)
        {"the file written on", [] { return true; }, [&] { return write(path(), QByteArray(8192, 'g')); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(path() + QLatin1String(suffix));
        ASSERT_TRUE(write(path(), QByteArray(4096, 'f')));
        ASSERT_TRUE(c.before());
        const StoreFileAtPath::Set before = StoreFileAtPath::setAt(path());
        ASSERT_TRUE(c.change());
        EXPECT_EQ(StoreFileAtPath::setAt(path()).stoodStillSince(before), c.still);
    }
}

// A program that reads the history every moment (a dashboard of the user's own, a script) makes an
// empty log and the log's index beside the file each time it opens it, and removes them as it
// closes it: a backup renamed over the store meanwhile still stands still, and is recorded into.
TEST_F(StoreFileAtPathTest, ABackupIsRecordedIntoWhileAnotherProgramReadsItEveryMoment)
{
    open();
    save(5, kNow);
    ASSERT_TRUE(written());
    const QString backup = dir.file(QStringLiteral("backup.db"));
    makeBackup(backup, 150);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(renameOver(backup, path()));

    // It opens the file anew four times a second, reads, and lets go: a connection of its own each time.
    const QString stop = dir.file(QStringLiteral("stop-reading"));
    QProcess reader;
    reader.start(QStringLiteral("sh"),
        {QStringLiteral("-c"),
            QStringLiteral("while [ ! -e \"$1\" ]; do (echo 'SELECT COUNT(*) FROM health_checks;'; sleep 0.25) | "
                           "sqlite3 \"$0\" >/dev/null 2>&1; done"),
            path(), stop});
    ASSERT_TRUE(reader.waitForStarted());
    const auto stopReading = [&] {
        QFile(stop).open(QIODevice::WriteOnly);
        reader.waitForFinished(30'000);
    };

    save(1, kNow + 100);
    ASSERT_TRUE(look());
    const bool recorded = test::waitUntil([&] { return !followed.empty(); }, 15'000);
    stopReading();
    ASSERT_TRUE(recorded) << "a restore read every moment never stood still";
    ASSERT_TRUE(written());
    EXPECT_EQ(followed.front().change, StoreWriter::FileChange::replaced);
    EXPECT_TRUE(followed.front().recording);
    writer.reset();
    EXPECT_EQ(RawDb(path()).integer("SELECT COUNT(*) FROM health_checks"), 151);
}

// The look that found another file at the path, and then nothing there (its folder renamed away
// meanwhile): a new history begins, as for a store deleted, never a store that cannot be opened.
TEST_F(StoreFileAtPathTest, AFileReplacedAndThenItsFolderRenamedAwayBeginsANewHistory)
{
    const QString folder = dir.file(QStringLiteral("Tesmar"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString store = folder + QStringLiteral("/metrics.db");
    StoreWriter::Options options;
    options.settleMs = 300;
    start(store, options);
    ASSERT_FALSE(HasFatalFailure());
    save(3, kNow);
    ASSERT_TRUE(written());

    const QString backup = dir.file(QStringLiteral("backup.db"));
    makeBackup(backup, 10);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(renameOver(backup, store));
    ASSERT_TRUE(look());
    ASSERT_TRUE(renameOver(folder, folder + QStringLiteral(".old")));
    ASSERT_TRUE(test::waitUntil([&] { return !followed.empty(); }));
    EXPECT_EQ(followed.front().change, StoreWriter::FileChange::deleted);
    EXPECT_FALSE(QFileInfo::exists(folder)) << "nothing is made before the new history starts";
}

// The store's log and its index taken away by hand while a connection has them open are not
// another file put in its place, also once another connection opened the file again and made an
// empty log anew before the look; a log of another history's put beside the file is.
TEST_F(StoreFileAtPathTest, ALogRemovedByHandIsToldFromAnotherFilesLog)
{
    struct Case {
        const char *name;
        std::function<void()> after; // what follows the removal, before the look
        DatabaseService::FileAtPath change;
    };
    const QString other = dir.file(QStringLiteral("other.db"));
    const Case cases[] = {
        {"removed", [] {}, DatabaseService::FileAtPath::logRemoved},
        {"removed, and the file read again by another connection", [&] {
             EXPECT_EQ(RawDb(path()).value("SELECT COUNT(*) FROM health_checks"), "1");
         }, DatabaseService::FileAtPath::logRemoved},
        {"another history's log put in its place", [&] {
             makeBackup(other, 3);
             {
                 RawDb raw(other);
                 raw.insertSamples({makeMetric(kNow + 1)});
                 sqlite3_db_config(raw.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
             }
             EXPECT_TRUE(renameOver(other + QStringLiteral("-wal"), path() + QStringLiteral("-wal")));
         }, DatabaseService::FileAtPath::logReplaced},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString &file : {path(), other})
            for (const char *suffix : {"", "-wal", "-shm"})
                QFile::remove(file + QLatin1String(suffix));
        DatabaseService store(path(), clock);
        ASSERT_TRUE(store.initialize());
        // As the writer leaves it after a write: its log emptied.
        ASSERT_TRUE(store.saveMetric(makeMetric(kNow)));
        ASSERT_TRUE(store.emptyLog());
        ASSERT_EQ(store.fileAtPath(), DatabaseService::FileAtPath::same);
        for (const char *suffix : {"-wal", "-shm"})
            ASSERT_TRUE(QFile::remove(path() + QLatin1String(suffix)));
        c.after();
        ASSERT_FALSE(HasFailure());
        EXPECT_EQ(store.fileAtPath(), c.change);
    }
}

// After Tesmar stopped unexpectedly with writes in its log, a backup copied back beside that log:
// the file is sound and the log is not its own. Said as that, with the way out, not as a damaged
// file; neither is changed, and once the log is removed the file is opened as it is.
TEST_F(StoreFileAtPathTest, ASoundFileBesideALogNotItsOwnIsSaidSoAndLeftAsItIs)
{
    const QString backup = dir.file(QStringLiteral("backup.db"));
    makeBackup(backup, 150);
    ASSERT_FALSE(HasFatalFailure());
    makeBackup(path(), 10);
    ASSERT_FALSE(HasFatalFailure());
    {
        RawDb raw(path());
        std::vector<NetworkMetric> more;
        for (int i = 0; i < 2000; ++i)
            more.push_back(makeMetric(kNow + i));
        raw.insertSamples(more);
        sqlite3_db_config(raw.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
    ASSERT_GT(QFileInfo(path() + QStringLiteral("-wal")).size(), 0);
    ASSERT_TRUE(copyInPlace(backup, path()));
    QFile copied(path());
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    const QByteArray bytes = copied.readAll();
    copied.close();

    testing::internal::CaptureStdout();
    StoreWriter::Options options;
    options.retryIntervalMs = 50;
    writer = std::make_unique<StoreWriter>(path(), options);
    writer->start(dateFromSecondsSince1970(kNow), 1, 100, {});
    ASSERT_TRUE(test::waitUntil([&] { return writer->status().ready; }));
    save(2, kNow + 5000);
    ASSERT_TRUE(written());
    EXPECT_EQ(writer->status().problem, StoreProblem::logNotItsOwn);
    EXPECT_FALSE(writer->status().saving);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("is not its own"), std::string::npos) << said;
    EXPECT_NE(said.find("remove " + path().toStdString() + "-wal and " + path().toStdString() + "-shm"), std::string::npos) << said;
    EXPECT_EQ(said.find("damaged;"), std::string::npos) << said;
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), bytes) << "the file is left as it is";
    copied.close();

    // The way out: the log removed, the file opens as it is and takes the samples that waited.
    for (const char *suffix : {"-wal", "-shm"})
        ASSERT_TRUE(QFile::remove(path() + QLatin1String(suffix)));
    ASSERT_TRUE(test::waitUntil([&] { return writer->status().saving; }));
    writer.reset();
    EXPECT_EQ(RawDb(path()).value("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(RawDb(path()).integer("SELECT COUNT(*) FROM health_checks"), 152);
}


std::size_t occurrences(const std::string &text, const std::string &part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// A backup renamed over the store that another program then touches all the time never stands
// still. The samples of the meantime wait for it, counted in the status, which says so once the
// wait is longer than a moment; those the full queue gives up are counted and said; and once the
// wait has lasted its limit the file is opened as it is and takes what waited.
TEST_F(StoreFileAtPathTest, AFileThatNeverStandsStillIsWaitedForInPlainSightAndOpenedAfterABoundedWait)
{
    StoreWriter::Options options = quick();
    options.settleLimitMs = 3'000;
    options.maxWaitingWrites = 4;
    start(path(), options);
    ASSERT_FALSE(HasFatalFailure());
    save(3, kNow);
    ASSERT_TRUE(written());
    const QString backup = dir.file(QStringLiteral("backup.db"));
    makeBackup(backup, 20);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(renameOver(backup, path()));

    // Touched every 50 ms from now on (its times set anew, as a sync tool or `touch` in a loop does).
    std::atomic<bool> touching = true;
    const QByteArray native = QFile::encodeName(path());
    std::thread toucher([&] {
        while (touching) {
            ::utimensat(AT_FDCWD, native.constData(), nullptr, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const auto stopTouching = [&] {
        touching = false;
        toucher.join();
    };

    testing::internal::CaptureStdout();
    ASSERT_TRUE(look());
    for (int i = 0; i < 6; ++i) {
        save(1, kNow + 10 + i);
        ASSERT_TRUE(written());
    }
    // Counted while it waits, and said to wait once the wait is longer than a moment.
    const bool counted = test::waitUntil([&] {
        const StoreWriter::Status &s = writer->status();
        return s.waiting == 4 && s.dropped == 2 && !s.saving && s.problem == StoreProblem::beingReplaced;
    });
    const StoreWriter::Status waiting = writer->status();
    const bool opened = test::waitUntil([&] { return !followed.empty(); }, 15'000);
    stopTouching();
    const bool saved = test::waitUntil([&] { return writer->status().saving && writer->status().waiting == 0; });
    ASSERT_TRUE(written());
    const std::string log = testing::internal::GetCapturedStdout();

    EXPECT_TRUE(counted) << "status: saving " << waiting.saving << ", " << waiting.waiting << " waiting, "
                         << waiting.dropped << " dropped\n" << log;
    ASSERT_TRUE(opened) << "a file that never stood still was never opened\n" << log;
    EXPECT_EQ(followed.front().change, StoreWriter::FileChange::replaced);
    EXPECT_TRUE(followed.front().recording);
    EXPECT_TRUE(saved);
    EXPECT_EQ(RawDb(path()).integer("SELECT COUNT(*) FROM health_checks"), 20 + 4);
    EXPECT_NE(log.find("History is not being saved: The history file is being put in place ("), std::string::npos) << log;
    EXPECT_NE(log.find("has not stood still for 3 s since it was put in place"), std::string::npos) << log;
    EXPECT_NE(log.find("4 samples that waited for the history file being put in place are saved into it; 2 older "
                       "samples could not be kept meanwhile"),
        std::string::npos)
        << log;
}

// A backup copied over the store in place whose length is the store's, its times then put back as
// they were (touch -r, cp -p): the change time, which no program sets back, tells it. Whatever moves
// only the change time of the history Tesmar left (a mode changed and back, a hard link made by a
// backup tool) is no restore.
TEST_F(StoreFileAtPathTest, ABackupCopiedInPlaceWithItsTimesPutBackIsFollowedAndAChangeOfModeIsNot)
{
    open();
    save(10, kNow);
    ASSERT_TRUE(written());
    // A backup of the store as it stands, then samples that leave its length as it is.
    const QString backup = dir.file(QStringLiteral("backup.db"));
    bool sameLength = false;
    for (int attempt = 0; attempt < 20 && !sameLength; ++attempt) {
        QFile::remove(backup);
        ASSERT_TRUE(copyInPlace(path(), backup));
        save(1, kNow + 100 + attempt);
        ASSERT_TRUE(written());
        sameLength = QFileInfo(path()).size() == QFileInfo(backup).size();
    }
    ASSERT_TRUE(sameLength);
    const qint64 inBackup = RawDb(backup).integer("SELECT COUNT(*) FROM health_checks");
    ASSERT_LT(inBackup, RawDb(path()).integer("SELECT COUNT(*) FROM health_checks"));
    ASSERT_TRUE(look());
    ASSERT_TRUE(followed.empty()) << "Tesmar's own writes taken for a copy";

    const QByteArray native = QFile::encodeName(path());
    struct stat before {};
    ASSERT_EQ(::stat(native.constData(), &before), 0);
    // The change time moves at the file system's pace: the copy comes once it has.
    const QString tick = dir.file(QStringLiteral("tick"));
    ASSERT_TRUE(test::waitUntil([&] {
        QFile ticking(tick);
        if (ticking.open(QIODevice::Append))
            ticking.write("x");
        ticking.close();
        struct stat st {};
        return ::stat(QFile::encodeName(tick).constData(), &st) == 0 &&
               (st.st_ctim.tv_sec != before.st_ctim.tv_sec || st.st_ctim.tv_nsec != before.st_ctim.tv_nsec);
    }));
    ASSERT_TRUE(copyInPlace(backup, path()));
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, native.constData(), times, 0), 0);
    struct stat after {};
    ASSERT_EQ(::stat(native.constData(), &after), 0);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    ASSERT_TRUE(look());
    ASSERT_TRUE(test::waitUntil([&] { return !followed.empty(); })) << "a backup copied in place taken for the history Tesmar left";
    EXPECT_EQ(followed.front().change, StoreWriter::FileChange::rewritten);
    EXPECT_TRUE(followed.front().recording);
    save(1, kNow + 500);
    ASSERT_TRUE(written());
    EXPECT_EQ(RawDb(path()).integer("SELECT COUNT(*) FROM health_checks"), inBackup + 1) << "the backup's rows and the sample since";

    // Only the change time moves: the history is the one Tesmar left, whether the change comes
    // between its writes (the file let go of) or while a write waits for a lock another program
    // holds (the file kept open, its log empty since Tesmar's last write).
    qint64 expected = inBackup + 1;
    double at = kNow + 600;
    int links = 0;
    const std::function<bool()> changes[] = {
        [&] { return ::chmod(native.constData(), 0640) == 0 && ::chmod(native.constData(), 0600) == 0; },
        [&] {
            const QString link = dir.file(QStringLiteral("hard-link-%1.db").arg(++links));
            return ::link(native.constData(), QFile::encodeName(link).constData()) == 0;
        },
    };
    for (const auto &change : changes) {
        for (const bool whileLocked : {false, true}) {
            SCOPED_TRACE(std::string(&change == changes ? "a change of mode" : "a new name") +
                         (whileLocked ? ", while a write waits for a lock" : ", between writes"));
            const std::size_t before = followed.size();
            if (whileLocked) {
                RawDb other(path());
                ASSERT_EQ(other.exec("BEGIN IMMEDIATE;"), "");
                save(1, at);
                ASSERT_TRUE(test::waitUntil([&] { return writer->status().problem == StoreProblem::busy; }));
                ASSERT_TRUE(change());
                ASSERT_EQ(other.exec("ROLLBACK;"), "");
            } else {
                ASSERT_TRUE(change());
                ASSERT_TRUE(look());
                save(1, at);
            }
            ++at;
            ++expected;
            ASSERT_TRUE(test::waitUntil([&] { return writer->status().saving && writer->status().waiting == 0; }));
            ASSERT_TRUE(written());
            ASSERT_TRUE(look());
            for (std::size_t i = before; i < followed.size(); ++i)
                EXPECT_EQ(followed[i].change, StoreWriter::FileChange::none) << "a change of mode or a new name taken for a restore";
        }
    }
    EXPECT_EQ(RawDb(path()).integer("SELECT COUNT(*) FROM health_checks"), expected);
}

// A log that is not the store's put beside it between Tesmar's writes (the file, sound alone, left
// as it is): another history's, or another program's database's. Either is said to be a log that is
// not the file's own, with the way out, once, however often the samples that wait try again; the
// sound history is not said to be damaged or another program's.
TEST_F(StoreFileAtPathTest, AForeignLogPutBesideTheStoreIsSaidOnceWithTheWayOut)
{
    struct Case {
        const char *name;
        bool history; // another history's log; otherwise another program's database's
    };
    for (const Case c : {Case{"another history's log", true}, Case{"another program's database's log", false}}) {
        SCOPED_TRACE(c.name);
        writer.reset();
        for (const QString &file : {path(), dir.file(QStringLiteral("other.db"))})
            for (const char *suffix : {"", "-wal", "-shm"})
                QFile::remove(file + QLatin1String(suffix));
        open();
        save(5, kNow);
        ASSERT_TRUE(written());
        const QString other = dir.file(QStringLiteral("other.db"));
        if (c.history) {
            makeBackup(other, 3);
            ASSERT_FALSE(HasFatalFailure());
            RawDb raw(other);
            std::vector<NetworkMetric> more;
            for (int i = 0; i < 500; ++i)
                more.push_back(makeMetric(kNow + 1000 + i));
            raw.exec("DELETE FROM health_checks;");
            raw.insertSamples(more);
            sqlite3_db_config(raw.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        } else {
            ASSERT_TRUE(test::makeOtherProgramsLog(other));
        }
        ASSERT_FALSE(HasFatalFailure());
        // As it was, copied by another process (a descriptor of this process's own would drop the
        // writer's locks when closed).
        const QString asItWas = dir.file(QStringLiteral("as-it-was.db"));
        QFile::remove(asItWas);
        ASSERT_TRUE(copyInPlace(path(), asItWas));

        Said saying;
        ASSERT_TRUE(renameOver(other + QStringLiteral("-wal"), path() + QStringLiteral("-wal")));
        save(1, kNow + 10);
        ASSERT_TRUE(written());
        const bool refused = test::waitUntil([&] { return writer->status().problem == StoreProblem::logNotItsOwn; });
        // Tried again every 50 ms meanwhile.
        for (int i = 0; i < 3; ++i) {
            save(1, kNow + 20 + i);
            ASSERT_TRUE(written());
        }
        const std::string wayOut = "remove " + path().toStdString() + "-wal and " + path().toStdString() + "-shm";
        // Ten retries' time (one every 50 ms): the way out is not said again meanwhile.
        test::spin(500);
        const std::string log = saying.take();
        ASSERT_TRUE(refused) << log;
        EXPECT_EQ(occurrences(log, wayOut), 1u) << log;
        EXPECT_EQ(log.find("belongs to another program"), std::string::npos) << log;
        EXPECT_EQ(QProcess::execute(QStringLiteral("cmp"), {QStringLiteral("-s"), asItWas, path()}), 0)
            << "the file is left as it is";
    }
}

// Another database's log written over the store's in place (`cp other.db-wal metrics.db-wal` keeps
// the file and rewrites its bytes), or a backup copied over the store in place, at the moment a
// write has them: as the write's checkpoint begins, or once it has copied its first page. Nothing
// of the other log goes into the history, and nothing of the write into the backup. The samples of
// that write are kept: with the other log beside the sound history, that is said once with the
// way out (the log left as it was put there), and they are saved once it is taken away; a backup is
// followed as one copied in place, and they are saved into it.
TEST_F(StoreFileAtPathTest, AFileOrItsLogWrittenOverInPlaceAsAWriteHasItKeepsTheHistoryAndTheWritesSamples)
{
    using Moment = test::WrittenOverInCheckpoint::Moment;
    struct Case {
        const char *name;
        bool log; // the log written over; otherwise the file
        Moment moment;
    };
    const QString otherLog = dir.file(QStringLiteral("other.db-wal"));
    const QString backup = dir.file(QStringLiteral("backup.db"));
    ASSERT_TRUE(test::makeOtherProgramsLog(dir.file(QStringLiteral("other.db"))));
    makeBackup(backup, 150);
    ASSERT_FALSE(HasFatalFailure());
    constexpr int kBefore = 5;
    constexpr int kWrite = 300; // pages enough for a checkpoint to copy several
    for (const Case c : {Case{"another database's log, as the checkpoint begins", true, Moment::begins},
                         Case{"another database's log, as the checkpoint copies", true, Moment::copies},
                         Case{"a backup of the store, as the checkpoint begins", false, Moment::begins},
                         Case{"a backup of the store, as the checkpoint copies", false, Moment::copies}}) {
        SCOPED_TRACE(c.name);
        openAfresh();
        ASSERT_FALSE(HasFatalFailure());
        save(kBefore, kNow);
        ASSERT_TRUE(written());
        ASSERT_TRUE(letGo());
        const QString asItWas = dir.file(QStringLiteral("as-it-was.db"));
        QFile::remove(asItWas);
        ASSERT_TRUE(copyInPlace(path(), asItWas));

        Said saying;
        {
            test::WrittenOverInCheckpoint fault(c.moment, [&] {
                EXPECT_TRUE(c.log ? copyInPlace(otherLog, path() + QStringLiteral("-wal")) : copyInPlace(backup, path()));
            });
            save(kWrite, kNow + 100);
            ASSERT_TRUE(written());
            ASSERT_TRUE(fault.fired());
        }
        ASSERT_TRUE(test::waitUntil([&] { return !followed.empty(); })) << "the write's own files taken as they were";
        if (c.log) {
            EXPECT_EQ(followed.front().change, StoreWriter::FileChange::logReplaced);
            EXPECT_FALSE(followed.front().recording);
            EXPECT_EQ(followed.front().problem, StoreProblem::logNotItsOwn);
            EXPECT_TRUE(test::waitUntil([&] { return writer->status().problem == StoreProblem::logNotItsOwn; }));
            EXPECT_EQ(writer->status().waiting, kWrite) << "the samples of that write are kept";
            EXPECT_TRUE(sameBytes(path(), asItWas)) << "the history is left as it was";
            EXPECT_TRUE(sameBytes(path() + QStringLiteral("-wal"), otherLog)) << "the other log is left as it was put";
            // The way out.
            for (const char *suffix : {"-wal", "-shm"})
                ASSERT_TRUE(QFile::remove(path() + QLatin1String(suffix)));
        } else {
            EXPECT_EQ(followed.front().change, StoreWriter::FileChange::rewritten);
            EXPECT_TRUE(followed.front().recording);
        }
        ASSERT_TRUE(test::waitUntil([&] { return writer->status().saving && writer->status().waiting == 0; }));
        writer.reset();
        const std::string said = saying.take();
        EXPECT_EQ(RawDb(path()).value("PRAGMA integrity_check"), "ok") << said;
        EXPECT_EQ(RawDb(path()).integer("SELECT COUNT(*) FROM health_checks"), (c.log ? kBefore : 150) + kWrite) << said;
        EXPECT_EQ(followed.size(), 1u) << said;
        EXPECT_EQ(said.find("belongs to another program"), std::string::npos) << said;
        EXPECT_EQ(said.find("SQL Error"), std::string::npos) << said;
        if (c.log) {
            const std::string wayOut = "remove " + path().toStdString() + "-wal and " + path().toStdString() + "-shm";
            EXPECT_EQ(occurrences(said, wayOut), 1u) << said;
        }
    }
}

// Another database's log copied over the store's again and again by a real cp, at whatever moment
// it comes, while Tesmar writes samples one after another and the dashboard reads the history every
// moment (so the log stays beside the file between the writes, and each copy writes over it in
// place). Whenever the other log is found, it is taken away (the way out); whatever moment a copy
// came at, the history is never replaced nor damaged, and every sample is in it.
TEST_F(StoreFileAtPathTest, LogsCopiedOverTheStoresWhileItIsWrittenAndReadNeverReplaceTheHistory)
{
    const QString other = dir.file(QStringLiteral("other.db"));
    ASSERT_TRUE(test::makeOtherProgramsLog(other));
    open();
    std::atomic<bool> reading = true;
    std::thread dashboard([&] {
        MockTimeProvider readerClock{dateFromSecondsSince1970(kNow)};
        DatabaseService reader(path(), readerClock);
        reader.setYields(true);
        QuietSqlErrors quiet;
        while (reading) {
            if (reader.openIfThere()) {
                reader.getTableCount(DatabaseService::Table::healthChecks);
                reader.letGo();
            }
        }
    });
    const auto wayOut = [&] {
        for (const char *suffix : {"-wal", "-shm"})
            QFile::remove(path() + QLatin1String(suffix));
    };
    Said saying;
    std::string said;
    bool finished = false;
    const auto finish = [&] {
        if (std::exchange(finished, true))
            return;
        reading = false;
        dashboard.join();
        writer.reset();
        said = saying.take();
        if (HasFailure())
            std::fputs(said.c_str(), stdout);
    };
    const auto atEnd = qScopeGuard(finish);
    int saved = 0;
    for (int copy = 0; copy < 30 && !HasFailure(); ++copy) {
        QProcess cp;
        cp.start(QStringLiteral("cp"), {other + QStringLiteral("-wal"), path() + QStringLiteral("-wal")});
        // Samples one after another while the copy is made, and a moment after.
        for (int burst = 0; cp.state() != QProcess::NotRunning || burst < 3; ++burst) {
            save(1, kNow + saved++);
            ASSERT_TRUE(written());
        }
        // (A copy made as SQLite removes the log may find no file to write over, and fail.)
        if (cp.state() != QProcess::NotRunning)
            cp.waitForFinished();
        ASSERT_TRUE(look());
        ASSERT_TRUE(test::waitUntil([&] {
            const StoreWriter::Status st = writer->status();
            return (st.saving && st.waiting == 0) || st.problem == StoreProblem::logNotItsOwn;
        }));
        if (writer->status().problem == StoreProblem::logNotItsOwn)
            wayOut();
        ASSERT_TRUE(test::waitUntil([&] { return writer->status().saving && writer->status().waiting == 0; }))
            << writer->status().waiting;
        EXPECT_EQ(shell(QStringLiteral("file:") + path() + QStringLiteral("?immutable=1"),
                      QStringLiteral("SELECT COUNT(*) >= 0 FROM health_checks;")),
            QStringLiteral("1"))
            << "after copy " << copy << ": the history is gone or damaged";
    }
    // A copy found by no write yet is taken away too.
    wayOut();
    save(1, kNow + saved++);
    ASSERT_TRUE(written());
    ASSERT_TRUE(test::waitUntil([&] { return writer->status().saving && writer->status().waiting == 0; }));
    finish();
    EXPECT_EQ(RawDb(path()).value("PRAGMA integrity_check"), "ok") << said;
    EXPECT_EQ(RawDb(path()).integer("SELECT COUNT(*) FROM health_checks"), saved) << said;
    EXPECT_EQ(said.find("belongs to another program"), std::string::npos) << said;
}

} // namespace
} // namespace tesmar::store_file_at_path
