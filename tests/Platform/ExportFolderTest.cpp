// Where exports go: the documents folder named by user-dirs.dirs, a private "Tesmar" folder in it,
// and files that no link can send elsewhere.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Platform/AppPaths.h"
#include "Platform/PrivateFile.h"
#include "Platform/PrivateFolder.h"
#include "Platform/UserDirs.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

namespace tesmar {
namespace {

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const QString &value) : name_(name), saved_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, QFile::encodeName(value));
    }
    ~ScopedEnv()
    {
        if (had_)
            qputenv(name_, saved_);
        else
            qunsetenv(name_);
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *name_;
    QByteArray saved_;
    bool had_;
};

unsigned folderModeOf(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// --- user-dirs.dirs ----------------------------------------------------------------------------

TEST(UserDirs, TheDocumentsLineIsReadAsTheDesktopWritesItAndNothingElseIsTaken)
{
    const QString home = QStringLiteral("/home/ana");
    const struct {
        const char *what;
        const char *text;
        const char *expected; // nullptr: no usable line
    } cases[] = {
        {"relative to home", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", "/home/ana/Dokumente"},
        {"absolute", "XDG_DOCUMENTS_DIR=\"/srv/papers\"\n", "/srv/papers"},
        {"the header, other keys and blanks around the sign",
         "# This file is written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
         "  XDG_DOCUMENTS_DIR = \"$HOME/Docs\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n",
         "/home/ana/Docs"},
        {"the last line wins", "XDG_DOCUMENTS_DIR=\"$HOME/One\"\nXDG_DOCUMENTS_DIR=\"$HOME/Two\"\n", "/home/ana/Two"},
        {"an unusable later line leaves the earlier one", "XDG_DOCUMENTS_DIR=\"$HOME/One\"\nXDG_DOCUMENTS_DIR=\"Two\"\n",
         "/home/ana/One"},
        {"escaped quote and backslash", "XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\" \\\\ 2\"\n", "/home/ana/My \"Docs\" \\ 2"},
        {"escaped dollar", "XDG_DOCUMENTS_DIR=\"$HOME/Price\\$\"\n", "/home/ana/Price$"},
        {"home itself (documents switched off)", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", "/home/ana"},
        {"home without the slash", "XDG_DOCUMENTS_DIR=\"$HOME\"\n", "/home/ana"},
        {"a relative path", "XDG_DOCUMENTS_DIR=\"Documents\"\n", nullptr},
        {"no quotes", "XDG_DOCUMENTS_DIR=$HOME/Documents\n", nullptr},
        {"no closing quote", "XDG_DOCUMENTS_DIR=\"$HOME/Documents\n", nullptr},
        {"a step up", "XDG_DOCUMENTS_DIR=\"$HOME/../../etc\"\n", nullptr},
        {"another variable", "XDG_DOCUMENTS_DIR=\"$HOME/$USER\"\n", nullptr},
        {"braces", "XDG_DOCUMENTS_DIR=\"${HOME}/Documents\"\n", nullptr},
        {"a command", "XDG_DOCUMENTS_DIR=\"$HOME/$(touch x)\"\n", nullptr},
        {"backticks", "XDG_DOCUMENTS_DIR=\"/tmp/`id`\"\n", nullptr},
        {"a tab in the value", "XDG_DOCUMENTS_DIR=\"$HOME/a\tb\"\n", nullptr},
        {"a longer key", "XDG_DOCUMENTS_DIRS=\"$HOME/Documents\"\n", nullptr},
        {"a commented line", "# XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n", nullptr},
        {"an empty file", "", nullptr},
    };
    for (const auto &c : cases) {
        const std::optional<QString> folder = UserDirs::folderFrom(QByteArray(c.text), "DOCUMENTS", home);
        if (c.expected)
            EXPECT_EQ(folder, QString::fromUtf8(c.expected)) << c.what;
        else
            EXPECT_EQ(folder, std::nullopt) << c.what;
    }
}

class ExportFolder : public testing::Test {
protected:
    QString file(const QString &name) const { return scratch_.file(name); }
    void writeUserDirs(const QByteArray &text) { writeBytes(file(QStringLiteral("config/user-dirs.dirs")), text); }

    test::ScratchDir scratch_;
    bool made_ = QDir().mkpath(scratch_.file(QStringLiteral("config"))) && QDir().mkpath(scratch_.file(QStringLiteral("home")));
    ScopedEnv config_{"XDG_CONFIG_HOME", scratch_.file(QStringLiteral("config"))};
    ScopedEnv home_{"HOME", scratch_.file(QStringLiteral("home"))};
};

TEST_F(ExportFolder, GoesToTheDocumentsFolderOfUserDirsOrToDocumentsInTheHomeFolder)
{
    ASSERT_TRUE(made_);
    // Unset: ~/Documents/Tesmar, made private with the folders missing on the way.
    EXPECT_EQ(AppPaths::exportDirectory(), file(QStringLiteral("home/Documents/Tesmar")));
    std::optional<PrivateFolder> folder = AppPaths::exportFolder();
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->path(), file(QStringLiteral("home/Documents/Tesmar")));
    EXPECT_EQ(folderModeOf(folder->path()), 0700u);

    // Set by the desktop: there instead; an existing folder that others could enter is tightened.
    writeUserDirs("XDG_DOCUMENTS_DIR=\"$HOME/Papiers\"\n");
    ASSERT_TRUE(QDir().mkpath(file(QStringLiteral("home/Papiers/Tesmar"))));
    ASSERT_EQ(::chmod(QFile::encodeName(file(QStringLiteral("home/Papiers/Tesmar"))).constData(), 0755), 0);
    folder = AppPaths::exportFolder();
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->path(), file(QStringLiteral("home/Papiers/Tesmar")));
    EXPECT_EQ(folderModeOf(folder->path()), 0700u);

    // A link to the documents folder that belongs to this user is the user's own choice.
    ASSERT_TRUE(QDir().mkpath(file(QStringLiteral("disk/papers"))));
    ASSERT_TRUE(QFile::link(file(QStringLiteral("disk/papers")), file(QStringLiteral("home/Linked"))));
    writeUserDirs("XDG_DOCUMENTS_DIR=\"$HOME/Linked\"\n");
    folder = AppPaths::exportFolder();
    ASSERT_TRUE(folder);
    EXPECT_TRUE(QFileInfo(file(QStringLiteral("disk/papers/Tesmar"))).isDir());
}

TEST_F(ExportFolder, AFifoInPlaceOfUserDirsNeitherBlocksNorCounts)
{
    ASSERT_TRUE(made_);
    ASSERT_EQ(::mkfifo(QFile::encodeName(file(QStringLiteral("config/user-dirs.dirs"))).constData(), 0600), 0);
    // Opening a FIFO for reading would wait for a writer that never comes.
    EXPECT_EQ(UserDirs::documentsFolder(), file(QStringLiteral("home/Documents")));
}

// Nothing is written into a folder that a link stands in for, nor through a link of another user's.
TEST_F(ExportFolder, ALinkInPlaceOfTheFolderOrAnotherUsersLinkOnTheWayIsRefusedAndItsTargetUntouched)
{
    ASSERT_TRUE(made_);
    ASSERT_TRUE(QDir().mkpath(file(QStringLiteral("victim"))));
    ASSERT_EQ(::chmod(QFile::encodeName(file(QStringLiteral("victim"))).constData(), 0755), 0);
    ASSERT_TRUE(QDir().mkpath(file(QStringLiteral("home/Documents"))));
    ASSERT_TRUE(QFile::link(file(QStringLiteral("victim")), file(QStringLiteral("home/Documents/Tesmar"))));

    testing::internal::CaptureStdout();
    EXPECT_FALSE(AppPaths::exportFolder());
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[Export] No folder for exports: "), std::string::npos) << log;
    EXPECT_NE(log.find("is a link"), std::string::npos) << log;
    EXPECT_EQ(folderModeOf(file(QStringLiteral("victim"))), 0755u) << "the link's target keeps its mode";
    EXPECT_TRUE(entries(file(QStringLiteral("victim"))).isEmpty());

    if (::geteuid() != 0)
        GTEST_SKIP() << "a link of another user's can only be made by root";
    // The documents folder reached through a link that another user made.
    ASSERT_TRUE(QFile::remove(file(QStringLiteral("home/Documents/Tesmar"))));
    ASSERT_TRUE(QFile::link(file(QStringLiteral("victim")), file(QStringLiteral("home/Theirs"))));
    ASSERT_EQ(::lchown(QFile::encodeName(file(QStringLiteral("home/Theirs"))).constData(), 4242, 4242), 0);
    writeUserDirs("XDG_DOCUMENTS_DIR=\"$HOME/Theirs\"\n");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(AppPaths::exportFolder());
    const std::string theirs = testing::internal::GetCapturedStdout();
    EXPECT_NE(theirs.find("is a link of another user"), std::string::npos) << theirs;
    EXPECT_TRUE(entries(file(QStringLiteral("victim"))).isEmpty());

    // A "Tesmar" folder that another user made is not taken either.
    writeUserDirs("XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
    ASSERT_TRUE(QDir().mkdir(file(QStringLiteral("home/Documents/Tesmar"))));
    ASSERT_EQ(::chown(QFile::encodeName(file(QStringLiteral("home/Documents/Tesmar"))).constData(), 4242, 4242), 0);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(AppPaths::exportFolder());
    const std::string foreign = testing::internal::GetCapturedStdout();
    EXPECT_NE(foreign.find("belongs to another user"), std::string::npos) << foreign;
}

// Files are made relative to the folder as it was opened: a link put in its place afterwards, or at
// a file's name beforehand, sends nothing elsewhere.
TEST_F(ExportFolder, FilesAreNeverWrittenThroughALink)
{
    ASSERT_TRUE(made_);
    std::optional<PrivateFolder> folder = AppPaths::exportFolder();
    ASSERT_TRUE(folder);
    const QString path = folder->path();
    ASSERT_TRUE(QDir().mkpath(file(QStringLiteral("victim"))));
    writeBytes(file(QStringLiteral("victim/notes.md")), "mine");

    // A link at the name the file would take: the file takes the next name.
    ASSERT_TRUE(QFile::link(file(QStringLiteral("victim/notes.md")), QDir(path).filePath(QStringLiteral("report.md"))));
    const std::optional<QString> written = PrivateFile::writeNew(*folder, QStringLiteral("report"), QStringLiteral(".md"), "new");
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, QDir(path).filePath(QStringLiteral("report-2.md")));
    EXPECT_EQ(readBytes(file(QStringLiteral("victim/notes.md"))), "mine");

    // The folder renamed and a link put where it was: the next file still goes into the folder.
    ASSERT_TRUE(QDir().rename(path, path + QStringLiteral("-moved")));
    ASSERT_TRUE(QFile::link(file(QStringLiteral("victim")), path));
    ASSERT_TRUE(PrivateFile::writeNew(*folder, QStringLiteral("later"), QStringLiteral(".md"), "later"));
    EXPECT_EQ(readBytes(path + QStringLiteral("-moved/later.md")), "later");
    EXPECT_EQ(entries(file(QStringLiteral("victim"))), QStringList{QStringLiteral("notes.md")});
}

// A file the user chose that is a link: the link is replaced by the file; what it pointed to keeps
// its content and mode.
TEST_F(ExportFolder, AChosenFileThatIsALinkIsReplacedNotWrittenThrough)
{
    ASSERT_TRUE(made_);
    ASSERT_TRUE(QDir().mkpath(file(QStringLiteral("chosen"))));
    writeBytes(file(QStringLiteral("victim.txt")), "mine");
    ASSERT_EQ(::chmod(QFile::encodeName(file(QStringLiteral("victim.txt"))).constData(), 0644), 0);
    ASSERT_TRUE(QFile::link(file(QStringLiteral("victim.txt")), file(QStringLiteral("chosen/report.md"))));

    EXPECT_EQ(PrivateFile::write(file(QStringLiteral("chosen/report.md")), "report"), std::nullopt);
    EXPECT_FALSE(QFileInfo(file(QStringLiteral("chosen/report.md"))).isSymLink());
    EXPECT_EQ(readBytes(file(QStringLiteral("chosen/report.md"))), "report");
    EXPECT_EQ(folderModeOf(file(QStringLiteral("chosen/report.md"))), 0600u);
    EXPECT_EQ(readBytes(file(QStringLiteral("victim.txt"))), "mine");
    EXPECT_EQ(folderModeOf(file(QStringLiteral("victim.txt"))), 0644u);
    EXPECT_EQ(entries(file(QStringLiteral("chosen"))), QStringList{QStringLiteral("report.md")}) << "no temporary left";
}

} // namespace
} // namespace tesmar
