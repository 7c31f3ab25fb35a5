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

#include "Platform/AppPaths.h"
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

} // namespace
} // namespace tesmar
