// Launch at login as an XDG autostart entry in a temporary config folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

#include "Platform/AutostartEntry.h"
#include "support/AnotherUsersLink.h"
#include "support/EventLoopWait.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

namespace tesmar {
namespace {

class Autostart : public testing::Test {
protected:
    QString folder() const { return scratch.file(QStringLiteral("config/autostart")); }
    AutostartEntry entry(const QString &binary = QStringLiteral("/opt/Tesmar/bin/tesmar")) const
    {
        return AutostartEntry(folder(), binary);
    }
    QByteArray read() const
    {
        QFile file(entry().filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void write(const QByteArray &text) const
    {
        QDir().mkpath(folder());
        QFile file(entry().filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    test::ScratchDir scratch;
};

TEST_F(Autostart, EnableWritesAnOwnerOnlyEntryThatRunsThisBinary)
{
    AutostartEntry autostart = entry();
    EXPECT_FALSE(autostart.isEnabled());
    EXPECT_EQ(autostart.enable(), std::nullopt);
    EXPECT_TRUE(autostart.isEnabled());
    EXPECT_TRUE(autostart.isOwnEntry());

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(autostart.filePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // What a desktop session reads.
    QSettings desktop(autostart.filePath(), QSettings::IniFormat);
    desktop.beginGroup(QStringLiteral("Desktop Entry"));
    EXPECT_EQ(desktop.value(QStringLiteral("Type")).toString(), QStringLiteral("Application"));
    EXPECT_EQ(desktop.value(QStringLiteral("Exec")).toString(), QStringLiteral("/opt/Tesmar/bin/tesmar"));
    EXPECT_FALSE(desktop.contains(QStringLiteral("Hidden")));
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("tesmar.desktop")})
        << "no temporary file left behind";

    EXPECT_EQ(autostart.disable(), std::nullopt);
    EXPECT_FALSE(QFile::exists(autostart.filePath()));
    EXPECT_FALSE(autostart.isEnabled());
    EXPECT_EQ(autostart.disable(), std::nullopt) << "nothing to remove is no failure";
}

TEST_F(Autostart, ExecLineQuotesAndEscapesAPathAsTheDesktopEntryFormatRequires)
{
    const struct {
        const char *path;
        const char *exec;
    } cases[] = {
        {"/usr/bin/tesmar", "/usr/bin/tesmar"},
        {"/home/ana/My Apps/tesmar", "\"/home/ana/My Apps/tesmar\""},
        {"/opt/100%/tesmar", "\"/opt/100%%/tesmar\""},
        {"/opt/$x`y\"z/tesmar", "\"/opt/\\\\$x\\\\`y\\\\\"z/tesmar\""},
        {"/opt/back\\slash/tesmar", "\"/opt/back\\\\\\\\slash/tesmar\""},
        {"/opt/a\tb/tesmar", "\"/opt/a\\tb/tesmar\""},
        {"/opt/a\nb/tesmar", "\"/opt/a\\nb/tesmar\""},
        {"/opt/a\rb/tesmar", "\"/opt/a\\rb/tesmar\""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AutostartEntry::execArgument(QString::fromUtf8(c.path)), QString::fromUtf8(c.exec)) << c.path;

    // Paths a desktop entry cannot carry.
    for (const char *path : {"tesmar", "/opt/a\x01b/tesmar", "/opt/a\x1b[0m/tesmar", "/opt/a\x7f/tesmar"})
        EXPECT_FALSE(AutostartEntry::entryText(QString::fromUtf8(path))) << path;
    // A line break is escaped: it starts no line (and no key) of its own.
    const std::optional<QString> text = AutostartEntry::entryText(QStringLiteral("/tmp/evil\nExec=/bin/sh"));
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->contains(QStringLiteral("\nExec=\"/tmp/evil\\nExec=/bin/sh\"\n"))) << text->toStdString();
    EXPECT_EQ(text->count(QStringLiteral("\nExec=")), 1);
}

// What readers make of the entry for a binary at an awkward path: desktop-file-validate takes it,
// and a GLib launcher starts that very binary.
TEST_F(Autostart, AnEntryForAnAwkwardPathValidatesAndStartsThatBinary)
{
    const QString validate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (validate.isEmpty() && gio.isEmpty())
        GTEST_SKIP() << "neither desktop-file-validate nor gio is installed";
    const QString marker = scratch.file(QStringLiteral("started"));
    const struct {
        const char *what;
        const char *folder;
    } cases[] = {
        {"plain", "bin"},
        {"a blank", "My Apps"},
        {"a tab", "a\tb"},
        {"a line feed", "a\nb"},
        {"a carriage return", "a\rb"},
        {"a percent sign", "100%"},
        {"a percent sign and an equals sign", "p%=q"},
        {"a field code", "%U"},
        {"shell characters", "$HOME`id`\"q\"\\w;&"},
        {"an apostrophe", "it's"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString folderPath = scratch.file(QStringLiteral("programs/") + QString::fromUtf8(c.folder));
        ASSERT_TRUE(QDir().mkpath(folderPath));
        const QString binary = folderPath + QStringLiteral("/tesmar");
        {
            QFile script(binary);
            ASSERT_TRUE(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\nprintf '%s' \"$0\" > '" + QFile::encodeName(marker) + "'\n");
        }
        ASSERT_TRUE(QFile::setPermissions(binary, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        AutostartEntry autostart(folder(), binary);
        ASSERT_EQ(autostart.enable(), std::nullopt);

        if (!validate.isEmpty()) {
            QProcess check;
            check.start(validate, {autostart.filePath()});
            ASSERT_TRUE(check.waitForFinished(30000));
            const QString said = QString::fromUtf8(check.readAllStandardOutput() + check.readAllStandardError());
            EXPECT_EQ(check.exitCode(), 0) << said.toStdString();
            EXPECT_FALSE(said.contains(QStringLiteral("error"))) << said.toStdString();
        }
        if (!gio.isEmpty()) {
            QFile::remove(marker);
            QProcess launch;
            launch.start(gio, {QStringLiteral("launch"), autostart.filePath()});
            ASSERT_TRUE(launch.waitForFinished(30000));
            EXPECT_EQ(launch.exitCode(), 0) << launch.readAllStandardError().toStdString();
            ASSERT_TRUE(test::waitUntil([&] { return QFileInfo(marker).size() > 0; })) << "the launcher started nothing";
            QFile started(marker);
            ASSERT_TRUE(started.open(QIODevice::ReadOnly));
            EXPECT_EQ(QFile::decodeName(started.readAll()), binary);
        }
    }
}

// The launcher entry's commands carry arguments (--action ExportReport "ISP Complaint"): a GLib
// launcher starts that very binary with those very arguments, also from a path with a percent sign.
TEST_F(Autostart, ACommandWithArgumentsStartsThatBinaryWithThem)
{
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (gio.isEmpty())
        GTEST_SKIP() << "gio is not installed";
    const QString marker = scratch.file(QStringLiteral("started"));
    const QStringList arguments{QStringLiteral("--action"), QStringLiteral("ExportReport"), QStringLiteral("ISP Complaint"),
        QStringLiteral("100%"), QStringLiteral("--notify")};
    for (const char *folder : {"bin", "My Apps", "100%", "%U"}) {
        SCOPED_TRACE(folder);
        const QString folderPath = scratch.file(QStringLiteral("programs/") + QString::fromUtf8(folder));
        ASSERT_TRUE(QDir().mkpath(folderPath));
        const QString binary = folderPath + QStringLiteral("/tesmar");
        {
            QFile script(binary);
            ASSERT_TRUE(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + QFile::encodeName(marker) + "'\n");
        }
        ASSERT_TRUE(QFile::setPermissions(binary, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const std::optional<QString> exec = AutostartEntry::execLine(binary, arguments);
        ASSERT_TRUE(exec);
        const QString entryPath = scratch.file(QStringLiteral("launcher.desktop"));
        {
            QFile entry(entryPath);
            ASSERT_TRUE(entry.open(QIODevice::WriteOnly | QIODevice::Truncate));
            entry.write("[Desktop Entry]\nType=Application\nName=Tesmar\nExec=" + exec->toUtf8() + "\n");
        }
        QFile::remove(marker);
        QProcess launch;
        launch.start(gio, {QStringLiteral("launch"), entryPath});
        ASSERT_TRUE(launch.waitForFinished(30000));
        EXPECT_EQ(launch.exitCode(), 0) << launch.readAllStandardError().toStdString();
        ASSERT_TRUE(test::waitUntil([&] { return QFileInfo(marker).size() > 0; })) << "the launcher started nothing";
        QFile started(marker);
        ASSERT_TRUE(started.open(QIODevice::ReadOnly));
        EXPECT_EQ(QFile::decodeName(started.readAll()), QStringList(QStringList{binary} + arguments).join(QLatin1Char('\n')) + QLatin1Char('\n'));
    }
}

TEST_F(Autostart, HiddenOrSwitchedOffEntriesAreNotEnabled)
{
    const struct {
        const char *text;
        bool enabled;
    } cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=/usr/bin/tesmar\n", true},
        {"[Desktop Entry]\nType=Application\nExec=/usr/bin/tesmar\nHidden=true\n", false},
        {"[Desktop Entry]\nExec=/usr/bin/tesmar\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Desktop Entry]\nExec=/usr/bin/tesmar\n[Desktop Action X]\nHidden=true\n", true},
    };
    for (const auto &c : cases) {
        write(c.text);
        EXPECT_EQ(entry().isEnabled(), c.enabled) << c.text;
    }
}

TEST_F(Autostart, AnEntryOfSomeoneElsesIsNeverRemoved)
{
    const QByteArray theirs = "[Desktop Entry]\nType=Application\nExec=/usr/local/bin/tesmar --quiet\n";
    write(theirs);
    AutostartEntry autostart = entry();
    EXPECT_TRUE(autostart.isEnabled());
    EXPECT_FALSE(autostart.isOwnEntry());

    EXPECT_EQ(autostart.enable(), std::nullopt) << "already starts at login";
    EXPECT_EQ(read(), theirs);

    const std::optional<QString> error = autostart.disable();
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->contains(QStringLiteral("not written by Tesmar"))) << error->toStdString();
    EXPECT_EQ(read(), theirs);
    EXPECT_TRUE(autostart.isEnabled());

    // A hidden entry of someone else's is replaced when the user turns launch at login on.
    write("[Desktop Entry]\nExec=/usr/bin/tesmar\nHidden=true\n");
    EXPECT_EQ(autostart.enable(), std::nullopt);
    EXPECT_TRUE(autostart.isEnabled());
    EXPECT_TRUE(autostart.isOwnEntry());
}

TEST_F(Autostart, AFolderThatCannotBeMadeIsReportedAndNothingIsEnabled)
{
    // A file where the folder should be: the folder cannot be created, even for root.
    QDir().mkpath(scratch.file(QStringLiteral("config")));
    QFile blocker(folder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    AutostartEntry autostart = entry();
    const std::optional<QString> error = autostart.enable();
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->isEmpty());
    EXPECT_FALSE(autostart.isEnabled());
}

// The entry is reached as every file Tesmar writes: through a link of another user's on the way,
// nothing is written, made or removed; a link of the user's at the entry's name (a dotfile
// manager's) is written through and stays.
TEST_F(Autostart, AWayOfAnotherUserIsRefusedAndALinkOfTheUsersIsWrittenThrough)
{
    const QString kept = scratch.file(QStringLiteral("dotfiles/tesmar.desktop"));
    ASSERT_TRUE(QDir().mkpath(folder()));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(kept).absolutePath()));
    ASSERT_TRUE(QFile::link(QStringLiteral("../../dotfiles/tesmar.desktop"), entry().filePath()));
    ASSERT_EQ(entry().enable(), std::nullopt);
    EXPECT_TRUE(QFileInfo(entry().filePath()).isSymLink()) << "the link stays";
    QFile written(kept);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("Exec=/opt/Tesmar/bin/tesmar\n"));
    EXPECT_TRUE(entry().isOwnEntry());

    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a link to another user";
    const test::AnotherUsersLink planted(scratch);
    ASSERT_TRUE(planted.ok());
    AutostartEntry autostart(planted.theirs() + QStringLiteral("/autostart"), QStringLiteral("/opt/Tesmar/bin/tesmar"));
    const std::optional<QString> error = autostart.enable();
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->contains(QStringLiteral("is a link of another user"))) << error->toStdString();
    EXPECT_FALSE(autostart.isEnabled());
    EXPECT_TRUE(planted.secretIsEmpty());
}

TEST_F(Autostart, EnablingAgainFollowsAMovedBinary)
{
    ASSERT_EQ(entry(QStringLiteral("/old/tesmar")).enable(), std::nullopt);
    ASSERT_EQ(entry(QStringLiteral("/new/place/tesmar")).enable(), std::nullopt);
    EXPECT_TRUE(read().contains("Exec=/new/place/tesmar\n"));
}

} // namespace
} // namespace tesmar
