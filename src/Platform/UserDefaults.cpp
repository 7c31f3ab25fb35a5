#include "Platform/UserDefaults.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QMutex>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTextStream>

#include "Platform/AppPaths.h"
#include "Platform/IniDocument.h"
#include "Platform/PrivateFile.h"

namespace tesmar {

namespace {

void logUserDefaults(const QString &line) { QTextStream(stdout) << "[Settings] " << line << Qt::endl; }

QMutex stateMutex;

// What has been said about each path that cannot be used: said once, again only when the reason
// changes or after the path was usable.
QHash<QString, QString> &reportedPaths()
{
    static QHash<QString, QString> paths;
    return paths;
}

void reportOnce(const QString &path, const QString &why)
{
    {
        const QMutexLocker lock(&stateMutex);
        const auto said = reportedPaths().constFind(path);
        if (said != reportedPaths().cend() && *said == why)
            return;
        reportedPaths().insert(path, why);
    }
    logUserDefaults(path + why + QStringLiteral("; it is left as it is"));
}

void forgetReport(const QString &path)
{
    const QMutexLocker lock(&stateMutex);
    reportedPaths().remove(path);
}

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

QString kindOf(mode_t mode) { return QStringLiteral(" is ") + noun(mode); }

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Reads the whole of an open regular file, never more than the largest file allowed (plus a byte,
// to tell one that grew past it). Nothing, and the reason in `problem`, when it cannot be read.
std::optional<QByteArray> readContent(int fd, const struct stat &st, QString *problem)
{
    QByteArray bytes;
    bytes.resize(std::min<qint64>(st.st_size, UserDefaults::largestFileBytes) + 1);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, static_cast<size_t>(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *problem = QStringLiteral(" cannot be read: ") + errorText(errno);
            return std::nullopt;
        }
        if (n == 0)
            break;
        got += n;
        // A file that grew since it was looked at is read to its end, within the bound.
        if (got == bytes.size() && got <= UserDefaults::largestFileBytes)
            bytes.resize(std::min<qint64>(bytes.size() * 2, UserDefaults::largestFileBytes + 1));
    }
    bytes.truncate(got);
    return bytes;
}

// What is at the settings path, looked at without opening anything but a regular file.
struct Found {
    UserDefaults::FileState state = UserDefaults::FileState::missing;
    // The regular file to read and write: the path itself, or the file in the folder its folder's
    // link leads to, or what its own link leads to. For a missing file, where it is to be made; for
    // a replaceable one, the file to replace.
    QString file;
    bool replaceable = false; // a file of Tesmar's own (no link) that cannot be used for what it holds
    QString problem;          // why it cannot be used: the path and the reason
    QByteArray content;       // what a usable file holds, as read now
};

Found unusable(const QString &path, const QString &why, bool replaceable = false, const QString &file = QString())
{
    reportOnce(path, why);
    return {UserDefaults::FileState::unusable, replaceable ? file : QString(), replaceable, path + why, {}};
}

// Where a link leads, when it is followed to what it should be, of this user's; else why not.
struct LinkTarget {
    QString file;
    QString problem;
};

// Follows the link at `path` to a `kind` ("file" or "folder": `type` S_IFREG or S_IFDIR) of this
// user's. Each reason not to begins with `link`, what the link is called in the log.
LinkTarget resolveLink(const QString &path, mode_t type, const QString &kind, const QString &link)
{
    char *resolved = ::realpath(QFile::encodeName(path).constData(), nullptr);
    if (!resolved) {
        const int error = errno;
        if (error == ENOENT)
            return {{}, link + QStringLiteral(" to nothing")};
        return {{}, link + QStringLiteral(" that cannot be followed: ") + errorText(error)};
    }
    const QString target = QFile::decodeName(resolved);
    std::free(resolved);
    struct stat st {};
    if (::lstat(QFile::encodeName(target).constData(), &st) != 0)
        return {{}, link + QStringLiteral(" that cannot be followed: ") + errorText(errno)};
    if ((st.st_mode & S_IFMT) != type)
        return {{}, link + QStringLiteral(" to ") + noun(st.st_mode)};
    if (st.st_uid != ::geteuid())
        return {{}, link + QStringLiteral(" to a ") + kind + QStringLiteral(" of another user")};
    return {target, {}};
}

// Where the link at `path` leads, when that is a regular file of this user's; else why not.
LinkTarget followLink(const QString &path)
{
    return resolveLink(path, S_IFREG, QStringLiteral("file"), QStringLiteral(" is a link"));
}

// Where the link in place of the settings folder leads, when the link is this user's and leads to
// a folder of this user's (as GNU Stow links a whole folder); else why not. `link` is the link's
// own lstat.
LinkTarget followFolderLink(const QString &folder, const struct stat &link)
{
    if (link.st_uid != ::geteuid())
        return {{}, QStringLiteral(": its folder is a link of another user")};
    return resolveLink(folder, S_IFDIR, QStringLiteral("folder"), QStringLiteral(": its folder is a link"));
}

// What has been said about a settings file others can read whose mode could not be tightened:
// said once, again when the reason changes or after it was tightened.
QHash<QString, QString> &reportedModes()
{
    static QHash<QString, QString> modes;
    return modes;
}

// Makes a usable file that others could read (made by an older version, or copied in) the user's
// alone, through its own descriptor, and says what became of it.
void tighten(const QString &file, int fd, const struct stat &st)
{
    if ((st.st_mode & 07777) == (S_IRUSR | S_IWUSR))
        return;
    const bool othersCould = (st.st_mode & 077) != 0;
    QString failure;
    struct stat now {};
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0)
        failure = errorText(errno);
    else if (::fstat(fd, &now) != 0)
        failure = errorText(errno);
    else if ((now.st_mode & 077) != 0)
        failure = QStringLiteral("its mode stays %1").arg(now.st_mode & 07777, 4, 8, QLatin1Char('0'));
    if (!othersCould)
        return;
    if (failure.isEmpty()) {
        {
            const QMutexLocker lock(&stateMutex);
            reportedModes().remove(file);
        }
        logUserDefaults(file + QStringLiteral(" could be read by other users; now only you can"));
        return;
    }
    {
        const QMutexLocker lock(&stateMutex);
        const auto said = reportedModes().constFind(file);
        if (said != reportedModes().cend() && *said == failure)
            return;
        reportedModes().insert(file, failure);
    }
    logUserDefaults(file + QStringLiteral(" can be read by other users and could not be made yours alone (") + failure
        + QStringLiteral(")"));
}

// Looks at the settings path, then reads the regular file through its own descriptor: its content
// is checked, and a usable file that others could read is tightened. A link in place of the file's
// folder would send writes elsewhere just as one in place of the file: like a link in place of the
// file, it is followed only when it is the user's and leads to a folder of the user's, and the
// file is then looked for in that folder.
Found examine(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    QString entry = path;
    struct stat st {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        if (!S_ISLNK(st.st_mode))
            return unusable(path, QStringLiteral(": its folder") + kindOf(st.st_mode));
        const LinkTarget target = followFolderLink(folder, st);
        if (!target.problem.isEmpty())
            return unusable(path, target.problem);
        entry = target.file + QLatin1Char('/') + QFileInfo(path).fileName();
    }
    if (::lstat(QFile::encodeName(entry).constData(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            forgetReport(path);
            return {UserDefaults::FileState::missing, entry, false, {}, {}};
        }
        return unusable(path, QStringLiteral(" cannot be looked at: ") + errorText(errno));
    }
    QString file = entry;
    const bool linked = S_ISLNK(st.st_mode);
    if (linked) {
        LinkTarget target = followLink(entry);
        if (!target.problem.isEmpty())
            return unusable(path, target.problem);
        file = std::move(target.file);
    } else if (!S_ISREG(st.st_mode)) {
        return unusable(path, kindOf(st.st_mode));
    } else if (st.st_uid != ::geteuid()) {
        // Put there by someone else (a command run as root, say): neither read nor written over,
        // whether or not it could be read.
        return unusable(path, QStringLiteral(" belongs to another user"));
    }
    // Without following a link swapped in meanwhile and without waiting (a FIFO swapped in is no
    // regular file and is closed again at once).
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return unusable(path, QStringLiteral(" cannot be read: ") + errorText(errno));
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    if (::fstat(fd, &st) != 0)
        return unusable(path, QStringLiteral(" cannot be read: ") + errorText(errno));
    if (!S_ISREG(st.st_mode))
        return unusable(path, kindOf(st.st_mode));
    if (linked && st.st_uid != ::geteuid())
        return unusable(path, QStringLiteral(" is a link to a file of another user"));
    const QString tooLarge = QStringLiteral(" is larger than %1 MB").arg(UserDefaults::largestFileBytes / (1024 * 1024));
    if (st.st_size > UserDefaults::largestFileBytes)
        return unusable(path, tooLarge, !linked, file);
    // Read whole, each time: what the file holds now, never a copy kept from before.
    QString readProblem;
    std::optional<QByteArray> content = readContent(fd, st, &readProblem);
    if (!content)
        return unusable(path, readProblem);
    if (content->size() > UserDefaults::largestFileBytes)
        return unusable(path, tooLarge, !linked, file);
    if (const std::optional<QString> problem = IniDocument::unreadableBecause(*content))
        return unusable(path, *problem, !linked, file);
    tighten(file, fd, st);
    forgetReport(path);
    return {UserDefaults::FileState::usable, file, false, {}, std::move(*content)};
}

// Why `file` cannot be written now, as its folder and its mode tell (a file is written as a new one
// beside it, renamed over it: both need the folder); nothing when they do not stand in the way.
// `path` is the settings path the user knows it by.
std::optional<QString> writeObstacle(const QString &path, const QString &file, bool exists)
{
    const auto accessProblem = [](const QString &at) -> std::optional<QString> {
        if (::faccessat(AT_FDCWD, QFile::encodeName(at).constData(), W_OK, AT_EACCESS) == 0)
            return std::nullopt;
        return errorText(errno);
    };
    const QString by = file == path ? path : path + QStringLiteral(" leads to ") + file + QStringLiteral(", which");
    const QString folder = QFileInfo(file).absolutePath();
    if (QFileInfo::exists(folder)) {
        if (const std::optional<QString> why = accessProblem(folder))
            return by + QStringLiteral(" cannot be written: its folder cannot be changed (") + *why + QLatin1Char(')');
    }
    if (exists) {
        if (const std::optional<QString> why = accessProblem(file))
            return by + QStringLiteral(" cannot be written: ") + *why;
    }
    return std::nullopt;
}

// The file holds the probe targets and the networks seen: neither it nor its folder is for others.
// Makes the folder, then looks at the path; a missing file is created owner-only first (later
// atomic rewrites keep the existing file's permissions), and only if nothing has taken the name
// meanwhile.
Found prepareFile(const QString &path)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    // A folder made here, and Tesmar's own folder of the standard file, are the user's alone; a
    // folder given for another file, and the one a link in place of the folder leads to, are left
    // as they are.
    if (!QFileInfo::exists(folder) || path == UserDefaults::standardFilePath()) {
        QDir().mkpath(QFileInfo(folder).absolutePath());
        AppPaths::ensurePrivateDirectory(folder);
    }
    const Found found = examine(path);
    if (found.state != UserDefaults::FileState::missing)
        return found;
    const int fd = ::open(QFile::encodeName(found.file).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
        S_IRUSR | S_IWUSR);
    if (fd >= 0) {
        ::close(fd);
    } else if (errno != EEXIST) {
        const int error = errno;
        const QString at = found.file == path ? path : path + QStringLiteral(" (in ") + QFileInfo(found.file).absolutePath() + QLatin1Char(')');
        const QString problem = at + QStringLiteral(" cannot be created: ") + errorText(error);
        logUserDefaults(problem);
        return {UserDefaults::FileState::unusable, QString(), false, problem, {}};
    }
    return examine(path);
}

// Writes `text` in place of `file`, in one step: written beside it (owner-only, synced), then
// renamed over it, so that a reader sees the old file or the new one, never a part. A link at the
// settings path stays: `file` is the file it leads to.
bool writeFile(const QString &file, const QByteArray &text) { return !PrivateFile::write(file, text).has_value(); }

} // namespace

UserDefaults::UserDefaults() : path_(standardFilePath()) {}

UserDefaults::UserDefaults(QString filePath) : path_(std::move(filePath)) {}

QString UserDefaults::standardFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Tesmar/Tesmar.conf");
}

UserDefaults::FileState UserDefaults::fileState() const { return examine(path_).state; }

std::optional<QString> UserDefaults::unusableBecause() const
{
    const Found found = examine(path_);
    if (found.state != FileState::unusable)
        return std::nullopt;
    return found.problem;
}

UserDefaults::Entry UserDefaults::entry(const QString &key) const
{
    const Found found = examine(path_);
    Entry entry;
    entry.fileState = found.state;
    if (found.state != FileState::usable)
        return entry;
    const IniDocument document(found.content);
    entry.present = document.contains(key);
    entry.bytes = document.bytes(key);
    return entry;
}

std::optional<QByteArray> UserDefaults::data(const QString &key) const { return entry(key).bytes; }

bool UserDefaults::contains(const QString &key) const { return entry(key).present; }

bool UserDefaults::setData(const QString &key, const QByteArray &bytes, IfUnusable ifUnusable, QString *problem)
{
    return write(key, [&bytes](const std::optional<QByteArray> &) -> std::optional<QByteArray> { return bytes; },
        ifUnusable, problem, briefTurnWaitMs);
}

bool UserDefaults::updateData(const QString &key, const std::function<QByteArray(const std::optional<QByteArray> &stored)> &change,
    IfUnusable ifUnusable, QString *problem)
{
    return write(key, [&change](const std::optional<QByteArray> &stored) -> std::optional<QByteArray> { return change(stored); },
        ifUnusable, problem, turnWaitMs);
}

void UserDefaults::remove(const QString &key)
{
    if (examine(path_).state != FileState::usable)
        return;
    if (write(key, [](const std::optional<QByteArray> &) -> std::optional<QByteArray> { return std::nullopt; },
            IfUnusable::keep, nullptr, briefTurnWaitMs))
        emit UserDefaultsRemovals::instance().removed(path_, key);
}

bool UserDefaults::write(const QString &key, const std::function<std::optional<QByteArray>(const std::optional<QByteArray> &)> &change,
    IfUnusable ifUnusable, QString *problem, int turnWait)
{
    Found found = prepareFile(path_);
    // Writes take turns through a lock file beside the file they change, so that none writes back
    // what another (another Tesmar's, another session's) stored between its reading and its
    // writing. It exists only while a write runs; one left by a Tesmar that ended in the middle is
    // taken over as stale. Without it (a folder that cannot be written, where the file cannot be
    // written either) the write goes on as a plain one.
    QLockFile turn((found.file.isEmpty() ? path_ : found.file) + QStringLiteral(".update-lock"));
    turn.setStaleLockTime(staleTurnMs);
    if (!found.file.isEmpty() && !turn.tryLock(turnWait) && turn.error() == QLockFile::LockFailedError && turnWait >= turnWaitMs)
        logUserDefaults(path_ + QStringLiteral(": another update did not end in time; this one is written without waiting"));
    // Read again in its turn: the file as it is now is what the change is made onto.
    if (!found.file.isEmpty())
        found = examine(path_);
    const bool replacing = found.state == FileState::unusable && found.replaceable && ifUnusable == IfUnusable::replace;
    if (found.state != FileState::usable && !replacing) {
        // Said in the log when it was looked at.
        if (problem)
            *problem = found.problem;
        return false;
    }
    IniDocument document(replacing ? QByteArray() : found.content);
    if (const std::optional<QByteArray> value = change(document.bytes(key)))
        document.setBytes(key, *value);
    else
        document.remove(key);
    if (!replacing && document.text() == found.content)
        return true; // nothing to change
    if (!writeFile(found.file, document.text())) {
        const QString why = writeObstacle(path_, found.file, true).value_or(path_ + QStringLiteral(" could not be written"));
        logUserDefaults(why);
        if (problem)
            *problem = why;
        return false;
    }
    if (replacing) {
        forgetReport(path_);
        logUserDefaults(path_ + QStringLiteral(" could not be used; it now holds the settings as they were just changed"));
    }
    return true;
}

std::optional<QString> UserDefaults::writeProblem(IfUnusable ifUnusable) const
{
    const Found found = examine(path_);
    switch (found.state) {
    case FileState::missing:
        return writeObstacle(path_, found.file, false);
    case FileState::usable:
        return writeObstacle(path_, found.file, true);
    case FileState::unusable:
        if (found.replaceable && ifUnusable == IfUnusable::replace)
            return writeObstacle(path_, found.file, true);
        return found.problem;
    }
    return std::nullopt;
}

UserDefaultsRemovals &UserDefaultsRemovals::instance()
{
    // Never destroyed: removals may come from any thread until the process ends.
    static auto *removals = new UserDefaultsRemovals;
    return *removals;
}

} // namespace tesmar
