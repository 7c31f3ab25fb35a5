#pragma once

#include <array>
#include <functional>
#include <optional>

#include <QByteArray>
#include <QObject>
#include <QString>

namespace tesmar {

// The user's small persistent preferences: one INI file at $XDG_CONFIG_HOME/Tesmar/Tesmar.conf, in
// the format QSettings writes, readable and writable by the user only. Every call reads the file
// afresh, whole, from its bytes on disk (IniDocument), never from a copy kept since an earlier
// reading, so any thread may use any instance and a value saved by anyone (this process, another
// Tesmar, an editor) is what the next reading gives. A write reads the file in its turn, changes
// its one key and puts the result in the file's place in one step (written beside it, renamed over
// it): every other key stays as it was stored at that moment.
//
// Turns. Every write of the file takes turns with every other (this process's, another Tesmar's,
// another session's) through a lock file beside it (".update-lock"), and nothing is read, changed
// and written without the turn. Within this process the writes are made in the order they were
// asked for: one that cannot have its turn at once, or that comes while an earlier one still waits
// for its own, waits on a thread of the process's (never the caller's), behind those earlier ones.
// A turn left by a Tesmar that ended in the middle of one is taken over (at once when it ran on
// this computer, after staleTurnMs otherwise); a turn another program still holds is waited for as
// long as it is held. The writes still waiting when the process ends (the application object goes)
// wait at most turnWaitMs more; those that do not have their turn by then are given up, and the log
// says so.
//
// The file may be a link of the user's to a regular file of the user's (as dotfile managers make):
// it is read through the link, and written to the file it leads to, atomically beside it, leaving
// the link in place. Its folder may be a link of the user's to a folder of the user's (GNU Stow
// links a whole folder): the file is then read and written in the folder the link leads to, in the
// same way. Anything else at the path (a link of another user's, wherever it leads; a link to
// anything else; a folder, a FIFO, a device, a file of another user's), any other link in place of
// its folder, a file that cannot be read, one larger than largestFileBytes, one that is no text at
// all (IniDocument::unreadableBecause: whatever QSettings reads is read) and one that holds
// something but none of Tesmar's keys (tesmarKeys: another program's file, a list of accounts; one
// that holds nothing but blank lines and comments is as an empty one, no settings yet) cannot be
// used: this is said with one "[Settings] ..." log line, reads give nothing, and the file is never
// opened for writing (a FIFO would block), followed, changed, tightened or replaced, except that a
// file at the path itself (no link) whose content is unusable may be replaced by a settings change
// (IfUnusable::replace), which keeps it beside the new one first. Modes are set through the file's
// own descriptor, never through a link.
//
// A file kept beside the new one (what it held could not be read and is not built on) keeps its
// bytes under the name "<file>.unreadable-<local date>-<time>" in the same folder, readable by the
// user only; it is never written, read or removed again.
class UserDefaults {
public:
    static constexpr int turnWaitMs = 10'000;

    UserDefaults(); // the standard file
    // Another file (tests). `turnWaitMs`: how long a write waits for a turn another holds before
    // the log says so (it waits on after that, as long as the turn is held).
    explicit UserDefaults(QString filePath, int turnWaitMs = UserDefaults::turnWaitMs);

    static QString standardFilePath();

    static constexpr qint64 largestFileBytes = 64 * 1024 * 1024;

    // The keys Tesmar stores in the file: a file that holds something but none of them is not
    // Tesmar's.
    static constexpr std::array<const char *, 3> tesmarKeys{"AppSettings", "BandwidthDailyUsage", "ConnectionHistory"};

    // Whether the file can be used: there is none yet, it can be read, or something is at its path
    // that cannot be used (said in the log).
    enum class FileState { missing, usable, unusable };
    FileState fileState() const;
    // Why the file cannot be used, its path first ("/home/ann/.config/Tesmar/Tesmar.conf is a
    // FIFO"); nothing when it can, or there is none.
    std::optional<QString> unusableBecause() const;

    // What a write does with a file that cannot be used: keep it as it is and fail, or (for a file
    // of Tesmar's own that is no settings file at all) keep it beside the new one, which holds only
    // this value.
    enum class IfUnusable { keep, replace };

    // What is stored under a key, from one reading of the file: whether the file can be used (and
    // if not why, its path first), whether the key is there, and the bytes it holds (nothing when
    // it holds something else).
    struct Entry {
        FileState fileState = FileState::missing;
        bool present = false;
        std::optional<QByteArray> bytes;
        QString problem;
        // The whole file as it was read (shared, not copied): where `bytes` fail to hold what they
        // should is told by it (IniDocument::spotOf).
        QByteArray fileText;
    };
    Entry entry(const QString &key) const;

    // A value stored as bytes; absent when there is none or it holds something else.
    std::optional<QByteArray> data(const QString &key) const;

    // Stores `bytes` under `key`, in its turn. Written at once when the turn is free and no earlier
    // write of the file waits; otherwise queued (see Turns above): true then, since it is stored in
    // its turn. False, with why in `problem` (when given: "/home/ann/.config/Tesmar/Tesmar.conf is
    // a FIFO"), when it was refused, or written at once and failed. Never waits: made on the main
    // thread.
    bool setData(const QString &key, const QByteArray &bytes, IfUnusable ifUnusable = IfUnusable::keep,
        QString *problem = nullptr);

    // What a change makes of the entry under its key, as stored when the change has its turn.
    struct Update {
        std::optional<QByteArray> bytes; // nothing: the key goes
        // What is stored under the key cannot be read (`why`), and `bytes` do not build on it: the
        // file as it is is kept beside the new one first.
        bool keepFormer = false;
        QString why;
    };
    using Change = std::function<Update(const Entry &stored)>;
    // What became of a change: whether it was stored, and if not why (the file's path first); and
    // where the file as it was is kept, when it was kept beside the new one.
    struct Written {
        bool stored = false;
        QString problem;
        QString keptAs;
    };
    // Hands the entry stored under `key` to `change` and stores what that returns, with no other
    // write of the file (another Tesmar's, another session's, this process's) between the read and
    // the write: a change stored there meanwhile is what `change` is given, never written over by
    // a value read before it. Made in order with this process's other writes, and waits for its
    // turn as long as it is held, until `giveUp` (asked while it waits) says to stop: never call it
    // on the main thread.
    Written update(const QString &key, const Change &change, IfUnusable ifUnusable = IfUnusable::keep,
        const std::function<bool()> &giveUp = {});

    static constexpr int staleTurnMs = 10'000;

    // Waits until every write queued so far (of any file) is done; those still waiting for their
    // turn after `ms` are given up (said in the log). Whether every one was stored or failed on its
    // own (none was given up). Done by itself when the application object goes.
    static bool finishQueuedWrites(int ms = turnWaitMs);

    // Why a write would fail now, as far as can be told without writing: the file cannot be used,
    // or it or its folder cannot be written. Nothing when a write would be tried.
    std::optional<QString> writeProblem(IfUnusable ifUnusable = IfUnusable::keep) const;

    bool contains(const QString &key) const;
    // Removes the value in its turn (queued as setData() is) and tells UserDefaultsRemovals once it
    // is removed or queued, so a copy kept in memory goes too and is not written back after it.
    void remove(const QString &key);

    const QString &filePath() const { return path_; }

private:
    // Writes at once when the turn is free and nothing of the file waits before it; queues it
    // otherwise. As setData().
    bool writeOrQueue(const QString &key, Change change, IfUnusable ifUnusable, QString *problem);

    QString path_;
    int turnWaitMs_ = turnWaitMs;
};

// Told when a stored value is removed (clearing all data removes the tools' logs): whoever keeps a
// copy of it in memory drops it instead of writing it back. Emitted on the thread that removed it.
class UserDefaultsRemovals : public QObject {
    Q_OBJECT

public:
    static UserDefaultsRemovals &instance();

signals:
    void removed(const QString &filePath, const QString &key);
};

} // namespace tesmar
