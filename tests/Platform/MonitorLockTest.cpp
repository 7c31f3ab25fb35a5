// The lock beside a store that only one Tesmar holds: one holder per store, a second one waits,
// another store is another lock, a file in the lock's place that is no file of the user's is never
// used, and a lock file removed or replaced under its holder never makes two holders. The store file
// is locked too, so a store reached by another name (a hard link) has one holder, and the lock
// never drops the locks SQLite's connections of the process hold on the file.

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/file.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include <sqlite3.h>

#include "Platform/MonitorLock.h"
#include "support/AnotherUsersLink.h"
#include "support/FileLocks.h"
#include "support/TestEnvironment.h"

namespace tesmar {
namespace {

QByteArray note(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

ino_t inode(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

bool makeFile(const QString &path, const QByteArray &content = "store\n")
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

bool hardLink(const QString &from, const QString &to)
{
    return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// A connection to a store in WAL mode that has read it: SQLite holds its locks on the file.
class Connection {
public:
    explicit Connection(const QString &path)
    {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            return;
        ok_ = sqlite3_exec(db_,
                  "PRAGMA journal_mode = WAL; CREATE TABLE IF NOT EXISTS t (x); INSERT INTO t VALUES (1); SELECT COUNT(*) FROM t;",
                  nullptr, nullptr, nullptr)
            == SQLITE_OK;
    }
    ~Connection() { close(); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    bool ok() const { return ok_; }
    void close()
    {
        sqlite3_close(db_);
        db_ = nullptr;
    }

private:
    sqlite3 *db_ = nullptr;
    bool ok_ = false;
};

// A store whose lock one holds and another waits for.
struct HeldAndAwaited {
    test::ScratchDir dir;
    QString store = dir.file(QStringLiteral("metrics.db"));
    MonitorLock holder{store};
    MonitorLock waiter{store};

    ::testing::AssertionResult lock()
    {
        if (holder.tryLock() != MonitorLock::State::held || waiter.tryLock() != MonitorLock::State::busy)
            return ::testing::AssertionFailure() << "not one holder and one waiting";
        return ::testing::AssertionSuccess();
    }
};

TEST(MonitorLock, OneHolderPerStoreAndTheNextOnceItLetsGo)
{
    test::ScratchDir dir;
    const QString store = dir.file(QStringLiteral("metrics.db"));
    MonitorLock first(store);
    MonitorLock second(store);
    EXPECT_EQ(first.path(), dir.file(QStringLiteral("metrics.db.monitor.lock")));

    ASSERT_EQ(first.tryLock(), MonitorLock::State::held);
    EXPECT_EQ(first.tryLock(), MonitorLock::State::held) << "asking again keeps it";
    EXPECT_EQ(second.tryLock(), MonitorLock::State::busy);
    EXPECT_EQ(second.tryLock(), MonitorLock::State::busy) << "a busy attempt drops nothing of the holder's";
    EXPECT_TRUE(second.problem().isEmpty());

    // Owner-only, naming the holder and its computer; the store itself is never touched.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(first.path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(note(first.path()), QByteArray::number(static_cast<qint64>(::getpid())) + '\n' + MonitorLock::thisComputer().toLatin1() + '\n');
    EXPECT_FALSE(MonitorLock::thisComputer().isEmpty());
    EXPECT_TRUE(second.holderComputer().isEmpty() || second.holderComputer() == MonitorLock::thisComputer());
    EXPECT_FALSE(QFile::exists(store));

    // Another store, even in the same folder, has a lock of its own.
    MonitorLock other(dir.file(QStringLiteral("other.db")));
    EXPECT_EQ(other.tryLock(), MonitorLock::State::held);

    first.release();
    EXPECT_FALSE(first.isHeld());
    EXPECT_EQ(second.tryLock(), MonitorLock::State::held);
    EXPECT_EQ(first.tryLock(), MonitorLock::State::busy);
    EXPECT_TRUE(QFile::exists(first.path())) << "the file stays: its lock, not the file, tells who holds it";
}

// A store reached through a link (a second home's metrics.db leading to the first's, by a path of
// its own or a relative one, or through a linked folder) has its lock beside the file the link
// leads to, also while that file is still to be made: every way to the store is one lock.
TEST(MonitorLock, AStoreReachedThroughALinkIsLockedBesideTheFileItLeadsTo)
{
    test::ScratchDir first;
    test::ScratchDir second;
    const QString store = first.file(QStringLiteral("metrics.db"));
    const QString lock = first.file(QStringLiteral("metrics.db.monitor.lock"));
    const struct {
        const char *name;
        QString link;   // made in the second home
        QString target; // what it names
        QString path;   // the second home's way to the store
    } ways[] = {
        {"a link", second.file(QStringLiteral("metrics.db")), store, second.file(QStringLiteral("metrics.db"))},
        {"a relative link", second.file(QStringLiteral("relative.db")), QDir(second.path()).relativeFilePath(store),
            second.file(QStringLiteral("relative.db"))},
        {"a linked folder", second.file(QStringLiteral("Tesmar")), first.path(), second.file(QStringLiteral("Tesmar/metrics.db"))},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.name);
        ASSERT_EQ(::symlink(QFile::encodeName(way.target).constData(), QFile::encodeName(way.link).constData()), 0);
        EXPECT_EQ(MonitorLock::pathFor(way.path), lock) << "before the store is made";
    }
    EXPECT_EQ(MonitorLock::pathFor(store), lock);

    QFile made(store);
    ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    made.close();
    MonitorLock holder(store);
    ASSERT_EQ(holder.tryLock(), MonitorLock::State::held);
    for (const auto &way : ways) {
        SCOPED_TRACE(way.name);
        MonitorLock other(way.path);
        EXPECT_EQ(other.path(), lock);
        EXPECT_EQ(other.tryLock(), MonitorLock::State::busy);
    }
    EXPECT_FALSE(QFile::exists(second.file(QStringLiteral("metrics.db.monitor.lock")))) << "a lock of the link's own";
}

// A second home whose metrics.db is the first one's file by another name (a hard link in a folder
// of its own, beside which it has a lock file of its own): one holder, however the file is reached,
// also when the store file is made after the first holder took the lock (that one locks it at its
// next look, and the first of the two to lock the file holds the lock then).
TEST(MonitorLock, AStoreReachedByAnotherNameHasOneHolder)
{
    struct Case {
        const char *name;
        bool madeLater; // the store file is made after the first holder took the lock
    };
    for (const Case c : {Case{"a store there", false}, Case{"a store made later", true}}) {
        SCOPED_TRACE(c.name);
        test::ScratchDir first;
        test::ScratchDir second;
        const QString store = first.file(QStringLiteral("metrics.db"));
        const QString otherName = second.file(QStringLiteral("metrics.db"));
        if (!c.madeLater) {
            ASSERT_TRUE(makeFile(store));
            ASSERT_TRUE(hardLink(store, otherName));
        }
        MonitorLock holder(store);
        MonitorLock other(otherName);
        ASSERT_EQ(holder.tryLock(), MonitorLock::State::held);
        if (c.madeLater) {
            ASSERT_TRUE(makeFile(store));
            ASSERT_TRUE(hardLink(store, otherName));
            // Locked at the holder's next look.
            EXPECT_EQ(holder.keep(), MonitorLock::State::held);
        }
        EXPECT_EQ(other.tryLock(), MonitorLock::State::busy) << "two holders of one store file";
        EXPECT_EQ(other.tryLock(), MonitorLock::State::busy);
        EXPECT_TRUE(other.holderComputer().isEmpty()) << "its lock file names nobody who holds the store";
        EXPECT_EQ(holder.keep(), MonitorLock::State::held);

        holder.release();
        EXPECT_EQ(other.tryLock(), MonitorLock::State::held);
        EXPECT_EQ(holder.tryLock(), MonitorLock::State::busy);
        EXPECT_EQ(other.keep(), MonitorLock::State::held);
    }

    // The file made by the other name first, before the holder looked: the first to lock it holds.
    test::ScratchDir first;
    test::ScratchDir second;
    const QString store = first.file(QStringLiteral("metrics.db"));
    const QString otherName = second.file(QStringLiteral("metrics.db"));
    MonitorLock holder(store);
    ASSERT_EQ(holder.tryLock(), MonitorLock::State::held);
    ASSERT_TRUE(makeFile(store));
    ASSERT_TRUE(hardLink(store, otherName));
    MonitorLock other(otherName);
    ASSERT_EQ(other.tryLock(), MonitorLock::State::held);
    EXPECT_EQ(holder.keep(), MonitorLock::State::busy) << "two holders of one store file";
    EXPECT_FALSE(holder.isHeld());
    EXPECT_EQ(holder.tryLock(), MonitorLock::State::busy);
    other.release();
    EXPECT_EQ(holder.tryLock(), MonitorLock::State::held);
}

// A backup put in the place of the store (renamed over it) while another Tesmar waits for the old
// file by another name: the holder locks the new file at its next look, and lets go of the old one
// only once no connection of the process has it open, so the other begins to write into it only
// once this one no longer can.
TEST(MonitorLock, TheStoreFileReplacedIsLetGoOnlyOnceNoConnectionHasItOpen)
{
    test::ScratchDir first;
    test::ScratchDir second;
    const QString store = first.file(QStringLiteral("metrics.db"));
    const QString otherName = second.file(QStringLiteral("metrics.db"));
    ASSERT_TRUE(makeFile(store, {}));
    ASSERT_TRUE(hardLink(store, otherName));
    MonitorLock holder(store);
    MonitorLock other(otherName);
    ASSERT_EQ(holder.tryLock(), MonitorLock::State::held);
    ASSERT_EQ(other.tryLock(), MonitorLock::State::busy);

    Connection writing(store);
    ASSERT_TRUE(writing.ok());
    const QString backup = first.file(QStringLiteral("backup.db"));
    ASSERT_TRUE(makeFile(backup, {}));
    ASSERT_EQ(std::rename(QFile::encodeName(backup).constData(), QFile::encodeName(store).constData()), 0);

    EXPECT_EQ(holder.keep(), MonitorLock::State::held);
    MonitorLock newcomer(store);
    EXPECT_EQ(newcomer.tryLock(), MonitorLock::State::busy) << "the file put in place is locked";
    EXPECT_EQ(other.tryLock(), MonitorLock::State::busy) << "the old file was let go while a connection still had it";
    EXPECT_EQ(holder.keep(), MonitorLock::State::held);
    EXPECT_EQ(other.tryLock(), MonitorLock::State::busy);

    writing.close();
    EXPECT_EQ(holder.keep(), MonitorLock::State::held);
    EXPECT_EQ(other.tryLock(), MonitorLock::State::held) << "the old file is never let go";
    EXPECT_EQ(newcomer.tryLock(), MonitorLock::State::busy);
}

// SQLite's locks on a file belong to the process, and closing any descriptor of the file drops them
// all. The lock opens the store file, waits on it, lets it go and takes the one put in its place
// while a connection of the process has the file open: SQLite's locks stay. Once the file has no
// name left and no connection has it, nothing of the lock keeps it open.
TEST(MonitorLock, TheStoreFilesDescriptorsLeaveTheLocksOfSqlitesConnections)
{
    test::ScratchDir dir;
    const QString store = dir.file(QStringLiteral("metrics.db"));
    Connection connection(store);
    ASSERT_TRUE(connection.ok());
    const qint64 pid = ::getpid();
    const int sqliteLocks = test::posixLocksHeld(pid, store);
    ASSERT_GT(sqliteLocks, 0);
    struct stat file {};
    ASSERT_EQ(::stat(QFile::encodeName(store).constData(), &file), 0);

    const struct {
        const char *name;
        std::function<void()> run;
    } steps[] = {
        {"held, and another waiting",
            [&] {
                MonitorLock holder(store);
                MonitorLock waiter(store);
                EXPECT_EQ(holder.tryLock(), MonitorLock::State::held);
                EXPECT_EQ(waiter.tryLock(), MonitorLock::State::busy);
                EXPECT_EQ(holder.keep(), MonitorLock::State::held);
                holder.release();
                EXPECT_EQ(waiter.tryLock(), MonitorLock::State::held);
            }},
        {"the store removed and made again under its holder",
            [&] {
                MonitorLock holder(store);
                EXPECT_EQ(holder.tryLock(), MonitorLock::State::held);
                ASSERT_TRUE(QFile::rename(store, store + QStringLiteral(".aside")));
                ASSERT_TRUE(makeFile(store, {}));
                EXPECT_EQ(holder.keep(), MonitorLock::State::held);
                EXPECT_EQ(holder.keep(), MonitorLock::State::held);
                ASSERT_TRUE(QFile::remove(store));
                ASSERT_TRUE(QFile::rename(store + QStringLiteral(".aside"), store));
                EXPECT_EQ(holder.keep(), MonitorLock::State::held);
            }},
        {"the store removed while the connection has it",
            [&] {
                MonitorLock holder(store);
                EXPECT_EQ(holder.tryLock(), MonitorLock::State::held);
                ASSERT_TRUE(QFile::rename(store, store + QStringLiteral(".kept")));
                EXPECT_EQ(holder.keep(), MonitorLock::State::held);
                ASSERT_TRUE(QFile::remove(store + QStringLiteral(".kept")));
                EXPECT_EQ(holder.keep(), MonitorLock::State::held);
            }},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        step.run();
        EXPECT_EQ(test::posixLocksHeld(pid, file), sqliteLocks) << "SQLite's locks were dropped";
        EXPECT_GE(test::descriptorsOf(::getpid(), file), 1) << "the connection lost its file";
    }
    // The file has no name left; once the connection lets go of it, the lock keeps nothing of it.
    connection.close();
    MonitorLock later(dir.file(QStringLiteral("other.db")));
    ASSERT_TRUE(makeFile(dir.file(QStringLiteral("other.db")), {}));
    EXPECT_EQ(later.tryLock(), MonitorLock::State::held);
    later.release();
    EXPECT_EQ(test::descriptorsOf(::getpid(), file), 0) << "a removed store is kept open";
}

TEST(MonitorLock, WhatIsNoFileOfTheUsersInItsPlaceIsNeverUsed)
{
    struct Case {
        const char *name;
        std::function<bool(const QString &lockPath, const test::ScratchDir &dir)> plant;
        const char *reason;
    };
    const Case cases[] = {
        {"a link to another file",
            [](const QString &lock, const test::ScratchDir &dir) {
                QFile target(dir.file(QStringLiteral("elsewhere")));
                return target.open(QIODevice::WriteOnly) && target.write("keep\n") == 5
                    && ::symlink(QFile::encodeName(target.fileName()).constData(), QFile::encodeName(lock).constData()) == 0;
            },
            " is a link"},
        {"a dangling link",
            [](const QString &lock, const test::ScratchDir &dir) {
                return ::symlink(QFile::encodeName(dir.file(QStringLiteral("nowhere"))).constData(),
                           QFile::encodeName(lock).constData())
                    == 0;
            },
            " is a link"},
        {"a folder", [](const QString &lock, const test::ScratchDir &) { return QDir().mkdir(lock); }, ": Is a directory"},
        {"a FIFO", [](const QString &lock, const test::ScratchDir &) { return ::mkfifo(QFile::encodeName(lock).constData(), 0600) == 0; },
            " is not a file of yours"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir dir;
        const QString store = dir.file(QStringLiteral("metrics.db"));
        ASSERT_TRUE(c.plant(MonitorLock::pathFor(store), dir));
        MonitorLock lock(store);
        EXPECT_EQ(lock.tryLock(), MonitorLock::State::unavailable);
        EXPECT_FALSE(lock.isHeld());
        EXPECT_TRUE(lock.problem().startsWith(lock.path())) << lock.problem().toStdString();
        EXPECT_TRUE(lock.problem().contains(QLatin1String(c.reason))) << lock.problem().toStdString();
        QFile target(dir.file(QStringLiteral("elsewhere")));
        if (target.exists()) {
            ASSERT_TRUE(target.open(QIODevice::ReadOnly));
            EXPECT_EQ(target.readAll(), QByteArray("keep\n")) << "nothing is written through a link";
        }
        EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("nowhere"))));
    }

    // A folder that is missing: nothing is made on the way.
    test::ScratchDir dir;
    MonitorLock lost(dir.file(QStringLiteral("missing/metrics.db")));
    EXPECT_EQ(lost.tryLock(), MonitorLock::State::unavailable);
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("missing"))));
}

// Tesmar run as root with another user's environment: the lock is made only on a way that no other
// user can change. Through another user's link in place of the history's folder, or in a folder
// anyone may change, there is no lock, and nothing is made there.
TEST(MonitorLock, NoLockIsMadeOnAWayOfAnotherUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a link to another user";
    test::ScratchDir dir;
    const test::AnotherUsersLink planted(dir);
    ASSERT_TRUE(planted.ok());
    const QString open = dir.file(QStringLiteral("open"));
    ASSERT_TRUE(QDir().mkpath(open));
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
    const struct {
        QString folder;
        const char *reason;
    } cases[] = {{planted.theirs(), "is a link of another user"}, {open, "is a folder that other users can change (mode 0777)"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reason);
        MonitorLock lock(c.folder + QStringLiteral("/metrics.db"));
        EXPECT_EQ(lock.tryLock(), MonitorLock::State::unavailable);
        EXPECT_TRUE(lock.problem().contains(QLatin1String(c.reason))) << lock.problem().toStdString();
        EXPECT_TRUE(planted.secretIsEmpty());
        EXPECT_TRUE(QDir(open).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    }
}

// Someone removes the lock's file, or puts another in its place (a user tidying the folder, a data
// folder restored with `rsync --delete`), while one Tesmar holds it and another waits: still one
// holder. The one that waits takes nothing while the holder it found holds on; the holder takes the
// file at the path back, or, when another has locked that file first, lets go and waits on it.
TEST(MonitorLock, AFileRemovedOrReplacedUnderItsHolderNeverMakesTwoHolders)
{
    struct Case {
        const char *name;
        bool replaced; // another file is put in the place of the held one (else it is only removed)
    };
    for (const Case c : {Case{"removed", false}, Case{"replaced by a copy", true}}) {
        SCOPED_TRACE(c.name);
        HeldAndAwaited lock;
        ASSERT_TRUE(lock.lock());
        MonitorLock &holder = lock.holder;
        MonitorLock &waiter = lock.waiter;
        const ino_t first = inode(holder.path());

        ASSERT_TRUE(QFile::remove(holder.path()));
        if (c.replaced) {
            QFile copy(holder.path());
            ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
            copy.write("4242\nbackup-host\n");
        }
        EXPECT_EQ(waiter.tryLock(), MonitorLock::State::busy) << "the holder it found still holds on";
        EXPECT_EQ(waiter.tryLock(), MonitorLock::State::busy);
        EXPECT_EQ(QFile::exists(holder.path()), c.replaced) << "the one that waits makes no file of its own";

        // The holder finds out and locks the file at the path again.
        bool retaken = false;
        EXPECT_EQ(holder.keep(&retaken), MonitorLock::State::held);
        EXPECT_TRUE(retaken);
        EXPECT_TRUE(holder.isHeld());
        EXPECT_NE(inode(holder.path()), first);
        EXPECT_TRUE(note(holder.path()).startsWith(QByteArray::number(static_cast<qint64>(::getpid())) + '\n'));
        EXPECT_EQ(holder.keep(&retaken), MonitorLock::State::held);
        EXPECT_FALSE(retaken) << "nothing to take back a second time";
        EXPECT_EQ(waiter.tryLock(), MonitorLock::State::busy) << "the old file was let go only once the new one was held";
        EXPECT_EQ(waiter.tryLock(), MonitorLock::State::busy);

        // Once the holder ends, the one that waited holds the file at the path.
        holder.release();
        EXPECT_EQ(waiter.tryLock(), MonitorLock::State::held);
        EXPECT_EQ(holder.tryLock(), MonitorLock::State::busy);
    }
}

// The holder ended while its file was gone: the one that waits takes over, on a file at the path.
// A Tesmar that starts after the file was removed, before the holder looked, locks a new file: the
// holder then lets go and waits on that one.
TEST(MonitorLock, AfterItsFileWasRemovedTheLockIsTheOneOnTheFileAtThePath)
{
    HeldAndAwaited lock;
    ASSERT_TRUE(lock.lock());
    ASSERT_TRUE(QFile::remove(lock.holder.path()));
    lock.holder.release();
    EXPECT_EQ(lock.waiter.tryLock(), MonitorLock::State::held);
    EXPECT_TRUE(QFile::exists(lock.waiter.path()));
    EXPECT_EQ(lock.waiter.keep(), MonitorLock::State::held);
    lock.waiter.release();

    const QString &store = lock.store;
    MonitorLock holder(store);
    ASSERT_EQ(holder.tryLock(), MonitorLock::State::held);
    ASSERT_TRUE(QFile::remove(holder.path()));
    MonitorLock late(store);
    ASSERT_EQ(late.tryLock(), MonitorLock::State::held) << "a new file at the path, locked by nobody";
    EXPECT_EQ(holder.keep(), MonitorLock::State::busy);
    EXPECT_FALSE(holder.isHeld());
    EXPECT_EQ(late.keep(), MonitorLock::State::held);
    EXPECT_EQ(holder.tryLock(), MonitorLock::State::busy);
    late.release();
    EXPECT_EQ(holder.tryLock(), MonitorLock::State::held);
}

// The holder's file names its computer; a waiter shows only a name that is a host name.
TEST(MonitorLock, TheOneThatWaitsLearnsTheHoldersComputerFromItsFile)
{
    struct Case {
        QByteArray written;
        QString shown;
    };
    const Case cases[] = {
        {"4242\nstudy-pc.home.arpa\n", QStringLiteral("study-pc.home.arpa")},
        {"4242\nlaptop_2\n", QStringLiteral("laptop_2")},
        {"4242\n", QString()},
        {"", QString()},
        {"4242\n<b>big</b>\n", QString()},
        {"4242\nname with spaces\n", QString()},
        {"4242\n" + QByteArray(300, 'a') + "\n", QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.written.toStdString());
        test::ScratchDir dir;
        const QString store = dir.file(QStringLiteral("metrics.db"));
        // Another Tesmar's lock, as its process holds it.
        const QByteArray path = QFile::encodeName(MonitorLock::pathFor(store));
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        ASSERT_EQ(::write(fd, c.written.constData(), static_cast<size_t>(c.written.size())), c.written.size());
        MonitorLock waiter(store);
        EXPECT_EQ(waiter.tryLock(), MonitorLock::State::busy);
        EXPECT_EQ(waiter.holderComputer(), c.shown);
        ::close(fd);
        EXPECT_EQ(waiter.tryLock(), MonitorLock::State::held);
        EXPECT_TRUE(waiter.holderComputer().isEmpty());
    }
}

} // namespace
} // namespace tesmar
