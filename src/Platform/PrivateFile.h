#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

namespace tesmar {

// Files only their owner may read, written whole or not at all.
namespace PrivateFile {

// Writes `data` to `path` through a temporary file in the same folder that then replaces the
// target (QSaveFile), so an existing file is either fully replaced or left as it was. The file is
// made owner-only (0600) before anything is written into it. Nothing on success; otherwise the
// reason ("Permission denied", ...), and nothing is left behind.
std::optional<QString> write(const QString &path, const QByteArray &data);

} // namespace PrivateFile

} // namespace tesmar
