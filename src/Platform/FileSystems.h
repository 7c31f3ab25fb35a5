#pragma once

#include <optional>

#include <QString>
#include <QtGlobal>

namespace tesmar::FileSystems {

// The name of the network file system whose statfs() type is `type` ("NFS", "SMB", ...), or nothing
// for any other type. Listed are the file systems through which other machines reach the same files
// and on which memory shared through a mapped file is not shared between machines: NFS, SMB/CIFS,
// AFS, Ceph, Coda, NCP, 9P, Lustre and GPFS. FUSE is not listed: sshfs and file systems on local
// disks (ntfs-3g, encrypted homes) share its type, so it cannot be told apart.
std::optional<QString> networkFileSystemName(qint64 type);

// The network file system that holds `path` (the file, or its folder while there is no file), or
// nothing when it is local or cannot be told. Asks by path only: nothing is opened.
std::optional<QString> networkFileSystemAt(const QString &path);

// The path of the file `path` leads to, every link on the way followed, also a link to no file yet
// (its target is where a file made through it goes), as SQLite finds the file it opens: it keeps the
// file's journal files beside that path. By path only: nothing is opened.
QString pathThroughLinks(const QString &path);

} // namespace tesmar::FileSystems
