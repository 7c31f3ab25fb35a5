#include "Platform/PrivateFile.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace tesmar::PrivateFile {

namespace {

void log(const QString &message) { QTextStream(stdout) << "[Export] " << message << Qt::endl; }

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Writes `content` whole to a new owner-only temporary file of `folder` and syncs it: 0 and the
// file's name in `name`, or the errno (and no file is left).
int writeTemporary(const PrivateFolder &folder, const QString &stem, const QByteArray &content, QString *name)
{
    const int fd = folder.createTemporaryFile(stem, name);
    if (fd < 0)
        return errno;
    int error = writeAll(fd, content.constData(), static_cast<std::size_t>(content.size()));
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    ::close(fd);
    if (error != 0)
        folder.remove(*name);
    return error;
}

} // namespace

int writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

std::optional<QString> writeNew(const PrivateFolder &folder, const QString &stem, const QString &extension,
    const QByteArray &content)
{
    QString temporary;
    if (const int error = writeTemporary(folder, stem, content, &temporary)) {
        log(QStringLiteral("Could not write a file in %1: %2").arg(folder.path(), errorText(error)));
        return std::nullopt;
    }
    for (int attempt = 1; attempt <= maxNameAttempts; ++attempt) {
        const QString name = attempt == 1 ? stem + extension : QStringLiteral("%1-%2%3").arg(stem).arg(attempt).arg(extension);
        const int claimed = folder.renameNoReplace(temporary, name);
        if (claimed == 0)
            return folder.filePath(name);
        if (claimed != EEXIST) {
            log(QStringLiteral("Could not save %1: %2").arg(folder.filePath(name), errorText(claimed)));
            folder.remove(temporary);
            return std::nullopt;
        }
    }
    log(QStringLiteral("Could not find a free name for %1%2 in %3").arg(stem, extension, folder.path()));
    folder.remove(temporary);
    return std::nullopt;
}

int writeWhole(const PrivateFolder &folder, const QString &name, const QByteArray &content, bool replacing)
{
    QString temporary;
    if (const int error = writeTemporary(folder, name, content, &temporary))
        return error;
    if (const int renamed = replacing ? folder.rename(temporary, name) : folder.renameNoReplace(temporary, name)) {
        folder.remove(temporary);
        return renamed;
    }
    return 0;
}

std::optional<QString> write(const QString &path, const QByteArray &content)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (path.isEmpty() || name.isEmpty())
        return QStringLiteral("No file name");
    QString reason;
    const std::optional<PrivateFolder> folder = PrivateFolder::openChosen(info.path(), &reason);
    if (!folder)
        return reason;
    if (const int error = writeWhole(*folder, name, content, true))
        return errorText(error);
    return std::nullopt;
}

} // namespace tesmar::PrivateFile
