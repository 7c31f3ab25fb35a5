#pragma once

#include <optional>

#include <QString>

#include "Platform/TrustedPath.h"

namespace tesmar {

// A folder held open by its descriptor. Files are made, renamed and removed by name relative to
// that descriptor, so nothing done to the folder's path afterwards (a link put in its place, a
// parent renamed) can send them elsewhere. Files are made owner-only and never through a link.
class PrivateFolder {
public:
    // Opens the existing folder `path`; a link in its place is refused. Nothing, with the reason in
    // `reason` when given, when it cannot be opened as a folder.
    static std::optional<PrivateFolder> open(const QString &path, QString *reason = nullptr);
    // Opens a folder the user chose in a file dialog: a link to it is followed, as the dialog did.
    static std::optional<PrivateFolder> openChosen(const QString &path, QString *reason = nullptr);

    // Makes `name` in the folder `base` if it is missing, and opens it as a folder that only this
    // user can enter: it must belong to this user, a mode looser than 0700 is tightened, and a link
    // in its place is refused. The way to `base` (made where missing) is walked as TrustedPath walks
    // it: a link or folder of another user's on it could send Tesmar's files where that user
    // chooses. Nothing, with the reason, when that cannot be done.
    static std::optional<PrivateFolder> makePrivate(const QString &base, const QString &name, QString *reason = nullptr);

    // The folder the trusted walk reached, by the descriptor it holds.
    explicit PrivateFolder(TrustedFolder folder);

    PrivateFolder(PrivateFolder &&other) noexcept;
    PrivateFolder &operator=(PrivateFolder &&other) noexcept;
    PrivateFolder(const PrivateFolder &) = delete;
    PrivateFolder &operator=(const PrivateFolder &) = delete;
    ~PrivateFolder();

    // The path the folder was opened by (for showing, never for writing).
    const QString &path() const { return path_; }
    QString filePath(const QString &name) const;
    int descriptor() const { return fd_; }
    // A path that reaches `name` in this folder through its descriptor (/proc/self/fd/N/name), for
    // an interface that takes only a path (QLockFile): whatever is done to the folder's own path
    // meanwhile, it leads into this folder. Good while this object lives. Where /proc is not
    // mounted, the folder's own path (for a folder the trusted walk reached, one that no other
    // user can change).
    QString pathThroughDescriptor(const QString &name) const;

    // Creates the file `name` with mode 0600 and opens it for writing; fails (EEXIST) when anything
    // has that name, a link included. The descriptor, or -1 with errno set.
    int createFile(const QString &name) const;
    // Creates a file with a fresh name made from `stem` (".<stem>-XXXXXX.tmp") as createFile does;
    // the descriptor and its name in `name`, or -1 with errno set.
    int createTemporaryFile(const QString &stem, QString *name) const;
    // Gives the file `from` the name `to` unless something has that name: 0, or the errno (EEXIST
    // when the name is taken).
    int renameNoReplace(const QString &from, const QString &to) const;
    // Gives the file `from` the name `to`, replacing what had it: 0 or the errno.
    int rename(const QString &from, const QString &to) const;
    // Removes the entry `name` (a link is removed, never what it points to).
    bool remove(const QString &name) const;

private:
    PrivateFolder(int fd, QString path);

    int fd_ = -1;
    QString path_;
};

} // namespace tesmar
