#include "Platform/AutostartEntry.h"

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "Platform/Descriptor.h"
#include "Platform/PrivateFile.h"
#include "Platform/PrivateFolder.h"
#include "Platform/TrustedPath.h"

namespace tesmar {

namespace {

const QString ownMarkKey = QStringLiteral("X-Tesmar-Autostart");

using Keys = std::vector<std::pair<QString, QString>>;

// The entry `name` of the folder `directory`, reached as TrustedPath walks a way; a link at its name
// (a dotfile manager's) followed under the same rules. Nothing, and why in `why`, when there is no
// such way.
std::optional<TrustedPath::Located> locateEntry(const QString &directory, TrustedPath::Missing missing, QString *why)
{
    TrustedPath::Refusal refusal;
    std::optional<TrustedFolder> folder = TrustedPath::openFolder(directory, missing, &refusal);
    std::optional<TrustedPath::Located> entry;
    if (folder)
        entry = TrustedPath::locate(*folder, QLatin1String(AutostartEntry::fileName), &refusal);
    if (!entry && why)
        *why = refusal.words();
    return entry;
}

// The keys of the [Desktop Entry] group of the entry in `directory`, as written (later duplicates
// win); nothing when there is no regular file to read.
std::optional<Keys> readEntry(const QString &directory)
{
    const std::optional<TrustedPath::Located> entry = locateEntry(directory, TrustedPath::Missing::stop, nullptr);
    if (!entry || !entry->exists)
        return std::nullopt;
    const Descriptor fd(::openat(entry->folder.descriptor(), QFile::encodeName(entry->name).constData(),
        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    QFile file;
    if (!file.open(fd.get(), QIODevice::ReadOnly))
        return std::nullopt;
    // An autostart entry is a few hundred bytes; anything far larger is not one to parse.
    const QByteArray bytes = file.read(64 * 1024);
    Keys keys;
    bool inMainGroup = false;
    for (const QByteArray &rawLine : bytes.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        keys.emplace_back(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return keys;
}

std::optional<QString> valueOf(const Keys &keys, const QString &key)
{
    std::optional<QString> found;
    for (const auto &[name, value] : keys) {
        if (name == key)
            found = value;
    }
    return found;
}

// Whether the session starts what the entry runs: it can be read, and is neither hidden
// (Hidden=true) nor switched off (X-GNOME-Autostart-enabled=false).
bool startsTesmar(const std::optional<Keys> &keys)
{
    return keys && valueOf(*keys, QStringLiteral("Hidden")) != QLatin1String("true")
        && valueOf(*keys, QStringLiteral("X-GNOME-Autostart-enabled")) != QLatin1String("false");
}

bool isOwn(const std::optional<Keys> &keys) { return keys && valueOf(*keys, ownMarkKey) == QLatin1String("true"); }

QString shortened(const QString &path)
{
    const QString home = QDir::homePath();
    if (!home.isEmpty() && home != QLatin1String("/") && path.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

} // namespace

AutostartEntry::AutostartEntry() : AutostartEntry(standardDirectory(), QCoreApplication::applicationFilePath()) {}

AutostartEntry::AutostartEntry(QString autostartDirectory, QString executablePath)
    : directory_(std::move(autostartDirectory)), executable_(std::move(executablePath))
{
}

QString AutostartEntry::standardDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

QString AutostartEntry::filePath() const { return directory_ + QLatin1Char('/') + QLatin1String(fileName); }

bool AutostartEntry::isEnabled() const { return startsTesmar(readEntry(directory_)); }

bool AutostartEntry::isOwnEntry() const { return isOwn(readEntry(directory_)); }

QString AutostartEntry::execArgument(const QString &argument)
{
    // Reserved characters make quoting necessary; inside quotes ", `, $ and \ take a backslash.
    // The value is then a desktop-entry string, whose own escapes double every backslash and write
    // a tab, line feed and carriage return as \t, \n and \r; a literal % is written %%.
    static const QString reserved = QStringLiteral(" \t\n\r\"'\\><~|&;$*?#()`=%");
    bool needsQuotes = argument.isEmpty();
    for (const QChar c : argument) {
        if (reserved.contains(c))
            needsQuotes = true;
    }
    QString quoted;
    if (needsQuotes) {
        quoted += QLatin1Char('"');
        for (const QChar c : argument) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                quoted += QLatin1Char('\\');
            quoted += c;
        }
        quoted += QLatin1Char('"');
    } else {
        quoted = argument;
    }
    QString escaped;
    for (const QChar c : quoted) {
        switch (c.unicode()) {
        case u'\\': escaped += QLatin1String("\\\\"); break;
        case u'%': escaped += QLatin1String("%%"); break;
        case u'\t': escaped += QLatin1String("\\t"); break;
        case u'\n': escaped += QLatin1String("\\n"); break;
        case u'\r': escaped += QLatin1String("\\r"); break;
        default: escaped += c;
        }
    }
    return escaped;
}

std::optional<QString> AutostartEntry::execLine(const QString &executable, const QStringList &arguments)
{
    if (!QFileInfo(executable).isAbsolute())
        return std::nullopt;
    // A desktop entry's strings carry no control character other than the three it has escapes for.
    for (const QChar c : executable) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0x7f)
            return std::nullopt;
    }
    // GLib launchers look the program of an Exec line up before they undo the %% escape, and so do
    // not find a program whose path holds a %: such a path is handed to sh, which runs it as given.
    QString line = executable.contains(QLatin1Char('%'))
        ? QStringLiteral("/bin/sh -c ")
            + execArgument(arguments.isEmpty() ? QStringLiteral("exec \"$0\"") : QStringLiteral("exec \"$0\" \"$@\""))
            + QLatin1Char(' ') + execArgument(executable)
        : execArgument(executable);
    for (const QString &argument : arguments)
        line += QLatin1Char(' ') + execArgument(argument);
    return line;
}

std::optional<QString> AutostartEntry::entryText(const QString &executable)
{
    const std::optional<QString> exec = execLine(executable);
    if (!exec)
        return std::nullopt;
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Tesmar\n"
                          "Comment=Watch the quality of your network connection\n"
                          "Exec=%1\n"
                          "Icon=tesmar\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n"
                          "%2=true\n")
        .arg(*exec, ownMarkKey);
}

std::optional<QString> AutostartEntry::enable()
{
    const std::optional<Keys> keys = readEntry(directory_);
    if (keys && !isOwn(keys) && startsTesmar(keys))
        return std::nullopt; // the session starts Tesmar through an entry of someone else's
    const std::optional<QString> text = entryText(executable_);
    if (!text)
        return QStringLiteral("The program's path cannot be written into an autostart entry: ") + executable_;
    QString why;
    std::optional<TrustedPath::Located> entry = locateEntry(directory_, TrustedPath::Missing::make, &why);
    if (!entry)
        return QStringLiteral("The folder ") + shortened(directory_) + QStringLiteral(" could not be used: ") + why;
    // Written beside it in its folder, owner-only before the first byte, then renamed over it.
    const QString name = entry->name;
    const PrivateFolder folder(std::move(entry->folder));
    if (const int error = PrivateFile::writeWhole(folder, name, text->toUtf8(), true))
        return QStringLiteral("The autostart entry could not be written: ") + QString::fromLocal8Bit(std::strerror(error));
    return std::nullopt;
}

std::optional<QString> AutostartEntry::disable()
{
    TrustedPath::Refusal refusal;
    const std::optional<TrustedFolder> folder = TrustedPath::openFolder(directory_, TrustedPath::Missing::stop, &refusal);
    if (!folder) {
        if (refusal.reason == TrustedPath::Refusal::Reason::missing && !refusal.throughLink)
            return std::nullopt; // no folder, no entry
        return QStringLiteral("The autostart entry could not be removed: ") + refusal.words();
    }
    const QByteArray name(fileName);
    struct stat st {};
    if (::fstatat(folder->descriptor(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    const std::optional<Keys> keys = readEntry(directory_);
    if (!isOwn(keys)) {
        if (!startsTesmar(keys))
            return std::nullopt;
        return QStringLiteral("The autostart entry ") + shortened(filePath())
            + QStringLiteral(" was not written by Tesmar; remove it in your desktop's startup settings");
    }
    // The entry in the folder (a link of the user's at its name is removed, not what it leads to).
    if (::unlinkat(folder->descriptor(), name.constData(), 0) != 0)
        return QStringLiteral("The autostart entry could not be removed: ") + QString::fromLocal8Bit(std::strerror(errno));
    return std::nullopt;
}

} // namespace tesmar
