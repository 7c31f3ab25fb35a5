// The settings file: only a regular file is read or written; a link, a FIFO, a folder or a device at
// its path is refused with one log line, left exactly as it is, and never blocks.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Models/AppSettings.h"
#include "Platform/UserDefaults.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

namespace tesmar {
namespace {

struct Found {
    mode_t type = 0; // S_IFMT bits, from lstat
    unsigned mode = 0;
    QByteArray content; // of a regular file
};

Found look(const QString &path)
{
    Found found;
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return found;
    found.type = st.st_mode & S_IFMT;
    found.mode = st.st_mode & 07777;
    if (S_ISREG(st.st_mode)) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            found.content = file.readAll();
    }
    return found;
}

bool operator==(const Found &a, const Found &b) { return a.type == b.type && a.mode == b.mode && a.content == b.content; }

void PrintTo(const Found &f, std::ostream *os) { *os << "type " << std::oct << f.type << " mode " << f.mode << std::dec << " \"" << f.content.toStdString() << '"'; }

class OddSettingsPath : public testing::Test {
protected:
    QString settingsPath() const { return scratch_.file(QStringLiteral("config/Tesmar/Tesmar.conf")); }
    QString file(const QString &name) const { return scratch_.file(name); }

    test::ScratchDir scratch_;
};

// Every way in: loading, asking, saving, removing. Run on a thread of its own so that a read that
// blocks (a FIFO opened for reading waits for a writer) is a failure, not a hung test: the FIFO is
// then opened for writing to let the read end.
std::string useEverything(const QString &path, const QString &fifoToRelease)
{
    UserDefaults defaults(path);
    auto run = std::async(std::launch::async, [&defaults] {
        testing::internal::CaptureStdout();
        const AppSettings loaded = AppSettings::load(defaults);
        const bool stored = defaults.contains(QStringLiteral("AppSettings"));
        AppSettings changed;
        changed.latencyThreshold = 250;
        const bool saved = changed.save(defaults);
        const bool dataSaved = defaults.setData(QStringLiteral("ConnectionHistory"), "[]");
        AppSettings::reset(defaults);
        const AppSettings again = AppSettings::load(defaults);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(loaded, AppSettings()) << "the defaults";
        EXPECT_EQ(again, AppSettings());
        EXPECT_FALSE(stored);
        EXPECT_FALSE(saved) << "nothing is written in its place";
        EXPECT_FALSE(dataSaved);
        return log;
    });
    if (run.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "using the settings blocked";
        // Let every blocked open end: a reader waits for a writer and a writer for a reader.
        const QByteArray fifo = QFile::encodeName(fifoToRelease);
        while (run.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            for (int flags : {O_RDONLY | O_NONBLOCK, O_WRONLY | O_NONBLOCK}) {
                const int fd = ::open(fifo.constData(), flags);
                if (fd >= 0)
                    ::close(fd);
            }
        }
    }
    return run.get();
}

TEST_F(OddSettingsPath, IsRefusedOnceLeftAsItIsAndNeverBlocks)
{
    const struct {
        const char *what;
        const char *said;
        std::function<void(const QString &path, const QString &target)> make;
    } cases[] = {
        {"a link to another file", " is a link",
         [](const QString &path, const QString &target) {
             QFile victim(target);
             ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
             victim.write("root:x:0:0:root:/root:/bin/bash\n");
             victim.close();
             ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0644), 0);
             ASSERT_TRUE(QFile::link(target, path));
         }},
        {"a link to nowhere", " is a link",
         [](const QString &path, const QString &target) { ASSERT_TRUE(QFile::link(target + QStringLiteral(".missing"), path)); }},
        {"a FIFO", " is a FIFO",
         [](const QString &path, const QString &) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); }},
        {"a folder", " is a folder", [](const QString &path, const QString &) { ASSERT_TRUE(QDir().mkpath(path)); }},
        {"a link in place of its folder", ": its folder is a link",
         [](const QString &path, const QString &target) {
             ASSERT_TRUE(QDir().mkpath(target));
             ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0755), 0);
             ASSERT_TRUE(QDir().rmdir(QFileInfo(path).absolutePath()));
             ASSERT_TRUE(QFile::link(target, QFileInfo(path).absolutePath()));
         }},
    };
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = file(QStringLiteral("case%1").arg(++index));
        const QString path = folder + QStringLiteral("/Tesmar/Tesmar.conf");
        const QString target = folder + QStringLiteral("/elsewhere");
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Tesmar")));
        c.make(path, target);
        if (HasFatalFailure())
            return;
        const Found before = look(path);
        const Found targetBefore = look(target);

        const std::string log = useEverything(path, path);

        EXPECT_EQ(look(path), before) << "the refused entry is left as it is";
        EXPECT_EQ(look(target), targetBefore) << "what a link points to keeps its content and mode";
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
            QFileInfo::exists(target) || QFileInfo(target).isSymLink() ? 2 : 1)
            << "nothing written beside it";
        EXPECT_EQ(QDir(folder + QStringLiteral("/Tesmar")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QFileInfo::exists(path) || QFileInfo(path).isSymLink() ? QStringList{QStringLiteral("Tesmar.conf")} : QStringList())
            << "no lock or temporary file either";
        const std::string said = path.toStdString() + c.said;
        EXPECT_NE(log.find("[Settings] " + said), std::string::npos) << log;
        std::size_t lines = 0;
        for (std::size_t at = log.find("[Settings]"); at != std::string::npos; at = log.find("[Settings]", at + 1))
            ++lines;
        EXPECT_EQ(lines, 1u) << "said once, not at every read: " << log;
    }
}

TEST_F(OddSettingsPath, ADeviceIsRefusedToo)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make a device node";
    ASSERT_TRUE(QDir().mkpath(file(QStringLiteral("config/Tesmar"))));
    // The null device: reading it would give an empty document, writing would lose every save.
    ASSERT_EQ(::mknod(QFile::encodeName(settingsPath()).constData(), S_IFCHR | 0666, makedev(1, 3)), 0);
    const Found before = look(settingsPath());
    const std::string log = useEverything(settingsPath(), QString());
    EXPECT_EQ(look(settingsPath()), before);
    EXPECT_NE(log.find(" is a device"), std::string::npos) << log;
}

// Once a regular file is back, it is used (and written owner-only) as before.
TEST_F(OddSettingsPath, ARegularFileInItsPlaceIsUsedAgain)
{
    ASSERT_TRUE(QDir().mkpath(file(QStringLiteral("config/Tesmar"))));
    ASSERT_EQ(::mkfifo(QFile::encodeName(settingsPath()).constData(), 0600), 0);
    UserDefaults defaults(settingsPath());
    testing::internal::CaptureStdout();
    EXPECT_FALSE(AppSettings().save(defaults));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(QFile::remove(settingsPath()));

    AppSettings changed;
    changed.latencyThreshold = 250;
    ASSERT_TRUE(changed.save(defaults));
    EXPECT_EQ(AppSettings::load(defaults), changed);
    EXPECT_EQ(look(settingsPath()).mode, 0600u);
}

} // namespace
} // namespace tesmar
