#include "Platform/AppPaths.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QHash>
#include <QMutex>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>

#include "Platform/Descriptor.h"
#include "Platform/TrustedPath.h"
#include "Platform/UserDirs.h"

namespace tesmar::AppPaths {

bool ensurePrivateDirectory(const QString &path)
{
    // Made in the folder the trusted walk reached: then nobody else can put anything in its place,
    // and it is looked at (and tightened) by its path.
    const QFileInfo info(path);
    const std::optional<TrustedFolder> parent = TrustedPath::openFolder(info.absolutePath(), TrustedPath::Missing::stop);
    if (!parent)
        return false;
    const QByteArray name = QFile::encodeName(info.fileName());
    if (::mkdirat(parent->descriptor(), name.constData(), 0700) != 0 && errno != EEXIST)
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
    if (!TrustedPath::openFolder(cache, TrustedPath::Missing::make))
        return std::nullopt;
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
    const QString dir = dataDirectoryPath();
    // The way to it is walked as TrustedPath walks it, the folders missing on it made (0700); a way
    // that cannot be taken is said when the store is opened (storeWayProblem()), which it then is not.
    const std::optional<TrustedFolder> parent
        = TrustedPath::openFolder(QFileInfo(dir).absolutePath(), TrustedPath::Missing::make);
    if (!parent)
        return dir;
    const QByteArray name = QFile::encodeName(QFileInfo(dir).fileName());
    ::mkdirat(parent->descriptor(), name.constData(), 0700);
    QTextStream out(stdout);
    struct stat st {};
    if (::fstatat(parent->descriptor(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        // A link of the user's (a dotfile manager's) is theirs to keep as it is: the folder it
        // leads to is named instead, as it stands.
        TrustedPath::Refusal refusal;
        const std::optional<TrustedFolder> target = TrustedPath::enter(*parent, QFileInfo(dir).fileName(), TrustedPath::Missing::stop, &refusal);
        out << "[Database] " << dir << " is a link, and Tesmar changes neither a link nor what it leads to: ";
        if (!target)
            out << refusal.words();
        else if (const std::optional<QString> problem = privateDirectoryProblem(target->path()))
            out << *problem;
        else
            out << target->path() << " is yours alone";
        out << Qt::endl;
        return dir;
    }
    // Tightened through its own descriptor: what was opened is what is changed.
    const Descriptor fd(::openat(parent->descriptor(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    QString problem;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0)
        problem = QStringLiteral("%1 cannot be read: %2").arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
    else if (st.st_uid != ::geteuid())
        problem = QStringLiteral("%1 belongs to another user").arg(dir);
    else if ((st.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0)
        problem = QStringLiteral("%1 could not be made private: %2").arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
    if (!problem.isEmpty())
        out << "[Database] " << dir << " could not be made private to this user: " << problem << Qt::endl;
    return dir;
}

std::optional<QString> storeWayProblem(const QString &storePath)
{
    static QMutex mutex;
    static QHash<QString, QString> said;
    TrustedPath::Refusal refusal;
    // A way that leads nowhere (no folder yet, a file in place of one) is SQLite's to find and say.
    const bool trusted = TrustedPath::locate(storePath, &refusal).has_value() || !refusal.byAnotherUser();
    const QMutexLocker lock(&mutex);
    if (trusted) {
        said.remove(storePath);
        return std::nullopt;
    }
    const QString why = refusal.at == storePath
        ? storePath + QLatin1Char(' ') + refusal.what()
        : storePath + QStringLiteral(": the way to it leads through ") + refusal.at + QStringLiteral(", which ") + refusal.what();
    if (said.value(storePath) != why) {
        said.insert(storePath, why);
        QTextStream(stdout) << "[Database] The history is not opened: " << why
                            << "; it is left as it is, and nothing is saved until it is a way of yours" << Qt::endl;
    }
    return why;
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
