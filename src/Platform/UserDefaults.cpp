#include "Platform/UserDefaults.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <future>
#include <limits>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QMutex>
#include <QStandardPaths>
#include <QTextStream>
#include <QWaitCondition>

#include "Platform/Descriptor.h"
#include "Platform/IniDocument.h"
#include "Platform/PrivateFile.h"
#include "Platform/TrustedPath.h"
#include "Utilities/SteadyClock.h"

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

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QString modeText(mode_t mode) { return QString::number(mode & 07777, 8).rightJustified(4, QLatin1Char('0')); }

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

// Where the settings file is, or is to be made: the folder that holds it, held open as the trusted
// walk reached it, and its name there. Everything done to the file is done relative to that folder.
struct Place {
    std::shared_ptr<const PrivateFolder> folder;
    QString name;
    // The file as it is shown: the settings path itself when no link led elsewhere, otherwise the
    // file the links lead to.
    QString shown;

    explicit operator bool() const { return folder != nullptr; }
    int at() const { return folder->descriptor(); }
    QByteArray native() const { return QFile::encodeName(name); }
};

// What is at the settings path, looked at without opening anything but a regular file.
struct Found {
    UserDefaults::FileState state = UserDefaults::FileState::missing;
    // The regular file to read and write: the path itself, or the file in the folder its folder's
    // link leads to, or what its own link leads to. For a missing file, where it is to be made (when
    // its folder is there); for a replaceable one, the file to replace.
    Place file;
    bool replaceable = false; // a file of Tesmar's own (no link) that cannot be used for what it holds
    bool linked = false;      // the file is reached through a link at the settings path
    QString problem;          // why it cannot be used: the path and the reason
    QByteArray content;       // what a usable file holds, as read now
    mode_t mode = 0;          // the mode of the file read
};

Found unusable(const QString &path, const QString &why, bool replaceable = false, const Place &file = {}, mode_t mode = 0)
{
    reportOnce(path, why);
    Found found;
    found.state = UserDefaults::FileState::unusable;
    if (replaceable)
        found.file = file;
    found.replaceable = replaceable;
    found.problem = path + why;
    found.mode = mode;
    return found;
}

Found missingAt(const QString &path, Place file = {})
{
    forgetReport(path);
    Found found;
    found.file = std::move(file);
    return found;
}

// Why the way to the settings folder was refused, after the settings path.
QString wayProblem(const TrustedPath::Refusal &refusal)
{
    return QStringLiteral(": the way to it leads through ") + refusal.at + QStringLiteral(", which ") + refusal.what();
}

// Why what is at the end of the way cannot be used (`refusal` from entering the settings folder, or
// from locating the file in it), after the settings path: `its` names it (": its folder ", " " for
// the file). When a link is there, what it leads to is said.
QString entryProblem(const TrustedPath::Refusal &refusal, const QString &its)
{
    if (!refusal.throughLink)
        return its + refusal.what();
    if (refusal.atEnd)
        return its + QStringLiteral("is a link to ") + refusal.kind();
    return its + QStringLiteral("is a link, and the way to where it leads goes through ") + refusal.at
        + QStringLiteral(", which ") + refusal.what();
}

// Makes the settings folder `folder` (0700) in `parent` where it is missing, and makes it the user's
// alone when it was made here or `tighten` says so (Tesmar's own folder of the standard file): by
// its own descriptor, and never what a link in its place leads to.
void makeSettingsFolder(const TrustedFolder &parent, const QString &folder, bool tighten)
{
    const QByteArray name = QFile::encodeName(folder);
    const bool made = ::mkdirat(parent.descriptor(), name.constData(), 0700) == 0;
    if (!made && !tighten)
        return;
    const Descriptor fd(::openat(parent.descriptor(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    // (A default ACL of the folder it is made in could widen a new folder's mode.)
    if (fd.valid() && ::fstat(fd.get(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0700)
        ::fchmod(fd.get(), 0700);
}

// What has been said about a settings file others can read whose mode could not be tightened:
// said once, again when the reason changes or after it was tightened.
QHash<QString, QString> &reportedModes()
{
    static QHash<QString, QString> modes;
    return modes;
}

// Makes a usable file that others could read (made by an older version, or copied in) the user's
// alone, through its own descriptor, and says what became of it. Only the bits of its group and of
// others are cleared (mode & 0700): a file the user made read-only stays read-only.
void tighten(const QString &file, int fd, const struct stat &st)
{
    if ((st.st_mode & 077) == 0)
        return;
    QString failure;
    struct stat now {};
    if (::fchmod(fd, st.st_mode & 0700) != 0)
        failure = errorText(errno);
    else if (::fstat(fd, &now) != 0)
        failure = errorText(errno);
    else if ((now.st_mode & 077) != 0)
        failure = QStringLiteral("its mode stays %1").arg(modeText(now.st_mode));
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

// Whether `document` is a settings file of Tesmar's: it holds one of Tesmar's keys, or nothing yet
// (blank lines and comments alone, as an empty file).
bool holdsTesmarSettings(const IniDocument &document)
{
    return document.holdsNothing()
        || std::any_of(UserDefaults::tesmarKeys.begin(), UserDefaults::tesmarKeys.end(),
            [&](const char *key) { return document.contains(QLatin1String(key)); });
}

Found readAt(const QString &path, Place file, bool linked);

// Walks to the settings file at `path` as TrustedPath does (each link and folder on the way the
// user's or root's, none that another user can change), making its folders with `make`, then looks
// at what is there: a regular file is read through its own descriptor, its content checked, and
// tightened when others could read it. A link in place of the file's folder (GNU Stow links a
// whole folder) or of the file (a dotfile manager's) is followed only under the same rules, and a
// file reached through one must be the user's like any other.
Found examine(const QString &path, bool make = false)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QFileInfo folderInfo(folder);
    const TrustedPath::Missing missing = make ? TrustedPath::Missing::make : TrustedPath::Missing::stop;
    TrustedPath::Refusal refusal;
    const std::optional<TrustedFolder> parent = TrustedPath::openFolder(folderInfo.absolutePath(), missing, &refusal);
    if (!parent) {
        if (refusal.reason == TrustedPath::Refusal::Reason::missing && !refusal.throughLink)
            return missingAt(path); // no folder yet, and no file
        return unusable(path, wayProblem(refusal));
    }
    if (make)
        makeSettingsFolder(*parent, folderInfo.fileName(), path == UserDefaults::standardFilePath());
    std::optional<TrustedFolder> settingsFolder = TrustedPath::enter(*parent, folderInfo.fileName(), TrustedPath::Missing::stop, &refusal);
    if (!settingsFolder) {
        if (refusal.reason == TrustedPath::Refusal::Reason::missing && !refusal.throughLink)
            return missingAt(path);
        return unusable(path, entryProblem(refusal, QStringLiteral(": its folder ")));
    }
    std::optional<TrustedPath::Located> located = TrustedPath::locate(*settingsFolder, info.fileName(), &refusal);
    if (!located)
        return unusable(path, entryProblem(refusal, QStringLiteral(" ")));
    const bool linked = located->throughLink;
    Place file;
    file.name = located->name;
    file.shown = located->folder.throughLink() || linked ? located->path() : path;
    file.folder = std::make_shared<const PrivateFolder>(std::move(located->folder));
    if (!located->exists) {
        if (linked)
            return unusable(path, QStringLiteral(" is a link to nothing"));
        return missingAt(path, std::move(file));
    }
    if (located->type != S_IFREG)
        return unusable(path, (linked ? QStringLiteral(" is a link to ") : QStringLiteral(" is ")) + TrustedPath::noun(located->type));
    return readAt(path, std::move(file), linked);
}

// Reads the regular file at `file` (reached through a link at the settings path when `linked`)
// through its own descriptor, checks what it holds, and tightens it when others could read it.
Found readAt(const QString &path, Place file, bool linked)
{
    const QString is = linked ? QStringLiteral(" is a link to ") : QStringLiteral(" is ");
    // Opened without following a link and without waiting (a FIFO put in its place is no regular
    // file and is closed again at once); what was opened is what is looked at from here on.
    const Descriptor fd(::openat(file.at(), file.native().constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    const QString othersFile = linked ? QStringLiteral(" is a link to a file of another user") : QStringLiteral(" belongs to another user");
    struct stat st {};
    if (!fd.valid()) {
        const int error = errno;
        if (error == ENOENT && !linked)
            return missingAt(path, std::move(file));
        // A file of another user's that cannot be opened is said as such (only looked at).
        if (::fstatat(file.at(), file.native().constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
            && st.st_uid != ::geteuid())
            return unusable(path, othersFile);
        return unusable(path, QStringLiteral(" cannot be read: ") + errorText(error));
    }
    if (::fstat(fd.get(), &st) != 0)
        return unusable(path, QStringLiteral(" cannot be read: ") + errorText(errno));
    if (!S_ISREG(st.st_mode))
        return unusable(path, is + TrustedPath::noun(st.st_mode));
    // Put there by someone else (a command run as root, say): neither read (it may say anything),
    // tightened nor written over, whether or not it could be read.
    if (st.st_uid != ::geteuid())
        return unusable(path, othersFile);
    const QString tooLarge = QStringLiteral(" is larger than %1 MB").arg(UserDefaults::largestFileBytes / (1024 * 1024));
    if (st.st_size > UserDefaults::largestFileBytes)
        return unusable(path, tooLarge, !linked, file, st.st_mode);
    // Read whole, each time: what the file holds now, never a copy kept from before.
    QString readProblem;
    std::optional<QByteArray> content = readContent(fd.get(), st, &readProblem);
    if (!content)
        return unusable(path, readProblem);
    if (content->size() > UserDefaults::largestFileBytes)
        return unusable(path, tooLarge, !linked, file, st.st_mode);
    if (const std::optional<QString> problem = IniDocument::unreadableBecause(*content))
        return unusable(path, *problem, !linked, file, st.st_mode);
    // Another program's file, or one put here by mistake (a list of accounts linked in): neither
    // tightened nor written over, and read as no settings of Tesmar's.
    if (!holdsTesmarSettings(IniDocument(*content)))
        return unusable(path, QStringLiteral(" holds none of Tesmar's settings"), !linked, file, st.st_mode);
    tighten(file.shown, fd.get(), st);
    forgetReport(path);
    Found found;
    found.state = UserDefaults::FileState::usable;
    found.file = std::move(file);
    found.linked = linked;
    found.content = std::move(*content);
    found.mode = st.st_mode & ~static_cast<mode_t>(077);
    return found;
}

// Why the file cannot be written now, as its folder and its mode tell (a file is written as a new
// one beside it, renamed over it: both need the folder); nothing when they do not stand in the way.
// `path` is the settings path the user knows it by. A file the user made read-only (no write bit
// for its owner) is left so: Tesmar does not write over it, nor change its mode, even where it
// could (as root).
std::optional<QString> writeObstacle(const QString &path, const Found &found, bool exists)
{
    if (!found.file)
        return std::nullopt; // its folder is not made yet: a write makes it, or finds out why not
    const Place &file = found.file;
    const QString by = file.shown == path ? path : path + QStringLiteral(" leads to ") + file.shown + QStringLiteral(", which");
    if (::faccessat(file.at(), ".", W_OK, AT_EACCESS) != 0)
        return by + QStringLiteral(" cannot be written: its folder cannot be changed (") + errorText(errno) + QLatin1Char(')');
    if (!exists)
        return std::nullopt;
    if ((found.mode & S_IWUSR) == 0)
        return by + QStringLiteral(" is read-only (mode %1): Tesmar does not write over a file you made read-only; make it writable to save settings")
                        .arg(modeText(found.mode));
    if (::faccessat(file.at(), file.native().constData(), W_OK, AT_EACCESS) != 0)
        return by + QStringLiteral(" cannot be written: ") + errorText(errno);
    return std::nullopt;
}

// The file holds the probe targets and the networks seen: neither it nor its folder is for others.
// Makes the folders on the way (0700), then looks at the path; a missing file is created
// owner-only first (later atomic rewrites keep the existing file's permissions), and only if
// nothing has taken the name meanwhile.
Found prepareFile(const QString &path)
{
    const Found found = examine(path, true);
    if (found.state != UserDefaults::FileState::missing)
        return found;
    if (!found.file) {
        const QString problem = path + QStringLiteral(" cannot be created: its folder could not be made");
        logUserDefaults(problem);
        return {UserDefaults::FileState::unusable, {}, false, false, problem, {}, 0};
    }
    const int fd = ::openat(found.file.at(), found.file.native().constData(),
        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0) {
        ::close(fd);
    } else if (errno != EEXIST) {
        const int error = errno;
        const QString at = found.file.shown == path ? path : path + QStringLiteral(" (in ") + found.file.folder->path() + QLatin1Char(')');
        const QString problem = at + QStringLiteral(" cannot be created: ") + errorText(error);
        logUserDefaults(problem);
        return {UserDefaults::FileState::unusable, {}, false, false, problem, {}, 0};
    }
    return examine(path);
}

// Keeps the file as it is now beside itself, under a name that says what it is, before a write
// replaces it: the same file under a second name (a hard link: no copy, whatever its size), else a
// copy. Readable by the user only. Its name in the folder; nothing, and why in `why`, when it could
// not be kept.
std::optional<QString> keepAside(const Place &file, QString *why)
{
    const QString stem = file.name + QStringLiteral(".unreadable-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QByteArray from = file.native();
    for (int n = 1; n <= 100; ++n) {
        const QString name = n == 1 ? stem : stem + QStringLiteral("-%1").arg(n);
        const QByteArray to = QFile::encodeName(name);
        if (::linkat(file.at(), from.constData(), file.at(), to.constData(), 0) == 0) {
            // The mode is the file's own; the name at the settings path is about to be another file.
            const Descriptor fd(::openat(file.at(), to.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            struct stat st {};
            if (fd.valid() && ::fstat(fd.get(), &st) == 0 && (st.st_mode & 077) != 0)
                ::fchmod(fd.get(), st.st_mode & 0700);
            return name;
        }
        if (errno == EEXIST)
            continue;
        // A file system without hard links: a copy of what it holds.
        const QString linkError = errorText(errno);
        struct stat st {};
        if (::fstatat(file.at(), to.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
            continue;
        const Descriptor fd(::openat(file.at(), from.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        QString readProblem = QStringLiteral(" cannot be read");
        std::optional<QByteArray> content;
        if (fd.valid() && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= UserDefaults::largestFileBytes)
            content = readContent(fd.get(), st, &readProblem);
        if (!content || content->size() > UserDefaults::largestFileBytes) {
            *why = linkError;
            return std::nullopt;
        }
        const int error = PrivateFile::writeWhole(*file.folder, name, *content, false);
        if (error == EEXIST)
            continue;
        if (error != 0) {
            *why = errorText(error);
            return std::nullopt;
        }
        return name;
    }
    *why = QStringLiteral("no free name beside it");
    return std::nullopt;
}

// Waits for the turn until it is had or `giveUp()` says to stop (asked between tries); said once in
// the log when another has held it for `turnWaitMs`, and waited for on. True once it is had, or
// when no lock can be made beside the file (a folder that cannot be written, where the file cannot
// be written either: the write goes on and finds out).
bool waitForTurn(QLockFile &turn, const QString &path, int turnWaitMs, const std::function<bool()> &giveUp)
{
    const qint64 began = steadyMs();
    bool said = false;
    while (!turn.tryLock(100)) {
        if (turn.error() != QLockFile::LockFailedError)
            return true;
        if (giveUp())
            return false;
        if (!said && steadyMs() - began >= turnWaitMs) {
            said = true;
            logUserDefaults(path + QStringLiteral(": another update has held its turn for %1 s; this one waits for it")
                                       .arg(QString::number(turnWaitMs / 1000.0)));
        }
    }
    return true;
}

struct Attempt {
    UserDefaults::Written written;
    bool busy = false; // asked at once, and another had the turn: nothing was done
};

// Stores what `change` makes of the entry under `key`, read in the write's turn. `giveUp` empty: at
// once or not at all (busy); otherwise the turn is waited for until `giveUp()` says to stop.
Attempt writeInTurn(const QString &path, const QString &key, const UserDefaults::Change &change,
    UserDefaults::IfUnusable ifUnusable, int turnWaitMs, const std::function<bool()> &giveUp)
{
    Attempt attempt;
    UserDefaults::Written &written = attempt.written;
    Found found = prepareFile(path);
    // The turn is a lock file beside the file the writes change. It exists only while a write
    // runs; one left by a Tesmar that ended in the middle is taken over as stale. It is taken in
    // the folder the file was found in, through that folder's descriptor, whatever is done to the
    // folder's path meanwhile: the folder is held open until the lock is let go (declared first, it
    // goes last), however the file found in its turn turns out.
    const std::shared_ptr<const PrivateFolder> lockFolder = found.file.folder;
    QLockFile turn(lockFolder ? lockFolder->pathThroughDescriptor(found.file.name + QStringLiteral(".update-lock"))
                              : path + QStringLiteral(".update-lock"));
    turn.setStaleLockTime(UserDefaults::staleTurnMs);
    if (found.file) {
        if (!giveUp) {
            if (!turn.tryLock(0) && turn.error() == QLockFile::LockFailedError) {
                attempt.busy = true;
                return attempt;
            }
        } else if (!waitForTurn(turn, path, turnWaitMs, giveUp)) {
            written.problem = path + QStringLiteral(" was not written: another update held its turn until Tesmar ended");
            logUserDefaults(written.problem);
            return attempt;
        }
        // Read again in its turn, in the folder of the lock: the file as it is now is what the
        // change is made onto.
        found = readAt(path, found.file, found.linked);
    }
    const bool replacing = found.state == UserDefaults::FileState::unusable && found.replaceable
        && ifUnusable == UserDefaults::IfUnusable::replace;
    if (found.state != UserDefaults::FileState::usable && !replacing) {
        // Said in the log when it was looked at.
        written.problem = found.problem;
        return attempt;
    }
    UserDefaults::Entry stored;
    stored.fileState = found.state;
    stored.problem = found.problem;
    IniDocument document(replacing ? QByteArray() : found.content);
    if (!replacing) {
        stored.present = document.contains(key);
        stored.bytes = document.bytes(key);
        stored.fileText = found.content;
    }
    const UserDefaults::Update update = change(stored);
    if (update.bytes)
        document.setBytes(key, *update.bytes);
    else
        document.remove(key);
    if (!replacing && document.text() == found.content) {
        written.stored = true; // nothing to change
        return attempt;
    }
    // A file the user made read-only is left so, and said plainly.
    if ((found.mode & S_IWUSR) == 0) {
        written.problem = writeObstacle(path, found, true).value_or(path + QStringLiteral(" could not be written"));
        logUserDefaults(written.problem);
        return attempt;
    }
    // What could not be read is not lost: the file as it is stays beside the new one.
    QString keptName;
    if (replacing || update.keepFormer) {
        QString why;
        const std::optional<QString> kept = keepAside(found.file, &why);
        if (!kept) {
            written.problem = path + QStringLiteral(" was not written: the file as it is could not be kept beside it (")
                + why + QLatin1Char(')');
            logUserDefaults(written.problem);
            return attempt;
        }
        keptName = *kept;
        written.keptAs = found.file.shown.left(found.file.shown.lastIndexOf(QLatin1Char('/')) + 1) + keptName;
    }
    // Written beside the file in its folder (owner-only, synced), then renamed over it: a reader
    // sees the old file or the new one, never a part, and a link at the settings path stays (the
    // file is the one it leads to).
    if (const int error = PrivateFile::writeWhole(*found.file.folder, found.file.name, document.text(), true)) {
        if (!keptName.isEmpty()) {
            found.file.folder->remove(keptName); // the file is as it was
            written.keptAs.clear();
        }
        written.problem = writeObstacle(path, found, true).value_or(path + QStringLiteral(" could not be written: ") + errorText(error));
        logUserDefaults(written.problem);
        return attempt;
    }
    written.stored = true;
    if (replacing) {
        forgetReport(path);
        logUserDefaults(found.problem + QStringLiteral("; it is kept as ") + written.keptAs
            + QStringLiteral(", and the file now holds the settings as they were just changed"));
    } else if (!written.keptAs.isEmpty()) {
        logUserDefaults(path + QStringLiteral(": ") + key + QStringLiteral(" could not be read (") + update.why
            + QStringLiteral("); the file as it was is kept as ") + written.keptAs);
    }
    return attempt;
}

// A write that waits for its turn on the queue's thread.
struct QueuedWrite {
    QString path;
    QString key;
    UserDefaults::Change change;
    UserDefaults::IfUnusable ifUnusable = UserDefaults::IfUnusable::keep;
    int turnWaitMs = UserDefaults::turnWaitMs;
    std::function<bool()> giveUp;
    // A value set whole (setData, remove): a newer one of the same key takes its place while it
    // waits, nobody waits for its outcome.
    bool replaceable = false;
    std::promise<UserDefaults::Written> written;
};

// The writes of this process that wait for their turn, made one after another, in the order they
// were asked for, on a thread of their own. The thread is started for each run of writes by the
// thread that asks for the first of them, and ends once none is left: like any thread it inherits
// its starter's privileges (capabilities belong to a thread), never those of a thread long gone.
class WriteQueue {
public:
    static WriteQueue &instance()
    {
        static WriteQueue queue;
        return queue;
    }

    // Held while a write is made at once and while the queue changes, so that nothing written at
    // once passes a write queued before it.
    QMutex mutex;

    // Under `mutex`: whether a write of the file at `path` waits or runs.
    bool isBusyWith(const QString &path) const { return pending_.contains(path); }

    // Under `mutex`.
    void add(std::shared_ptr<QueuedWrite> write)
    {
        if (write->replaceable) {
            // The last write of the same key, when it still waits and is replaceable, takes the
            // newer value: the file ends as the two in order would leave it.
            for (auto it = waiting_.rbegin(); it != waiting_.rend(); ++it) {
                if ((*it)->path != write->path || (*it)->key != write->key)
                    continue;
                if ((*it)->replaceable) {
                    (*it)->change = std::move(write->change);
                    (*it)->ifUnusable = write->ifUnusable;
                    return;
                }
                break;
            }
        }
        ++pending_[write->path];
        waiting_.push_back(std::move(write));
        if (running_)
            return;
        running_ = true;
        // The last run's thread has left the queue already (it only returns after that).
        if (thread_.joinable())
            thread_.join();
        thread_ = std::thread([this] { run(); });
    }

    bool finish(int ms)
    {
        QMutexLocker lock(&mutex);
        const int givenUpBefore = givenUp_;
        if (running_) {
            // Each write still waiting for its turn by then gives up.
            giveUpAt_ = steadyMs() + std::max(0, ms);
            while (running_)
                done_.wait(&mutex);
            giveUpAt_ = std::numeric_limits<qint64>::max();
        }
        return givenUp_ == givenUpBefore;
    }

private:
    WriteQueue()
    {
        // What the writes use lives until the queue has ended (made before it, it goes after it).
        reportedPaths();
        reportedModes();
        // What waits is written before the process ends, while the log can still say what was not.
        if (QCoreApplication::instance())
            qAddPostRoutine([] { WriteQueue::instance().finish(UserDefaults::turnWaitMs); });
    }
    ~WriteQueue()
    {
        finish(UserDefaults::turnWaitMs);
        const QMutexLocker lock(&mutex);
        if (thread_.joinable())
            thread_.join();
    }

    void run()
    {
        for (;;) {
            std::shared_ptr<QueuedWrite> next;
            {
                const QMutexLocker lock(&mutex);
                if (waiting_.empty()) {
                    running_ = false;
                    done_.wakeAll();
                    return;
                }
                next = std::move(waiting_.front());
                waiting_.pop_front();
            }
            const std::function<bool()> giveUp = [this, &next] {
                return steadyMs() >= giveUpAt_.load() || (next->giveUp && next->giveUp());
            };
            UserDefaults::Written written
                = writeInTurn(next->path, next->key, next->change, next->ifUnusable, next->turnWaitMs, giveUp).written;
            {
                const QMutexLocker lock(&mutex);
                if (--pending_[next->path] == 0)
                    pending_.remove(next->path);
                if (!written.stored && giveUp())
                    ++givenUp_;
            }
            next->written.set_value(std::move(written));
        }
    }

    std::deque<std::shared_ptr<QueuedWrite>> waiting_;
    QHash<QString, int> pending_; // the writes of each file that wait or run
    bool running_ = false;
    int givenUp_ = 0;
    QWaitCondition done_;
    std::atomic<qint64> giveUpAt_{std::numeric_limits<qint64>::max()};
    std::thread thread_;
};

} // namespace

UserDefaults::UserDefaults() : path_(standardFilePath()) {}

UserDefaults::UserDefaults(QString filePath, int turnWaitMs) : path_(std::move(filePath)), turnWaitMs_(turnWaitMs) {}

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
    entry.problem = found.problem;
    if (found.state != FileState::usable)
        return entry;
    const IniDocument document(found.content);
    entry.present = document.contains(key);
    entry.bytes = document.bytes(key);
    entry.fileText = found.content;
    return entry;
}

std::optional<QByteArray> UserDefaults::data(const QString &key) const { return entry(key).bytes; }

bool UserDefaults::contains(const QString &key) const { return entry(key).present; }

bool UserDefaults::setData(const QString &key, const QByteArray &bytes, IfUnusable ifUnusable, QString *problem)
{
    return writeOrQueue(
        key,
        [bytes](const Entry &) {
            Update update;
            update.bytes = bytes;
            return update;
        },
        ifUnusable, problem);
}

UserDefaults::Written UserDefaults::update(const QString &key, const Change &change, IfUnusable ifUnusable,
    const std::function<bool()> &giveUp)
{
    auto write = std::make_shared<QueuedWrite>();
    write->path = path_;
    write->key = key;
    write->change = change;
    write->ifUnusable = ifUnusable;
    write->turnWaitMs = turnWaitMs_;
    write->giveUp = giveUp;
    std::future<Written> written = write->written.get_future();
    WriteQueue &queue = WriteQueue::instance();
    {
        const QMutexLocker lock(&queue.mutex);
        queue.add(std::move(write));
    }
    return written.get();
}

bool UserDefaults::finishQueuedWrites(int ms) { return WriteQueue::instance().finish(ms); }

void UserDefaults::remove(const QString &key)
{
    if (examine(path_).state != FileState::usable)
        return;
    if (writeOrQueue(key, [](const Entry &) { return Update{}; }, IfUnusable::keep, nullptr))
        emit UserDefaultsRemovals::instance().removed(path_, key);
}

bool UserDefaults::writeOrQueue(const QString &key, Change change, IfUnusable ifUnusable, QString *problem)
{
    WriteQueue &queue = WriteQueue::instance();
    const QMutexLocker lock(&queue.mutex);
    if (!queue.isBusyWith(path_)) {
        const Attempt now = writeInTurn(path_, key, change, ifUnusable, turnWaitMs_, {});
        if (!now.busy) {
            if (!now.written.stored && problem)
                *problem = now.written.problem;
            return now.written.stored;
        }
    } else if (const std::optional<QString> why = writeProblem(ifUnusable)) {
        // Behind another write: refused now when it could not be written at all.
        if (problem)
            *problem = *why;
        return false;
    }
    auto write = std::make_shared<QueuedWrite>();
    write->path = path_;
    write->key = key;
    write->change = std::move(change);
    write->ifUnusable = ifUnusable;
    write->turnWaitMs = turnWaitMs_;
    write->replaceable = true;
    queue.add(std::move(write));
    return true;
}

std::optional<QString> UserDefaults::writeProblem(IfUnusable ifUnusable) const
{
    const Found found = examine(path_);
    switch (found.state) {
    case FileState::missing:
        return writeObstacle(path_, found, false);
    case FileState::usable:
        return writeObstacle(path_, found, true);
    case FileState::unusable:
        if (found.replaceable && ifUnusable == IfUnusable::replace)
            return writeObstacle(path_, found, true);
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
