#include "Platform/MonitorLock.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArrayList>
#include <QFile>
#include <QSysInfo>

#include "Platform/FileSystems.h"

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

// SQLite's locks on a store file: PENDING_BYTE (0x40000000), RESERVED_BYTE after it and the 510
// bytes of SHARED from there, all in the page at 1 GiB that never holds data. The monitor lock is the
// byte after them.
constexpr off_t kSqlitePendingByte = 0x40000000;
constexpr off_t kStoreByte = kSqlitePendingByte + 2 + 510;

using FileId = std::pair<quint64, quint64>; // device, inode

FileId idOf(const struct stat &st) { return {static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)}; }

// Sets (F_WRLCK) or lets go of (F_UNLCK) the monitor's byte of the store file open at `fd`: 0, or
// the errno (EAGAIN or EACCES while another holds it).
int lockStoreByte(int fd, short type)
{
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = kStoreByte;
    range.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &range) == 0 ? 0 : errno;
}

// The descriptors of store files that the process's monitor locks open. Closing any descriptor of
// a file drops every POSIX lock of the process on it, those of SQLite's connections too; so one is
// closed only once no connection can have the file open: the file has no name left (no connection
// can open it any more) and no other descriptor of the process refers to it (none has). Until then
// it is kept, and given to the next lock of the same file. Each lock has a descriptor of its own:
// two locks of one open file would not stand in each other's way.
class StoreDescriptors {
public:
    static StoreDescriptors &shared()
    {
        static StoreDescriptors descriptors;
        return descriptors;
    }

    // A descriptor, for reading and writing, of the file `id` that is `store` (found through the
    // links at the store's path): one kept from before, or opened now. -1 when it cannot be opened
    // (read-only, say), and when the file there is another one by then (the next look takes that).
    int take(const TrustedPath::Located &store, FileId id)
    {
        std::lock_guard lock(mutex_);
        if (const auto kept = idle_.find(id); kept != idle_.end()) {
            const int fd = kept->second;
            idle_.erase(kept);
            return fd;
        }
        // Not blocking on a FIFO put in its place meanwhile, no terminal taken over, and never
        // through a link put in its place.
        const int fd = ::openat(store.folder.descriptor(), QFile::encodeName(store.name).constData(),
            O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
        if (fd < 0)
            return -1;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd); // no regular file: no store, and none of SQLite's locks on it
            return -1;
        }
        ours_.insert(fd);
        if (idOf(st) != id) {
            idle_.emplace(idOf(st), fd);
            return -1;
        }
        return fd;
    }

    // `fd`, of the file `id`, is no longer of use to its lock (whose byte is let go already).
    void giveBack(FileId id, int fd)
    {
        std::lock_guard lock(mutex_);
        idle_.emplace(id, fd);
        sweep();
    }

    // Whether a descriptor of the process other than these refers to the file `id`: a connection
    // has it open. Read from /proc/self/fd without opening any of them; yes when that cannot be told.
    bool openElsewhere(FileId id)
    {
        std::lock_guard lock(mutex_);
        return openOutside(id);
    }

private:
    bool openOutside(FileId id) const
    {
        DIR *dir = ::opendir("/proc/self/fd");
        if (!dir)
            return true;
        const int own = ::dirfd(dir);
        bool found = false;
        while (const dirent *entry = ::readdir(dir)) {
            char *end = nullptr;
            const long fd = std::strtol(entry->d_name, &end, 10);
            if (end == entry->d_name || *end != '\0' || fd == own || ours_.count(static_cast<int>(fd)))
                continue;
            struct stat st {};
            if (::fstat(static_cast<int>(fd), &st) == 0 && idOf(st) == id) {
                found = true;
                break;
            }
        }
        ::closedir(dir);
        return found;
    }

    // Closes the descriptors of files that have lost their last name and that nothing else of the
    // process has open.
    void sweep()
    {
        for (auto it = idle_.begin(); it != idle_.end();) {
            struct stat st {};
            if (::fstat(it->second, &st) == 0 && st.st_nlink == 0 && !openOutside(it->first)) {
                ::close(it->second);
                ours_.erase(it->second);
                it = idle_.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::mutex mutex_;
    std::multimap<FileId, int> idle_; // kept for the next lock of their file
    std::set<int> ours_;              // every descriptor opened here, in use or kept
};

} // namespace

MonitorLock::MonitorLock(QString storePath) : storePath_(std::move(storePath)), path_(pathFor(storePath_)) {}

MonitorLock::~MonitorLock() { release(); }

QString MonitorLock::pathFor(const QString &storePath)
{
    // The store's own: beside the file a link leads to, so that every way to the store is one lock.
    return FileSystems::pathThroughLinks(storePath) + QStringLiteral(".monitor.lock");
}

QString MonitorLock::thisComputer() { return computerName(QSysInfo::machineHostName().toLatin1()); }

qint64 MonitorLock::storeByte() { return kStoreByte; }

std::optional<TrustedPath::Located> MonitorLock::locateStore(QString *why) const
{
    TrustedPath::Refusal refusal;
    std::optional<TrustedPath::Located> store = TrustedPath::locate(storePath_, &refusal);
    if (!store && why)
        *why = refusal.words();
    return store;
}

QByteArray MonitorLock::lockName(const TrustedPath::Located &store)
{
    return QFile::encodeName(store.name + QStringLiteral(".monitor.lock"));
}

int MonitorLock::openAtPath()
{
    // In the store file's folder as the trusted walk reaches it, relative to that folder.
    QString why;
    const std::optional<TrustedPath::Located> store = locateStore(&why);
    if (!store) {
        problem_ = path_ + QStringLiteral(": ") + why;
        return -1;
    }
    // Never through a link, and a FIFO in its place does not hold the open up.
    const int fd = ::openat(store->folder.descriptor(), lockName(*store).constData(),
        O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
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
    const std::optional<TrustedPath::Located> store = locateStore();
    struct stat locked {};
    struct stat there {};
    return store && ::fstat(fd, &locked) == 0
        && ::fstatat(store->folder.descriptor(), lockName(*store).constData(), &there, AT_SYMLINK_NOFOLLOW) == 0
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

MonitorLock::State MonitorLock::takeLockFile(int &fd)
{
    if (watched_ >= 0) {
        if (::flock(watched_, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) {
                // Its holder still monitors, whatever stands at the path now.
                watch(std::exchange(watched_, -1));
                return State::busy;
            }
            stopWatching();
        } else if (isAtPath(watched_)) {
            fd = std::exchange(watched_, -1);
            return State::held;
        } else {
            // Its holder let go of a file that is no longer the one at the path: the lock is that one.
            stopWatching();
        }
    }
    // A file removed or replaced between the opening and the locking is let go, and the one now at
    // the path tried.
    for (int attempt = 0; attempt < 3; ++attempt) {
        switch (lockAtPath(fd)) {
        case State::unavailable:
            return State::unavailable;
        case State::busy:
            watch(std::exchange(fd, -1));
            return State::busy;
        case State::held:
            break;
        }
        if (isAtPath(fd))
            return State::held;
        ::close(std::exchange(fd, -1));
    }
    problem_ = path_ + QStringLiteral(" is replaced again and again");
    return State::unavailable;
}

MonitorLock::StoreState MonitorLock::lockStore()
{
    const std::optional<TrustedPath::Located> at = locateStore();
    struct stat st {};
    if (!at || !at->exists
        || ::fstatat(at->folder.descriptor(), QFile::encodeName(at->name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0
        || !S_ISREG(st.st_mode))
        return StoreState::none; // none yet (locked once it is made), nothing SQLite opens, or no way of the user's
    const FileId id = idOf(st);
    const auto isThatFile = [&id](const StoreFile &file) { return file.device == id.first && file.inode == id.second; };
    if (store_ && isThatFile(*store_))
        return StoreState::held;
    std::optional<StoreFile> locked;
    if (const auto before = std::find_if(retired_.begin(), retired_.end(), isThatFile); before != retired_.end()) {
        // One locked before, put back in its place.
        locked = *before;
        retired_.erase(before);
    } else {
        const int fd = StoreDescriptors::shared().take(*at, id);
        if (fd < 0)
            return StoreState::none; // read-only, say: the lock file alone guards it
        if (const int error = lockStoreByte(fd, F_WRLCK)) {
            StoreDescriptors::shared().giveBack(id, fd);
            return error == EAGAIN || error == EACCES ? StoreState::busy : StoreState::none;
        }
        locked = StoreFile{id.first, id.second, fd};
    }
    if (store_)
        retired_.push_back(*store_);
    store_ = locked;
    return StoreState::held;
}

void MonitorLock::letGoOfRetired()
{
    std::erase_if(retired_, [](const StoreFile &file) {
        const FileId id{file.device, file.inode};
        if (StoreDescriptors::shared().openElsewhere(id))
            return false;
        lockStoreByte(file.fd, F_UNLCK);
        StoreDescriptors::shared().giveBack(id, file.fd);
        return true;
    });
}

void MonitorLock::releaseStore()
{
    if (store_)
        retired_.push_back(*std::exchange(store_, std::nullopt));
    for (const StoreFile &file : retired_) {
        lockStoreByte(file.fd, F_UNLCK);
        StoreDescriptors::shared().giveBack({file.device, file.inode}, file.fd);
    }
    retired_.clear();
}

MonitorLock::State MonitorLock::tryLock()
{
    if (fd_ >= 0)
        return State::held;
    problem_.clear();
    // The lock file taken while another held the store file counts only while it is at its path.
    if (pending_ >= 0 && !isAtPath(pending_))
        ::close(std::exchange(pending_, -1));
    if (pending_ < 0) {
        int fd = -1;
        const State file = takeLockFile(fd);
        if (file != State::held)
            return file;
        pending_ = fd;
    }
    if (lockStore() == StoreState::busy) {
        // Another Tesmar monitors the store file, reached by another name: this one waits, keeping
        // the lock file, whose holder it is not told.
        holderComputer_.clear();
        return State::busy;
    }
    takeHeld(std::exchange(pending_, -1));
    return State::held;
}

MonitorLock::State MonitorLock::keep(bool *retaken)
{
    if (retaken)
        *retaken = false;
    if (fd_ < 0)
        return tryLock();
    problem_.clear();
    State state = State::held;
    if (!isAtPath(fd_)) {
        // Removed, or another file put in its place.
        int fd = -1;
        switch (lockAtPath(fd)) {
        case State::unavailable:
            state = State::unavailable;
            break;
        case State::busy:
            // Another holder has the file at the path: that one monitors from now on.
            release();
            watch(fd);
            return State::busy;
        case State::held: {
            if (!isAtPath(fd)) {
                ::close(fd); // replaced again meanwhile: looked at next time
                break;
            }
            // The file at the path is locked before the old one is let go: there is no moment in
            // which another finds neither locked.
            const int old = fd_;
            takeHeld(fd);
            ::close(old);
            if (retaken)
                *retaken = true;
            break;
        }
        }
    }
    // The store file made, or put in place, since the last look.
    if (lockStore() == StoreState::busy) {
        // Another Tesmar holds it (one that reaches it by another name): that one monitors.
        release();
        return State::busy;
    }
    letGoOfRetired();
    return state;
}

void MonitorLock::release()
{
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1)); // closing releases the flock
    if (pending_ >= 0)
        ::close(std::exchange(pending_, -1));
    stopWatching();
    releaseStore();
}

} // namespace tesmar
