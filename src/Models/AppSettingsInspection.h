#pragma once

#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

#include "Models/AppSettings.h"

namespace tesmar {

// What a reading of the stored settings found: the settings, and what of them was stored.
struct AppSettingsInspection {
    AppSettings settings;
    bool stored = false;   // there is a document, or a settings file that cannot be used
    bool readable = false; // it is a JSON object
    // Why a stored document cannot be read ("not a JSON object", the parser's words, which the
    // settings' reader puts after where in the file it stopped); empty for a settings file that
    // cannot be used (said where the file was looked at) and for a document that can be read.
    QString problem;
    // Where in the stored document its reader stopped (a byte offset) when it could not be parsed;
    // -1 otherwise.
    qsizetype problemAt = -1;
    // The members stored with a value that cannot be used, each with the reason
    // ("dataRetentionDays (-3 is outside 1 to 3650)"); the members not stored at all; and the names
    // of both, every member that took its default.
    std::vector<QString> fallbacks;
    std::vector<QString> absentMembers;
    std::vector<QString> fallbackMembers;
    // The stored retention is the default a new history's first run stored, for the history of
    // this mark: a choice for that history alone. Nothing once a retention was stored otherwise (in
    // the settings window, or by hand: another value), and for settings stored before first runs
    // marked them, whose retention counts as chosen. A mark that is no positive whole number marks
    // no history (-1).
    std::optional<qint64> firstRunHistory;

    // No document stored (nothing stored, or a settings file without Tesmar's document): the defaults.
    static AppSettingsInspection nothingStored();
    // Something stored that cannot be read at all (a settings file that cannot be used, an entry
    // that holds no document): the defaults. `problem` as above.
    static AppSettingsInspection unreadable(QString problem = {});
    // The stored document's bytes, member by member: a member that is missing, has the wrong type,
    // lies outside its range or is too long takes its default; every other member keeps its stored
    // value. Unusable probe targets are replaced by the defaults. Bytes that are not a JSON object
    // give the defaults. Nothing is said here: the reader says what it found.
    static AppSettingsInspection ofDocument(const QByteArray &bytes);

    bool fellBack(const char *member) const;
    // The member is not stored: there is no document, or a readable one without it.
    bool isAbsent(const char *member) const;
    // Whether the stored retention is one the user chose: true with a valid stored value; false
    // when there is none (no settings file, an empty one, one without Tesmar's document, or a
    // document without a retention), when the settings file or the document cannot be read, or
    // when the stored retention was unusable: the default then only stands in for it.
    bool retentionIsUsable() const { return stored && readable && !fellBack("dataRetentionDays"); }
    bool operator==(const AppSettingsInspection &) const = default;
};

} // namespace tesmar
