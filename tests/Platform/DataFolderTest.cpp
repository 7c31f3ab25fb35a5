// The history's folder: made the user's alone, and a link in its place (a dotfile manager's) left
// as it is, the log naming the folder it leads to rather than saying it could not be made private.
#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "Core/Protocols/MockTimeProvider.h"
#include "Platform/AppPaths.h"
#include "Services/DatabaseService.h"
#include "support/AnotherUsersLink.h"
#include "support/TestEnvironment.h"

namespace tesmar {
namespace {

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Tesmar");
}

mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST(DataFolder, ALinkedFolderIsLeftAsItIsAndTheLogSaysWhy)
{
    const struct {
        const char *name;
        mode_t targetMode;
        const char *said; // after "... is a link, and Tesmar changes neither a link nor what it leads to: "
    } cases[] = {
        {"to a folder of the user's alone", 0700, " is yours alone"},
        {"to a folder others can read", 0755, " is open to other users (mode 0755)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir elsewhere;
        const QString target = elsewhere.file(QStringLiteral("dotfiles-tesmar"));
        ASSERT_TRUE(QDir().mkpath(target));
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), c.targetMode), 0);
        const QString folder = dataFolder();
        QFile::remove(folder);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).absolutePath()));
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(folder).constData()), 0);

        testing::internal::CaptureStdout();
        EXPECT_EQ(AppPaths::dataDirectory(), folder);
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(said.find("could not be made private"), std::string::npos) << said;
        const std::string expected = "[Database] " + folder.toStdString()
            + " is a link, and Tesmar changes neither a link nor what it leads to: " + target.toStdString() + c.said;
        EXPECT_NE(said.find(expected), std::string::npos) << said;
        EXPECT_TRUE(QFileInfo(folder).isSymLink());
        EXPECT_EQ(modeOf(target), c.targetMode) << "what the link leads to keeps its mode";
        ASSERT_TRUE(QFile::remove(folder));
    }

    // A folder of its own is made the user's alone, without a word.
    testing::internal::CaptureStdout();
    AppPaths::dataDirectory();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(modeOf(dataFolder()), 0700u);
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Tesmar run as root with another user's environment: the history is opened by SQLite by its path,
// so it is opened only on a way that no other user can change. Through another user's link (in
// place of the data folder, or at the history's own name) or a folder anyone may change, it is not
// opened, nothing is made where the way leads, and the log says so once.
TEST(DataFolder, AHistoryOnAWayOfAnotherUserIsNeitherOpenedNorMade)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a link to another user";
    MockTimeProvider clock{dateFromSecondsSince1970(1'700'000'000.0)};
    test::ScratchDir dir;
    const test::AnotherUsersLink planted(dir);
    ASSERT_TRUE(planted.ok());
    const QString &secret = planted.secret();
    const QString &theirs = planted.theirs();
    const QString own = dir.file(QStringLiteral("own"));
    ASSERT_TRUE(QDir().mkpath(own));
    ASSERT_TRUE(QFile::link(secret + QStringLiteral("/metrics.db"), own + QStringLiteral("/metrics.db")));
    ASSERT_EQ(::lchown(QFile::encodeName(own + QStringLiteral("/metrics.db")).constData(), 1000, 1000), 0);
    const QString open = dir.file(QStringLiteral("open"));
    ASSERT_TRUE(QDir().mkpath(open));
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
    const struct {
        const char *what;
        QString path;
        QString said;
    } cases[] = {
        {"the data folder another user's link", theirs + QStringLiteral("/metrics.db"),
         theirs + QStringLiteral("/metrics.db: the way to it leads through ") + theirs + QStringLiteral(", which is a link of another user")},
        {"the history another user's link", own + QStringLiteral("/metrics.db"),
         own + QStringLiteral("/metrics.db is a link of another user")},
        {"the data folder one anyone may change", open + QStringLiteral("/metrics.db"),
         open + QStringLiteral("/metrics.db: the way to it leads through ") + open
             + QStringLiteral(", which is a folder that other users can change (mode 0777)")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStdout();
        DatabaseService store(c.path, clock);
        EXPECT_FALSE(store.initialize());
        EXPECT_FALSE(store.initialize());
        const std::string log = testing::internal::GetCapturedStdout();
        const std::string said = "[Database] The history is not opened: " + c.said.toStdString();
        EXPECT_NE(log.find(said), std::string::npos) << log;
        EXPECT_EQ(log.find(said), log.rfind(said)) << "said once: " << log;
        EXPECT_TRUE(planted.secretIsEmpty()) << "nothing made where it leads";
        EXPECT_TRUE(entriesOf(open).isEmpty());
    }

    // Nor is the data folder made through such a way.
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(theirs));
    AppPaths::dataDirectory();
    qputenv("XDG_DATA_HOME", dataHome);
    EXPECT_TRUE(planted.secretIsEmpty());
}

} // namespace
} // namespace tesmar
