#include "support/FileSystemFaults.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <set>
#include <thread>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include <QDir>
#include <QFile>

#include <sqlite3.h>

namespace tesmar::test {

ReadOnlyFile::ReadOnlyFile(QString path) : path_(std::move(path))
{
    const QByteArray native = QFile::encodeName(path_);
    if (::geteuid() != 0) {
        ok_ = ::chmod(native.constData(), 0444) == 0;
        return;
    }
    if (::mount(native.constData(), native.constData(), nullptr, MS_BIND, nullptr) != 0)
        return;
    mounted_ = true;
    ok_ = ::mount(nullptr, native.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

ReadOnlyFile::~ReadOnlyFile() { makeWritable(); }

void ReadOnlyFile::makeWritable()
{
    const QByteArray native = QFile::encodeName(path_);
    if (mounted_) {
        ::umount2(native.constData(), MNT_DETACH);
        mounted_ = false;
    } else if (ok_) {
        ::chmod(native.constData(), 0600);
    }
    ok_ = false;
}

SmallDisk::SmallDisk(QString folder, int kilobytes) : folder_(std::move(folder))
{
    QDir().mkpath(folder_);
    const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0700";
    ok_ = ::mount("tmpfs", QFile::encodeName(folder_).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0;
}

SmallDisk::~SmallDisk()
{
    if (ok_)
        ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
}

bool SmallDisk::fill()
{
    const QByteArray filler = QFile::encodeName(file(QStringLiteral("filler")));
    const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::vector<char> block(4096, 'x');
    bool full = false;
    for (;;) {
        const ssize_t n = ::write(fd, block.data(), block.size());
        if (n < 0) {
            full = errno == ENOSPC;
            break;
        }
        if (n < static_cast<ssize_t>(block.size())) {
            full = true; // the last few bytes went in: the next write fails
            continue;
        }
    }
    ::close(fd);
    return full;
}

void SmallDisk::makeRoom() { QFile::remove(file(QStringLiteral("filler"))); }

namespace {

bool capabilities(__user_cap_data_struct (&data)[2], bool set)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0}; // 0: the calling thread
    return ::syscall(set ? SYS_capset : SYS_capget, &header, data) == 0;
}

// Effective capabilities are a thread's own, and a thread can set only its own: every thread of
// the process is asked to set the same ones from a signal handler (as the C library does for a
// change of user). A thread that blocks the signal (GLib's own threads block them all) is left as
// it is: none of them reads or writes a file of the tests'.
struct CapabilityBroadcast {
    std::atomic<unsigned> effective[2] = {0, 0};
    std::atomic<int> pending = 0;
    std::atomic<bool> failed = false;
};
// One for the process, and its handler installed for good: a thread that runs the handler late
// still finds it, and sets what was last asked for.
CapabilityBroadcast broadcast;

void setFromSignal(int)
{
    const int saved = errno;
    __user_cap_data_struct data[2] {};
    if (capabilities(data, false)) {
        data[0].effective = broadcast.effective[0].load();
        data[1].effective = broadcast.effective[1].load();
        if (!capabilities(data, true))
            broadcast.failed = true;
    } else {
        broadcast.failed = true;
    }
    broadcast.pending.fetch_sub(1);
    errno = saved;
}

int capabilitySignal() { return SIGRTMIN + 7; }

// Whether thread `tid` blocks `signal` (its status names the blocked ones as a hex mask).
bool blocks(pid_t tid, int signal)
{
    QFile status(QStringLiteral("/proc/self/task/%1/status").arg(tid));
    if (!status.open(QIODevice::ReadOnly))
        return true; // gone
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (!line.startsWith("SigBlk:"))
            continue;
        bool ok = false;
        const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
        return ok && (mask & (1ULL << (signal - 1))) != 0;
    }
    return true;
}

// Sets `effective` on every thread of the process that takes the signal, threads started
// meanwhile included (a thread takes its creator's, so the process is listed again until a pass
// finds none that was not set).
bool setEffectiveEverywhere(const unsigned (&effective)[2])
{
    static std::mutex one;
    const std::lock_guard hold(one);
    __user_cap_data_struct own[2] {};
    if (!capabilities(own, false))
        return false;
    own[0].effective = effective[0];
    own[1].effective = effective[1];
    if (!capabilities(own, true))
        return false;
    broadcast.effective[0] = effective[0];
    broadcast.effective[1] = effective[1];
    broadcast.failed = false;
    const int signal = capabilitySignal();
    static const bool installed = [signal] {
        struct sigaction action {};
        action.sa_handler = setFromSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        return ::sigaction(signal, &action, nullptr) == 0;
    }();
    if (!installed)
        return false;
    const pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
    std::set<pid_t> done{self};
    for (bool found = true; found;) {
        found = false;
        for (const QString &name : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const pid_t tid = name.toInt();
            if (tid <= 0 || done.count(tid) != 0)
                continue;
            done.insert(tid);
            found = true;
            if (blocks(tid, signal))
                continue;
            broadcast.pending.fetch_add(1);
            if (::syscall(SYS_tgkill, ::getpid(), tid, signal) != 0)
                broadcast.pending.fetch_sub(1); // it has ended
        }
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (broadcast.pending.load() > 0) {
            if (std::chrono::steady_clock::now() > giveUp)
                return false; // a thread that takes the signal but has not run its handler
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return !broadcast.failed.load();
}

} // namespace

ModesHoldForRoot::ModesHoldForRoot()
{
    if (::geteuid() != 0) {
        ok_ = true;
        return;
    }
    __user_cap_data_struct data[2] {};
    if (!capabilities(data, false))
        return;
    effective_[0] = data[0].effective;
    effective_[1] = data[1].effective;
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
        data[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
    const unsigned lacking[2] = {data[0].effective, data[1].effective};
    dropped_ = true;
    ok_ = setEffectiveEverywhere(lacking);
}

ModesHoldForRoot::~ModesHoldForRoot()
{
    if (dropped_)
        setEffectiveEverywhere(effective_);
}

namespace {

// The fault VFS: every file passes through to the one below, watched for the moment.
struct FaultState {
    std::mutex mutex;
    sqlite3_vfs *below = nullptr;
    WrittenOverInCheckpoint::Moment moment = WrittenOverInCheckpoint::Moment::begins;
    std::function<void()> action; // empty once fired, or while none is armed
    std::atomic<bool> fired = false;
};
FaultState &faultState()
{
    static auto *const state = new FaultState;
    return *state;
}
thread_local bool inCheckpoint = false;

struct FaultFile {
    sqlite3_file base;
    sqlite3_file *below;
    bool log;
};
constexpr std::size_t kFaultBelowOffset = (sizeof(FaultFile) + 15) / 16 * 16;
sqlite3_file *belowFile(sqlite3_file *f) { return reinterpret_cast<FaultFile *>(f)->below; }

void fireAt(WrittenOverInCheckpoint::Moment moment)
{
    FaultState &state = faultState();
    std::function<void()> action;
    {
        std::lock_guard lock(state.mutex);
        if (state.moment != moment || !state.action)
            return;
        action = std::exchange(state.action, {});
    }
    action();
    state.fired = true;
}

int faultClose(sqlite3_file *f)
{
    sqlite3_file *below = belowFile(f);
    return below->pMethods ? below->pMethods->xClose(below) : SQLITE_OK;
}
int faultRead(sqlite3_file *f, void *buffer, int bytes, sqlite3_int64 offset)
{
    sqlite3_file *below = belowFile(f);
    const int rc = below->pMethods->xRead(below, buffer, bytes, offset);
    if (inCheckpoint && reinterpret_cast<FaultFile *>(f)->log)
        fireAt(WrittenOverInCheckpoint::Moment::copies);
    return rc;
}
int faultWrite(sqlite3_file *f, const void *buffer, int bytes, sqlite3_int64 offset)
{
    return belowFile(f)->pMethods->xWrite(belowFile(f), buffer, bytes, offset);
}
int faultTruncate(sqlite3_file *f, sqlite3_int64 size) { return belowFile(f)->pMethods->xTruncate(belowFile(f), size); }
int faultSync(sqlite3_file *f, int flags) { return belowFile(f)->pMethods->xSync(belowFile(f), flags); }
int faultFileSize(sqlite3_file *f, sqlite3_int64 *size) { return belowFile(f)->pMethods->xFileSize(belowFile(f), size); }
int faultLock(sqlite3_file *f, int level) { return belowFile(f)->pMethods->xLock(belowFile(f), level); }
int faultUnlock(sqlite3_file *f, int level) { return belowFile(f)->pMethods->xUnlock(belowFile(f), level); }
int faultCheckReservedLock(sqlite3_file *f, int *out)
{
    return belowFile(f)->pMethods->xCheckReservedLock(belowFile(f), out);
}
int faultFileControl(sqlite3_file *f, int op, void *arg)
{
    if (op == SQLITE_FCNTL_CKPT_START) {
        inCheckpoint = true;
        fireAt(WrittenOverInCheckpoint::Moment::begins);
    } else if (op == SQLITE_FCNTL_CKPT_DONE) {
        inCheckpoint = false;
    }
    return belowFile(f)->pMethods->xFileControl(belowFile(f), op, arg);
}
int faultSectorSize(sqlite3_file *f) { return belowFile(f)->pMethods->xSectorSize(belowFile(f)); }
int faultDeviceCharacteristics(sqlite3_file *f) { return belowFile(f)->pMethods->xDeviceCharacteristics(belowFile(f)); }
int faultShmMap(sqlite3_file *f, int region, int bytes, int extend, void volatile **out)
{
    return belowFile(f)->pMethods->xShmMap(belowFile(f), region, bytes, extend, out);
}
int faultShmLock(sqlite3_file *f, int offset, int n, int flags)
{
    return belowFile(f)->pMethods->xShmLock(belowFile(f), offset, n, flags);
}
void faultShmBarrier(sqlite3_file *f) { belowFile(f)->pMethods->xShmBarrier(belowFile(f)); }
int faultShmUnmap(sqlite3_file *f, int deleteFlag) { return belowFile(f)->pMethods->xShmUnmap(belowFile(f), deleteFlag); }
int faultFetch(sqlite3_file *f, sqlite3_int64 offset, int bytes, void **out)
{
    return belowFile(f)->pMethods->xFetch(belowFile(f), offset, bytes, out);
}
int faultUnfetch(sqlite3_file *f, sqlite3_int64 offset, void *page)
{
    return belowFile(f)->pMethods->xUnfetch(belowFile(f), offset, page);
}

const sqlite3_io_methods kFaultMethods = {3, faultClose, faultRead, faultWrite, faultTruncate, faultSync, faultFileSize,
    faultLock, faultUnlock, faultCheckReservedLock, faultFileControl, faultSectorSize, faultDeviceCharacteristics,
    faultShmMap, faultShmLock, faultShmBarrier, faultShmUnmap, faultFetch, faultUnfetch};

int faultOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *f, int flags, int *outFlags)
{
    if ((flags & SQLITE_OPEN_MAIN_DB) != 0)
        fireAt(WrittenOverInCheckpoint::Moment::opens);
    sqlite3_vfs *below = faultState().below;
    auto *file = new (f) FaultFile{{nullptr}, reinterpret_cast<sqlite3_file *>(reinterpret_cast<char *>(f) + kFaultBelowOffset),
        (flags & SQLITE_OPEN_WAL) != 0};
    file->below->pMethods = nullptr;
    const int rc = below->xOpen(below, name, file->below, flags, outFlags);
    if (rc != SQLITE_OK) {
        if (file->below->pMethods)
            file->below->pMethods->xClose(file->below);
        f->pMethods = nullptr;
        return rc;
    }
    f->pMethods = &kFaultMethods;
    return SQLITE_OK;
}

sqlite3_vfs *faultVfs()
{
    static sqlite3_vfs *const vfs = [] {
        sqlite3_initialize();
        sqlite3_vfs *below = sqlite3_vfs_find(nullptr);
        faultState().below = below;
        auto *made = new sqlite3_vfs(*below);
        made->szOsFile = static_cast<int>(kFaultBelowOffset) + below->szOsFile;
        made->zName = "fault-in-checkpoint";
        made->pNext = nullptr;
        made->xOpen = faultOpen;
        // The other methods of the VFS below take no account of the VFS they are given.
        return made;
    }();
    return vfs;
}

sqlite3_vfs *defaultBeforeFault = nullptr;

} // namespace

WrittenOverInCheckpoint::WrittenOverInCheckpoint(Moment moment, std::function<void()> action)
{
    sqlite3_vfs *vfs = faultVfs();
    FaultState &state = faultState();
    {
        std::lock_guard lock(state.mutex);
        state.moment = moment;
        state.action = std::move(action);
        state.fired = false;
    }
    defaultBeforeFault = sqlite3_vfs_find(nullptr);
    sqlite3_vfs_register(vfs, 1);
}

WrittenOverInCheckpoint::~WrittenOverInCheckpoint()
{
    {
        std::lock_guard lock(faultState().mutex);
        faultState().action = {};
    }
    // Registered again, it is the default again; the fault VFS stays, doing nothing.
    if (defaultBeforeFault)
        sqlite3_vfs_register(defaultBeforeFault, 1);
}

bool WrittenOverInCheckpoint::fired() const { return faultState().fired; }

} // namespace tesmar::test
