#include "Services/StoreCheckpointGuard.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sqlite3.h>

namespace tesmar::StoreCheckpointGuard {

namespace {

// The layouts SQLite documents for its write-ahead log and the log's index ("WAL-mode File Format").
constexpr int kLogHeaderBytes = 32;
constexpr int kFrameHeaderBytes = 24;
constexpr std::uint32_t kLogMagic = 0x377f0682; // the low bit: checksums big-endian
constexpr int kIndexHeaderBytes = 48;           // two copies, then the checkpoint information
constexpr int kBackfilledOffset = 2 * kIndexHeaderBytes;
constexpr int kBackfillAttemptedOffset = kBackfilledOffset + 4 + 5 * 4 + 8;
constexpr int kWriteLockSlot = 0;
constexpr int kCheckpointLockSlot = 1;
constexpr int kRefused = SQLITE_IOERR_CORRUPTFS;

struct IndexHeader {
    std::uint32_t version;
    std::uint32_t unused;
    std::uint32_t change;
    std::uint8_t isInit;
    std::uint8_t bigEndianSums;
    std::uint16_t pageSize; // 1: 65536
    std::uint32_t frames;   // the last valid frame
    std::uint32_t pages;    // the file's length in pages after it
    std::uint32_t frameSum[2];
    unsigned char salts[8]; // as in the log's header
    std::uint32_t headerSum[2];
};
static_assert(sizeof(IndexHeader) == kIndexHeaderBytes);

// The index as one look at it found it.
struct Index {
    IndexHeader header{};
    std::uint32_t backfilled = 0;       // frames already in the file
    std::uint32_t backfillAttempted = 0; // frames the checkpoint under way copies
    int pageSize() const { return header.pageSize == 1 ? 65536 : header.pageSize; }
};

std::uint32_t bigEndian32(const unsigned char *p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

// SQLite's checksum of the log: pairs of 32-bit words summed into a running pair.
struct Sum {
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    bool operator==(const Sum &) const = default;
};
void addToSum(bool native, const unsigned char *data, int bytes, Sum &sum)
{
    for (int i = 0; i + 8 <= bytes; i += 8) {
        std::uint32_t x;
        std::uint32_t y;
        std::memcpy(&x, data + i, 4);
        std::memcpy(&y, data + i + 4, 4);
        if (!native) {
            x = __builtin_bswap32(x);
            y = __builtin_bswap32(y);
        }
        sum.a += x + sum.b;
        sum.b += y + sum.a;
    }
}

// A log's header, when it is one: its salts, page size and checksum.
struct LogHeader {
    unsigned char salts[8];
    int pageSize = 0;
    bool native = true;
    Sum sum;
};
std::optional<LogHeader> logHeaderOf(const unsigned char *bytes)
{
    const std::uint32_t magic = bigEndian32(bytes);
    const std::uint32_t pageSize = bigEndian32(bytes + 8);
    if ((magic & 0xFFFFFFFEu) != kLogMagic || pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0)
        return std::nullopt;
    LogHeader header;
    header.native = (magic & 1u) == (std::endian::native == std::endian::big ? 1u : 0u);
    header.pageSize = static_cast<int>(pageSize);
    std::memcpy(header.salts, bytes + 16, 8);
    addToSum(header.native, bytes, kLogHeaderBytes - 8, header.sum);
    if (header.sum != Sum{bigEndian32(bytes + 24), bigEndian32(bytes + 28)})
        return std::nullopt;
    return header;
}

// The file at a path as stat gives it: which file, its length and times.
struct Stamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t length = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    bool operator==(const Stamp &) const = default;
    bool sameFile(const Stamp &other) const { return exists && other.exists && device == other.device && inode == other.inode; }
};
Stamp stampAtPath(const std::string &path)
{
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return {};
    return {true, st.st_dev, st.st_ino, st.st_size,
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
        static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
}

enum class Kind { other, file, log };

// The checkpoint under way on a file, from SQLITE_FCNTL_CKPT_START to the file's sync.
struct Checkpoint {
    enum class Step {
        idle,
        copying,           // the log was found whole: its pages are read, checked and held
        refusedBeforeCopy, // nothing is read or written until SQLITE_FCNTL_CKPT_DONE
        copied,            // written into the file: its cut to length and sync go through
        refusedAfterCopy,  // nothing was written: the cut and the sync fail
    };
    Step step = Step::idle;
    bool lengthRefused = false; // the refusal was given to SQLite (the file's length asked for)
    unsigned char salts[8] = {};
    int pageSize = 0;
    bool native = true;
    Sum headerSum;
    std::vector<Sum> sums;             // the running checksum after each frame
    std::size_t expectedPages = 0;     // the pages SQLite copies
    std::vector<std::pair<sqlite3_int64, std::vector<unsigned char>>> pages; // held until the end
    off_t lengthBefore = 0;
};

// A file of SQLite's as this VFS hands it out: the file of the VFS below follows it in memory.
struct GuardFile {
    sqlite3_file base; // first: SQLite knows the object by it
    Kind kind = Kind::other;
    sqlite3_file *below = nullptr;
    // The connection's file for its log, and the log's for its file.
    GuardFile *peer = nullptr;
    std::string path;
    const char *key = nullptr; // the name SQLite gave the file (its log's name leads to it)

    // The file's:
    volatile unsigned char *index = nullptr; // the log's index, region 0, while mapped
    Stamp own;                               // as this connection's own work left it
    // The index's checkpoint state when `own` was last known to hold: another connection's
    // checkpoint since moves it (the frames copied, or the log begun anew).
    bool markKnown = false;
    unsigned char markSalts[8] = {};
    std::uint32_t markBackfilled = 0;
    Checkpoint checkpoint;
    Refusal refusal = Refusal::none;

    // The log's: the salts of the last header this connection wrote into it.
    bool wroteHeader = false;
    unsigned char writtenSalts[8] = {};
};

struct GuardVfs {
    sqlite3_vfs vfs{};
    sqlite3_vfs *below = nullptr;
    std::string name;
};

sqlite3_vfs *belowOf(sqlite3_vfs *vfs) { return static_cast<GuardVfs *>(vfs->pAppData)->below; }
GuardFile *guardOf(sqlite3_file *file) { return reinterpret_cast<GuardFile *>(file); }

constexpr std::size_t kBelowOffset = (sizeof(GuardFile) + 15) / 16 * 16;

// The connections' files by the name SQLite gave them, for their logs to find them.
std::mutex &filesMutex()
{
    static auto *const mutex = new std::mutex;
    return *mutex;
}
std::unordered_map<const char *, GuardFile *> &files()
{
    static auto *const byName = new std::unordered_map<const char *, GuardFile *>;
    return *byName;
}

// A log the closing connection found not to be its own: SQLite deletes it right after, on the same
// thread, and is kept from it.
thread_local std::string logKept;

bool readIndex(const GuardFile *file, Index &index)
{
    if (!file || !file->index)
        return false;
    // As SQLite reads it: the two copies of the header agree when no writer is changing it.
    for (int attempt = 0; attempt < 100; ++attempt) {
        IndexHeader first;
        IndexHeader second;
        std::memcpy(&first, const_cast<const unsigned char *>(file->index), sizeof first);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        std::memcpy(&second, const_cast<const unsigned char *>(file->index) + kIndexHeaderBytes, sizeof second);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (std::memcmp(&first, &second, sizeof first) != 0)
            continue;
        if (!first.isInit)
            return false;
        index.header = first;
        std::memcpy(&index.backfilled, const_cast<const unsigned char *>(file->index) + kBackfilledOffset, 4);
        std::memcpy(&index.backfillAttempted, const_cast<const unsigned char *>(file->index) + kBackfillAttemptedOffset, 4);
        return true;
    }
    return false;
}

void refuse(GuardFile *file, Refusal why)
{
    if (file)
        file->refusal = why;
}

int readBelow(GuardFile *file, void *buffer, int bytes, sqlite3_int64 offset)
{
    return file->below->pMethods->xRead(file->below, buffer, bytes, offset);
}

sqlite3_int64 lengthBelow(GuardFile *file)
{
    sqlite3_int64 length = 0;
    if (file->below->pMethods->xFileSize(file->below, &length) != SQLITE_OK)
        return -1;
    return length;
}

// The header of the log on disk, read through SQLite's descriptor; nothing when it holds none.
std::optional<LogHeader> headerOnDisk(GuardFile *log)
{
    if (lengthBelow(log) < kLogHeaderBytes)
        return std::nullopt;
    unsigned char bytes[kLogHeaderBytes];
    if (readBelow(log, bytes, sizeof bytes, 0) != SQLITE_OK)
        return std::nullopt;
    return logHeaderOf(bytes);
}

std::uint32_t firstSalt(const unsigned char *salts) { return bigEndian32(salts); }

// Whether the log on disk is the one the index describes, or the one the index has just begun anew
// after (whose first salt it counts on from), or one this connection began, or holds no log at all:
// what may be cut, deleted or begun again. The index is its file's (the log's peer), as it reads now.
bool logOnDiskIsOwn(GuardFile *log)
{
    const std::optional<LogHeader> header = headerOnDisk(log);
    if (!header)
        return true;
    if (log->wroteHeader && std::memcmp(header->salts, log->writtenSalts, 8) == 0)
        return true;
    Index index;
    if (!readIndex(log->peer, index))
        return false;
    return std::memcmp(header->salts, index.header.salts, 8) == 0 ||
           firstSalt(header->salts) + 1 == firstSalt(index.header.salts);
}

// Reads the log on disk against the index: its header, then every frame up to the index's last,
// each of this log's salts and continuing the checksum chain, which must end where the index says.
bool logMatchesIndex(GuardFile *log, const Index &index, Checkpoint &checkpoint)
{
    const int pageSize = index.pageSize();
    const std::uint32_t frames = index.header.frames;
    const sqlite3_int64 frameBytes = kFrameHeaderBytes + pageSize;
    if (lengthBelow(log) < kLogHeaderBytes + static_cast<sqlite3_int64>(frames) * frameBytes)
        return false;
    const std::optional<LogHeader> header = headerOnDisk(log);
    if (!header || header->pageSize != pageSize || std::memcmp(header->salts, index.header.salts, 8) != 0)
        return false;
    checkpoint.native = header->native;
    checkpoint.headerSum = header->sum;
    checkpoint.pageSize = pageSize;
    std::memcpy(checkpoint.salts, header->salts, 8);
    checkpoint.sums.clear();
    checkpoint.sums.reserve(frames);
    std::vector<unsigned char> frame(static_cast<std::size_t>(frameBytes));
    std::map<std::uint32_t, std::uint32_t> latestFrameOfPage;
    Sum sum = header->sum;
    for (std::uint32_t k = 1; k <= frames; ++k) {
        if (readBelow(log, frame.data(), static_cast<int>(frameBytes), kLogHeaderBytes + (k - 1) * frameBytes) != SQLITE_OK)
            return false;
        if (std::memcmp(frame.data() + 8, header->salts, 8) != 0)
            return false;
        addToSum(header->native, frame.data(), 8, sum);
        addToSum(header->native, frame.data() + kFrameHeaderBytes, pageSize, sum);
        if (sum != Sum{bigEndian32(frame.data() + 16), bigEndian32(frame.data() + 20)})
            return false;
        checkpoint.sums.push_back(sum);
        if (k > index.backfilled)
            latestFrameOfPage[bigEndian32(frame.data())] = k;
    }
    if (sum != Sum{index.header.frameSum[0], index.header.frameSum[1]})
        return false;
    // SQLite copies the newest frame of each page the file keeps.
    checkpoint.expectedPages = 0;
    for (const auto &[page, frameNumber] : latestFrameOfPage) {
        if (page >= 1 && page <= index.header.pages)
            ++checkpoint.expectedPages;
    }
    return true;
}

// The frame whose page a read of `bytes` at `offset` of the log is, or 0 for any other read.
std::uint32_t frameOfPageRead(sqlite3_int64 offset, int bytes, int pageSize)
{
    if (pageSize <= 0 || bytes <= 0 || bytes > pageSize)
        return 0;
    const sqlite3_int64 frameBytes = kFrameHeaderBytes + pageSize;
    const sqlite3_int64 at = offset - kLogHeaderBytes - kFrameHeaderBytes;
    if (at < 0 || at % frameBytes != 0)
        return 0;
    return static_cast<std::uint32_t>(at / frameBytes + 1);
}

// Whether the file is still as this connection's own work left it. With `otherCheckpoints`, a
// change the index shows another connection's checkpoint made (frames copied since, or the log
// begun anew) is taken as that, and becomes the file's own. A file no longer at its path cannot be
// written over in place through it.
bool fileStill(GuardFile *file, const Index *index, bool otherCheckpoints)
{
    const Stamp now = stampAtPath(file->path);
    if (!now.sameFile(file->own) || now == file->own)
        return true;
    // A log this connection began itself (its first commit after the log was emptied) has new salts
    // too: that is no checkpoint of another's.
    const bool begunHere = index && file->peer && file->peer->wroteHeader &&
                           std::memcmp(index->header.salts, file->peer->writtenSalts, 8) == 0;
    if (otherCheckpoints && index && file->markKnown &&
        ((!begunHere && std::memcmp(index->header.salts, file->markSalts, 8) != 0) ||
            index->backfilled > file->markBackfilled)) {
        file->own = now;
        return true;
    }
    return false;
}

void noteMark(GuardFile *file)
{
    Index index;
    if (!readIndex(file, index))
        return;
    std::memcpy(file->markSalts, index.header.salts, 8);
    file->markBackfilled = index.backfilled;
    // The connection's first look at a whole index, before it reads a page through it: what the
    // file holds now is what it works on, whatever another connection's checkpoint did to it since
    // the file was opened (or since this connection wrote its first page, before the log was in
    // use), which the index no longer shows. Looked at after the index: a checkpoint of another's
    // under way then shows in the index later.
    if (!std::exchange(file->markKnown, true)) {
        const Stamp now = stampAtPath(file->path);
        if (now.sameFile(file->own))
            file->own = now;
    }
}

void noteOwnWrite(GuardFile *file)
{
    const Stamp now = stampAtPath(file->path);
    if (now.sameFile(file->own) || !file->own.exists)
        file->own = now;
}

void beginCheckpoint(GuardFile *file)
{
    Checkpoint &checkpoint = file->checkpoint;
    checkpoint = Checkpoint{};
    const auto refuseCopy = [&](Refusal why) {
        checkpoint.step = Checkpoint::Step::refusedBeforeCopy;
        refuse(file, why);
    };
    Index index;
    if (!readIndex(file, index) || !file->peer) {
        refuseCopy(Refusal::logNotItsOwn);
        return;
    }
    // A checkpoint cut short by a reader would leave part of it done with nothing to tell it
    // failed: the log is copied whole, once the reader lets go.
    if (index.backfillAttempted < index.header.frames) {
        refuseCopy(Refusal::readerHoldsTheLog);
        return;
    }
    if (!logMatchesIndex(file->peer, index, checkpoint)) {
        refuseCopy(Refusal::logNotItsOwn);
        return;
    }
    if (!fileStill(file, &index, true)) {
        refuseCopy(Refusal::fileChanged);
        return;
    }
    checkpoint.lengthBefore = lengthBelow(file);
    checkpoint.step = Checkpoint::Step::copying;
}

// The copy is over: what was held goes into the file, when all of it was copied and the file is
// still the connection's own.
void endCheckpoint(GuardFile *file)
{
    Checkpoint &checkpoint = file->checkpoint;
    if (checkpoint.step == Checkpoint::Step::refusedBeforeCopy) {
        checkpoint = Checkpoint{};
        return;
    }
    if (checkpoint.step != Checkpoint::Step::copying)
        return;
    auto pages = std::move(checkpoint.pages);
    // A copy that stopped early (interrupted, or a read that failed) leaves the file as it was.
    if (pages.size() != checkpoint.expectedPages) {
        checkpoint.step = Checkpoint::Step::refusedAfterCopy;
        return;
    }
    if (!fileStill(file, nullptr, false)) {
        checkpoint.step = Checkpoint::Step::refusedAfterCopy;
        refuse(file, Refusal::fileChanged);
        return;
    }
    sqlite3_int64 end = checkpoint.lengthBefore;
    for (const auto &[offset, bytes] : pages) {
        if (file->below->pMethods->xWrite(file->below, bytes.data(), static_cast<int>(bytes.size()), offset) != SQLITE_OK) {
            checkpoint.step = Checkpoint::Step::refusedAfterCopy;
            noteOwnWrite(file);
            return;
        }
        end = std::max<sqlite3_int64>(end, offset + static_cast<sqlite3_int64>(bytes.size()));
    }
    const Stamp now = stampAtPath(file->path);
    // Another program wrote the file while the pages went in: what it holds cannot be told.
    if (now.sameFile(file->own) && now.length != end) {
        checkpoint.step = Checkpoint::Step::refusedAfterCopy;
        refuse(file, Refusal::fileChanged);
        return;
    }
    if (now.sameFile(file->own))
        file->own = now;
    checkpoint.step = Checkpoint::Step::copied;
}

// A partial checkpoint has no cut nor sync: the next work on the file ends it.
void endCopiedCheckpoint(GuardFile *file)
{
    if (file->checkpoint.step == Checkpoint::Step::copied || file->checkpoint.step == Checkpoint::Step::refusedAfterCopy)
        file->checkpoint = Checkpoint{};
}

// MARK: - The file methods

int guardClose(sqlite3_file *f)
{
    GuardFile *file = guardOf(f);
    if (file->kind == Kind::file) {
        std::lock_guard lock(filesMutex());
        files().erase(file->key);
    }
    if (file->peer)
        file->peer->peer = nullptr;
    const int rc = file->below->pMethods ? file->below->pMethods->xClose(file->below) : SQLITE_OK;
    file->~GuardFile();
    return rc;
}

int readLogPage(GuardFile *log, void *buffer, int bytes, sqlite3_int64 offset)
{
    GuardFile *file = log->peer;
    Checkpoint *checkpoint = file ? &file->checkpoint : nullptr;
    if (checkpoint && checkpoint->step == Checkpoint::Step::refusedBeforeCopy)
        return kRefused;
    const bool copying = checkpoint && checkpoint->step == Checkpoint::Step::copying;
    Index index;
    const bool indexed = !copying && readIndex(file, index);
    const int pageSize = copying ? checkpoint->pageSize : indexed ? index.pageSize() : 0;
    const std::uint32_t k = frameOfPageRead(offset, bytes, pageSize);
    if (k == 0)
        return readBelow(log, buffer, bytes, offset);
    // The page is read with its frame, in one read: what it returns is one log's.
    thread_local std::vector<unsigned char> frame;
    frame.resize(static_cast<std::size_t>(kFrameHeaderBytes + bytes));
    const int rc = readBelow(log, frame.data(), static_cast<int>(frame.size()), offset - kFrameHeaderBytes);
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) {
        if (copying)
            checkpoint->step = Checkpoint::Step::refusedBeforeCopy;
        return rc;
    }
    const unsigned char *salts = copying ? checkpoint->salts : index.header.salts;
    // (Outside a checkpoint, a frame this connection's transaction wrote again is read back with its
    // salts and checksum zero until it commits.)
    static const unsigned char zero[16] = {};
    bool whole = rc == SQLITE_OK && (std::memcmp(frame.data() + 8, salts, 8) == 0 ||
                                        (!copying && std::memcmp(frame.data() + 8, zero, 16) == 0));
    if (whole && copying) {
        // Exactly the frame found when the checkpoint began: the chain through it holds.
        whole = k <= checkpoint->sums.size() && bytes == checkpoint->pageSize;
        if (whole) {
            Sum sum = k == 1 ? checkpoint->headerSum : checkpoint->sums[k - 2];
            addToSum(checkpoint->native, frame.data(), 8, sum);
            addToSum(checkpoint->native, frame.data() + kFrameHeaderBytes, bytes, sum);
            whole = sum == checkpoint->sums[k - 1];
        }
    }
    if (!whole) {
        if (copying)
            checkpoint->step = Checkpoint::Step::refusedBeforeCopy;
        refuse(file, Refusal::logNotItsOwn);
        return kRefused;
    }
    std::memcpy(buffer, frame.data() + kFrameHeaderBytes, static_cast<std::size_t>(bytes));
    return SQLITE_OK;
}

int guardRead(sqlite3_file *f, void *buffer, int bytes, sqlite3_int64 offset)
{
    GuardFile *file = guardOf(f);
    if (file->kind == Kind::log)
        return readLogPage(file, buffer, bytes, offset);
    if (file->kind == Kind::file)
        endCopiedCheckpoint(file);
    return readBelow(file, buffer, bytes, offset);
}

// A write of the log: a new log's header only over a log of its own (or none), a frame only into
// the log whose header it carries the salts of.
int writeLog(GuardFile *log, const void *buffer, int bytes, sqlite3_int64 offset)
{
    if (offset == 0 && bytes == kLogHeaderBytes) {
        if (!logOnDiskIsOwn(log)) {
            refuse(log->peer, Refusal::logNotItsOwn);
            return kRefused;
        }
        const int rc = log->below->pMethods->xWrite(log->below, buffer, bytes, offset);
        if (rc == SQLITE_OK) {
            std::memcpy(log->writtenSalts, static_cast<const unsigned char *>(buffer) + 16, 8);
            log->wroteHeader = true;
        }
        return rc;
    }
    if (bytes == kFrameHeaderBytes && offset >= kLogHeaderBytes) {
        // (A frame written again within its transaction is written with its salts and checksum
        // zero, which SQLite fills in as it commits.)
        const auto *frame = static_cast<const unsigned char *>(buffer);
        static const unsigned char zero[16] = {};
        const std::optional<LogHeader> header = headerOnDisk(log);
        const bool frameHeader = header && (offset - kLogHeaderBytes) % (kFrameHeaderBytes + header->pageSize) == 0;
        if (!header || (frameHeader && std::memcmp(frame + 8, zero, 16) != 0 && std::memcmp(header->salts, frame + 8, 8) != 0)) {
            refuse(log->peer, Refusal::logNotItsOwn);
            return kRefused;
        }
    }
    return log->below->pMethods->xWrite(log->below, buffer, bytes, offset);
}

int guardWrite(sqlite3_file *f, const void *buffer, int bytes, sqlite3_int64 offset)
{
    GuardFile *file = guardOf(f);
    if (file->kind == Kind::log)
        return writeLog(file, buffer, bytes, offset);
    if (file->kind == Kind::file) {
        Checkpoint &checkpoint = file->checkpoint;
        if (checkpoint.step == Checkpoint::Step::refusedBeforeCopy)
            return kRefused;
        if (checkpoint.step == Checkpoint::Step::copying) {
            const auto *bytesIn = static_cast<const unsigned char *>(buffer);
            checkpoint.pages.emplace_back(offset, std::vector<unsigned char>(bytesIn, bytesIn + bytes));
            return SQLITE_OK;
        }
        endCopiedCheckpoint(file);
    }
    const int rc = file->below->pMethods->xWrite(file->below, buffer, bytes, offset);
    if (file->kind == Kind::file)
        noteOwnWrite(file);
    return rc;
}

// A checkpoint that was refused ends at the file's cut to length or sync, which fail: SQLite then
// counts nothing of the log as copied. Whether it was.
bool endsRefused(GuardFile *file)
{
    const Checkpoint::Step step = file->checkpoint.step;
    if (step != Checkpoint::Step::refusedAfterCopy && step != Checkpoint::Step::refusedBeforeCopy)
        return false;
    file->checkpoint = Checkpoint{};
    return true;
}

int guardTruncate(sqlite3_file *f, sqlite3_int64 size)
{
    GuardFile *file = guardOf(f);
    if (file->kind == Kind::file) {
        if (endsRefused(file))
            return kRefused;
    } else if (file->kind == Kind::log && lengthBelow(file) > size) {
        if (!logOnDiskIsOwn(file)) {
            refuse(file->peer, Refusal::logNotItsOwn);
            return kRefused;
        }
    }
    const int rc = file->below->pMethods->xTruncate(file->below, size);
    if (file->kind == Kind::file)
        noteOwnWrite(file);
    return rc;
}

int guardSync(sqlite3_file *f, int flags)
{
    GuardFile *file = guardOf(f);
    if (file->kind == Kind::file) {
        if (endsRefused(file))
            return kRefused;
        if (file->checkpoint.step == Checkpoint::Step::copied)
            file->checkpoint = Checkpoint{};
    }
    return file->below->pMethods->xSync(file->below, flags);
}

int guardFileSize(sqlite3_file *f, sqlite3_int64 *size)
{
    GuardFile *file = guardOf(f);
    // The first thing SQLite asks once a checkpoint began: a refusal stops it before it copies.
    if (file->kind == Kind::file && file->checkpoint.step == Checkpoint::Step::refusedBeforeCopy &&
        !std::exchange(file->checkpoint.lengthRefused, true))
        return kRefused;
    return file->below->pMethods->xFileSize(file->below, size);
}

int guardLock(sqlite3_file *f, int level) { return guardOf(f)->below->pMethods->xLock(guardOf(f)->below, level); }
int guardUnlock(sqlite3_file *f, int level) { return guardOf(f)->below->pMethods->xUnlock(guardOf(f)->below, level); }
int guardCheckReservedLock(sqlite3_file *f, int *out)
{
    return guardOf(f)->below->pMethods->xCheckReservedLock(guardOf(f)->below, out);
}

int guardFileControl(sqlite3_file *f, int op, void *arg)
{
    GuardFile *file = guardOf(f);
    if (file->kind == Kind::file && op == SQLITE_FCNTL_CKPT_START)
        beginCheckpoint(file);
    else if (file->kind == Kind::file && op == SQLITE_FCNTL_CKPT_DONE)
        endCheckpoint(file);
    return file->below->pMethods->xFileControl(file->below, op, arg);
}

int guardSectorSize(sqlite3_file *f) { return guardOf(f)->below->pMethods->xSectorSize(guardOf(f)->below); }
int guardDeviceCharacteristics(sqlite3_file *f)
{
    return guardOf(f)->below->pMethods->xDeviceCharacteristics(guardOf(f)->below);
}

int guardShmMap(sqlite3_file *f, int region, int bytes, int extend, void volatile **mapped)
{
    GuardFile *file = guardOf(f);
    if (file->below->pMethods->iVersion < 2 || !file->below->pMethods->xShmMap)
        return SQLITE_IOERR_SHMMAP;
    const int rc = file->below->pMethods->xShmMap(file->below, region, bytes, extend, mapped);
    if (rc == SQLITE_OK && region == 0 && *mapped && file->kind == Kind::file) {
        file->index = static_cast<volatile unsigned char *>(*mapped);
        if (!file->markKnown)
            noteMark(file);
    }
    return rc;
}

int guardShmLock(sqlite3_file *f, int offset, int n, int flags)
{
    GuardFile *file = guardOf(f);
    const int rc = file->below->pMethods->xShmLock(file->below, offset, n, flags);
    // A file found empty when it was opened holds nothing of this connection's: the database another
    // connection began in it since is what this one works on from its first use of the log.
    if (rc == SQLITE_OK && file->kind == Kind::file && file->own.exists && file->own.length == 0)
        noteOwnWrite(file);
    // About to write the log (which may begin it anew, hiding what the index shows of another's
    // checkpoint), and done writing or copying it: its state is this connection's own doing, or was
    // seen by it. A checkpoint of another's that changed the file meanwhile is taken as that first.
    const bool aboutToWrite = (flags & SQLITE_SHM_LOCK) != 0 && (flags & SQLITE_SHM_EXCLUSIVE) != 0 &&
                              offset == kWriteLockSlot;
    if (rc == SQLITE_OK && file->kind == Kind::file && (aboutToWrite || ((flags & SQLITE_SHM_UNLOCK) != 0 &&
        offset <= kCheckpointLockSlot && offset + n > kWriteLockSlot))) {
        Index index;
        if (readIndex(file, index))
            fileStill(file, &index, true);
        noteMark(file);
    }
    return rc;
}

void guardShmBarrier(sqlite3_file *f) { guardOf(f)->below->pMethods->xShmBarrier(guardOf(f)->below); }

int guardShmUnmap(sqlite3_file *f, int deleteFlag)
{
    GuardFile *file = guardOf(f);
    // The last connection closes and SQLite deletes the log and its index: not a log that is not
    // the one this index describes, nor then the index, which are left as they are.
    if (deleteFlag && file->kind == Kind::file && file->peer) {
        if (!logOnDiskIsOwn(file->peer)) {
            logKept = file->peer->path;
            deleteFlag = 0;
        }
    }
    file->index = nullptr;
    return file->below->pMethods->xShmUnmap(file->below, deleteFlag);
}

int guardFetch(sqlite3_file *f, sqlite3_int64 offset, int bytes, void **out)
{
    GuardFile *file = guardOf(f);
    if (file->below->pMethods->iVersion < 3 || !file->below->pMethods->xFetch) {
        *out = nullptr;
        return SQLITE_OK;
    }
    return file->below->pMethods->xFetch(file->below, offset, bytes, out);
}

int guardUnfetch(sqlite3_file *f, sqlite3_int64 offset, void *page)
{
    GuardFile *file = guardOf(f);
    if (file->below->pMethods->iVersion < 3 || !file->below->pMethods->xUnfetch)
        return SQLITE_OK;
    return file->below->pMethods->xUnfetch(file->below, offset, page);
}

const sqlite3_io_methods kMethods = {
    3,
    guardClose,
    guardRead,
    guardWrite,
    guardTruncate,
    guardSync,
    guardFileSize,
    guardLock,
    guardUnlock,
    guardCheckReservedLock,
    guardFileControl,
    guardSectorSize,
    guardDeviceCharacteristics,
    guardShmMap,
    guardShmLock,
    guardShmBarrier,
    guardShmUnmap,
    guardFetch,
    guardUnfetch,
};

GuardFile *ours(sqlite3_file *f) { return f && f->pMethods == &kMethods ? guardOf(f) : nullptr; }

// MARK: - The VFS methods

int guardOpen(sqlite3_vfs *vfs, sqlite3_filename name, sqlite3_file *f, int flags, int *outFlags)
{
    auto *file = new (f) GuardFile;
    file->base.pMethods = nullptr;
    file->below = reinterpret_cast<sqlite3_file *>(reinterpret_cast<char *>(f) + kBelowOffset);
    file->below->pMethods = nullptr;
    sqlite3_vfs *below = belowOf(vfs);
    const int rc = below->xOpen(below, name, file->below, flags, outFlags);
    if (rc != SQLITE_OK) {
        if (file->below->pMethods)
            file->below->pMethods->xClose(file->below);
        file->~GuardFile();
        f->pMethods = nullptr;
        return rc;
    }
    if (name && (flags & SQLITE_OPEN_MAIN_DB) != 0) {
        file->kind = Kind::file;
        file->key = name;
        file->path = name;
        file->own = stampAtPath(file->path);
        std::lock_guard lock(filesMutex());
        files()[name] = file;
    } else if (name && (flags & SQLITE_OPEN_WAL) != 0) {
        file->kind = Kind::log;
        file->path = name;
        std::lock_guard lock(filesMutex());
        if (const auto it = files().find(sqlite3_filename_database(name)); it != files().end()) {
            file->peer = it->second;
            it->second->peer = file;
        }
    }
    file->base.pMethods = &kMethods;
    return SQLITE_OK;
}

int guardDelete(sqlite3_vfs *vfs, const char *name, int syncDirectory)
{
    if (name && !logKept.empty() && logKept == name) {
        logKept.clear();
        return SQLITE_IOERR_DELETE;
    }
    logKept.clear();
    return belowOf(vfs)->xDelete(belowOf(vfs), name, syncDirectory);
}

int guardAccess(sqlite3_vfs *vfs, const char *name, int flags, int *out)
{
    return belowOf(vfs)->xAccess(belowOf(vfs), name, flags, out);
}
int guardFullPathname(sqlite3_vfs *vfs, const char *name, int size, char *out)
{
    return belowOf(vfs)->xFullPathname(belowOf(vfs), name, size, out);
}
void *guardDlOpen(sqlite3_vfs *vfs, const char *name) { return belowOf(vfs)->xDlOpen(belowOf(vfs), name); }
void guardDlError(sqlite3_vfs *vfs, int size, char *out) { belowOf(vfs)->xDlError(belowOf(vfs), size, out); }
void (*guardDlSym(sqlite3_vfs *vfs, void *handle, const char *symbol))(void)
{
    return belowOf(vfs)->xDlSym(belowOf(vfs), handle, symbol);
}
void guardDlClose(sqlite3_vfs *vfs, void *handle) { belowOf(vfs)->xDlClose(belowOf(vfs), handle); }
int guardRandomness(sqlite3_vfs *vfs, int size, char *out) { return belowOf(vfs)->xRandomness(belowOf(vfs), size, out); }
int guardSleep(sqlite3_vfs *vfs, int microseconds) { return belowOf(vfs)->xSleep(belowOf(vfs), microseconds); }
int guardCurrentTime(sqlite3_vfs *vfs, double *out) { return belowOf(vfs)->xCurrentTime(belowOf(vfs), out); }
int guardGetLastError(sqlite3_vfs *vfs, int size, char *out)
{
    return belowOf(vfs)->xGetLastError ? belowOf(vfs)->xGetLastError(belowOf(vfs), size, out) : 0;
}
int guardCurrentTimeInt64(sqlite3_vfs *vfs, sqlite3_int64 *out)
{
    sqlite3_vfs *below = belowOf(vfs);
    if (below->iVersion >= 2 && below->xCurrentTimeInt64)
        return below->xCurrentTimeInt64(below, out);
    double days = 0;
    const int rc = below->xCurrentTime(below, &days);
    *out = static_cast<sqlite3_int64>(days * 86400000.0);
    return rc;
}

} // namespace

const char *vfsName()
{
    // One over each VFS that was the default when asked (the system's, and in tests one that makes
    // faults beneath it); never unregistered.
    static std::mutex mutex;
    static auto *const guards = new std::map<sqlite3_vfs *, GuardVfs *>;
    sqlite3_initialize();
    sqlite3_vfs *below = sqlite3_vfs_find(nullptr);
    std::lock_guard lock(mutex);
    if (const auto it = guards->find(below); it != guards->end())
        return it->second->name.c_str();
    auto *guard = new GuardVfs;
    guard->below = below;
    guard->name = std::string("tesmar-store-") + below->zName;
    sqlite3_vfs &vfs = guard->vfs;
    vfs.iVersion = 2;
    vfs.szOsFile = static_cast<int>(kBelowOffset) + below->szOsFile;
    vfs.mxPathname = below->mxPathname;
    vfs.zName = guard->name.c_str();
    vfs.pAppData = guard;
    vfs.xOpen = guardOpen;
    vfs.xDelete = guardDelete;
    vfs.xAccess = guardAccess;
    vfs.xFullPathname = guardFullPathname;
    vfs.xDlOpen = guardDlOpen;
    vfs.xDlError = guardDlError;
    vfs.xDlSym = guardDlSym;
    vfs.xDlClose = guardDlClose;
    vfs.xRandomness = guardRandomness;
    vfs.xSleep = guardSleep;
    vfs.xCurrentTime = guardCurrentTime;
    vfs.xGetLastError = guardGetLastError;
    vfs.xCurrentTimeInt64 = guardCurrentTimeInt64;
    sqlite3_vfs_register(&vfs, 0);
    guards->emplace(below, guard);
    return guard->name.c_str();
}

Refusal takeRefusal(sqlite3 *db)
{
    sqlite3_file *f = nullptr;
    if (!db || sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &f) != SQLITE_OK)
        return Refusal::none;
    GuardFile *file = ours(f);
    return file ? std::exchange(file->refusal, Refusal::none) : Refusal::none;
}

void noteModeMadePrivate(sqlite3 *db)
{
    sqlite3_file *f = nullptr;
    if (!db || sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &f) != SQLITE_OK)
        return;
    GuardFile *file = ours(f);
    if (!file)
        return;
    const Stamp now = stampAtPath(file->path);
    if (now.sameFile(file->own) && now.length == file->own.length && now.modifiedNs == file->own.modifiedNs)
        file->own = now;
}

bool logIsOwn(sqlite3 *db)
{
    sqlite3_file *f = nullptr;
    if (!db || sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &f) != SQLITE_OK)
        return true;
    GuardFile *log = ours(f);
    if (!log || log->kind != Kind::log || !log->below->pMethods)
        return true;
    Index index;
    const bool indexed = readIndex(log->peer, index);
    const std::optional<LogHeader> header = headerOnDisk(log);
    return !header || (log->wroteHeader && std::memcmp(header->salts, log->writtenSalts, 8) == 0) ||
           (indexed && std::memcmp(header->salts, index.header.salts, 8) == 0);
}

bool logHoldsWrites(sqlite3 *db)
{
    sqlite3_file *f = nullptr;
    if (!db || sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &f) != SQLITE_OK)
        return false;
    Index index;
    return readIndex(ours(f), index) && index.header.frames > index.backfilled;
}

} // namespace tesmar::StoreCheckpointGuard
