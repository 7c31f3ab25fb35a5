#pragma once

#include <atomic>
#include <ctime>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

#include <sys/types.h>

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include "Models/AppSettings.h"
#include "Models/AppSettingsInspection.h"

namespace tesmar {

class TimeProviding;
class UserDefaults;

// The stored settings' one owner: the only reader and writer of the settings document (the
// user-defaults entry "AppSettings" of the settings file, UserDefaults). The running Tesmar has one,
// which its state owns and hands to those that need it; the settings in force reach the services
// from the state.
//
// Reading is always of the file's bytes on disk at that moment, never of a copy kept since.
//
// Following. So that what another Tesmar of the user's (another session's window), a dotfile
// manager or a hand edit stores is in force within seconds, the file is looked at every few seconds
// by its path (the file, the link it may be, and its folder, which may be a link too): a few stat
// calls, no reading. What they tell (device, inode, size, modification and change times) is
// compared with the last look; on any difference the document is read again, as at start, and
// changed() is told when what it holds differs from the last reading. The change time cannot be
// set back, so a rewrite that keeps the size and puts the modification time back is seen too; and
// while the times are too close to now to tell a later change made in the same clock tick (a file
// system's times are as coarse as a few milliseconds, two seconds on some), the file is read at
// every look. Times dated ahead of the clock (set back since they were written) are not close to
// now: a change made now stamps the file otherwise.
//
// Saving. A save writes the members it names onto the document as it is stored at that moment, and
// nothing else, taking turns with every other write of the file (another Tesmar's, UserDefaults::
// update). Where no document that can be read is stored (none, or one that cannot be parsed), it
// builds on the settings given, those in force, never on the defaults, and a document that could
// not be read is kept beside the new file (unreadableKept()). The saves run one after another on a
// thread of their own, so the main thread never waits for a turn (one left by a Tesmar on another
// computer is only given up after 10 s); each comes back on the main thread once written, after
// the document has been read again. What a reading finds meanwhile of a member that a save under
// way names (membersBeingSaved()) is older than what is in force, and is not taken up in its
// place: a save coming back never puts back a value changed since.
//
// The static functions read and write a settings file at once, the calling thread waiting for the
// write and its turn: for tools and tests.
//
// The instance lives on the main thread.
class StoredSettings : public QObject {
    Q_OBJECT

public:
    static constexpr int defaultCheckIntervalMs = 2'000;
    // The user-defaults key of the document.
    static constexpr const char *key = "AppSettings";

    struct Options {
        // How often the file is looked at; 0: only when asked (check()).
        int checkIntervalMs = defaultCheckIntervalMs;
        // The settings file; the standard one when empty.
        QString filePath;
        // What "now" is when a look's times are judged too close to it (the system clock when absent).
        TimeProviding *clock = nullptr;
    };

    // Reads the stored settings now and says what it found in the log.
    explicit StoredSettings(QObject *parent = nullptr);
    explicit StoredSettings(Options options, QObject *parent = nullptr);
    // Waits for the saves under way: what the user changed is written before Tesmar ends (a save
    // whose turn another program still holds waits at most UserDefaults::turnWaitMs more).
    ~StoredSettings() override;
    StoredSettings(const StoredSettings &) = delete;
    StoredSettings &operator=(const StoredSettings &) = delete;

    // What the settings file held at the last reading.
    const AppSettingsInspection &current() const { return current_; }
    const QString &filePath() const { return path_; }

    // Looks at the file now, and reads it again when the look differs from the last (always with
    // `force`). Whether what it holds differs from the last reading (changed() was told).
    bool check(bool force = false);

    // Once a save has been tried: whether it was stored, and if not why ("/home/ann/.config/Tesmar/
    // Tesmar.conf is a FIFO").
    using Saved = std::function<void(bool saved, const QString &problem)>;
    // Stores the members `members` of `settings` onto the document as stored when the save has its
    // turn. Where none that can be read is stored, `settings` are what is in force and every member
    // of them is stored but the retention, which is stored only when it is named (none is in force
    // then); naming it makes it the user's choice (the mark of a first run's default goes). A
    // document that cannot be read, or a settings file of Tesmar's own that is no settings file at
    // all, is kept beside the new file (unreadableKept(), and the log). A number that is not finite
    // is refused. `done` comes on the main thread, unless this is destroyed first.
    void save(const AppSettings &settings, const QStringList &members, Saved done = {});
    // The settings of a new history's first run: every member, with the mark of the history they
    // are stored for (AppSettings::firstRunHistoryMember), so that their default retention is a
    // choice for that history alone (AppSettingsInspection::firstRunHistory).
    void saveForNewHistory(const AppSettings &settings, qint64 historyMark, Saved done = {});
    // Saves asked for that have not come back yet.
    bool isSaving() const { return savesUnderWay_ > 0; }
    // The members named by those saves.
    QStringList membersBeingSaved() const;

    // Why a save would fail now, as far as can be told without writing (a file of Tesmar's own
    // that cannot be used counts as replaceable); nothing when one would be tried.
    std::optional<QString> writeProblem() const;
    // Why the settings file cannot be used, its path first; nothing when it can, or there is none.
    std::optional<QString> fileProblem() const;

    // --- At once, on the calling thread ---------------------------------------------------------

    // The document stored in the standard file, or in `file`.
    static AppSettingsInspection read();
    static AppSettingsInspection read(const UserDefaults &file);
    static AppSettings load(const UserDefaults &file);
    // As save(): whether it was stored.
    static bool store(const AppSettings &settings, const QStringList &members, QString *problem = nullptr);
    static bool store(const AppSettings &settings, const QStringList &members, UserDefaults &file, QString *problem = nullptr);
    // Every member.
    static bool storeAll(const AppSettings &settings, QString *problem = nullptr);
    static bool storeAll(const AppSettings &settings, UserDefaults &file, QString *problem = nullptr);
    // As saveForNewHistory().
    static bool storeForNewHistory(const AppSettings &settings, qint64 historyMark, UserDefaults &file, QString *problem = nullptr);
    // Removes the stored document, so that the next reading gives the defaults.
    static void remove();
    static void remove(UserDefaults &file);

    // A save found settings it could not read, and kept the file as it was beside the new one.
    struct Kept {
        QString keptAs;
        // Why it could not be read: where in the file its reader stopped and the parser's words
        // ("line 2, near “…\"a\":1,})"”: object is missing after a comma"), or why the file could
        // not be used (its path first).
        QString why;
        // The values the kept copy still shows one by one that the new file does not hold
        // ("dataRetentionDays 365"): in force nowhere, kept there alone.
        QStringList onlyThere;
        // Whether the new file holds a retention (only when the save named it).
        bool retentionSaved = false;
    };

signals:
    void changed();
    // After changed().
    void unreadableKept(const tesmar::StoredSettings::Kept &kept);

private:
    // What the stat calls tell of the file, the entry at its path and its folder.
    struct Look {
        struct Entry {
            bool exists = false;
            dev_t device = 0;
            ino_t inode = 0;
            off_t size = 0;
            timespec modified{};
            timespec changed{};
            bool operator==(const Entry &o) const;
        };
        Entry file;   // followed through links
        Entry entry;  // the entry at the path itself, a link or the file
        Entry folder; // the folder's entry, a link or the folder
        bool operator==(const Look &) const = default;
    };
    static Look look(const QString &path);
    // Whether a look can be trusted to show a change made after it: a file's times have the file
    // system's granularity (milliseconds, up to seconds on some), so a change made in the same tick
    // as the look leaves them as they were. Times that close to now, either way, are not trusted.
    bool settled(const Look &look) const;
    // Reads the document and says in the log what it found when that differs from what was said last.
    AppSettingsInspection readAndSay();
    void runSave(const AppSettings &settings, const QStringList &members, std::optional<qint64> historyMark, Saved done);

    QString path_;
    TimeProviding &clock_;
    Look looked_;
    bool lookSettled_ = false; // when not, the file is read at the next look whatever it shows
    AppSettingsInspection current_;
    QString said_; // what the log last said of a reading
    QTimer timer_;
    QThreadPool saves_; // one thread: the saves run in the order they were asked for
    int savesUnderWay_ = 0;
    QHash<QString, int> membersBeingSaved_; // each named by how many saves under way
    // When a save waiting for its turn gives up (steady clock, ms): never, until this goes.
    std::shared_ptr<std::atomic<qint64>> giveUpAt_ = std::make_shared<std::atomic<qint64>>(std::numeric_limits<qint64>::max());
};

} // namespace tesmar
