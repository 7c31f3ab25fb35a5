#include "Platform/PrivateFolder.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QRandomGenerator>

#include "Platform/Descriptor.h"

namespace tesmar {

namespace {

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

void setReason(QString *reason, const QString &text)
{
    if (reason)
        *reason = text;
}

// Why `name` (in the folder `at`, or a path) could not be opened as a folder without following a
// link, given the errno of the attempt.
QString whyNotAFolder(int at, const QByteArray &name, int error)
{
    struct stat st {};
    if (error == ELOOP
        || ((error == ENOTDIR) && ::fstatat(at, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)))
        return QStringLiteral(" is a link; files are never written through one");
    if (error == ENOTDIR)
        return QStringLiteral(" is not a folder");
    return QStringLiteral(": ") + errorText(error);
}

} // namespace

PrivateFolder::PrivateFolder(int fd, QString path) : fd_(fd), path_(std::move(path)) {}

PrivateFolder::PrivateFolder(TrustedFolder folder) : path_(folder.path()) { fd_ = folder.release().release(); }

PrivateFolder::PrivateFolder(PrivateFolder &&other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_))
{
}

PrivateFolder &PrivateFolder::operator=(PrivateFolder &&other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

PrivateFolder::~PrivateFolder()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::optional<PrivateFolder> PrivateFolder::open(const QString &path, QString *reason)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        setReason(reason, path + whyNotAFolder(AT_FDCWD, native, errno));
        return std::nullopt;
    }
    return PrivateFolder(fd, path);
}

std::optional<PrivateFolder> PrivateFolder::openChosen(const QString &path, QString *reason)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        setReason(reason, errorText(errno));
        return std::nullopt;
    }
    return PrivateFolder(fd, path);
}

std::optional<PrivateFolder> PrivateFolder::makePrivate(const QString &base, const QString &name, QString *reason)
{
    const QString path = base + QLatin1Char('/') + name;
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String("..")) {
        setReason(reason, path + QStringLiteral(" is not a folder name"));
        return std::nullopt;
    }
    TrustedPath::Refusal refusal;
    const std::optional<TrustedFolder> parent = TrustedPath::openFolder(base, TrustedPath::Missing::make, &refusal);
    if (!parent) {
        setReason(reason, path + QStringLiteral(" cannot be reached safely: ") + refusal.words());
        return std::nullopt;
    }
    const QByteArray native = QFile::encodeName(name);
    if (::mkdirat(parent->descriptor(), native.constData(), 0700) != 0 && errno != EEXIST) {
        setReason(reason, path + QStringLiteral(" cannot be made: ") + errorText(errno));
        return std::nullopt;
    }
    Descriptor fd(::openat(parent->descriptor(), native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        setReason(reason, path + whyNotAFolder(parent->descriptor(), native, errno));
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        setReason(reason, path + QStringLiteral(" is not a folder"));
        return std::nullopt;
    }
    if (st.st_uid != ::geteuid()) {
        setReason(reason, path + QStringLiteral(" belongs to another user"));
        return std::nullopt;
    }
    if ((st.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0) {
        setReason(reason, path + QStringLiteral(" cannot be made private: ") + errorText(errno));
        return std::nullopt;
    }
    return PrivateFolder(fd.release(), path);
}

QString PrivateFolder::filePath(const QString &name) const { return path_ + QLatin1Char('/') + name; }

QString PrivateFolder::pathThroughDescriptor(const QString &name) const
{
    static const bool proc = ::access("/proc/self/fd", X_OK) == 0;
    if (!proc)
        return filePath(name);
    return QStringLiteral("/proc/self/fd/%1/").arg(fd_) + name;
}

int PrivateFolder::createFile(const QString &name) const
{
    const QByteArray native = QFile::encodeName(name);
    const int fd = ::openat(fd_, native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    // The umask can only narrow the mode, but a default ACL of the folder could widen it.
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlinkat(fd_, native.constData(), 0);
        errno = error;
        return -1;
    }
    return fd;
}

int PrivateFolder::createTemporaryFile(const QString &stem, QString *name) const
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString candidate = QLatin1Char('.') + stem + QLatin1Char('-');
        for (int i = 0; i < 6; ++i)
            candidate += QLatin1Char(letters[QRandomGenerator::global()->bounded(static_cast<int>(sizeof letters - 1))]);
        candidate += QStringLiteral(".tmp");
        const int fd = createFile(candidate);
        if (fd >= 0) {
            if (name)
                *name = candidate;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

int PrivateFolder::renameNoReplace(const QString &from, const QString &to) const
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(fd_, source.constData(), fd_, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    const int error = errno;
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP)
        return error;
    // The file system cannot rename without replacing: a hard link is as exclusive.
    if (::linkat(fd_, source.constData(), fd_, target.constData(), 0) != 0)
        return errno;
    ::unlinkat(fd_, source.constData(), 0);
    return 0;
}

int PrivateFolder::rename(const QString &from, const QString &to) const
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    return ::renameat(fd_, source.constData(), fd_, target.constData()) == 0 ? 0 : errno;
}

bool PrivateFolder::remove(const QString &name) const
{
    return ::unlinkat(fd_, QFile::encodeName(name).constData(), 0) == 0;
}

} // namespace tesmar
