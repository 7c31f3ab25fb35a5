#pragma once

#include <cstddef>
#include <optional>

#include <QByteArray>
#include <QString>

#include "Platform/PrivateFolder.h"

namespace tesmar {

// Files that only this user may read, written whole or not at all.
namespace PrivateFile {

// Writes `content` to a new file in `folder` and returns its path. The file is made with mode 0600
// under a temporary name, synced, and then given the first free name of "<stem><extension>",
// "<stem>-2<extension>", "<stem>-3<extension>", ... in one step that never replaces a file
// (renameat2 RENAME_NOREPLACE, or link(2) where the file system lacks it), so two writers never
// overwrite each other and a reader never sees a partial file. Every step is taken relative to the
// open folder, never through a link.
// Nothing (and one "[Export] ..." log line) when the file could not be written; no partial file or
// temporary is left behind then.
std::optional<QString> writeNew(const PrivateFolder &folder, const QString &stem, const QString &extension,
    const QByteArray &content);

// How many names are tried before giving up.
constexpr int maxNameAttempts = 1000;

// Writes `content` to `path`, which the user chose, replacing what is there: through a temporary
// file in the same folder that then takes the name, so the file is either fully replaced or left as
// it was. A link at `path` is replaced by the file, never written through. The file is made
// owner-only (0600) before anything is written into it. Nothing on success; otherwise the reason
// ("Permission denied", ...), and nothing is left behind.
std::optional<QString> write(const QString &path, const QByteArray &content);

// Writes `content` as the file `name` of `folder` in one step: whole to a new temporary file of the
// folder (0600, synced), which then takes the name, relative to the open folder: in place of what
// has it with `replacing`, else only while nothing has it (EEXIST). So the file is there whole or
// not at all, and a link at the name is replaced (or left), never written through. 0, or the errno;
// nothing is left behind then.
int writeWhole(const PrivateFolder &folder, const QString &name, const QByteArray &content, bool replacing);

// Writes all `size` bytes of `data` to `fd`, again after an interruption: 0, or the error (ENOSPC
// when the file takes no more).
int writeAll(int fd, const char *data, std::size_t size);

} // namespace PrivateFile

} // namespace tesmar
