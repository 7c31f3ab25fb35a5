#include "Platform/TrustedPath.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

namespace tesmar {

TrustedFolder::TrustedFolder(Descriptor fd, QString path, bool throughLink)
    : fd_(std::move(fd)), path_(std::move(path)), throughLink_(throughLink)
{
}

namespace TrustedPath {

namespace {

// Links followed on one way before giving up, as the kernel does.
constexpr int kMaxLinks = 40;

// Whether `gid` is a group that only the user `self` and root belong to, as their primary group or
// as a member, and that somebody does belong to: a group nobody belongs to may still be one that a
// program runs as (setgid), for whoever starts it.
bool groupOfUsAlone(gid_t gid, uid_t self)
{
    // The user database is read through one list for the whole process.
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    std::vector<char> buffer(16384);
    struct group entry {};
    struct group *group = nullptr;
    while (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &group) == ERANGE && buffer.size() < (1u << 24))
        buffer.resize(buffer.size() * 2);
    if (!group)
        return false;
    int members = 0;
    std::vector<char> userBuffer(16384);
    for (char **name = group->gr_mem; name && *name; ++name) {
        struct passwd user {};
        struct passwd *found = nullptr;
        if (::getpwnam_r(*name, &user, userBuffer.data(), userBuffer.size(), &found) != 0 || !found
            || (found->pw_uid != self && found->pw_uid != 0))
            return false;
        ++members;
    }
    bool onlyUs = true;
    ::setpwent();
    while (const struct passwd *user = ::getpwent()) {
        if (user->pw_gid != gid)
            continue;
        if (user->pw_uid != self && user->pw_uid != 0) {
            onlyUs = false;
            break;
        }
        ++members;
    }
    ::endpwent();
    return onlyUs && members > 0;
}

// What is wrong with a folder on the way, by its own fstat; nothing when it may be on the way.
std::optional<Refusal::Reason> folderFault(const struct stat &st, uid_t self)
{
    if (st.st_uid != self && st.st_uid != 0)
        return Refusal::Reason::folderOfAnotherUser;
    // In a sticky folder only an entry's owner (or root) renames or removes it, and every entry
    // taken from it is the user's or root's.
    if ((st.st_mode & S_ISVTX) != 0)
        return std::nullopt;
    if ((st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && !groupOfUsAlone(st.st_gid, self)))
        return Refusal::Reason::openToOthers;
    return std::nullopt;
}

struct Part {
    QByteArray name;
    bool literal = true; // named in the path asked for, not by a link on the way
};

std::deque<Part> partsOf(const QByteArray &path, bool literal)
{
    std::deque<Part> parts;
    for (const QByteArray &name : path.split('/')) {
        if (!name.isEmpty() && name != ".")
            parts.push_back({name, literal});
    }
    return parts;
}

QByteArray joined(const QByteArray &folder, const QByteArray &name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

QByteArray parentOf(const QByteArray &folder)
{
    const qsizetype slash = folder.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : folder.left(slash);
}

// One walk: where it is (a folder of the way, checked), and how it got there.
class Walker {
public:
    Walker(Missing missing, Refusal *refusal) : missing_(missing), refusal_(refusal) {}

    bool startAtRoot()
    {
        Descriptor root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat st {};
        if (!root.valid() || ::fstat(root.get(), &st) != 0)
            return refuse(Refusal::Reason::cannotLook, "/", false, 0, errno);
        if (const std::optional<Refusal::Reason> fault = folderFault(st, self_))
            return refuse(*fault, "/", false, st.st_mode);
        fd_ = std::move(root);
        shown_ = "/";
        return true;
    }

    bool startAt(const TrustedFolder &folder)
    {
        fd_.reset(::fcntl(folder.descriptor(), F_DUPFD_CLOEXEC, 0));
        shown_ = QFile::encodeName(folder.path());
        if (!fd_.valid())
            return refuse(Refusal::Reason::cannotLook, shown_, false, 0, errno);
        return true;
    }

    // Walks `parts` from where it is, each to a folder. `endsThere`: the last of them ends the way.
    bool walk(std::deque<Part> parts, bool endsThere)
    {
        while (!parts.empty()) {
            const Part part = parts.front();
            parts.pop_front();
            const bool last = endsThere && parts.empty();
            if (part.name == "..") {
                const QByteArray at = parentOf(shown_);
                Descriptor up(::openat(fd_.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
                struct stat st {};
                if (!up.valid() || ::fstat(up.get(), &st) != 0)
                    return refuse(Refusal::Reason::cannotLook, at, last, 0, errno);
                if (const std::optional<Refusal::Reason> fault = folderFault(st, self_))
                    return refuse(*fault, at, last, st.st_mode);
                fd_ = std::move(up);
                shown_ = at;
                continue;
            }
            const QByteArray at = joined(shown_, part.name);
            Descriptor next(::openat(fd_.get(), part.name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            if (!next.valid() && errno == ENOENT && part.literal && missing_ == Missing::make) {
                if (::mkdirat(fd_.get(), part.name.constData(), 0700) != 0 && errno != EEXIST)
                    return refuse(Refusal::Reason::cannotLook, at, last, 0, errno);
                next.reset(::openat(fd_.get(), part.name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            }
            struct stat st {};
            if (!next.valid())
                return refuse(errno == ENOENT ? Refusal::Reason::missing : Refusal::Reason::cannotLook, at, last, 0, errno);
            if (::fstat(next.get(), &st) != 0)
                return refuse(Refusal::Reason::cannotLook, at, last, 0, errno);
            if (S_ISLNK(st.st_mode)) {
                QByteArray target;
                if (!readLink(next, st, at, last, &target))
                    return false;
                const std::deque<Part> inner = partsOf(target, false);
                parts.insert(parts.begin(), inner.begin(), inner.end());
                if (target.startsWith('/') && !startAtRoot())
                    return false;
                continue;
            }
            if (!S_ISDIR(st.st_mode))
                return refuse(Refusal::Reason::notAFolder, at, last, st.st_mode);
            if (const std::optional<Refusal::Reason> fault = folderFault(st, self_))
                return refuse(*fault, at, last, st.st_mode);
            fd_ = std::move(next);
            shown_ = at;
        }
        return true;
    }

    // Reads the link open at `link` (its fstat `st`), named `at`, into `target`, when it may be
    // followed: it is the user's or root's, and not one too many.
    bool readLink(const Descriptor &link, const struct stat &st, const QByteArray &at, bool last, QByteArray *target)
    {
        if (st.st_uid != self_ && st.st_uid != 0)
            return refuse(Refusal::Reason::linkOfAnotherUser, at, last, st.st_mode);
        if (++links_ > kMaxLinks)
            return refuse(Refusal::Reason::tooManyLinks, at, last, st.st_mode);
        char text[PATH_MAX];
        const ssize_t length = ::readlinkat(link.get(), "", text, sizeof text);
        if (length < 0)
            return refuse(Refusal::Reason::cannotLook, at, last, st.st_mode, errno);
        if (length == 0 || length >= static_cast<ssize_t>(sizeof text))
            return refuse(Refusal::Reason::cannotLook, at, last, st.st_mode, ENAMETOOLONG);
        *target = QByteArray(text, static_cast<qsizetype>(length));
        linked_ = true;
        return true;
    }

    bool refuse(Refusal::Reason reason, const QByteArray &at, bool atEnd, mode_t found = 0, int error = 0)
    {
        if (refusal_) {
            refusal_->reason = reason;
            refusal_->at = QFile::decodeName(at);
            refusal_->found = found;
            refusal_->error = error;
            refusal_->throughLink = linked_;
            refusal_->atEnd = atEnd;
        }
        return false;
    }

    TrustedFolder folder(bool throughLink) { return TrustedFolder(std::move(fd_), QFile::decodeName(shown_), throughLink || linked_); }

    int fd() const { return fd_.get(); }
    const QByteArray &shown() const { return shown_; }
    bool linked() const { return linked_; }

private:
    const uid_t self_ = ::geteuid();
    Missing missing_;
    Refusal *refusal_;
    Descriptor fd_;
    QByteArray shown_;
    bool linked_ = false; // a link was followed on this walk
    int links_ = 0;
};

} // namespace

QString noun(mode_t mode)
{
    if (S_ISLNK(mode))
        return QStringLiteral("a link");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISREG(mode))
        return QStringLiteral("a file");
    return QStringLiteral("something other than a file");
}

QString Refusal::what() const
{
    switch (reason) {
    case Reason::missing:
        return QStringLiteral("does not exist");
    case Reason::notAbsolute:
        return QStringLiteral("is not an absolute path");
    case Reason::linkOfAnotherUser:
    case Reason::folderOfAnotherUser:
    case Reason::openToOthers:
    case Reason::notAFolder:
        return QStringLiteral("is ") + kind();
    case Reason::tooManyLinks:
        return QStringLiteral("leads through too many links");
    case Reason::cannotLook:
        break;
    }
    return QStringLiteral("cannot be looked at: ") + QString::fromLocal8Bit(std::strerror(error));
}

QString Refusal::kind() const
{
    switch (reason) {
    case Reason::missing:
        return QStringLiteral("nothing");
    case Reason::linkOfAnotherUser:
        return QStringLiteral("a link of another user");
    case Reason::folderOfAnotherUser:
        return QStringLiteral("a folder of another user");
    case Reason::openToOthers:
        return QStringLiteral("a folder that other users can change (mode %1)")
            .arg(QString::number(found & 07777, 8).rightJustified(4, QLatin1Char('0')));
    case Reason::notAFolder:
        return noun(found) + QStringLiteral(", not a folder");
    case Reason::notAbsolute:
    case Reason::tooManyLinks:
    case Reason::cannotLook:
        break;
    }
    return QStringLiteral("something that cannot be followed (") + what() + QLatin1Char(')');
}

QString Located::path() const { return QFile::decodeName(joined(QFile::encodeName(folder.path()), QFile::encodeName(name))); }

std::optional<TrustedFolder> openFolder(const QString &path, Missing missing, Refusal *refusal)
{
    Walker walker(missing, refusal);
    const QByteArray native = QFile::encodeName(path);
    if (!native.startsWith('/')) {
        walker.refuse(Refusal::Reason::notAbsolute, native, true);
        return std::nullopt;
    }
    if (!walker.startAtRoot() || !walker.walk(partsOf(native, true), true))
        return std::nullopt;
    return walker.folder(false);
}

std::optional<TrustedFolder> enter(const TrustedFolder &folder, const QString &name, Missing missing, Refusal *refusal)
{
    Walker walker(missing, refusal);
    if (!walker.startAt(folder) || !walker.walk(partsOf(QFile::encodeName(name), true), true))
        return std::nullopt;
    return walker.folder(folder.throughLink());
}

std::optional<Located> locate(const TrustedFolder &folder, const QString &name, Refusal *refusal)
{
    Walker walker(Missing::stop, refusal);
    if (!walker.startAt(folder))
        return std::nullopt;
    QByteArray leaf = QFile::encodeName(name);
    for (;;) {
        const QByteArray at = joined(walker.shown(), leaf);
        Descriptor entry(::openat(walker.fd(), leaf.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (!entry.valid() && errno != ENOENT) {
            walker.refuse(Refusal::Reason::cannotLook, at, true, 0, errno);
            return std::nullopt;
        }
        if (entry.valid() && ::fstat(entry.get(), &st) != 0) {
            walker.refuse(Refusal::Reason::cannotLook, at, true, 0, errno);
            return std::nullopt;
        }
        if (!entry.valid() || !S_ISLNK(st.st_mode)) {
            const bool linked = walker.linked();
            return Located{walker.folder(folder.throughLink()), QFile::decodeName(leaf), linked, entry.valid(),
                static_cast<mode_t>(entry.valid() ? st.st_mode & S_IFMT : 0)};
        }
        // A link at the file's name: it is checked as any link on the way, its folder part walked,
        // and its last name is the entry in turn.
        QByteArray target;
        if (!walker.readLink(entry, st, at, true, &target))
            return std::nullopt;
        if (target.startsWith('/') && !walker.startAtRoot())
            return std::nullopt;
        std::deque<Part> parts = partsOf(target, false);
        if (target.endsWith('/') || parts.empty() || parts.back().name == "..") {
            // It names a folder: the folder is the entry.
            leaf = ".";
        } else {
            leaf = parts.back().name;
            parts.pop_back();
        }
        if (!walker.walk(std::move(parts), false))
            return std::nullopt;
    }
}

std::optional<Located> locate(const QString &path, Refusal *refusal)
{
    const QByteArray native = QFile::encodeName(path);
    const qsizetype slash = native.lastIndexOf('/');
    if (!native.startsWith('/') || slash == native.size() - 1) {
        if (refusal) {
            *refusal = Refusal{};
            refusal->reason = Refusal::Reason::notAbsolute;
            refusal->at = path;
        }
        return std::nullopt;
    }
    const std::optional<TrustedFolder> folder
        = openFolder(slash == 0 ? QStringLiteral("/") : QFile::decodeName(native.left(slash)), Missing::stop, refusal);
    if (!folder)
        return std::nullopt;
    return locate(*folder, QFile::decodeName(native.mid(slash + 1)), refusal);
}

} // namespace TrustedPath

} // namespace tesmar
