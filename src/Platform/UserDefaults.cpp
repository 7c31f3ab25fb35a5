#include "Platform/UserDefaults.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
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
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QMutex>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTextStream>
#include <QWaitCondition>

#include "Platform/AppPaths.h"
#include "Platform/IniDocument.h"
#include "Platform/PrivateFile.h"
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

// Where the link at `path` leads, when the link is this user's and leads to a regular file of this
// user's; else why not. `link` is the link's own lstat. A link another user made in the user's
// folder (Tesmar run as root with that user's home) is never followed, wherever it leads.
LinkTarget followLink(const QString &path, const struct stat &link)
{
    if (link.st_uid != ::geteuid())
        return {{}, QStringLiteral(" is a link of another user")};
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

// Whether `document` is a settings file of Tesmar's: it holds one of Tesmar's keys, or nothing yet
// (blank lines and comments alone, as an empty file).
bool holdsTesmarSettings(const IniDocument &document)
{
    return document.holdsNothing()
        || std::any_of(UserDefaults::tesmarKeys.begin(), UserDefaults::tesmarKeys.end(),
            [&](const char *key) { return document.contains(QLatin1String(key)); });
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
        LinkTarget target = followLink(entry, st);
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
    // Another program's file, or one put here by mistake (a list of accounts linked in): neither
    // tightened nor written over, and read as no settings of Tesmar's.
    if (!holdsTesmarSettings(IniDocument(*content)))
        return unusable(path, QStringLiteral(" holds none of Tesmar's settings"), !linked, file);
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

// Keeps the file as it is now beside itself, under a name that says what it is, before a write
// replaces it: the same file under a second name (a hard link: no copy, whatever its size), else a
// copy. Readable by the user only. Its name; nothing, and why in `why`, when it could not be kept.
std::optional<QString> keepAside(const QString &file, QString *why)
{
    const QString stem = file + QStringLiteral(".unreadable-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QByteArray from = QFile::encodeName(file);
    for (int n = 1; n <= 100; ++n) {
        const QString name = n == 1 ? stem : stem + QStringLiteral("-%1").arg(n);
        const QByteArray to = QFile::encodeName(name);
        if (::link(from.constData(), to.constData()) == 0) {
            // The mode is the file's own; the name at the settings path is about to be another file.
            const int fd = ::open(to.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd >= 0) {
                ::fchmod(fd, S_IRUSR | S_IWUSR);
                ::close(fd);
            }
            return name;
        }
        if (errno == EEXIST)
            continue;
        // A file system without hard links: a copy of what it holds.
        const QString linkError = errorText(errno);
        struct stat st {};
        if (::lstat(to.constData(), &st) == 0 || errno != ENOENT)
            continue;
        const int fd = ::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        QString readProblem = QStringLiteral(" cannot be read");
        std::optional<QByteArray> content;
        if (fd >= 0) {
            if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= UserDefaults::largestFileBytes)
                content = readContent(fd, st, &readProblem);
            ::close(fd);
        }
        if (!content || content->size() > UserDefaults::largestFileBytes) {
            *why = linkError;
            return std::nullopt;
        }
        if (const std::optional<QString> failed = PrivateFile::write(name, *content)) {
            *why = *failed;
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
    // runs; one left by a Tesmar that ended in the middle is taken over as stale.
    QLockFile turn((found.file.isEmpty() ? path : found.file) + QStringLiteral(".update-lock"));
    turn.setStaleLockTime(UserDefaults::staleTurnMs);
    if (!found.file.isEmpty()) {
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
        // Read again in its turn: the file as it is now is what the change is made onto.
        found = examine(path);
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
    // What could not be read is not lost: the file as it is stays beside the new one.
    if (replacing || update.keepFormer) {
        QString why;
        const std::optional<QString> kept = keepAside(found.file, &why);
        if (!kept) {
            written.problem = path + QStringLiteral(" was not written: the file as it is could not be kept beside it (")
                + why + QLatin1Char(')');
            logUserDefaults(written.problem);
            return attempt;
        }
        written.keptAs = *kept;
    }
    if (!writeFile(found.file, document.text())) {
        if (!written.keptAs.isEmpty()) {
            ::unlink(QFile::encodeName(written.keptAs).constData()); // the file is as it was
            written.keptAs.clear();
        }
        written.problem = writeObstacle(path, found.file, true).value_or(path + QStringLiteral(" could not be written"));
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
