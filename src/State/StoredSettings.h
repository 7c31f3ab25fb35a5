#pragma once

#include <ctime>

#include <sys/types.h>

#include <QObject>
#include <QString>
#include <QTimer>

#include "Models/AppSettings.h"

namespace tesmar {

// Follows the settings as they are stored, so that what another Tesmar of the user's (another
// session's window), a dotfile manager or a hand edit stores is in force within seconds. Every
// few seconds it looks at the settings file by its path (the file, the link it may be, and its
// folder, which may be a link too): a few stat calls, no reading. Only when one of them changed
// (another file renamed into place, a write, a link made to point elsewhere) is the document read
// again, as at start (AppSettings::inspect(): the same checks, the same log lines), and changed()
// is told when what it holds differs from the last reading.
//
// Main thread.
class StoredSettings : public QObject {
    Q_OBJECT

public:
    static constexpr int defaultCheckIntervalMs = 2'000;

    // Reads the stored settings now; with a positive `checkIntervalMs` looks again that often,
    // otherwise only when asked (check()).
    explicit StoredSettings(int checkIntervalMs = defaultCheckIntervalMs, QObject *parent = nullptr);

    // What the settings file held at the last reading.
    const AppSettings::Inspection &current() const { return current_; }

    // Looks at the file now, and reads it again when it changed since the last look (always with
    // `force`). Whether what it holds differs from the last reading (changed() was told).
    bool check(bool force = false);

signals:
    void changed();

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
    // as the look leaves them as they were. Times as recent as that are not trusted.
    static bool settled(const Look &look);

    QString path_;
    Look looked_;
    bool lookSettled_ = false; // when not, the file is read at the next look whatever it shows
    AppSettings::Inspection current_;
    QTimer timer_;
};

} // namespace tesmar
