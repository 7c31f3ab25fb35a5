#pragma once

#include <optional>

#include <sys/types.h>

#include <QString>

#include "Platform/Descriptor.h"

namespace tesmar {

// A folder reached by the trusted walk (TrustedPath below), held by its descriptor (O_PATH): files
// in it are opened, made, renamed and locked relative to it (openat, renameat, ...), so nothing done
// to its path afterwards (a link put in its place, a parent renamed) sends them elsewhere.
class TrustedFolder {
public:
    TrustedFolder(Descriptor fd, QString path, bool throughLink);

    int descriptor() const { return fd_.get(); }
    // The folder as the walk reached it, each link on the way replaced by the path it leads to:
    // for showing, never for opening.
    const QString &path() const { return path_; }
    // Whether a link on the way led here.
    bool throughLink() const { return throughLink_; }
    // Hands the descriptor over; this object holds none from then on.
    Descriptor release() { return std::move(fd_); }

private:
    Descriptor fd_;
    QString path_;
    bool throughLink_ = false;
};

// The way to a file Tesmar writes, walked from / one entry at a time, as OpenSSH's StrictModes and
// systemd's safe path walk do. Every folder and link on the way must belong to the user Tesmar runs
// as (geteuid) or to root, and no folder on the way may be one that another user can change: one
// writable by its group or by all is taken only when it is sticky (as /tmp: then nobody can rename
// or remove an entry of the user's or root's in it, and every entry taken is one of theirs) or when
// its group is one that only the user (or root) belongs to (the user's own group, as Debian and
// Ubuntu give each user, whose folders are then made writable by it). A link is followed only under
// the same rules, and so is every link it leads to in turn. Each entry is opened without following a
// link (O_PATH | O_NOFOLLOW) and what was opened is what is looked at (fstat), so nothing put in its
// place between a look and its use is taken for it.
//
// So no other user can change where the files Tesmar writes land: not by a link of theirs, not by
// renaming something of theirs into a folder on the way. Anything else is refused with its reason.
namespace TrustedPath {

// Why a way was refused.
struct Refusal {
    enum class Reason {
        missing,            // nothing at `at` (a link there leads to nothing, or a folder is not made yet)
        notAbsolute,        // the path is not absolute
        linkOfAnotherUser,  // `at` is a link of neither the user's nor root's
        folderOfAnotherUser,// `at` is a folder of neither the user's nor root's
        openToOthers,       // other users can change the folder at `at` (its mode in `found`)
        notAFolder,         // `at` is something other than a folder (what, in `found`)
        tooManyLinks,       // more links on the way than the kernel follows
        cannotLook,         // `at` cannot be looked at (`error`)
    };
    Reason reason = Reason::cannotLook;
    QString at;              // the entry where the walk stopped, as walked
    mode_t found = 0;        // the type and mode of what is at `at`
    int error = 0;
    bool throughLink = false;// a link on the way led to `at`, or `at` is a link
    bool atEnd = false;      // `at` is where the way ends: the folder asked for, or where a link to it leads

    // What is wrong with `at`: "is a link of another user", "is a folder that other users can
    // change (mode 0777)", "does not exist", ...
    QString what() const;
    // What is at `at`, as a link that leads there is said to lead to it: "a link of another user",
    // "a folder of another user", "a file, not a folder", "nothing", ...
    QString kind() const;
    // `at` and what is wrong with it.
    QString words() const { return at + QLatin1Char(' ') + what(); }
    // Whether another user could change the way (a link or folder of theirs, or a folder open to
    // them), rather than it leading nowhere (nothing there, not a folder, too many links, ...).
    bool byAnotherUser() const
    {
        return reason == Reason::linkOfAnotherUser || reason == Reason::folderOfAnotherUser || reason == Reason::openToOthers;
    }
};

// What `mode` (S_IFMT bits) is, in words: "a file", "a folder", "a FIFO", "a device", "a link", ...
QString noun(mode_t mode);

enum class Missing {
    stop, // a folder that is missing ends the walk (Refusal::Reason::missing)
    make, // one named in the path is made (0700, as the XDG base directories ask); none where a link leads
};

// Opens the folder `path` (absolute), walked from /. Nothing, with the reason in `refusal`, when it
// cannot be reached under the rules above.
std::optional<TrustedFolder> openFolder(const QString &path, Missing missing, Refusal *refusal = nullptr);
// Opens the folder `name` (one entry, or a link to a folder) of `folder`, as openFolder does.
std::optional<TrustedFolder> enter(const TrustedFolder &folder, const QString &name, Missing missing,
    Refusal *refusal = nullptr);

// A file as locate() finds it: the folder that holds it and its name there, never a link.
struct Located {
    TrustedFolder folder;
    QString name;
    bool throughLink = false; // a link (at the name asked for, or on the way to its folder) led here
    bool exists = false;      // something that is no link has the name: what, in `type`
    mode_t type = 0;          // S_IFMT bits of what is there
    // The file as walked (for showing).
    QString path() const;
};

// The entry `name` of `folder`: a link there is followed under the rules above, and each link it
// leads to in turn, to an entry that is no link (a file, a folder, a FIFO, ...), or to the name where
// a link that leads to nothing would have a file made. The entry itself is only looked at: open it
// relative to the folder without following a link, and look at what was opened.
std::optional<Located> locate(const TrustedFolder &folder, const QString &name, Refusal *refusal = nullptr);
// The file at `path` (absolute): its folder opened by openFolder (nothing made), then as above.
std::optional<Located> locate(const QString &path, Refusal *refusal = nullptr);

} // namespace TrustedPath

} // namespace tesmar
