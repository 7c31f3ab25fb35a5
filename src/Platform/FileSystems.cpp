#include "Platform/FileSystems.h"

#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tesmar::FileSystems {

std::optional<QString> networkFileSystemName(qint64 type)
{
    // The kernel's magic numbers (linux/magic.h; Lustre and GPFS are out-of-tree modules).
    switch (static_cast<quint32>(type)) {
    case 0x6969u:
        return QStringLiteral("NFS");
    case 0x517Bu:     // smbfs
    case 0xFF534D42u: // cifs
    case 0xFE534D42u: // smb3
        return QStringLiteral("SMB");
    case 0x5346414Fu: // OpenAFS
    case 0x6B414653u: // kAFS
        return QStringLiteral("AFS");
    case 0x00C36400u:
        return QStringLiteral("Ceph");
    case 0x73757245u:
        return QStringLiteral("Coda");
    case 0x564Cu:
        return QStringLiteral("NCP");
    case 0x01021997u:
        return QStringLiteral("9P");
    case 0x0BD00BD0u:
        return QStringLiteral("Lustre");
    case 0x47504653u:
        return QStringLiteral("GPFS");
    default:
        return std::nullopt;
    }
}

std::optional<QString> networkFileSystemAt(const QString &path)
{
    struct statfs fs {};
    if (::statfs(QFile::encodeName(path).constData(), &fs) == 0)
        return networkFileSystemName(static_cast<qint64>(fs.f_type));
    if (errno != ENOENT)
        return std::nullopt;
    const QString folder = QFileInfo(path).absolutePath();
    if (::statfs(QFile::encodeName(folder).constData(), &fs) != 0)
        return std::nullopt;
    return networkFileSystemName(static_cast<qint64>(fs.f_type));
}

QString pathThroughLinks(const QString &path)
{
    QString current = QFileInfo(path).absoluteFilePath();
    for (int hop = 0; hop < 40; ++hop) {
        const QByteArray native = QFile::encodeName(current);
        char resolved[PATH_MAX];
        if (::realpath(native.constData(), resolved))
            return QFile::decodeName(resolved);
        // Nothing there yet: a link leads on to what it names; otherwise the folder is the one to
        // resolve, and the name stays.
        struct stat st {};
        if (::lstat(native.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
            char target[PATH_MAX];
            const ssize_t length = ::readlink(native.constData(), target, sizeof target - 1);
            if (length <= 0)
                return current;
            const QString named = QFile::decodeName(QByteArray(target, static_cast<int>(length)));
            current = QFileInfo(QFileInfo(current).absoluteDir(), named).absoluteFilePath();
            continue;
        }
        const QFileInfo file(current);
        if (::realpath(QFile::encodeName(file.absolutePath()).constData(), resolved))
            return QFile::decodeName(resolved) + QLatin1Char('/') + file.fileName();
        return current;
    }
    return current;
}

} // namespace tesmar::FileSystems
