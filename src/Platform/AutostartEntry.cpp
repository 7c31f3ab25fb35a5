#include "Platform/AutostartEntry.h"

#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace tesmar {

namespace {

const QString ownMarkKey = QStringLiteral("X-Tesmar-Autostart");

// The keys of the [Desktop Entry] group, as written (later duplicates win); nothing when the
// file cannot be read.
std::optional<std::vector<std::pair<QString, QString>>> readEntry(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // An autostart entry is a few hundred bytes; anything far larger is not one to parse.
    const QByteArray bytes = file.read(64 * 1024);
    std::vector<std::pair<QString, QString>> keys;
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

std::optional<QString> valueOf(const std::vector<std::pair<QString, QString>> &keys, const QString &key)
{
    std::optional<QString> found;
    for (const auto &[name, value] : keys) {
        if (name == key)
            found = value;
    }
    return found;
}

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

bool AutostartEntry::isEnabled() const
{
    const auto keys = readEntry(filePath());
    if (!keys)
        return false;
    if (valueOf(*keys, QStringLiteral("Hidden")) == QLatin1String("true"))
        return false;
    if (valueOf(*keys, QStringLiteral("X-GNOME-Autostart-enabled")) == QLatin1String("false"))
        return false;
    return true;
}

bool AutostartEntry::isOwnEntry() const
{
    const auto keys = readEntry(filePath());
    return keys && valueOf(*keys, ownMarkKey) == QLatin1String("true");
}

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
    if (QFileInfo::exists(filePath()) && !isOwnEntry() && isEnabled())
        return std::nullopt; // the session starts Tesmar through an entry of someone else's
    const std::optional<QString> text = entryText(executable_);
    if (!text)
        return QStringLiteral("The program's path cannot be written into an autostart entry: ") + executable_;
    if (!QDir().mkpath(directory_))
        return QStringLiteral("The folder ") + shortened(directory_) + QStringLiteral(" could not be created");
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("The autostart entry could not be written: ") + file.errorString();
    // Owner-only before the first byte, so the entry is never readable by others.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(text->toUtf8());
    if (!file.commit())
        return QStringLiteral("The autostart entry could not be written: ") + file.errorString();
    return std::nullopt;
}

std::optional<QString> AutostartEntry::disable()
{
    const QString path = filePath();
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return std::nullopt;
    if (!isOwnEntry()) {
        if (!isEnabled())
            return std::nullopt;
        return QStringLiteral("The autostart entry ") + shortened(path)
            + QStringLiteral(" was not written by Tesmar; remove it in your desktop's startup settings");
    }
    QFile file(path);
    if (!file.remove())
        return QStringLiteral("The autostart entry could not be removed: ") + file.errorString();
    return std::nullopt;
}

} // namespace tesmar
