#pragma once

#include <optional>

#include <QString>

namespace tesmar {

// Where Tesmar keeps its files, following the XDG base directories.
namespace AppPaths {

// $XDG_DATA_HOME/Tesmar, readable by this user only: created with mode 0700, and an existing one
// that others could read is tightened (the history names networks and addresses).
QString dataDirectory();

// $XDG_DATA_HOME/Tesmar/metrics.db
QString databasePath();

// A folder only this user can read, for exported files: $XDG_RUNTIME_DIR/tesmar when the runtime
// folder exists and belongs to the user, else a 0700 folder in $XDG_CACHE_HOME/Tesmar. Absent when
// no such folder can be made private.
std::optional<QString> exportDirectory();

// A folder only this user can read for the running instance's lock and socket: $XDG_RUNTIME_DIR/tesmar
// when the runtime folder exists and belongs to the user, else a 0700 folder $XDG_CACHE_HOME/Tesmar/run.
// Absent when no such folder can be made private.
std::optional<QString> runtimeDirectory();

// Makes `path` a directory owned by this user with mode 0700 (its parent must exist); false when it
// cannot be made so.
bool ensurePrivateDirectory(const QString &path);

} // namespace AppPaths

} // namespace tesmar
