// The settings file: a regular file, or a link to one of the user's, is read and written; a link to
// anything else, a FIFO, a folder, a device or another user's file at its path is refused with one
// log line, left exactly as it is, and never blocks; a file that cannot be read or holds no
// settings is said in the log and only a settings change writes over it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>
#include <QSettings>

#include "Models/AppSettings.h"
#include "Platform/IniDocument.h"
#include "Platform/UserDefaults.h"
#include "Services/BandwidthMonitorService.h"
#include "Services/ConnectionHistoryService.h"
#include "support/EventLoopWait.h"
#include "support/FileSystemFaults.h"
#include "support/IsolatedNetwork.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "State/StoredSettings.h"

namespace tesmar {
namespace {

struct Found {
    mode_t type = 0; // S_IFMT bits, from lstat
    unsigned mode = 0;
    ino_t inode = 0;
    off_t size = 0;
    QByteArray content; // of a regular file, its first megabyte
};

Found look(const QString &path)
{
    Found found;
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return found;
    found.type = st.st_mode & S_IFMT;
    found.mode = st.st_mode & 07777;
    found.inode = st.st_ino;
    found.size = st.st_size;
    if (S_ISREG(st.st_mode)) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            found.content = file.read(1 << 20);
    }
    return found;
}

bool operator==(const Found &a, const Found &b)
{
    return a.type == b.type && a.mode == b.mode && a.inode == b.inode && a.size == b.size && a.content == b.content;
}

void PrintTo(const Found &f, std::ostream *os)
{
    *os << "type " << std::oct << f.type << " mode " << f.mode << std::dec << " inode " << f.inode << " size " << f.size
        << " \"" << f.content.left(200).toStdString() << '"';
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Writes `content` to the file `path`, readable by all (0644).
void writeReadableByAll(const QString &path, const QByteArray &content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
}

int settingsLines(const std::string &log)
{
    int lines = 0;
    for (std::size_t at = log.find("[Settings]"); at != std::string::npos; at = log.find("[Settings]", at + 1))
        ++lines;
    return lines;
}

class OddSettingsPath : public testing::Test {
protected:
    QString settingsPath() const { return scratch_.file(QStringLiteral("config/Tesmar/Tesmar.conf")); }
    QString file(const QString &name) const { return scratch_.file(name); }

    test::ScratchDir scratch_;
};

// What using the settings gave: the log, and why the settings could not be saved as the save
// and the look before it told.
struct UseOfSettings {
    std::string log;
    QString saveProblem;
    std::optional<QString> writeProblem;
};

// Every way in: loading, asking, saving, removing. Run on a thread of its own so that a read that
// blocks (a FIFO opened for reading waits for a writer) is a failure, not a hung test: the FIFO is
// then opened for writing to let the read end.
UseOfSettings useEverything(const QString &path, const QString &fifoToRelease)
{
    UserDefaults defaults(path);
    auto run = std::async(std::launch::async, [&defaults] {
        testing::internal::CaptureStdout();
        UseOfSettings use;
        const AppSettings loaded = StoredSettings::load(defaults);
        const bool stored = defaults.contains(QStringLiteral("AppSettings"));
        use.writeProblem = defaults.writeProblem(UserDefaults::IfUnusable::replace);
        AppSettings changed;
        changed.latencyThreshold = 250;
        const bool saved = StoredSettings::storeAll(changed, defaults, &use.saveProblem);
        const bool dataSaved = defaults.setData(QStringLiteral("ConnectionHistory"), "[]");
        StoredSettings::remove(defaults);
        const AppSettings again = StoredSettings::load(defaults);
        use.log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(loaded, AppSettings()) << "the defaults";
        EXPECT_EQ(again, AppSettings());
        EXPECT_FALSE(stored);
        EXPECT_FALSE(saved) << "nothing is written in its place";
        EXPECT_FALSE(dataSaved);
        return use;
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
        bool needsRoot = false;
    } cases[] = {
        {"a link to another user's file", " is a link to a file of another user",
         [](const QString &path, const QString &target) {
             QFile victim(target);
             ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
             victim.write("root:x:0:0:root:/root:/bin/bash\n");
             victim.close();
             ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0644), 0);
             // Without root no file of another user's can be made here: the system's will do.
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown(QFile::encodeName(target).constData(), 65534, 65534), 0);
             }
             ASSERT_TRUE(QFile::link(::geteuid() == 0 ? target : QStringLiteral("/etc/passwd"), path));
         }},
        // Found in use: Tesmar run as root with another user's home (sudo -E), where that user had
        // linked the settings file to a file of root's. A link is followed only when it is the
        // user's itself, whatever it leads to: the file of root's was made 0600 and rewritten.
        {"a link of another user to a file of the user's", " is a link of another user",
         [](const QString &path, const QString &target) {
             QFile victim(target);
             ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
             victim.write("root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n");
             victim.close();
             ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0644), 0);
             ASSERT_TRUE(QFile::link(target, path));
             ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), 65534, 65534), 0);
         },
         true},
        // A link of the user's to a file of the user's that is not Tesmar's (another program's, a
        // list of accounts): neither tightened nor written, whatever a save asks.
        {"a link to a file of the user's holding none of Tesmar's settings", " holds none of Tesmar's settings",
         [](const QString &path, const QString &target) {
             QFile other(target);
             ASSERT_TRUE(other.open(QIODevice::WriteOnly));
             other.write("root:x:0:0:root:/root:/bin/bash\n[Desktop Entry]\nName=Other\n");
             other.close();
             ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0644), 0);
             ASSERT_TRUE(QFile::link(target, path));
         }},
        // Put there by a command run as root: neither read (it may say anything) nor written over.
        {"another user's file", " belongs to another user",
         [](const QString &path, const QString &) {
             AppSettings month;
             month.dataRetentionDays = 30;
             UserDefaults theirs(path);
             ASSERT_TRUE(StoredSettings::storeAll(month, theirs));
             ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
             ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
         },
         true},
        {"a link to nowhere", " is a link",
         [](const QString &path, const QString &target) { ASSERT_TRUE(QFile::link(target + QStringLiteral(".missing"), path)); }},
        {"a link to a folder", " is a link to a folder",
         [](const QString &path, const QString &target) {
             ASSERT_TRUE(QDir().mkpath(target));
             ASSERT_TRUE(QFile::link(target, path));
         }},
        {"a link to a FIFO", " is a link to a FIFO",
         [](const QString &path, const QString &target) {
             ASSERT_EQ(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
             ASSERT_TRUE(QFile::link(target, path));
         }},
        {"a FIFO", " is a FIFO",
         [](const QString &path, const QString &) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); }},
        {"a folder", " is a folder", [](const QString &path, const QString &) { ASSERT_TRUE(QDir().mkpath(path)); }},
        // A link in place of its folder is followed only when it is the user's and leads to a
        // folder of the user's.
        {"a link in place of its folder, leading nowhere", ": its folder is a link to nothing",
         [](const QString &path, const QString &target) {
             ASSERT_TRUE(QDir().rmdir(QFileInfo(path).absolutePath()));
             ASSERT_TRUE(QFile::link(target, QFileInfo(path).absolutePath()));
         }},
        {"a link in place of its folder, to a file", ": its folder is a link to a file",
         [](const QString &path, const QString &target) {
             QFile file(target);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("[General]\n");
             file.close();
             ASSERT_TRUE(QDir().rmdir(QFileInfo(path).absolutePath()));
             ASSERT_TRUE(QFile::link(target, QFileInfo(path).absolutePath()));
         }},
        {"a link in place of its folder, to a folder of another user", ": its folder is a link to a folder of another user",
         [](const QString &path, const QString &target) {
             ASSERT_TRUE(QDir().mkpath(target));
             ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0777), 0); // open to all, yet not the user's
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown(QFile::encodeName(target).constData(), 65534, 65534), 0);
             }
             ASSERT_TRUE(QDir().rmdir(QFileInfo(path).absolutePath()));
             ASSERT_TRUE(QFile::link(::geteuid() == 0 ? target : QStringLiteral("/etc"), QFileInfo(path).absolutePath()));
         }},
        {"a link of another user in place of its folder", ": its folder is a link of another user",
         [](const QString &path, const QString &target) {
             ASSERT_TRUE(QDir().mkpath(target));
             ASSERT_TRUE(QDir().rmdir(QFileInfo(path).absolutePath()));
             ASSERT_TRUE(QFile::link(target, QFileInfo(path).absolutePath()));
             ASSERT_EQ(::lchown(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), 65534, 65534), 0);
         },
         true},
        {"a folder link to a folder holding a FIFO", " is a FIFO",
         [](const QString &path, const QString &target) {
             ASSERT_TRUE(QDir().mkpath(target));
             ASSERT_EQ(::mkfifo(QFile::encodeName(target + QStringLiteral("/Tesmar.conf")).constData(), 0600), 0);
             ASSERT_TRUE(QDir().rmdir(QFileInfo(path).absolutePath()));
             ASSERT_TRUE(QFile::link(target, QFileInfo(path).absolutePath()));
         }},
    };
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0)
            continue; // only root can make a file or link of another user's
        const QString folder = file(QStringLiteral("case%1").arg(++index));
        const QString path = folder + QStringLiteral("/Tesmar/Tesmar.conf");
        const QString target = folder + QStringLiteral("/elsewhere");
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Tesmar")));
        c.make(path, target);
        if (HasFatalFailure())
            return;
        const Found before = look(path);
        const Found targetBefore = look(target);

        const UseOfSettings use = useEverything(path, path);
        const std::string &log = use.log;

        EXPECT_EQ(look(path), before) << "the refused entry is left as it is";
        EXPECT_EQ(look(target), targetBefore) << "what a link points to keeps its content and mode";
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size(),
            QFileInfo::exists(target) || QFileInfo(target).isSymLink() ? 2 : 1)
            << "nothing written beside it";
        EXPECT_EQ(QDir(folder + QStringLiteral("/Tesmar")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QFileInfo::exists(path) || QFileInfo(path).isSymLink() ? QStringList{QStringLiteral("Tesmar.conf")} : QStringList())
            << "no lock or temporary file either";
        const std::string said = path.toStdString() + c.said;
        EXPECT_NE(log.find("[Settings] " + said), std::string::npos) << log;
        EXPECT_EQ(settingsLines(log), 1) << "said once, not at every read: " << log;
        // The caller is told too: the file and why.
        EXPECT_TRUE(use.saveProblem.startsWith(QString::fromStdString(said))) << use.saveProblem.toStdString();
        EXPECT_EQ(use.writeProblem, use.saveProblem) << "a look before tells the same";
        EXPECT_FALSE(StoredSettings::read(UserDefaults(path)).retentionIsUsable()) << "no first run: the default retention is no choice";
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
    const std::string log = useEverything(settingsPath(), QString()).log;
    EXPECT_EQ(look(settingsPath()), before);
    EXPECT_NE(log.find(" is a device"), std::string::npos) << log;

    // A link to one, which a read through would find empty.
    const QString linked = file(QStringLiteral("linked/Tesmar/Tesmar.conf"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(linked).absolutePath()));
    ASSERT_TRUE(QFile::link(settingsPath(), linked));
    const std::string linkLog = useEverything(linked, QString()).log;
    EXPECT_EQ(look(settingsPath()), before);
    EXPECT_TRUE(QFileInfo(linked).isSymLink());
    EXPECT_NE(linkLog.find(" is a link to a device"), std::string::npos) << linkLog;
}

// Dotfile managers link the settings file to one kept elsewhere: it is read through the link and
// written to the file it leads to in one step (a new file beside it, renamed over it), so the link
// stays and the file is never seen half-written.
TEST_F(OddSettingsPath, ALinkToAFileOfTheUsersIsReadAndWrittenThrough)
{
    const QString target = file(QStringLiteral("dotfiles/tesmar/Tesmar.conf"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(target).absolutePath()));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(settingsPath()).absolutePath()));
    AppSettings chosen;
    chosen.dataRetentionDays = 90;
    chosen.pingTarget = QStringLiteral("10.231.2.2");
    UserDefaults direct(target);
    ASSERT_TRUE(StoredSettings::storeAll(chosen, direct));
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0644), 0); // as a checkout leaves it
    const QByteArray relative("../../dotfiles/tesmar/Tesmar.conf");     // as stow makes it
    ASSERT_EQ(::symlink(relative.constData(), QFile::encodeName(settingsPath()).constData()), 0);
    const auto linkText = [&] {
        char text[4096] = {};
        const ssize_t n = ::readlink(QFile::encodeName(settingsPath()).constData(), text, sizeof text - 1);
        return n < 0 ? QByteArray() : QByteArray(text, n);
    };

    UserDefaults defaults(settingsPath());
    testing::internal::CaptureStdout();
    EXPECT_EQ(StoredSettings::load(defaults), chosen);
    EXPECT_TRUE(StoredSettings::read(defaults).retentionIsUsable());
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.find(" is a link"), std::string::npos) << log;
    EXPECT_EQ(look(target).mode, 0600u) << "tightened like the file itself would be";

    // The file as it was, held open: a file renamed over it leaves it whole but unlinked.
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    const QByteArray oldContent = old.readAll();
    AppSettings changed = chosen;
    changed.latencyThreshold = 250;
    ASSERT_TRUE(StoredSettings::storeAll(changed, defaults));
    struct stat replaced {};
    ASSERT_EQ(::fstat(old.handle(), &replaced), 0);
    EXPECT_EQ(replaced.st_nlink, 0u) << "a new file renamed over the old one, not the old one rewritten";
    ASSERT_TRUE(old.seek(0));
    EXPECT_EQ(old.readAll(), oldContent);
    ASSERT_TRUE(defaults.setData(QStringLiteral("ConnectionHistory"), "[]"));

    EXPECT_TRUE(QFileInfo(settingsPath()).isSymLink()) << "the link stays";
    EXPECT_EQ(linkText(), relative) << "and leads where it did";
    EXPECT_EQ(StoredSettings::load(direct), changed) << "the file it leads to holds the change";
    EXPECT_EQ(StoredSettings::load(defaults), changed);
    EXPECT_EQ(look(target).mode, 0600u);
    EXPECT_EQ(entriesOf(QFileInfo(target).absolutePath()), QStringList{QStringLiteral("Tesmar.conf")}) << "nothing left beside it";
    EXPECT_EQ(entriesOf(QFileInfo(settingsPath()).absolutePath()), QStringList{QStringLiteral("Tesmar.conf")});

    StoredSettings::remove(defaults);
    EXPECT_TRUE(QFileInfo(settingsPath()).isSymLink());
    EXPECT_FALSE(direct.contains(QStringLiteral("AppSettings")));
    EXPECT_TRUE(direct.contains(QStringLiteral("ConnectionHistory")));
}

// GNU Stow links a package's whole folder by default (~/.config/Tesmar -> ../dotfiles/tesmar/.config/Tesmar).
// A folder link of the user's, leading to a folder of the user's, is used like a link to the file:
// the file is read in the folder it leads to and written there in one step (a new file beside it,
// renamed over it), the links stay as they are and lead where they did.
TEST_F(OddSettingsPath, ALinkedFolderOfTheUsersIsReadAndWrittenThrough)
{
    AppSettings chosen;
    chosen.healthCheckInterval = 1;
    chosen.dataRetentionDays = 90;
    const struct {
        const char *what;
        bool fileThere;   // the package holds the settings file already
        bool fileLinked;  // the file in it is itself a link to one of the user's
    } cases[] = {
        {"the file in the linked folder", true, false},
        {"no file yet in the linked folder", false, false},
        {"a linked file in the linked folder", true, true},
    };
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString home = file(QStringLiteral("home%1").arg(++index));
        const QString package = home + QStringLiteral("/dotfiles/tesmar/.config/Tesmar");
        const QString path = home + QStringLiteral("/.config/Tesmar/Tesmar.conf");
        const QString kept = home + QStringLiteral("/dotfiles/private/Tesmar.conf");
        ASSERT_TRUE(QDir().mkpath(package));
        ASSERT_EQ(::chmod(QFile::encodeName(package).constData(), 0755), 0); // as a checkout leaves it
        ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/.config")));
        const QString written = c.fileLinked ? kept : package + QStringLiteral("/Tesmar.conf");
        if (c.fileThere) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(written).absolutePath()));
            UserDefaults direct(written);
            ASSERT_TRUE(StoredSettings::storeAll(chosen, direct));
            if (c.fileLinked) {
                ASSERT_TRUE(QFile::link(kept, package + QStringLiteral("/Tesmar.conf")));
            }
        }
        const QByteArray folderLink("../dotfiles/tesmar/.config/Tesmar"); // as stow makes it
        ASSERT_EQ(::symlink(folderLink.constData(), QFile::encodeName(home + QStringLiteral("/.config/Tesmar")).constData()), 0);
        const Found packageBefore = look(package);

        UserDefaults defaults(path);
        testing::internal::CaptureStdout();
        EXPECT_EQ(defaults.fileState(), c.fileThere ? UserDefaults::FileState::usable : UserDefaults::FileState::missing);
        EXPECT_EQ(StoredSettings::load(defaults), c.fileThere ? chosen : AppSettings()) << "the interval of 1 s in the file is used";
        EXPECT_EQ(StoredSettings::read(defaults).retentionIsUsable(), c.fileThere);
        EXPECT_EQ(defaults.writeProblem(), std::nullopt);
        std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(log.find(" is a link"), std::string::npos) << log;

        QFile old(written);
        if (c.fileThere) {
            ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        }
        AppSettings changed = c.fileThere ? chosen : AppSettings();
        changed.latencyThreshold = 250;
        QString problem;
        ASSERT_TRUE(StoredSettings::storeAll(changed, defaults, &problem)) << problem.toStdString();
        ASSERT_TRUE(defaults.setData(QStringLiteral("ConnectionHistory"), "[]"));
        if (c.fileThere) {
            struct stat replaced {};
            ASSERT_EQ(::fstat(old.handle(), &replaced), 0);
            EXPECT_EQ(replaced.st_nlink, 0u) << "a new file renamed over the old one, not the old one rewritten";
            old.close();
        }

        EXPECT_EQ(StoredSettings::load(UserDefaults(written)), changed) << "saved into the folder the link leads to";
        EXPECT_EQ(StoredSettings::load(defaults), changed);
        EXPECT_EQ(look(written).mode, 0600u);
        char text[4096] = {};
        EXPECT_EQ(::readlink(QFile::encodeName(home + QStringLiteral("/.config/Tesmar")).constData(), text, sizeof text - 1),
            folderLink.size());
        EXPECT_EQ(QByteArray(text), folderLink) << "the folder link stays and leads where it did";
        if (c.fileLinked) {
            EXPECT_TRUE(QFileInfo(package + QStringLiteral("/Tesmar.conf")).isSymLink()) << "and so does the file's";
        }
        EXPECT_EQ(entriesOf(package), QStringList{QStringLiteral("Tesmar.conf")}) << "nothing left beside it";
        EXPECT_EQ(look(package).mode, packageBefore.mode) << "a folder the link leads to is left as it is";
        EXPECT_EQ(entriesOf(home + QStringLiteral("/.config")), QStringList{QStringLiteral("Tesmar")});
    }
}

// A settings file that is there but cannot be read, or is no settings file at all, is no first run:
// it is said once in the log, reads give the defaults, the retention in it counts as unusable, and
// only a settings change writes over it (when it is a file of Tesmar's own that could be read),
// keeping it beside the new one as it was.
TEST_F(OddSettingsPath, AFileThatCannotBeUsedIsSaidKeptAndReplacedOnlyByASettingsChange)
{
    AppSettings chosen;
    chosen.dataRetentionDays = 90;
    QByteArray junk;
    for (int i = 0; i < 4096; ++i)
        junk.append(static_cast<char>(i * 37));
    // A file that is not Tesmar's, as its program leaves it: readable by all.
    const auto othersFile = [](const QByteArray &content) {
        return [content](const QString &path) { writeReadableByAll(path, content); };
    };
    const struct {
        const char *what;
        const char *said;
        std::function<void(const QString &path)> make;
        bool replaceable;
    } cases[] = {
        {"binary junk", " holds binary data, not settings",
         [&](const QString &path) {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(junk);
         },
         true},
        {"a file in UTF-16", " holds binary data, not settings",
         [](const QString &path) {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             const QString text = QStringLiteral("[General]\nAppSettings=@ByteArray({})\n");
             f.write(QByteArray("\xff\xfe", 2) + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2));
         },
         true},
        {"100 MB of garbage", " is larger than 64 MB",
         [](const QString &path) {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             ASSERT_TRUE(f.resize(100 * 1024 * 1024)); // sparse: it costs no disk
         },
         true},
        // Found in use: a file of lines that hold no settings read as settings with nothing stored,
        // so it was tightened and a first run stored the defaults in it.
        {"lines of accounts", " holds none of Tesmar's settings",
         othersFile("root:x:0:0:root:/root:/bin/bash\nann:x:1000:1000:Ann,,,:/home/ann:/bin/bash\n"), true},
        {"another program's settings", " holds none of Tesmar's settings",
         othersFile("; written by hand\n[General]\ntheme=dark\n\n[Window]\nAppSettings=@ByteArray({})\n"), true},
        {"a file of mode 000", " cannot be read: Permission denied",
         [&](const QString &path) {
             UserDefaults defaults(path);
             ASSERT_TRUE(StoredSettings::storeAll(chosen, defaults));
             ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0), 0);
         },
         false},
    };
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = file(QStringLiteral("case%1/Tesmar/Tesmar.conf").arg(++index));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        c.make(path);
        if (HasFatalFailure())
            return;
        const Found before = look(path);
        AppSettings changed;
        changed.latencyThreshold = 250;
        UserDefaults defaults(path);
        // A file of mode 000 cannot be read by its owner, unless the owner is root.
        const auto asAUser = [](const std::function<void()> &body) {
            test::ModesHoldForRoot modes;
            ASSERT_TRUE(modes.ok());
            body();
        };
        std::string log;
        asAUser([&] {
            testing::internal::CaptureStdout();
            EXPECT_EQ(defaults.fileState(), UserDefaults::FileState::unusable);
            EXPECT_EQ(StoredSettings::load(defaults), AppSettings());
            EXPECT_FALSE(StoredSettings::read(defaults).retentionIsUsable()) << "no first run: the default retention is no choice";
            EXPECT_FALSE(defaults.setData(QStringLiteral("ConnectionHistory"), "[]")) << "a tool's log is not written over it";
            EXPECT_FALSE(StoredSettings::storeForNewHistory(AppSettings(), 42, defaults)) << "nor a first run's settings";
            StoredSettings::remove(defaults);
            EXPECT_FALSE(StoredSettings::read(defaults).retentionIsUsable());
            log = testing::internal::GetCapturedStdout();
        });
        EXPECT_EQ(look(path), before) << "left as it is";
        bool saved = false;
        QString problem;
        std::optional<QString> lookedAt;
        asAUser([&] {
            lookedAt = defaults.writeProblem(UserDefaults::IfUnusable::replace);
            saved = StoredSettings::storeAll(changed, defaults, &problem);
        });
        EXPECT_NE(log.find("[Settings] " + path.toStdString() + c.said), std::string::npos) << log;
        EXPECT_EQ(settingsLines(log), 1) << "said once: " << log;
        EXPECT_EQ(saved, c.replaceable);
        if (!c.replaceable) {
            EXPECT_EQ(problem, path + QString::fromLatin1(c.said)) << "the caller is told the file and why";
            EXPECT_EQ(lookedAt, problem);
        } else {
            EXPECT_EQ(lookedAt, std::nullopt) << "a settings change may replace it";
        }
        if (c.replaceable) {
            EXPECT_EQ(StoredSettings::load(UserDefaults(path)), changed) << "a settings change replaced it";
            EXPECT_EQ(look(path).mode, 0600u);
            // The file as it was, beside it: the same file under another name.
            const QStringList entries = entriesOf(QFileInfo(path).absolutePath());
            ASSERT_EQ(entries.size(), 2) << entries.join(QLatin1Char(' ')).toStdString();
            EXPECT_EQ(entries[0], QStringLiteral("Tesmar.conf"));
            EXPECT_TRUE(entries[1].startsWith(QStringLiteral("Tesmar.conf.unreadable-"))) << entries[1].toStdString();
            const Found kept = look(QFileInfo(path).absolutePath() + QLatin1Char('/') + entries[1]);
            EXPECT_EQ(kept.mode, 0600u);
            EXPECT_EQ(kept.inode, before.inode);
            EXPECT_EQ(kept.size, before.size);
            EXPECT_EQ(kept.content, before.content);
        } else {
            EXPECT_EQ(look(path), before) << "what cannot be read is not written over";
        }
    }
}

// A file that holds one of Tesmar's keys is Tesmar's, whatever else it holds; one that holds nothing
// but blank lines and comments holds no settings yet, as an empty one: a first run stores its
// settings there, leaving every other line as it was, and the file is the user's alone.
TEST_F(OddSettingsPath, AFileOfTesmarsKeysOrOfCommentsAloneIsTesmars)
{
    const struct {
        const char *what;
        QByteArray content;
    } cases[] = {
        {"an empty file", ""},
        {"comments and blank lines", "; Tesmar's settings, kept by hand\n\n   ; the lab's targets go here\r\n\n"},
        {"comments of the other kind", "# Tesmar's settings, kept by hand\n#pingTarget=10.231.2.2\n\n  # more to come\n"},
        {"a general section with nothing in it", "[General]\n"},
        {"a general section with comments alone", "; kept by hand\n[General]\n# nothing yet\n"},
        {"the daily usage alone, beside another program's key", "[General]\nBandwidthDailyUsage=@ByteArray([])\ntheme=dark\n"},
        {"the connection log in a general section after others", "[Window]\nsize=3\n\n[General]\nConnectionHistory=@ByteArray([])\n"},
    };
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = file(QStringLiteral("case%1/Tesmar/Tesmar.conf").arg(++index));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.content);
        }
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        UserDefaults defaults(path);
        testing::internal::CaptureStdout();
        EXPECT_EQ(defaults.fileState(), UserDefaults::FileState::usable);
        EXPECT_FALSE(StoredSettings::read(defaults).stored) << "nothing stored yet";
        AppSettings first;
        first.pingTarget = QStringLiteral("10.231.2.2");
        QString problem;
        EXPECT_TRUE(StoredSettings::storeForNewHistory(first, 42, defaults, &problem)) << problem.toStdString();
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(log.find(" holds none of Tesmar's settings"), std::string::npos) << log;
        EXPECT_EQ(StoredSettings::load(defaults), first);
        EXPECT_EQ(look(path).mode, 0600u);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray now = f.readAll();
        for (const QByteArray &line : c.content.split('\n')) {
            EXPECT_TRUE(now.contains(line)) << "kept: " << line.toStdString();
        }
    }
}

// A settings file that can be read but not written (a read-only mount; without root no file can be
// made read-only for its owner: its mode is tightened to 0600 when it is read): saving says why, the
// file is left as it is and nothing is left beside it. Others could read it, and it could not be
// made the user's alone: that is said once, and never that it was.
TEST_F(OddSettingsPath, ASettingsFileThatCannotBeWrittenSaysWhyAndStaysAsItIs)
{
    TESMAR_RUN_TEST_ISOLATED();
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can mount a file read-only";
    const QString kept = file(QStringLiteral("store/tesmar/Tesmar.conf"));
    const struct {
        const char *what;
        bool linked;
    } cases[] = {{"the file itself", false}, {"a link to a file of the user's", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(settingsPath());
        QFile::remove(kept);
        const QString target = c.linked ? kept : settingsPath();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(target).absolutePath()));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(settingsPath()).absolutePath()));
        AppSettings chosen;
        chosen.dataRetentionDays = 30;
        UserDefaults direct(target);
        ASSERT_TRUE(StoredSettings::storeAll(chosen, direct));
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0644), 0);
        if (c.linked) {
            ASSERT_TRUE(QFile::link(kept, settingsPath()));
        }
        test::ReadOnlyFile readOnly(target);
        ASSERT_TRUE(readOnly.ok());
        const Found before = look(target);

        UserDefaults defaults(settingsPath());
        testing::internal::CaptureStdout();
        EXPECT_EQ(StoredSettings::load(defaults), chosen) << "it is read as it is";
        EXPECT_EQ(StoredSettings::load(UserDefaults(settingsPath())), chosen);
        const std::optional<QString> lookedAt = defaults.writeProblem(UserDefaults::IfUnusable::replace);
        AppSettings changed = chosen;
        changed.latencyThreshold = 250;
        QString problem;
        const bool saved = StoredSettings::storeAll(changed, defaults, &problem);
        const std::string log = testing::internal::GetCapturedStdout();

        EXPECT_FALSE(saved);
        const QString why = c.linked ? settingsPath() + QStringLiteral(" leads to ") + kept + QStringLiteral(", which cannot be written: Read-only file system")
                                     : settingsPath() + QStringLiteral(" cannot be written: Read-only file system");
        EXPECT_EQ(problem, why);
        EXPECT_EQ(lookedAt, why) << "a look before tells the same";
        EXPECT_EQ(look(target), before);
        EXPECT_EQ(entriesOf(QFileInfo(target).absolutePath()), QStringList{QStringLiteral("Tesmar.conf")}) << "nothing left beside it";
        const std::string mode = target.toStdString() + " can be read by other users and could not be made yours alone (Read-only file system)";
        EXPECT_NE(log.find("[Settings] " + mode), std::string::npos) << log;
        EXPECT_EQ(log.find(mode), log.rfind(mode)) << "said once: " << log;
        EXPECT_EQ(log.find("now only you can"), std::string::npos) << log;
    }
}

// Once a regular file is back, it is used (and written owner-only) as before.
TEST_F(OddSettingsPath, ARegularFileInItsPlaceIsUsedAgain)
{
    ASSERT_TRUE(QDir().mkpath(file(QStringLiteral("config/Tesmar"))));
    ASSERT_EQ(::mkfifo(QFile::encodeName(settingsPath()).constData(), 0600), 0);
    UserDefaults defaults(settingsPath());
    testing::internal::CaptureStdout();
    EXPECT_FALSE(StoredSettings::storeAll(AppSettings(), defaults));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(QFile::remove(settingsPath()));

    AppSettings changed;
    changed.latencyThreshold = 250;
    ASSERT_TRUE(StoredSettings::storeAll(changed, defaults));
    EXPECT_EQ(StoredSettings::load(defaults), changed);
    EXPECT_EQ(look(settingsPath()).mode, 0600u);
}

// Found in use, Tesmar run as root with another user's environment: only the first link and the
// final file were checked, so a link of another user's in the middle of a chain, or in place of a
// folder on the way, sent the settings where that user chose (a file of root's made 0600 and
// replaced; a folder and a file made in a folder only root may enter). Every link and folder on
// the way must be the user's or root's, and none may be one another user can change: anything else
// is refused, said once, and nothing at the other end is made, read or changed.
TEST_F(OddSettingsPath, AWayThroughAnotherUsersLinkOrFolderIsRefusedAndNothingThereIsMadeOrChanged)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a link or folder to another user";
    constexpr uid_t another = 1000;
    const auto give = [](const QString &path) {
        ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), another, another), 0);
    };
    // `root` is the case's folder; the settings path is root/config/Tesmar/Tesmar.conf, and
    // root/secret a folder only root may enter.
    // The settings path a link of root's to a link of the other user's to a file of root's, holding
    // `content`, in the folder only root may enter.
    const auto chainTo = [&](const QByteArray &content) {
        return [&, content](const QString &root) {
            writeReadableByAll(root + QStringLiteral("/secret/Tesmar.conf"), content);
            ASSERT_TRUE(QFile::link(QStringLiteral("secret/Tesmar.conf"), root + QStringLiteral("/theirs")));
            give(root + QStringLiteral("/theirs"));
            ASSERT_TRUE(QFile::link(QStringLiteral("../../theirs"), root + QStringLiteral("/config/Tesmar/Tesmar.conf")));
        };
    };
    const struct {
        const char *what;
        std::function<void(const QString &root)> make;
        const char *said; // after the settings path; %1 is the case's folder
    } cases[] = {
        {"a chain: root's link, then another user's, to an empty file of root's", chainTo(""),
         " is a link to a link of another user"},
        {"a chain: root's link, then another user's, to a file of root's holding only comments",
         chainTo("; kept by root, nobody else's\n;\n"), " is a link to a link of another user"},
        {"the configuration folder a link of another user to a folder only root may enter",
         [&](const QString &root) {
             ASSERT_TRUE(QDir(root + QStringLiteral("/config")).removeRecursively());
             ASSERT_TRUE(QFile::link(root + QStringLiteral("/secret"), root + QStringLiteral("/config")));
             give(root + QStringLiteral("/config"));
         },
         ": the way to it leads through %1/config, which is a link of another user"},
        {"a folder on the way that anyone may change",
         [&](const QString &root) {
             ASSERT_TRUE(QDir(root + QStringLiteral("/config/Tesmar")).removeRecursively());
             ASSERT_EQ(::chmod(QFile::encodeName(root + QStringLiteral("/config")).constData(), 0777), 0);
         },
         ": the way to it leads through %1/config, which is a folder that other users can change (mode 0777)"},
        {"its folder a folder of another user", [&](const QString &root) { give(root + QStringLiteral("/config/Tesmar")); },
         ": its folder is a folder of another user"},
    };
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString root = file(QStringLiteral("case%1").arg(++index));
        const QString path = root + QStringLiteral("/config/Tesmar/Tesmar.conf");
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/secret")));
        ASSERT_EQ(::chmod(QFile::encodeName(root + QStringLiteral("/secret")).constData(), 0700), 0);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        c.make(root);
        if (HasFatalFailure())
            return;
        const QString victim = root + QStringLiteral("/secret/Tesmar.conf");
        const Found victimBefore = look(victim);
        const QStringList secretBefore = entriesOf(root + QStringLiteral("/secret"));
        const QStringList configBefore = entriesOf(root + QStringLiteral("/config"));

        const UseOfSettings use = useEverything(path, QString());

        EXPECT_EQ(look(victim), victimBefore) << "neither tightened nor replaced";
        EXPECT_EQ(entriesOf(root + QStringLiteral("/secret")), secretBefore) << "nothing made where it leads";
        EXPECT_EQ(entriesOf(root + QStringLiteral("/config")), configBefore) << "nothing made on the way";
        const std::string said = path.toStdString() + QString::fromLatin1(c.said).arg(root).toStdString();
        EXPECT_NE(use.log.find("[Settings] " + said), std::string::npos) << use.log;
        EXPECT_EQ(settingsLines(use.log), 1) << "said once: " << use.log;
        EXPECT_TRUE(use.saveProblem.startsWith(QString::fromStdString(said))) << use.saveProblem.toStdString();
    }
}

// Found in use: between the look at the settings path and the opening of the file, a file of
// another user's renamed over the path was read as the settings, made 0600 and said "now only you
// can". What is read is what was opened, and it is looked at only after it was opened: a file of
// another user's is never read, tightened or claimed, however the renames fall.
TEST_F(OddSettingsPath, AFileOfAnotherUserRenamedOverThePathIsNeitherReadNorTightened)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    const QString folder = QFileInfo(settingsPath()).absolutePath();
    ASSERT_TRUE(QDir().mkpath(folder));
    AppSettings ours;
    ours.dataRetentionDays = 30;
    UserDefaults oursFile(folder + QStringLiteral("/ours"));
    ASSERT_TRUE(StoredSettings::storeAll(ours, oursFile));
    AppSettings theirs;
    theirs.dataRetentionDays = 90;
    const QString theirsPath = folder + QStringLiteral("/theirs");
    UserDefaults theirsFile(theirsPath);
    ASSERT_TRUE(StoredSettings::storeAll(theirs, theirsFile));
    ASSERT_EQ(::chmod(QFile::encodeName(theirsPath).constData(), 0644), 0);
    ASSERT_EQ(::chown(QFile::encodeName(theirsPath).constData(), 1000, 1000), 0);
    ASSERT_EQ(::link(QFile::encodeName(folder + QStringLiteral("/ours")).constData(), QFile::encodeName(settingsPath()).constData()), 0);

    // The two files take the path in turn, as fast as renames go.
    std::atomic<bool> stop = false;
    std::thread swapper([&] {
        const QByteArray path = QFile::encodeName(settingsPath());
        const QByteArray spare = QFile::encodeName(folder + QStringLiteral("/spare"));
        for (bool turn = false; !stop; turn = !turn) {
            const QByteArray from = QFile::encodeName(folder + (turn ? QStringLiteral("/ours") : QStringLiteral("/theirs")));
            if (::link(from.constData(), spare.constData()) == 0)
                ::rename(spare.constData(), path.constData());
        }
    });
    UserDefaults defaults(settingsPath());
    int readTheirs = 0;
    int readOurs = 0;
    testing::internal::CaptureStdout();
    struct stat st {};
    for (int i = 0; i < 20'000 && readTheirs == 0; ++i) {
        const UserDefaults::Entry entry = defaults.entry(QStringLiteral("AppSettings"));
        if (entry.fileState != UserDefaults::FileState::usable)
            continue;
        const AppSettings read = AppSettings::fromJson(QJsonDocument::fromJson(entry.bytes.value_or(QByteArray())).object());
        (read.dataRetentionDays == 90 ? readTheirs : readOurs)++;
        if (::stat(QFile::encodeName(theirsPath).constData(), &st) == 0 && (st.st_mode & 07777) != 0644)
            break;
    }
    stop = true;
    swapper.join();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(readTheirs, 0) << "another user's file read as the settings";
    EXPECT_GT(readOurs, 0);
    ASSERT_EQ(::stat(QFile::encodeName(theirsPath).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u) << "another user's file tightened";
    EXPECT_EQ(log.find("now only you can"), std::string::npos) << log;
    EXPECT_NE(log.find(" belongs to another user"), std::string::npos) << "what was opened is what is said";
}

// Found in use: the write reopened the settings folder by its path, so a folder put in its place
// after the file was read (a link to another folder) was written through, and a file named
// Tesmar.conf in any folder replaced. A write lands in the folder the file was read from, or nowhere.
TEST_F(OddSettingsPath, AWriteLandsInTheFolderItReadFromWhateverIsPutInItsPlace)
{
    const QString folder = QFileInfo(settingsPath()).absolutePath();
    ASSERT_TRUE(QDir().mkpath(folder));
    AppSettings ours;
    ours.dataRetentionDays = 30;
    UserDefaults defaults(settingsPath());
    ASSERT_TRUE(StoredSettings::storeAll(ours, defaults));
    const QString victim = file(QStringLiteral("elsewhere/Tesmar.conf"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(victim).absolutePath()));
    UserDefaults victimFile(victim);
    ASSERT_TRUE(StoredSettings::storeAll(AppSettings(), victimFile));
    const Found victimBefore = look(victim);

    AppSettings changed = ours;
    changed.latencyThreshold = 250;
    auto written = std::async(std::launch::async, [&] {
        return defaults.update(QStringLiteral("AppSettings"), [&](const UserDefaults::Entry &) {
            // Read, and in its turn: the folder is moved aside and a link put in its place.
            EXPECT_TRUE(QDir().rename(folder, folder + QStringLiteral("-moved")));
            EXPECT_TRUE(QFile::link(QFileInfo(victim).absolutePath(), folder));
            UserDefaults::Update update;
            update.bytes = QJsonDocument(changed.toJson()).toJson(QJsonDocument::Compact);
            return update;
        });
    });
    const UserDefaults::Written result = written.get();

    EXPECT_EQ(look(victim), victimBefore) << "the file the link leads to is left as it is";
    EXPECT_EQ(entriesOf(QFileInfo(victim).absolutePath()), QStringList{QStringLiteral("Tesmar.conf")}) << "nothing made beside it";
    EXPECT_TRUE(result.stored) << result.problem.toStdString();
    EXPECT_EQ(StoredSettings::load(UserDefaults(folder + QStringLiteral("-moved/Tesmar.conf"))), changed) << "written where it was read";
    EXPECT_EQ(entriesOf(folder + QStringLiteral("-moved")), QStringList{QStringLiteral("Tesmar.conf")}) << "the lock went with it";
}

// Found in use: "tightening" set 0600, so a settings file the user made read-only became writable
// without a word. Only the bits of others are cleared; a file the user made read-only stays so, and
// a save says plainly that it is not written, leaving it as it is (also for root, who could).
TEST_F(OddSettingsPath, AFileTheUserMadeReadOnlyStaysSoAndASaveSaysWhy)
{
    const struct {
        mode_t mode;
        mode_t after;
        bool saved;
        bool tightenedSaid;
    } cases[] = {
        {0400, 0400, false, false},
        {0444, 0400, false, true},
        {0640, 0600, true, true},
        {0600, 0600, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << std::oct << c.mode);
        const QString path = file(QStringLiteral("mode%1/Tesmar/Tesmar.conf").arg(c.mode, 0, 8));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        AppSettings chosen;
        chosen.dataRetentionDays = 30;
        UserDefaults defaults(path);
        ASSERT_TRUE(StoredSettings::storeAll(chosen, defaults));
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.mode), 0);

        testing::internal::CaptureStdout();
        EXPECT_EQ(StoredSettings::load(defaults), chosen);
        const Found read = look(path);
        const std::optional<QString> lookedAt = defaults.writeProblem();
        AppSettings changed = chosen;
        changed.latencyThreshold = 250;
        QString problem;
        const bool saved = StoredSettings::storeAll(changed, defaults, &problem);
        const std::string log = testing::internal::GetCapturedStdout();

        EXPECT_EQ(read.mode, c.after);
        EXPECT_EQ(log.find("now only you can") != std::string::npos, c.tightenedSaid) << log;
        EXPECT_EQ(saved, c.saved) << problem.toStdString();
        if (c.saved) {
            EXPECT_EQ(StoredSettings::load(defaults), changed);
            continue;
        }
        const QString why = path + QStringLiteral(" is read-only (mode 0400): Tesmar does not write over a file you made read-only; "
                                                  "make it writable to save settings");
        EXPECT_EQ(problem, why);
        EXPECT_EQ(lookedAt, why) << "a look before tells the same";
        EXPECT_NE(log.find("[Settings] " + why.toStdString()), std::string::npos) << log;
        EXPECT_EQ(look(path), read) << "left as it is";
        EXPECT_EQ(StoredSettings::load(defaults), chosen);
    }
}

// Found in use: read through QSettings, which keeps each file's parsed contents per process and
// reads the file again only when its size or its modification time in milliseconds changed, a
// rewrite of the same length with its times put back (as a sync tool or an editor that keeps them
// makes it) was never read: an interval of 1 -> 5 s left samples every second, and the next write
// of another key wrote the old value back. Every reading, that of a write too, is of the bytes on
// disk.
TEST(UserDefaultsReading, ARewriteOfTheSameLengthWithItsTimesPutBackIsReadAndKept)
{
    test::ScratchDir dir;
    UserDefaults defaults(dir.file(QStringLiteral("Tesmar.conf")));
    const QString key = QStringLiteral("AppSettings");
    ASSERT_TRUE(defaults.setData(key, "{\"healthCheckInterval\":1}"));
    ASSERT_TRUE(defaults.setData(QStringLiteral("ConnectionHistory"), "[]"));
    ASSERT_EQ(defaults.data(key), QByteArray("{\"healthCheckInterval\":1}"));

    struct stat st {};
    const QByteArray native = QFile::encodeName(defaults.filePath());
    ASSERT_EQ(::stat(native.constData(), &st), 0);
    {
        QFile file(defaults.filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        QByteArray text = file.readAll();
        ASSERT_TRUE(text.contains("Interval\\\":1}"));
        text.replace("Interval\\\":1}", "Interval\\\":5}");
        ASSERT_TRUE(file.seek(0));
        ASSERT_EQ(file.write(text), text.size());
    }
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, native.constData(), times, 0), 0);
    struct stat now {};
    ASSERT_EQ(::stat(native.constData(), &now), 0);
    ASSERT_EQ(now.st_size, st.st_size);
    ASSERT_EQ(now.st_mtim.tv_nsec, st.st_mtim.tv_nsec);

    EXPECT_EQ(defaults.data(key), QByteArray("{\"healthCheckInterval\":5}"));
    EXPECT_EQ(UserDefaults(defaults.filePath()).data(key), QByteArray("{\"healthCheckInterval\":5}"));
    // A write of another key keeps what the file holds.
    ASSERT_TRUE(defaults.setData(QStringLiteral("ConnectionHistory"), "[1]"));
    EXPECT_EQ(defaults.data(key), QByteArray("{\"healthCheckInterval\":5}"));
}

// Found in use: files that QSettings itself reads were judged no settings file by a check of
// Tesmar's own in front of the reader, which split lines on line feeds alone and knew no byte order
// mark: Tesmar ran on the defaults (a check every 2 s where the file said 1), and the next change
// replaced the file, its connection log with it. A file is read as QSettings reads it, and a write
// keeps every other line of it.
TEST(UserDefaultsReading, AFileQSettingsReadsIsReadAsItReadsItAndAWriteKeepsTheRest)
{
    const QByteArray settings = "AppSettings=\"@ByteArray({\\\"healthCheckInterval\\\":1})\"\n";
    const struct {
        const char *what;
        QByteArray text;
    } files[] = {
        {"a byte order mark", "\xef\xbb\xbf[General]\n" + settings + "ConnectionHistory=@ByteArray([])\n"},
        {"a line continued after a backslash", "[General]\n" + settings + "ConnectionHistory=@ByteArray(\\\n[])\n"},
        {"a quoted value over two lines", "[General]\n" + settings + "Note=\"two\nlines\"\nConnectionHistory=@ByteArray([])\n"},
        {"a stray line without '='", "[General]\nremember: interval 1 s\n" + settings + "ConnectionHistory=@ByteArray([])\n"},
        {"Windows line breaks and a byte order mark", "\xef\xbb\xbf[General]\r\n" + settings.chopped(1) + "\r\nConnectionHistory=@ByteArray([])\r\n"},
    };
    test::ScratchDir dir;
    int index = 0;
    for (const auto &f : files) {
        SCOPED_TRACE(f.what);
        const QString path = dir.file(QStringLiteral("case%1/Tesmar.conf").arg(++index));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(f.text);
            ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        }
        // What QSettings reads of it, each key.
        QSettings qt(path, QSettings::IniFormat);
        ASSERT_EQ(qt.value(QStringLiteral("AppSettings")).toByteArray(), QByteArray("{\"healthCheckInterval\":1}"));

        UserDefaults defaults(path);
        testing::internal::CaptureStdout();
        EXPECT_EQ(defaults.fileState(), UserDefaults::FileState::usable);
        EXPECT_EQ(defaults.data(QStringLiteral("AppSettings")), qt.value(QStringLiteral("AppSettings")).toByteArray());
        EXPECT_EQ(defaults.data(QStringLiteral("ConnectionHistory")), qt.value(QStringLiteral("ConnectionHistory")).toByteArray());
        EXPECT_EQ(StoredSettings::load(defaults).healthCheckInterval, 1.0);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(log.find("[Settings]"), std::string::npos) << log;

        // A change of one key: every other key reads as it did, the file is not kept aside.
        ASSERT_TRUE(defaults.setData(QStringLiteral("BandwidthDailyUsage"), "[]"));
        QSettings after(path, QSettings::IniFormat);
        for (const QString &key : qt.allKeys())
            EXPECT_EQ(after.value(key), qt.value(key)) << key.toStdString();
        EXPECT_EQ(after.value(QStringLiteral("BandwidthDailyUsage")).toByteArray(), QByteArray("[]"));
        EXPECT_EQ(entriesOf(QFileInfo(path).absolutePath()), QStringList{QStringLiteral("Tesmar.conf")});
    }
}

// Another writer's turn, as another Tesmar holds it while it saves: it has read the file, and
// writes what it changed onto that reading when its save ends.
class AnotherWritersTurn {
public:
    explicit AnotherWritersTurn(const QString &path) : path_(path), turn_(path + QStringLiteral(".update-lock"))
    {
        turn_.setStaleLockTime(UserDefaults::staleTurnMs);
        held_ = turn_.tryLock(0);
        QFile file(path_);
        if (file.open(QIODevice::ReadOnly))
            read_ = file.readAll();
    }
    bool held() const { return held_; }
    // Its save ends: `key` written as `value` onto the file as it read it, then the turn given up.
    void endWithItsSave(const QString &key, const QByteArray &value)
    {
        IniDocument document(read_);
        document.setBytes(key, value);
        QSaveFile file(path_);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(document.text());
            file.commit();
        }
        turn_.unlock();
    }
    // Its turn ends without a save.
    void endWithoutSaving() { turn_.unlock(); }

private:
    QString path_;
    QLockFile turn_;
    bool held_ = false;
    QByteArray read_;
};

// Stores {"mine":1} under AppSettings in its turn (UserDefaults::update), on a thread of its own:
// `giveUp` is asked while it waits for the turn.
std::future<UserDefaults::Written> storeMineOnAThread(UserDefaults &defaults, std::function<bool()> giveUp)
{
    return std::async(std::launch::async, [&defaults, giveUp = std::move(giveUp)] {
        return defaults.update(
            QStringLiteral("AppSettings"),
            [](const UserDefaults::Entry &) {
                UserDefaults::Update update;
                update.bytes = "{\"mine\":1}";
                return update;
            },
            UserDefaults::IfUnusable::keep, giveUp);
    });
}

// Found in use: a write of the connection log or the daily usage (on the main thread) that did not
// get the settings' turn within 100 ms went on without it: with a settings save holding the turn
// (on its worker thread, or another session's Tesmar) one of the two was lost, the daily usage
// reported saved and then gone. A write never changes the file while another holds the turn: it
// waits for it off the caller's thread, after the writes asked before it, and lands on what the
// other stored.
TEST(UserDefaultsTurns, AWriteBehindAnotherWritersTurnWaitsForItAndLosesNothing)
{
    test::ScratchDir dir;
    const QString path = dir.file(QStringLiteral("Tesmar.conf"));
    UserDefaults defaults(path);
    ASSERT_TRUE(defaults.setData(QStringLiteral("AppSettings"), "{\"latencyThreshold\":120}"));
    ASSERT_TRUE(defaults.setData(QStringLiteral("BandwidthDailyUsage"), "[1]"));
    const auto fileNow = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    AnotherWritersTurn other(path);
    ASSERT_TRUE(other.held());
    const QByteArray underTheTurn = fileNow();
    // Asked while the other holds the turn, one after another, as the services ask on the main
    // thread: each returns at once, none is written yet.
    EXPECT_TRUE(defaults.setData(QStringLiteral("ConnectionHistory"), "[\"first\"]"));
    EXPECT_TRUE(defaults.setData(QStringLiteral("BandwidthDailyUsage"), "[2]"));
    EXPECT_TRUE(defaults.setData(QStringLiteral("ConnectionHistory"), "[\"second\"]"));
    defaults.remove(QStringLiteral("BandwidthDailyUsage"));
    EXPECT_EQ(fileNow(), underTheTurn) << "nothing written while another holds the turn";

    // The other's save ends: every write asked here lands on it, in the order asked.
    other.endWithItsSave(QStringLiteral("AppSettings"), "{\"latencyThreshold\":250}");
    ASSERT_TRUE(UserDefaults::finishQueuedWrites());
    EXPECT_EQ(defaults.data(QStringLiteral("AppSettings")), QByteArray("{\"latencyThreshold\":250}")) << "the other's save stays";
    EXPECT_EQ(defaults.data(QStringLiteral("ConnectionHistory")), QByteArray("[\"second\"]"));
    EXPECT_FALSE(defaults.contains(QStringLiteral("BandwidthDailyUsage"))) << "removed after it was set, as asked";
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".update-lock")));

    // Once nothing waits, a write whose turn is free is made at once, as before.
    ASSERT_TRUE(defaults.setData(QStringLiteral("BandwidthDailyUsage"), "[3]"));
    EXPECT_EQ(defaults.data(QStringLiteral("BandwidthDailyUsage")), QByteArray("[3]"));
}

// A save waits for a turn held by another program as long as it is held: it is never written
// without it, and is given up only when asked to (as Tesmar ends), saying so. The turn is held well
// past the longest the writer waits before it says so (made short here), so that a write that goes
// on without its turn after a wait fails here.
TEST(UserDefaultsTurns, AnUpdateNeverWritesWithoutItsTurnAndIsGivenUpOnlyWhenAsked)
{
    test::ScratchDir dir;
    const QString path = dir.file(QStringLiteral("Tesmar.conf"));
    constexpr int turnWaitMs = 200;
    UserDefaults defaults(path, turnWaitMs);
    ASSERT_TRUE(defaults.setData(QStringLiteral("AppSettings"), "{}"));
    AnotherWritersTurn other(path);
    ASSERT_TRUE(other.held());

    std::atomic<bool> stop = false;
    std::atomic<int> asked = 0;
    testing::internal::CaptureStdout();
    QElapsedTimer waited;
    waited.start();
    auto written = storeMineOnAThread(defaults, [&] {
        ++asked;
        return stop.load();
    });
    // It keeps asking whether to stop (once a try, each try a tenth of a second), long past its
    // wait, and has written nothing.
    EXPECT_TRUE(test::waitUntil(
        [&] { return asked.load() >= 10 || written.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30'000));
    EXPECT_GE(waited.elapsed(), 3 * turnWaitMs);
    EXPECT_EQ(written.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "it went on without its turn";
    EXPECT_EQ(defaults.data(QStringLiteral("AppSettings")), QByteArray("{}"));
    stop = true;
    const UserDefaults::Written result = written.get();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[Settings] " + path.toStdString() + ": another update has held its turn for 0.2 s; this one waits for it"),
        std::string::npos)
        << log;
    EXPECT_FALSE(result.stored);
    EXPECT_EQ(result.problem, path + QStringLiteral(" was not written: another update held its turn until Tesmar ended"));
    EXPECT_NE(log.find("[Settings] " + result.problem.toStdString()), std::string::npos) << log;
    EXPECT_EQ(defaults.data(QStringLiteral("AppSettings")), QByteArray("{}"));
    other.endWithItsSave(QStringLiteral("AppSettings"), "{\"theirs\":1}");
}

// The turn is taken in the folder the file was found in and let go there, also when the file found
// in its turn cannot be used (something else put in its place while it waited): a lock left behind
// would hold every later write, of any Tesmar, until it is taken for stale.
TEST(UserDefaultsTurns, ATurnIsLetGoWhenTheFileFoundInItCannotBeUsed)
{
    test::ScratchDir dir;
    const QString path = dir.file(QStringLiteral("Tesmar.conf"));
    UserDefaults defaults(path);
    ASSERT_TRUE(defaults.setData(QStringLiteral("AppSettings"), "{}"));
    AnotherWritersTurn other(path);
    ASSERT_TRUE(other.held());
    std::atomic<bool> replaced = false;
    testing::internal::CaptureStdout();
    auto written = storeMineOnAThread(defaults, [&] {
        // Asked while it waits for its turn: a FIFO is put in the file's place, and the other's
        // turn ends.
        if (!replaced.exchange(true)) {
            EXPECT_TRUE(QFile::remove(path));
            EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            other.endWithoutSaving();
        }
        return false;
    });
    const UserDefaults::Written result = written.get();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(replaced);
    EXPECT_FALSE(result.stored);
    EXPECT_TRUE(result.problem.endsWith(QStringLiteral(" is a FIFO"))) << result.problem.toStdString();
    EXPECT_EQ(entriesOf(dir.path()), QStringList{QStringLiteral("Tesmar.conf")}) << "the lock is let go";
}

// The file is Tesmar's when it holds one of the keys Tesmar stores, under the names its services
// store them.
TEST(UserDefaultsKeys, TesmarsKeysAreThoseItsSettingsAndServicesStore)
{
    const QStringList keys(UserDefaults::tesmarKeys.begin(), UserDefaults::tesmarKeys.end());
    EXPECT_EQ(keys, (QStringList{QLatin1String(StoredSettings::key), BandwidthMonitorService::dailyUsageKey,
                        ConnectionHistoryService::storageKey}));
}

} // namespace
} // namespace tesmar
