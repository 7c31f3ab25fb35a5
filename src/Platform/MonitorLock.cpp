#include "Platform/MonitorLock.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

namespace tesmar {

namespace {

// A computer's name as a holder's file gives it, when it is one: the letters, digits, dots,
// hyphens and underscores of a host name, nothing else (the file is anybody's of the user's to
// write, and the name is shown).
QString computerName(const QByteArray &name)
{
    if (name.isEmpty() || name.size() > 255)
        return {};
    for (const char c : name) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
            || c == '-' || c == '_';
        if (!allowed)
            return {};
    }
    return QString::fromLatin1(name);
}

// The path of the file `path` leads to, every link on the way followed, also one that leads to no
// file yet; as SQLite finds the file (it keeps the store's log beside that file, too).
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

} // namespace

MonitorLock::MonitorLock(QString storePath) : path_(pathFor(storePath)) {}

MonitorLock::~MonitorLock() { release(); }

QString MonitorLock::pathFor(const QString &storePath)
{
    // The store's own: beside the file a link leads to, so that every way to the store is one lock.
    return pathThroughLinks(storePath) + QStringLiteral(".monitor.lock");
}

QString MonitorLock::thisComputer() { return computerName(QSysInfo::machineHostName().toLatin1()); }

int MonitorLock::openAtPath()
{
    const QByteArray native = QFile::encodeName(path_);
    // Never through a link, and a FIFO in its place does not hold the open up.
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        problem_ = path_
            + (error == ELOOP ? QStringLiteral(" is a link; Tesmar locks no file through one")
                              : QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)));
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        problem_ = path_ + QStringLiteral(" is not a file of yours");
        return -1;
    }
    return fd;
}

MonitorLock::State MonitorLock::lockAtPath(int &fd)
{
    fd = openAtPath();
    if (fd < 0)
        return State::unavailable;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return State::held;
    const int error = errno;
    if (error == EWOULDBLOCK)
        return State::busy;
    ::close(std::exchange(fd, -1)); // a descriptor of our own file that holds no lock: nobody else's lock goes with it
    problem_ = path_ + QStringLiteral(" cannot be locked: ") + QString::fromLocal8Bit(std::strerror(error));
    return State::unavailable;
}

bool MonitorLock::isAtPath(int fd) const
{
    struct stat locked {};
    struct stat there {};
    return ::fstat(fd, &locked) == 0 && ::lstat(QFile::encodeName(path_).constData(), &there) == 0
        && locked.st_dev == there.st_dev && locked.st_ino == there.st_ino;
}

void MonitorLock::watch(int fd)
{
    stopWatching();
    watched_ = fd;
    // What the holder wrote: its process, then its computer.
    char note[512];
    const ssize_t length = ::pread(fd, note, sizeof note, 0);
    const QByteArrayList lines = QByteArray(note, length > 0 ? static_cast<int>(length) : 0).split('\n');
    holderComputer_ = lines.size() > 1 ? computerName(lines[1].trimmed()) : QString();
}

void MonitorLock::stopWatching()
{
    if (watched_ >= 0)
        ::close(std::exchange(watched_, -1)); // a lock taken on it goes with it
}

void MonitorLock::takeHeld(int fd)
{
    fd_ = fd;
    holderComputer_.clear();
    // For whoever looks: the process that monitors, and its computer.
    const QByteArray note = QByteArray::number(static_cast<qint64>(::getpid())) + '\n' + thisComputer().toLatin1() + '\n';
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, note.constData(), static_cast<size_t>(note.size()), 0) < 0) {
        // The lock holds without its note.
    }
}

MonitorLock::State MonitorLock::tryLock()
{
    if (fd_ >= 0)
        return State::held;
    problem_.clear();
    if (watched_ >= 0) {
        if (::flock(watched_, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) {
                // Its holder still monitors, whatever stands at the path now.
                watch(std::exchange(watched_, -1));
                return State::busy;
            }
            stopWatching();
        } else if (isAtPath(watched_)) {
            takeHeld(std::exchange(watched_, -1));
            return State::held;
        } else {
            // Its holder let go of a file that is no longer the one at the path: the lock is that one.
            stopWatching();
        }
    }
    // A file removed or replaced between the opening and the locking is let go, and the one now at
    // the path tried.
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = -1;
        switch (lockAtPath(fd)) {
        case State::unavailable:
            return State::unavailable;
        case State::busy:
            watch(fd);
            return State::busy;
        case State::held:
            break;
        }
        if (isAtPath(fd)) {
            takeHeld(fd);
            return State::held;
        }
        ::close(fd);
    }
    problem_ = path_ + QStringLiteral(" is replaced again and again");
    return State::unavailable;
}

MonitorLock::State MonitorLock::keep(bool *retaken)
{
    if (retaken)
        *retaken = false;
    if (fd_ < 0)
        return tryLock();
    problem_.clear();
    if (isAtPath(fd_))
        return State::held;
    // Removed, or another file put in its place.
    int fd = -1;
    switch (lockAtPath(fd)) {
    case State::unavailable:
        return State::unavailable;
    case State::busy:
        // Another holder has the file at the path: that one monitors from now on.
        release();
        watch(fd);
        return State::busy;
    case State::held:
        break;
    }
    if (!isAtPath(fd)) {
        ::close(fd); // replaced again meanwhile: looked at next time
        return State::held;
    }
    // The file at the path is locked before the old one is let go: there is no moment in which
    // another finds neither locked.
    const int old = fd_;
    takeHeld(fd);
    ::close(old);
    if (retaken)
        *retaken = true;
    return State::held;
}

void MonitorLock::release()
{
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1)); // closing releases the flock
    stopWatching();
}

} // namespace tesmar
