#pragma once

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
// The file may be a link to a regular file of the user's (as dotfile managers make): it is read
// through the link, and written to the file it leads to, atomically beside it, leaving the link in
// place. Its folder may be a link of the user's to a folder of the user's (GNU Stow links a whole
// folder): the file is then read and written in the folder the link leads to, in the same way.
// Anything else at the path (a link to anything else, a folder, a FIFO, a device, a file of
// another user's), any other link in place of its folder, a file that cannot be read, one larger
// than largestFileBytes or one that is no text at all (IniDocument::unreadableBecause: whatever
// QSettings reads is read) cannot be used: this is said with one "[Settings] ..." log line, reads
// give nothing, and the file is never opened for writing (a FIFO would block), followed, changed or
// replaced, except that a file of Tesmar's own whose content is unusable may be replaced by a
// settings change (IfUnusable::replace). Modes are set through the file's own descriptor, never
// through a link.
class UserDefaults {
public:
    UserDefaults();                          // the standard file
    explicit UserDefaults(QString filePath); // another file (tests)

    static QString standardFilePath();

    static constexpr qint64 largestFileBytes = 64 * 1024 * 1024;

    // Whether the file can be used: there is none yet, it can be read, or something is at its path
    // that cannot be used (said in the log).
    enum class FileState { missing, usable, unusable };
    FileState fileState() const;
    // Why the file cannot be used, its path first ("/home/ann/.config/Tesmar/Tesmar.conf is a
    // FIFO"); nothing when it can, or there is none.
    std::optional<QString> unusableBecause() const;

    // What a write does with a file that cannot be used: keep it as it is and fail, or (for a file
    // of Tesmar's own that holds no usable settings) replace it by one holding only this value.
    enum class IfUnusable { keep, replace };

    // What is stored under a key, from one reading of the file: whether the file can be used,
    // whether the key is there, and the bytes it holds (nothing when it holds something else).
    struct Entry {
        FileState fileState = FileState::missing;
        bool present = false;
        std::optional<QByteArray> bytes;
    };
    Entry entry(const QString &key) const;

    // A value stored as bytes; absent when there is none or it holds something else.
    std::optional<QByteArray> data(const QString &key) const;
    // The writes return whether the value was stored; when it was not, `problem` (when given) is
    // told the file and why ("/home/ann/.config/Tesmar/Tesmar.conf is a FIFO"). Writes take turns
    // with every other write of the file (this process's, another Tesmar's): setData() and remove()
    // wait for their turn only briefly (briefTurnWaitMs: they are made on the main thread), then
    // write all the same.
    bool setData(const QString &key, const QByteArray &bytes, IfUnusable ifUnusable = IfUnusable::keep,
        QString *problem = nullptr);

    // Reads the value stored under `key` (absent when there is none), hands it to `change` and
    // stores what that returns, with no other write of the file (another Tesmar's, another
    // session's) between the read and the write: a change stored there meanwhile is what `change`
    // is given, never written over by a value read before it. Waits for its turn as long as a turn
    // may last (a turn left by a Tesmar that ended in the middle of one is stale after staleTurnMs;
    // one of another computer's cannot be told dead sooner): never call it on the main thread. As
    // setData otherwise.
    bool updateData(const QString &key, const std::function<QByteArray(const std::optional<QByteArray> &stored)> &change,
        IfUnusable ifUnusable = IfUnusable::keep, QString *problem = nullptr);

    static constexpr int staleTurnMs = 10'000;
    static constexpr int turnWaitMs = 10'000;
    static constexpr int briefTurnWaitMs = 100;

    // Why a write would fail now, as far as can be told without writing: the file cannot be used,
    // or it or its folder cannot be written. Nothing when a write would be tried.
    std::optional<QString> writeProblem(IfUnusable ifUnusable = IfUnusable::keep) const;

    bool contains(const QString &key) const;
    // Removes the value and tells UserDefaultsRemovals, so a copy kept in memory goes too.
    void remove(const QString &key);

    const QString &filePath() const { return path_; }

private:
    // Stores what `change` makes of the value stored now (nothing: the key goes), in its turn.
    bool write(const QString &key, const std::function<std::optional<QByteArray>(const std::optional<QByteArray> &)> &change,
        IfUnusable ifUnusable, QString *problem, int turnWait);

    QString path_;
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
