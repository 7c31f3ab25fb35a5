// The follower of the stored settings: it notices every way the file changes (written in place,
// replaced, a link or a linked folder made to point elsewhere) by looking at it, reads it again
// only then, and tells a change of what it holds.

#include <gtest/gtest.h>

#include <ctime>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include "Core/Protocols/MockTimeProvider.h"
#include "Models/AppSettings.h"
#include "Platform/UserDefaults.h"
#include "State/StoredSettings.h"
#include "support/EventLoopWait.h"
#include "support/TestEnvironment.h"

namespace tesmar {
namespace {

// The times a file is opened, as the kernel tells them (reading it opens it; looking at it does not).
class FileOpenings {
public:
    explicit FileOpenings(const QString &path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        EXPECT_GE(fd_, 0);
        EXPECT_GE(::inotify_add_watch(fd_, QFile::encodeName(path).constData(), IN_OPEN), 0);
    }
    ~FileOpenings() { ::close(fd_); }
    FileOpenings(const FileOpenings &) = delete;
    FileOpenings &operator=(const FileOpenings &) = delete;

    // The openings since the last call.
    int take()
    {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0)
                return count;
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->mask & IN_OPEN)
                    ++count;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int fd_;
};

class StoredSettingsTest : public testing::Test {
protected:
    void SetUp() override
    {
        QFile::remove(path);
        AppSettings week;
        ASSERT_TRUE(StoredSettings::storeAll(week));
    }
    void TearDown() override
    {
        if (QFileInfo(folder).isSymLink())
            QFile::remove(folder);
        QDir().mkpath(folder);
        QFile::remove(path);
    }

    // A follower that looks every `ms` (0: when asked), with `clock` for what "now" is.
    static StoredSettings::Options lookingEvery(int ms, TimeProviding *clock = nullptr)
    {
        StoredSettings::Options options;
        options.checkIntervalMs = ms;
        options.clock = clock;
        return options;
    }

    // A document with `days` of retention, as bytes.
    static QByteArray documentWith(qint64 days)
    {
        AppSettings s;
        s.dataRetentionDays = days;
        return QJsonDocument(s.toJson()).toJson(QJsonDocument::Compact);
    }

    // The stored week rewritten in place as 8 days, same length (an editor that writes into the file).
    void rewriteInPlaceAsEightDays() const
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        QByteArray text = file.readAll();
        ASSERT_TRUE(text.contains("dataRetentionDays\\\":7,"));
        text.replace("dataRetentionDays\\\":7,", "dataRetentionDays\\\":8,");
        ASSERT_TRUE(file.seek(0));
        file.write(text);
    }

    const QString path = UserDefaults::standardFilePath();
    const QString folder = QFileInfo(path).absolutePath();
    test::ScratchDir scratch;
};

TEST_F(StoredSettingsTest, EveryWayTheFileChangesIsNoticedAndOnlyAChangeOfWhatItHoldsIsTold)
{
    StoredSettings follower(lookingEvery(0));
    int told = 0;
    QObject::connect(&follower, &StoredSettings::changed, [&] { ++told; });
    EXPECT_EQ(follower.current().settings.dataRetentionDays, 7);
    EXPECT_FALSE(follower.check()) << "nothing changed";

    const QString dotfiles = scratch.file(QStringLiteral("dotfiles"));
    const struct {
        const char *what;
        std::function<void()> change;
        qint64 retention; // what it holds afterwards
    } cases[] = {
        {"rewritten in place, same length", [&] { rewriteInPlaceAsEightDays(); }, 8},
        {"replaced by another file (a save)", [&] {
             ASSERT_TRUE(UserDefaults().setData(QStringLiteral("AppSettings"), documentWith(30)));
         }, 30},
        {"made a link to a dotfiles file", [&] {
             ASSERT_TRUE(QDir().mkpath(dotfiles + QStringLiteral("/a")));
             UserDefaults a(dotfiles + QStringLiteral("/a/Tesmar.conf"));
             ASSERT_TRUE(a.setData(QStringLiteral("AppSettings"), documentWith(40)));
             ASSERT_TRUE(QFile::remove(path));
             ASSERT_TRUE(QFile::link(dotfiles + QStringLiteral("/a/Tesmar.conf"), path));
         }, 40},
        {"its folder made a link (GNU Stow)", [&] {
             ASSERT_TRUE(QDir().mkpath(dotfiles + QStringLiteral("/b")));
             UserDefaults b(dotfiles + QStringLiteral("/b/Tesmar.conf"));
             ASSERT_TRUE(b.setData(QStringLiteral("AppSettings"), documentWith(50)));
             ASSERT_TRUE(QDir(folder).removeRecursively());
             ASSERT_TRUE(QFile::link(dotfiles + QStringLiteral("/b"), folder));
         }, 50},
        {"the folder link made to point elsewhere (restowed)", [&] {
             ASSERT_TRUE(QDir().mkpath(dotfiles + QStringLiteral("/c")));
             UserDefaults c(dotfiles + QStringLiteral("/c/Tesmar.conf"));
             ASSERT_TRUE(c.setData(QStringLiteral("AppSettings"), documentWith(60)));
             ASSERT_TRUE(QFile::remove(folder));
             ASSERT_TRUE(QFile::link(dotfiles + QStringLiteral("/c"), folder));
         }, 60},
        {"written in the linked folder", [&] {
             UserDefaults c(dotfiles + QStringLiteral("/c/Tesmar.conf"));
             ASSERT_TRUE(c.setData(QStringLiteral("AppSettings"), documentWith(61)));
         }, 61},
    };
    int expectedTold = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        if (HasFatalFailure())
            return;
        EXPECT_TRUE(follower.check());
        EXPECT_EQ(told, ++expectedTold);
        EXPECT_EQ(follower.current().settings.dataRetentionDays, c.retention);
        EXPECT_FALSE(follower.check()) << "told once";
    }

    // Written again with what it held: looked at, read, and nothing is told.
    UserDefaults c(dotfiles + QStringLiteral("/c/Tesmar.conf"));
    ASSERT_TRUE(c.setData(QStringLiteral("AppSettings"), documentWith(61)));
    EXPECT_FALSE(follower.check());
    EXPECT_EQ(told, expectedTold);

    // Something that cannot be used in its place is told too: what it means is the reader's.
    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    EXPECT_TRUE(follower.check());
    EXPECT_TRUE(follower.current().stored);
    EXPECT_FALSE(follower.current().readable);
}

// Found in use: removing the look's comparison passed every test above, since each change there
// lands while the file's times are too recent to trust, when the file is read at every look
// anyway. Here every time is long past (the follower's clock is a day on), so a change is seen
// through the comparison alone: a rewrite of the same length whose modification time was put back
// (a sync tool, an editor that keeps it) still has a new change time, and a file renamed over it
// with its times put back is another file.
TEST_F(StoredSettingsTest, AChangeLongAfterTheLastIsSeenThroughWhatTheLookCompares)
{
    MockTimeProvider dayOn(dateFromSecondsSince1970(double(std::time(nullptr)) + 86400.0));
    StoredSettings follower(lookingEvery(0, &dayOn));
    const QByteArray native = QFile::encodeName(path);
    struct stat before {};
    ASSERT_EQ(::stat(native.constData(), &before), 0);
    const auto putTimesBack = [&] {
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, native.constData(), times, 0), 0);
    };
    EXPECT_FALSE(follower.check()) << "nothing changed";

    const struct {
        const char *what;
        std::function<void()> change;
        qint64 retention;
    } cases[] = {
        {"rewritten in place, same length, its times put back", [&] {
             rewriteInPlaceAsEightDays();
             putTimesBack();
         }, 8},
        {"another file renamed over it, its times put back", [&] {
             ASSERT_TRUE(UserDefaults().setData(QStringLiteral("AppSettings"), documentWith(9)));
             putTimesBack();
         }, 9},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        if (HasFatalFailure())
            return;
        struct stat now {};
        ASSERT_EQ(::stat(native.constData(), &now), 0);
        ASSERT_EQ(now.st_mtim.tv_sec, before.st_mtim.tv_sec);
        ASSERT_EQ(now.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_TRUE(follower.check());
        EXPECT_EQ(follower.current().settings.dataRetentionDays, c.retention);
        EXPECT_FALSE(follower.check()) << "told once";
    }
}

// Seen before: a settings file and folder written while the clock ran ahead were read again at every
// look until the clock caught up with their times. A change made now stamps them with now, so
// times dated ahead are as good as old ones for telling a change.
TEST_F(StoredSettingsTest, AFileDatedAheadOfTheClockIsLookedAtNotReadAtEveryLook)
{
    // The file and its folder were written just now; the follower's clock was set back an hour since.
    const double written = double(std::time(nullptr));
    MockTimeProvider setBack(dateFromSecondsSince1970(written - 3600.0));
    StoredSettings follower(lookingEvery(0, &setBack));
    FileOpenings opened(path);
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(follower.check());
        setBack.advance(2);
    }
    EXPECT_EQ(opened.take(), 0) << "looked at, never read";

    // A change is still seen, and read.
    rewriteInPlaceAsEightDays();
    opened.take();
    EXPECT_TRUE(follower.check());
    EXPECT_EQ(follower.current().settings.dataRetentionDays, 8);
    EXPECT_GE(opened.take(), 1);
    EXPECT_FALSE(follower.check());
    EXPECT_EQ(opened.take(), 0);

    // The clock come up to the file's times: a change made then could leave them as they are, so
    // the file is read while they are that close.
    setBack.set(dateFromSecondsSince1970(double(std::time(nullptr))));
    EXPECT_FALSE(follower.check());
    EXPECT_GE(opened.take(), 1);
}

TEST_F(StoredSettingsTest, ItLooksByItselfAtItsInterval)
{
    StoredSettings follower(lookingEvery(20));
    bool told = false;
    QObject::connect(&follower, &StoredSettings::changed, [&] { told = true; });
    ASSERT_TRUE(UserDefaults().setData(QStringLiteral("AppSettings"), documentWith(12)));
    ASSERT_TRUE(test::waitUntil([&] { return told; }));
    EXPECT_EQ(follower.current().settings.dataRetentionDays, 12);
}

} // namespace
} // namespace tesmar
