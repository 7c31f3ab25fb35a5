#pragma once

#include <optional>

#include <QString>

namespace tesmar {

struct AppSettingsInspection;

// The retention that prunes a history, and why there is none.
struct RetentionInForce {
    enum class Reason {
        chosen,          // a valid retention the user stored
        firstRunDefault, // the default a first run stored for this history (or one not known yet)
        noSettings,      // none stored: no settings file, an empty one, or one without Tesmar's settings
        unreadable,      // the settings file or document cannot be read
        notStored,       // a document without a retention
        notValid,        // a stored retention outside 1 to longestRetentionDays
        otherHistory,    // the default a first run stored for another history: this one came since
    };
    // Nothing: the history is kept until a retention is chosen.
    std::optional<qint64> days;
    Reason reason = Reason::noSettings;

    // The retention the stored settings `stored` give a history whose mark is `historyMark` (0: the
    // history has none; nothing while it is not known yet).
    static RetentionInForce of(const AppSettingsInspection &stored, std::optional<qint64> historyMark);

    // Why no history is deleted, in words the log, the settings and their questions share: a
    // clause ("no data retention is stored in your settings"), empty for a retention that prunes.
    // `settingsProblem`: why the settings file cannot be used, in words that follow "it" ("it is a
    // FIFO"), when that is known.
    QString whyKept(const QString &settingsProblem = {}) const;

    // Whether this retention deletes no history that `other` keeps: it keeps everything, or keeps
    // as long as `other` does or longer.
    bool deletesNoMoreThan(const RetentionInForce &other) const
    {
        return !days || (other.days && *days >= *other.days);
    }

    bool operator==(const RetentionInForce &) const = default;
};

} // namespace tesmar
