#pragma once

#include <optional>

#include <QString>

namespace tesmar {

// Where Tesmar keeps its files, following the XDG base directories.
namespace AppPaths {

// $XDG_DATA_HOME/Tesmar (created when missing).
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

} // namespace AppPaths

} // namespace tesmar
