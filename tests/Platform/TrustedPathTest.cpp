// The way to a file Tesmar writes: every link and folder on it the user's or root's, none that
// another user can change (a sticky folder, or one whose group is the user's alone, excepted), links
// followed only under the same rules, one after another; anything else refused with its reason.
// Another user is played by root giving an entry away (chown), so the refusals need root.
#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Platform/TrustedPath.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

namespace tesmar {
namespace {

using Reason = TrustedPath::Refusal::Reason;

constexpr uid_t kAnotherUser = 1000;

class TrustedWay : public testing::Test {
protected:
    // An entry under the scratch folder, in the folder of the case at hand.
    QString file(const QString &name) const { return scratch_.file(base_ + name); }
    void folder(const QString &name, mode_t mode = 0755, uid_t owner = 0, gid_t group = 0)
    {
        const QString path = file(name);
        ASSERT_TRUE(QDir().mkpath(path));
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), owner == 0 ? ::geteuid() : owner, group), 0);
        }
    }
    void link(const QByteArray &target, const QString &name, uid_t owner = 0)
    {
        ASSERT_EQ(::symlink(target.constData(), QFile::encodeName(file(name)).constData()), 0);
        if (owner != 0) {
            ASSERT_EQ(::lchown(QFile::encodeName(file(name)).constData(), owner, owner), 0);
        }
    }

    test::ScratchDir scratch_;
    QString base_;
};

TEST_F(TrustedWay, EveryLinkAndFolderOnTheWayIsTheUsersOrRootsAndNoneIsOpenToOthers)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder or link to another user";
    const struct {
        const char *what;
        std::function<void()> make;
        const char *way; // walked to, from the scratch folder
        std::optional<Reason> refused;
        const char *at = ""; // where, from the scratch folder
        bool throughLink = false;
    } cases[] = {
        {"folders of root's", [&] { folder("a/b"); }, "a/b", std::nullopt},
        {"a folder of another user on the way", [&] { folder("a", 0755, kAnotherUser, kAnotherUser); folder("a/b"); },
         "a/b", Reason::folderOfAnotherUser, "a"},
        {"a folder of another user at the end", [&] { folder("a"); folder("a/b", 0700, kAnotherUser, kAnotherUser); },
         "a/b", Reason::folderOfAnotherUser, "a/b"},
        {"a folder anyone may change", [&] { folder("a", 0777); folder("a/b"); }, "a/b", Reason::openToOthers, "a"},
        {"a folder its group may change, of a group with another user in it",
         [&] { folder("a", 0775, 0, 1); folder("a/b"); }, "a/b", Reason::openToOthers, "a"},
        {"a folder its group may change, of a group nobody belongs to (a program's)",
         [&] { folder("a", 0775, 0, 26); folder("a/b"); }, "a/b", Reason::openToOthers, "a"},
        {"a folder its group may change, of the user's own group", [&] { folder("a", 0775, 0, 0); folder("a/b"); },
         "a/b", std::nullopt},
        {"a sticky folder anyone may add to, with a folder of root's in it", [&] { folder("a", 01777); folder("a/b"); },
         "a/b", std::nullopt},
        {"a sticky folder with another user's folder in it",
         [&] { folder("a", 01777); folder("a/b", 0755, kAnotherUser, kAnotherUser); }, "a/b", Reason::folderOfAnotherUser, "a/b"},
        {"a link of root's to a folder of root's", [&] { folder("real"); link("real", "a"); }, "a", std::nullopt},
        {"a link of another user", [&] { folder("real"); link("real", "a", kAnotherUser); }, "a", Reason::linkOfAnotherUser, "a"},
        {"a link of root's to a folder of another user", [&] { folder("real", 0700, kAnotherUser, kAnotherUser); link("real", "a"); },
         "a", Reason::folderOfAnotherUser, "real", true},
        // Each link of a chain counts, not only the first.
        {"a chain: root's link to another user's link to root's folder",
         [&] { folder("real", 0700); link("theirs", "a"); link("real", "theirs", kAnotherUser); }, "a/", Reason::linkOfAnotherUser,
         "theirs", true},
        {"a link to a folder reached through a folder of another user",
         [&] { folder("x", 0755, kAnotherUser, kAnotherUser); folder("x/real"); link("x/real", "a"); }, "a",
         Reason::folderOfAnotherUser, "x", true},
        {"a link back up the way", [&] { folder("a/b"); folder("c"); link("../../c", "a/b/up"); }, "a/b/up", std::nullopt},
        {"a link to nothing", [&] { folder("a"); link("nothing", "a/b"); }, "a/b", Reason::missing, "a/nothing", true},
        {"a link to a file", [&] { folder("a"); QFile f(file("a/f")); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); link("f", "a/b"); },
         "a/b", Reason::notAFolder, "a/f", true},
        {"a loop of links", [&] { folder("a"); link("c", "a/b"); link("b", "a/c"); }, "a/b", Reason::tooManyLinks, "", true},
    };
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        base_ = QString();
        folder(QStringLiteral("case%1").arg(++index));
        base_ = QStringLiteral("case%1/").arg(index);
        c.make();
        if (HasFatalFailure())
            return;
        const auto made = [&](const char *name) { return file(QLatin1String(name)); };
        TrustedPath::Refusal refusal;
        const std::optional<TrustedFolder> reached = TrustedPath::openFolder(made(c.way), TrustedPath::Missing::stop, &refusal);
        if (!c.refused) {
            ASSERT_TRUE(reached) << refusal.words().toStdString();
            struct stat opened {};
            struct stat there {};
            ASSERT_EQ(::fstat(reached->descriptor(), &opened), 0);
            ASSERT_EQ(::stat(QFile::encodeName(made(c.way)).constData(), &there), 0);
            EXPECT_EQ(opened.st_ino, there.st_ino) << "the folder the path leads to";
            EXPECT_EQ(reached->path(), QFileInfo(made(c.way)).canonicalFilePath());
            continue;
        }
        ASSERT_FALSE(reached);
        EXPECT_EQ(refusal.reason, *c.refused) << refusal.words().toStdString();
        if (*c.at) {
            EXPECT_EQ(refusal.at, made(c.at)) << refusal.words().toStdString();
        }
        EXPECT_EQ(refusal.throughLink, c.throughLink) << refusal.words().toStdString();
    }
}

// Folders named in the path are made where missing (0700, as the XDG base directories ask), never
// where a link that leads to nothing points: a link's target is not Tesmar's to make.
TEST_F(TrustedWay, MissingFoldersAreMadePrivateButNeverWhereALinkPoints)
{
    const QString way = file(QStringLiteral("made/on/the/way"));
    const std::optional<TrustedFolder> made = TrustedPath::openFolder(way, TrustedPath::Missing::make);
    ASSERT_TRUE(made);
    for (const QString &name : {QStringLiteral("made"), QStringLiteral("made/on"), QStringLiteral("made/on/the/way")}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(file(name)).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u) << name.toStdString();
    }

    ASSERT_EQ(::symlink("elsewhere", QFile::encodeName(file(QStringLiteral("dangling"))).constData()), 0);
    TrustedPath::Refusal refusal;
    EXPECT_FALSE(TrustedPath::openFolder(file(QStringLiteral("dangling/inside")), TrustedPath::Missing::make, &refusal));
    EXPECT_EQ(refusal.reason, Reason::missing);
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("elsewhere"))));

    EXPECT_FALSE(TrustedPath::openFolder(QStringLiteral("relative/path"), TrustedPath::Missing::make, &refusal));
    EXPECT_EQ(refusal.reason, Reason::notAbsolute);
}

// A file's own name may be a link (a dotfile manager's): it is followed, link after link, each
// checked as any on the way, to the entry that is no link, which is only looked at.
TEST_F(TrustedWay, ALinkAtTheFilesNameIsFollowedLinkAfterLinkUnderTheSameRules)
{
    ASSERT_TRUE(QDir().mkpath(file(QStringLiteral("home/.config"))));
    ASSERT_TRUE(QDir().mkpath(file(QStringLiteral("dotfiles/tesmar"))));
    QFile kept(file(QStringLiteral("dotfiles/tesmar/kept.conf")));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();
    ASSERT_EQ(::symlink("../dotfiles/tesmar/middle.conf", QFile::encodeName(file(QStringLiteral("home/settings.conf"))).constData()), 0);
    ASSERT_EQ(::symlink("kept.conf", QFile::encodeName(file(QStringLiteral("dotfiles/tesmar/middle.conf"))).constData()), 0);
    ASSERT_EQ(::symlink("../dotfiles/tesmar/new.conf", QFile::encodeName(file(QStringLiteral("home/new.conf"))).constData()), 0);

    const std::optional<TrustedPath::Located> linked = TrustedPath::locate(file(QStringLiteral("home/settings.conf")));
    ASSERT_TRUE(linked);
    EXPECT_TRUE(linked->throughLink);
    EXPECT_TRUE(linked->exists);
    EXPECT_EQ(linked->type, static_cast<mode_t>(S_IFREG));
    EXPECT_EQ(linked->path(), QFileInfo(file(QStringLiteral("dotfiles/tesmar/kept.conf"))).canonicalFilePath());

    const std::optional<TrustedPath::Located> plain = TrustedPath::locate(file(QStringLiteral("dotfiles/tesmar/kept.conf")));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->throughLink);

    // A link to no file yet: where the file would be made.
    const std::optional<TrustedPath::Located> toBe = TrustedPath::locate(file(QStringLiteral("home/new.conf")));
    ASSERT_TRUE(toBe);
    EXPECT_FALSE(toBe->exists);
    EXPECT_EQ(toBe->name, QStringLiteral("new.conf"));

    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a link to another user";
    ASSERT_EQ(::lchown(QFile::encodeName(file(QStringLiteral("dotfiles/tesmar/middle.conf"))).constData(), kAnotherUser, kAnotherUser), 0);
    TrustedPath::Refusal refusal;
    EXPECT_FALSE(TrustedPath::locate(file(QStringLiteral("home/settings.conf")), &refusal));
    EXPECT_EQ(refusal.reason, Reason::linkOfAnotherUser);
    EXPECT_EQ(refusal.at, QFileInfo(file(QStringLiteral("dotfiles/tesmar"))).canonicalFilePath() + QStringLiteral("/middle.conf"));
    EXPECT_TRUE(refusal.throughLink);
}

} // namespace
} // namespace tesmar
