#include "Platform/UserDefaults.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTextStream>

#include "Platform/AppPaths.h"

namespace tesmar {

namespace {

void logUserDefaults(const QString &line) { QTextStream(stdout) << "[Settings] " << line << Qt::endl; }

// Paths whose refusal has been logged: said once, and again only after the path was usable.
QMutex reportedMutex;
QSet<QString> &reportedPaths()
{
    static QSet<QString> paths;
    return paths;
}

void reportOnce(const QString &path, const QString &why)
{
    {
        const QMutexLocker lock(&reportedMutex);
        if (reportedPaths().contains(path))
            return;
        reportedPaths().insert(path);
    }
    logUserDefaults(path + why + QStringLiteral("; it is left as it is and the settings in it take their defaults"));
}

void forgetReport(const QString &path)
{
    const QMutexLocker lock(&reportedMutex);
    reportedPaths().remove(path);
}

QString kindOf(mode_t mode)
{
    if (S_ISLNK(mode))
        return QStringLiteral(" is a link");
    if (S_ISDIR(mode))
        return QStringLiteral(" is a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral(" is a FIFO");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral(" is a device");
    if (S_ISSOCK(mode))
        return QStringLiteral(" is a socket");
    return QStringLiteral(" is not a regular file");
}

// What is at the settings path, looked at without following a link or opening anything.
enum class Entry { missing, file, refused };

Entry inspect(const QString &path)
{
    // A link in place of the file's folder would send writes elsewhere just as one in place of the file.
    const QString folder = QFileInfo(path).absolutePath();
    struct stat st {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        reportOnce(path, QStringLiteral(": its folder") + kindOf(st.st_mode));
        return Entry::refused;
    }
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            forgetReport(path);
            return Entry::missing;
        }
        reportOnce(path, QStringLiteral(" cannot be looked at: ") + QString::fromLocal8Bit(std::strerror(errno)));
        return Entry::refused;
    }
    if (!S_ISREG(st.st_mode)) {
        reportOnce(path, kindOf(st.st_mode));
        return Entry::refused;
    }
    forgetReport(path);
    return Entry::file;
}

// Opens the regular file at `path` without following a link and without waiting (a FIFO swapped
// in is no regular file and is closed again at once). -1 when it is not one.
int openRegularFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES)
        fd = ::open(native.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Makes the file owner-only through its own descriptor, never through a link. False when it is no
// regular file or cannot be changed. `tell` logs a file that others could read until now.
bool makeOwnerOnly(const QString &path, bool tell)
{
    const int fd = openRegularFile(path);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && (st.st_mode & 07777) != (S_IRUSR | S_IWUSR)) {
        ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
        if (ok && tell && (st.st_mode & 077) != 0)
            logUserDefaults(path + QStringLiteral(" could be read by other users; now only you can"));
    }
    ::close(fd);
    return ok;
}

// The file holds the probe targets and the networks seen: neither it nor its folder is for others.
// False (nothing written) when something other than a regular file is at its path.
bool prepareFile(const QString &path)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    // A folder made here, and Tesmar's own folder of the standard file, are the user's alone; a
    // folder given for another file is left as it is.
    if (!QFileInfo::exists(folder) || path == UserDefaults::standardFilePath()) {
        QDir().mkpath(QFileInfo(folder).absolutePath());
        AppPaths::ensurePrivateDirectory(folder);
    }
    switch (inspect(path)) {
    case Entry::refused: return false;
    case Entry::file: return makeOwnerOnly(path, false);
    case Entry::missing: break;
    }
    // Create it owner-only first (later atomic rewrites keep the existing file's permissions), and
    // only if nothing has taken the name meanwhile.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
        S_IRUSR | S_IWUSR);
    if (fd >= 0) {
        ::close(fd);
        return makeOwnerOnly(path, false);
    }
    return errno == EEXIST && inspect(path) == Entry::file && makeOwnerOnly(path, false);
}

// Whether the file can be read: a regular file, which is tightened first when others could read it
// (made by an older version, or copied in).
bool readable(const QString &path)
{
    if (inspect(path) != Entry::file)
        return false;
    makeOwnerOnly(path, true);
    return true;
}

} // namespace

UserDefaults::UserDefaults() : path_(standardFilePath()) {}

UserDefaults::UserDefaults(QString filePath) : path_(std::move(filePath)) {}

QString UserDefaults::standardFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Tesmar/Tesmar.conf");
}

std::optional<QByteArray> UserDefaults::data(const QString &key) const
{
    const QVariant v = value(key);
    if (!v.isValid() || v.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return v.toByteArray();
}

bool UserDefaults::setData(const QString &key, const QByteArray &bytes) { return setValue(key, QVariant(bytes)); }

QVariant UserDefaults::value(const QString &key) const
{
    if (!readable(path_))
        return {};
    QSettings settings(path_, QSettings::IniFormat);
    return settings.value(key);
}

bool UserDefaults::setValue(const QString &key, const QVariant &value)
{
    if (!prepareFile(path_))
        return false;
    {
        QSettings settings(path_, QSettings::IniFormat);
        settings.setValue(key, value);
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            QTextStream(stdout) << "[Settings] Could not write " << path_ << Qt::endl;
            return false;
        }
    }
    return finishWrite();
}

bool UserDefaults::contains(const QString &key) const
{
    if (!readable(path_))
        return false;
    QSettings settings(path_, QSettings::IniFormat);
    return settings.contains(key);
}

void UserDefaults::remove(const QString &key)
{
    if (inspect(path_) != Entry::file)
        return;
    {
        QSettings settings(path_, QSettings::IniFormat);
        settings.remove(key);
        settings.sync();
    }
    finishWrite();
    emit UserDefaultsRemovals::instance().removed(path_, key);
}

UserDefaultsRemovals &UserDefaultsRemovals::instance()
{
    // Never destroyed: removals may come from any thread until the process ends.
    static auto *removals = new UserDefaultsRemovals;
    return *removals;
}

bool UserDefaults::finishWrite() const { return makeOwnerOnly(path_, false); }

} // namespace tesmar
