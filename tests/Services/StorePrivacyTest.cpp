// The history is the user's alone however its file is reached: a store that is a link (a dotfile
// manager's layout, a store kept on another disk) has the file it leads to and the journal files
// beside that made private as a plain store's are, also when the link leads to no file yet; and the
// data folder a restore loosened is made private again when the store is opened.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Core/Protocols/MockTimeProvider.h"
#include "Platform/AppPaths.h"
#include "Services/DatabaseService.h"
#include "Services/StoreTestSupport.h"
#include "support/TestEnvironment.h"

namespace tesmar::store_privacy {
namespace {

constexpr double kNow = 1'700'000'000.0;

unsigned modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0u;
}

bool isLink(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Files made with the mode most systems give them (0644): the umask of a usual login.
class UsualUmask {
public:
    UsualUmask() : saved_(::umask(022)) {}
    ~UsualUmask() { ::umask(saved_); }
    UsualUmask(const UsualUmask &) = delete;
    UsualUmask &operator=(const UsualUmask &) = delete;

private:
    mode_t saved_;
};

// metrics.db is a link to a file kept elsewhere: to a store others could read (an older version's,
// a copy), or to no file yet. The file it leads to, its log and its log's index are the user's
// alone once Tesmar has used the store, as a plain store's are; the link stays a link.
TEST(StorePrivacy, TheFileALinkLeadsToIsTheUsersAloneAsAPlainStoreIs)
{
    const UsualUmask usual;
    MockTimeProvider clock{dateFromSecondsSince1970(kNow)};
    const struct {
        const char *name;
        bool targetThere; // a store others could read is there already (else the link leads nowhere)
    } cases[] = {
        {"a link to a store others could read", true},
        {"a link that leads to no file yet", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir home;
        test::ScratchDir elsewhere;
        const QString link = home.file(QStringLiteral("metrics.db"));
        const QString target = elsewhere.file(QStringLiteral("kept.db"));
        if (c.targetThere) {
            DatabaseService made(target, clock);
            ASSERT_TRUE(made.initialize());
            ASSERT_TRUE(made.saveMetric(test::makeMetric(kNow - 2)));
            made.close();
            ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0644), 0);
        }
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
        const unsigned linkMode = modeOf(link);

        DatabaseService store(link, clock);
        ASSERT_TRUE(store.initialize());
        ASSERT_TRUE(store.saveMetric(test::makeMetric(kNow - 1)));
        // Another connection, as the chart's or an action's, while the store is in use.
        DatabaseService reader(link, clock);
        ASSERT_TRUE(reader.initialize());
        EXPECT_EQ(reader.loadAllMetrics().size(), c.targetThere ? 2u : 1u);

        for (const char *suffix : {"", "-wal", "-shm"}) {
            const QString file = target + QLatin1String(suffix);
            ASSERT_TRUE(QFileInfo::exists(file)) << suffix;
            EXPECT_EQ(modeOf(file), 0600u) << suffix;
        }
        EXPECT_TRUE(isLink(link)) << "the link was replaced";
        EXPECT_EQ(modeOf(link), linkMode);
        EXPECT_FALSE(QFileInfo::exists(link + QStringLiteral("-wal"))) << "a log beside the link";
    }
}

// A backup set restored into the data folder with `rsync -a` gives the folder the backup folder's
// mode (0755) before it renames the store into it: when the store is opened again, as Tesmar opens
// the file put in place, the folder is the user's alone again, and the log says so.
TEST(StorePrivacy, TheDataFolderALooserRestoreLeftIsMadePrivateWhenTheStoreIsOpened)
{
    MockTimeProvider clock{dateFromSecondsSince1970(kNow)};
    DatabaseService store(clock);
    ASSERT_TRUE(store.initialize());
    ASSERT_TRUE(store.saveMetric(test::makeMetric(kNow - 2)));
    const QString folder = AppPaths::dataDirectoryPath();
    ASSERT_EQ(QFileInfo(store.path()).absolutePath(), folder);
    ASSERT_EQ(modeOf(folder), 0700u);

    // The restore: the folder takes the backup's mode, and a copy is renamed over the store.
    test::ScratchDir backup;
    const QString copy = backup.file(QStringLiteral("metrics.db"));
    {
        DatabaseService made(copy, clock);
        ASSERT_TRUE(made.initialize());
        ASSERT_TRUE(made.saveMetric(test::makeMetric(kNow - 10)));
    }
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    const QString staged = folder + QStringLiteral("/.metrics.db.restore");
    ASSERT_TRUE(QFile::copy(copy, staged));
    ASSERT_EQ(std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(store.path()).constData()), 0);

    testing::internal::CaptureStdout();
    ASSERT_TRUE(store.initialize());
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_NE(said.find(folder.toStdString() + " could be opened by other users; now only you can"), std::string::npos) << said;
    EXPECT_EQ(store.loadAllMetrics().size(), 1u) << "the restored history";

    // Another folder holding a store is not Tesmar's to change.
    test::ScratchDir other;
    ASSERT_EQ(::chmod(QFile::encodeName(other.path()).constData(), 0755), 0);
    DatabaseService elsewhere(other.file(QStringLiteral("metrics.db")), clock);
    ASSERT_TRUE(elsewhere.initialize());
    EXPECT_EQ(modeOf(other.path()), 0755u);
}

} // namespace
} // namespace tesmar::store_privacy
