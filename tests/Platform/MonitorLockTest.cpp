// The lock beside a store that only one Tesmar holds: one holder per store, a second one waits,
// another store is another lock, and a file in the lock's place that is no file of the user's is
// never used.

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "Platform/MonitorLock.h"
#include "support/TestEnvironment.h"

namespace tesmar {
namespace {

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

    // Owner-only, naming the holder; the store itself is never touched.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(first.path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    QFile note(first.path());
    ASSERT_TRUE(note.open(QIODevice::ReadOnly));
    EXPECT_EQ(note.readAll().trimmed().toLongLong(), static_cast<qint64>(::getpid()));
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

} // namespace
} // namespace tesmar
