#include "Platform/AppPaths.h"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTextStream>

#include "Platform/UserDirs.h"

namespace tesmar::AppPaths {

bool ensurePrivateDirectory(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return false;
    return true;
}

namespace {

// $XDG_RUNTIME_DIR/tesmar when the runtime folder is the user's and the folder can be made private.
std::optional<QString> privateRuntimeFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return std::nullopt;
    const QString base = QFile::decodeName(runtime);
    struct stat st {};
    const QByteArray native = QFile::encodeName(base);
    if (::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return std::nullopt;
    const QString dir = base + QStringLiteral("/tesmar");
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

QString dataDirectory()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString dir = base + QStringLiteral("/Tesmar");
    QDir().mkpath(base);
    if (!ensurePrivateDirectory(dir))
        QTextStream(stdout) << "[Database] " << dir << " could not be made private to this user" << Qt::endl;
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

QStringList runtimeDirectoryCandidates()
{
    QStringList candidates;
    if (const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR"); !runtime.isEmpty())
        candidates << QFile::decodeName(runtime) + QStringLiteral("/tesmar");
    candidates << QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Tesmar/run");
    return candidates;
}

std::optional<QString> runtimeDirectory()
{
    if (std::optional<QString> runtime = privateRuntimeFolder())
        return runtime;
    return privateCacheFolder(QStringLiteral("run"));
}

} // namespace tesmar::AppPaths
