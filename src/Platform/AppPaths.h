#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "Platform/PrivateFolder.h"

namespace tesmar {

// Where Tesmar keeps its files, following the XDG base directories.
namespace AppPaths {

// $XDG_DATA_HOME/Tesmar, readable by this user only: created with mode 0700, and an existing one
// that others could read is tightened (the history names networks and addresses). The way to it is
// walked as TrustedPath walks it, and the folders missing on it are made (0700); nothing is made
// or changed when it cannot be taken (storeWayProblem() says why). A folder that cannot be made
// private is named in the log with the reason; a link in its place is left as it is, and the line
// names the folder it leads to and whether that is the user's alone.
QString dataDirectory();
// The path of that folder, looked at and made nothing.
QString dataDirectoryPath();

// $XDG_DATA_HOME/Tesmar/metrics.db
QString databasePath();

// Why the store at `storePath` must not be opened: a link or folder on the way to it (a link at its
// own name included) is another user's, or can be changed by another user (TrustedPath). SQLite
// opens the store by its path: once every folder on the way is the user's or root's and nobody
// else can change one, no other user can put anything else on the way between this look and
// SQLite's open. Said once in the log ("[Database] ..."), again when the reason changes. Nothing
// when it may be opened, and when the way leads nowhere (no folder there, a file in place of one):
// SQLite finds that out and says it.
std::optional<QString> storeWayProblem(const QString &storePath);

// Where exports and reports go: "Tesmar" in the user's documents folder ($XDG_DOCUMENTS_DIR from
// user-dirs.dirs, else ~/Documents), so they outlive the session.
QString exportDirectory();

// The export folder, made where missing and opened: only this user can enter it (0700), and neither
// it nor a link of another user's on the way to it can send the files elsewhere. Absent, with one
// "[Export] ..." log line, when it cannot be made so.
std::optional<PrivateFolder> exportFolder();

// A folder only this user can read for the running instance's lock and socket: $XDG_RUNTIME_DIR/tesmar
// when the runtime folder exists and belongs to the user, else a 0700 folder $XDG_CACHE_HOME/Tesmar/run.
// Absent when no such folder can be made private.
std::optional<QString> runtimeDirectory();
// The folders runtimeDirectory() may have made, in its order, that are there and are the user's own
// as it makes them (privateDirectoryProblem() finds nothing wrong, and a runtime folder of the user's
// holds the first): for a launch that only looks for a running instance, and makes and changes
// nothing. A folder passed over that holds an instance socket is named in `passedOver` with the
// reason, in words.
QStringList runtimeDirectoryCandidates(QStringList *passedOver = nullptr);

// Makes `path` a directory owned by this user with mode 0700 (its parent must exist, on a way
// TrustedPath takes); false when it cannot be made so.
bool ensurePrivateDirectory(const QString &path);
// Why `path` is not a folder that is this user's alone, in words ("... belongs to another user"), or
// nothing when it is: a folder (a link in its place is not followed) that belongs to this user and
// that no one else may enter, read or change. With `tighten`, a looser mode of the user's own folder
// is made 0700 instead of being a reason.
std::optional<QString> privateDirectoryProblem(const QString &path, bool tighten = false);

} // namespace AppPaths

} // namespace tesmar
