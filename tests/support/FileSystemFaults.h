#pragma once

#include <functional>

#include <QString>

namespace tesmar::test {

// Faults of the file system as the world makes them, for tests of the files. ReadOnlyFile and
// SmallDisk need mounts, so they are meant for a test body that runs isolated
// (TESMAR_RUN_TEST_ISOLATED(): a mount namespace of its own), and report false where they cannot
// be made.

// A file that cannot be written, even by root: a read-only bind mount of the file over itself
// (the folder beside it stays writable). Without root, mode 0444 does the same.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(QString path);
    ~ReadOnlyFile(); // writable again
    ReadOnlyFile(const ReadOnlyFile &) = delete;
    ReadOnlyFile &operator=(const ReadOnlyFile &) = delete;

    bool ok() const { return ok_; }
    void makeWritable();

private:
    QString path_;
    bool ok_ = false;
    bool mounted_ = false;
};

// A small tmpfs at a fresh folder; fill() takes all its free space with a filler file, as a full
// disk does, and makeRoom() deletes the filler.
class SmallDisk {
public:
    explicit SmallDisk(QString folder, int kilobytes = 1024);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool ok() const { return ok_; }
    const QString &folder() const { return folder_; }
    QString file(const QString &name) const { return folder_ + QLatin1Char('/') + name; }
    bool fill();
    void makeRoom();

private:
    QString folder_;
    bool ok_ = false;
};

// While it lives, the process is held to file modes as a user without root is, so a file of mode
// 000 cannot be read even when the tests run as root: root's override of modes (CAP_DAC_OVERRIDE,
// CAP_DAC_READ_SEARCH) is taken from the effective capabilities of every thread (the one saving
// settings too, whenever it was started) and given back when it goes. `ok()` is false when a
// thread could not be told. Without root it does nothing: modes hold already.
class ModesHoldForRoot {
public:
    ModesHoldForRoot();
    ~ModesHoldForRoot();
    ModesHoldForRoot(const ModesHoldForRoot &) = delete;
    ModesHoldForRoot &operator=(const ModesHoldForRoot &) = delete;

    bool ok() const { return ok_; }

private:
    bool ok_ = false;
    bool dropped_ = false;
    unsigned effective_[2] = {0, 0};
};

// Another program writes over the store's files at a chosen moment of a checkpoint, or as the file
// is opened: while one lives, SQLite's default VFS is one over the previous default that runs
// `action` once, on the thread at work, when the moment comes (a VFS of the store's own over the
// default sits on it).
// `action` plays the other program: `cp` in a process of its own, as a descriptor of this
// process's would drop SQLite's locks when closed. One at a time.
class WrittenOverInCheckpoint {
public:
    enum class Moment {
        begins, // a checkpoint begins, before it reads the log (what is checked before it, was)
        copies, // the checkpoint has read the first page it copies from the log
        opens,  // a connection opens the file, once whoever opens it has looked at it
    };
    WrittenOverInCheckpoint(Moment moment, std::function<void()> action);
    ~WrittenOverInCheckpoint(); // the previous default VFS is the default again
    WrittenOverInCheckpoint(const WrittenOverInCheckpoint &) = delete;
    WrittenOverInCheckpoint &operator=(const WrittenOverInCheckpoint &) = delete;

    bool fired() const;
};

} // namespace tesmar::test
