#pragma once

#include <optional>

#include <QString>

namespace tesmar {

// Why the history cannot be read or written. Each has a short sentence for the places the user
// looks (the popover and the dashboard) and for the log.
enum class StoreProblem {
    readOnly,     // the file (or its folder) cannot be written
    diskFull,     // no space left on the device
    busy,         // another program holds the lock
    foreign,      // a SQLite file of another program, left as it is
    damaged,      // not a database, or a damaged one
    logNotItsOwn, // a sound file beside a write-ahead log that is not its own
    beingReplaced, // another file is being put in its place (a restore under way)
    cannotOpen,   // the file cannot be opened or created
    writeFailed,  // any other failure to write
};

// "The history file is read-only", "The disk is full", ...
QString text(StoreProblem problem);

// The problem an SQLite result code stands for, or nothing for codes that are not the store's
// fault (a row it will not take, an interrupted statement).
std::optional<StoreProblem> storeProblemFor(int sqliteResultCode);

} // namespace tesmar
