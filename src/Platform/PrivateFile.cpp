#include "Platform/PrivateFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QTextStream>

namespace tesmar::PrivateFile {

namespace {

void log(const QString &message) { QTextStream(stdout) << "[Export] " << message << Qt::endl; }

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Gives the temporary file the name `target` unless something already has that name. 0 on success,
// else the errno (EEXIST when the name is taken).
int claimName(const QByteArray &temporary, const QByteArray &target)
{
    if (::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    const int error = errno;
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP)
        return error;
    // The file system cannot rename without replacing: a hard link is as exclusive.
    if (::link(temporary.constData(), target.constData()) != 0)
        return errno;
    ::unlink(temporary.constData());
    return 0;
}

} // namespace

std::optional<QString> writeNew(const QString &directory, const QString &stem, const QString &extension,
    const QByteArray &content)
{
    const QDir dir(directory);
    QTemporaryFile file(dir.filePath(QStringLiteral(".%1-XXXXXX.tmp").arg(stem)));
    if (!file.open()) {
        log(QStringLiteral("Could not create a file in %1: %2").arg(directory, file.errorString()));
        return std::nullopt;
    }
    // QTemporaryFile makes its file 0600; the mode is set again in case a umask or ACL widened it.
    const int fd = static_cast<int>(file.handle());
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
        log(QStringLiteral("Could not make %1 private: %2").arg(file.fileName(), errorText(errno)));
        return std::nullopt;
    }
    if (file.write(content) != content.size() || !file.flush() || ::fsync(fd) != 0) {
        log(QStringLiteral("Could not write %1: %2").arg(file.fileName(), file.errorString()));
        return std::nullopt;
    }
    const QByteArray temporary = QFile::encodeName(file.fileName());

    for (int attempt = 1; attempt <= maxNameAttempts; ++attempt) {
        const QString name = attempt == 1 ? stem + extension : QStringLiteral("%1-%2%3").arg(stem).arg(attempt).arg(extension);
        const QString path = dir.filePath(name);
        const int error = claimName(temporary, QFile::encodeName(path));
        if (error == 0) {
            // The temporary name is gone; the file lives on under its new name.
            file.setAutoRemove(false);
            return path;
        }
        if (error != EEXIST) {
            log(QStringLiteral("Could not save %1: %2").arg(path, errorText(error)));
            return std::nullopt;
        }
    }
    log(QStringLiteral("Could not find a free name for %1%2 in %3").arg(stem, extension, directory));
    return std::nullopt;
}

std::optional<QString> write(const QString &path, const QByteArray &content)
{
    if (path.isEmpty())
        return QStringLiteral("No file name");
    QSaveFile file(path);
    // Never fall back to writing the target in place: a failed write must leave it untouched.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // Private before anything is in it (a replaced file's mode is copied to the new one first).
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    if (file.write(content) != content.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace tesmar::PrivateFile
