#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

namespace tesmar {

// The user's own folders as the desktop names them in $XDG_CONFIG_HOME/user-dirs.dirs, a file of
// lines such as XDG_DOCUMENTS_DIR="$HOME/Documents".
namespace UserDirs {

// The folder that `text` (the file's content) gives for `key` ("DOCUMENTS"): the last line that
// sets it and can be read. A value is "$HOME/..." (relative to `home`) or "/...", in double quotes,
// with a backslash taking the next character as it is. A line whose value is anything else (another
// variable, a command, a relative path, a ".." step, a control character, no closing quote) is
// passed over. Nothing when no line sets the key usably.
std::optional<QString> folderFrom(const QByteArray &text, const QByteArray &key, const QString &home);

// The user's home folder: $HOME when it is an absolute path, else the account's; empty when
// neither is known.
QString homeFolder();

// The documents folder: from user-dirs.dirs, else ~/Documents. Empty when there is no home folder.
// The file is read only when it is a regular file (a FIFO there never blocks) and only its first
// 64 KB.
QString documentsFolder();

} // namespace UserDirs

} // namespace tesmar
