#include "Platform/AppPaths.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>

#include "Platform/UserDirs.h"

namespace tesmar::AppPaths {

bool ensurePrivateDirectory(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return !privateDirectoryProblem(path, true);
}

std::optional<QString> privateDirectoryProblem(const QString &path, bool tighten)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0)
        return QStringLiteral("%1 cannot be read: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("%1 is a link").arg(path);
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("%1 is not a folder").arg(path);
    if (st.st_uid != ::geteuid())
        return QStringLiteral("%1 belongs to another user").arg(path);
    if ((st.st_mode & 0777) == 0700)
        return std::nullopt;
    if (tighten) {
        if (::chmod(native.constData(), 0700) != 0)
            return QStringLiteral("%1 could not be made private: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return std::nullopt;
    }
    if ((st.st_mode & 0077) != 0)
        return QStringLiteral("%1 is open to other users (mode %2)")
            .arg(path, QString::number(st.st_mode & 0777, 8).rightJustified(4, QLatin1Char('0')));
    return std::nullopt;
}

namespace {

// $XDG_RUNTIME_DIR when it is set, and is a folder that belongs to the user; else nothing, with the
// reason in `why` when it is set.
std::optional<QString> usersRuntimeFolder(QString *why = nullptr)
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return std::nullopt;
    const QString base = QFile::decodeName(runtime);
    struct stat st {};
    const QByteArray native = QFile::encodeName(base);
    if (::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        if (why)
            *why = QStringLiteral("the runtime folder %1 (XDG_RUNTIME_DIR) is not a folder of this user's").arg(base);
        return std::nullopt;
    }
    return base;
}

// $XDG_RUNTIME_DIR/tesmar when the runtime folder is the user's and the folder can be made private.
std::optional<QString> privateRuntimeFolder()
{
    const std::optional<QString> base = usersRuntimeFolder();
    if (!base)
        return std::nullopt;
    const QString dir = *base + QStringLiteral("/tesmar");
    if (!ensurePrivateDirectory(dir))
        return std::nullopt;
    return dir;
}

// A private folder `name` in $XDG_CACHE_HOME/Tesmar.
std::optional<QString> privateCacheFolder(const QString &name)
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Tesmar");
    QDir().mkpath(cache);
    const QString dir = cache + QLatin1Char('/') + name;
    if (!ensurePrivateDirectory(dir))
        return std::nullopt;
    return dir;
}

} // namespace

QString dataDirectoryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Tesmar");
}

QString dataDirectory()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString dir = dataDirectoryPath();
    QDir().mkpath(base);
    if (!ensurePrivateDirectory(dir)) {
        QTextStream out(stdout);
        const QFileInfo folder(dir);
        if (folder.isSymLink()) {
            // A link of the user's (a dotfile manager's) is theirs to keep as it is: the folder it
            // leads to is named instead, as it stands.
            const QString target = folder.canonicalFilePath();
            out << "[Database] " << dir << " is a link, and Tesmar changes neither a link nor what it leads to: ";
            if (target.isEmpty())
                out << "it leads to no folder (" << folder.symLinkTarget() << ")";
            else if (const std::optional<QString> problem = privateDirectoryProblem(target))
                out << *problem;
            else
                out << target << " is yours alone";
        } else {
            out << "[Database] " << dir << " could not be made private to this user: "
                << privateDirectoryProblem(dir, true).value_or(QStringLiteral("it changed meanwhile"));
        }
        out << Qt::endl;
    }
    return dir;
}

QString databasePath() { return dataDirectory() + QStringLiteral("/metrics.db"); }

QString exportDirectory()
{
    const QString documents = UserDirs::documentsFolder();
    return documents.isEmpty() ? QString() : documents + QStringLiteral("/Tesmar");
}

std::optional<PrivateFolder> exportFolder()
{
    const QString documents = UserDirs::documentsFolder();
    if (documents.isEmpty()) {
        QTextStream(stdout) << "[Export] No folder for exports: the home folder is not known" << Qt::endl;
        return std::nullopt;
    }
    QString reason;
    std::optional<PrivateFolder> folder = PrivateFolder::makePrivate(documents, QStringLiteral("Tesmar"), &reason);
    if (!folder)
        QTextStream(stdout) << "[Export] No folder for exports: " << reason << Qt::endl;
    return folder;
}

QStringList runtimeDirectoryCandidates(QStringList *passedOver)
{
    QStringList candidates;
    // What a running instance would have made, and nothing it would not have used.
    const auto consider = [&](const QString &folder, const std::optional<QString> &problem) {
        if (!problem) {
            candidates << folder;
            return;
        }
        // A folder without a socket in it hides no running instance; one that cannot be looked into
        // is named all the same.
        const QByteArray socket = QFile::encodeName(folder + QStringLiteral("/instance.socket"));
        struct stat st {};
        if (passedOver && (::lstat(socket.constData(), &st) == 0 || errno != ENOENT))
            *passedOver << *problem;
    };
    if (const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR"); !runtime.isEmpty()) {
        const QString folder = QFile::decodeName(runtime) + QStringLiteral("/tesmar");
        QString why;
        if (usersRuntimeFolder(&why))
            consider(folder, privateDirectoryProblem(folder));
        else
            consider(folder, why);
    }
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Tesmar/run");
    consider(cache, privateDirectoryProblem(cache));
    return candidates;
}

std::optional<QString> runtimeDirectory()
{
    if (std::optional<QString> runtime = privateRuntimeFolder())
        return runtime;
    return privateCacheFolder(QStringLiteral("run"));
}

} // namespace tesmar::AppPaths
