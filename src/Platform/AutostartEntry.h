#pragma once

#include <optional>

#include <QString>
#include <QStringList>

namespace tesmar {

// Starting Tesmar when the user logs in: an XDG autostart entry, `tesmar.desktop` in
// $XDG_CONFIG_HOME/autostart/, that runs this very binary by its absolute path. The desktop
// session starts every entry of that folder that is not hidden.
//
// The entry Tesmar writes carries a mark of its own (X-Tesmar-Autostart=true). Disabling removes
// only such an entry; an entry of the same name that the user or another program put there is
// left alone, and disabling then fails with a message that says so.
//
// The folder is reached as TrustedPath walks a way (every link and folder on it the user's or
// root's, none that another user can change; missing folders made 0700), and the entry is read,
// written and removed relative to it; a link of the user's at the entry's name (a dotfile
// manager's) is read and written through, under the same rules. Everything is synchronous and small
// (one file of a few hundred bytes).
class AutostartEntry {
public:
    // The standard folder and the running binary.
    AutostartEntry();
    // Another folder and binary (tests).
    AutostartEntry(QString autostartDirectory, QString executablePath);

    // $XDG_CONFIG_HOME/autostart
    static QString standardDirectory();
    static constexpr const char *fileName = "tesmar.desktop";

    QString filePath() const;
    const QString &executablePath() const { return executable_; }

    // Whether the session will start Tesmar: the entry exists, can be read, and is neither
    // hidden (Hidden=true) nor switched off (X-GNOME-Autostart-enabled=false).
    bool isEnabled() const;
    // Whether the entry that exists is one Tesmar wrote.
    bool isOwnEntry() const;

    // Writes the entry (atomically, readable and writable by the user only). An entry of
    // Tesmar's own is rewritten, so it follows the binary when it moved; an enabled entry of
    // someone else's is kept as it is. Nothing on success, else why it failed.
    std::optional<QString> enable();
    // Removes Tesmar's own entry. Nothing on success (also when there was no entry, or only a
    // hidden one), else why it failed.
    std::optional<QString> disable();

    // The entry's text for a binary at `executable`, in a form that desktop-file-validate and GLib
    // launchers take; nothing when the path cannot be written into an Exec line (it is not
    // absolute, or holds a control character other than tab, line feed or carriage return).
    static std::optional<QString> entryText(const QString &executable);
    // One argument of an Exec line, quoted and escaped as the desktop entry format requires.
    static QString execArgument(const QString &argument);
    // The value of an Exec key that runs the binary at `executable` with `arguments`, in a form
    // GLib launchers run as well (the installed launcher entry is written with it too); nothing
    // when the path cannot be written into an Exec line (as for entryText).
    static std::optional<QString> execLine(const QString &executable, const QStringList &arguments = {});

private:
    QString directory_;
    QString executable_;
};

} // namespace tesmar
