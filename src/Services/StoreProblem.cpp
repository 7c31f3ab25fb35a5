#include "Services/StoreProblem.h"

#include <sqlite3.h>

namespace tesmar {

QString text(StoreProblem problem)
{
    switch (problem) {
    case StoreProblem::readOnly: return QStringLiteral("The history file is read-only");
    case StoreProblem::diskFull: return QStringLiteral("The disk is full");
    case StoreProblem::busy: return QStringLiteral("The history is locked by another program");
    case StoreProblem::foreign: return QStringLiteral("The history file belongs to another program");
    case StoreProblem::damaged: return QStringLiteral("The history file is damaged");
    case StoreProblem::logNotItsOwn: return QStringLiteral("The log beside the history file is not its own");
    case StoreProblem::beingReplaced: return QStringLiteral("The history file is being put in place");
    case StoreProblem::cannotOpen: return QStringLiteral("The history file cannot be opened");
    case StoreProblem::writeFailed: return QStringLiteral("The history file cannot be written");
    }
    return QStringLiteral("The history file cannot be written");
}

std::optional<StoreProblem> storeProblemFor(int sqliteResultCode)
{
    switch (sqliteResultCode & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
    case SQLITE_INTERRUPT:
        return std::nullopt;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return StoreProblem::readOnly;
    case SQLITE_FULL:
        return StoreProblem::diskFull;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return StoreProblem::busy;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return StoreProblem::damaged;
    case SQLITE_CANTOPEN:
        return StoreProblem::cannotOpen;
    case SQLITE_IOERR:
    case SQLITE_PROTOCOL:
    case SQLITE_NOMEM:
    case SQLITE_NOLFS:
        return StoreProblem::writeFailed;
    default:
        // CONSTRAINT, TOOBIG, MISMATCH, RANGE, ...: the statement or the row, not the store.
        return std::nullopt;
    }
}

} // namespace tesmar
