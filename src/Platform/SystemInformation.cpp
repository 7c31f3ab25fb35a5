#include "Platform/SystemInformation.h"

#include <sys/utsname.h>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QSysInfo>

namespace tesmar::SystemInformation {

namespace {

// One value of an os-release assignment: the shell-like quoting and escapes of the format,
// undone. Variable expansion is not part of the format and is left as it stands.
QString unquote(QByteArray value)
{
    value = value.trimmed();
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        const char quote = value.front();
        value = value.mid(1, value.size() - 2);
        if (quote == '\'')
            return QString::fromUtf8(value);
        QByteArray plain;
        for (qsizetype i = 0; i < value.size(); ++i) {
            const char c = value[i];
            if (c == '\\' && i + 1 < value.size() && QByteArray("\"\\`$").contains(value[i + 1])) {
                plain += value[++i];
                continue;
            }
            plain += c;
        }
        return QString::fromUtf8(plain);
    }
    return QString::fromUtf8(value);
}

} // namespace

QString prettyNameFromOsRelease(const QByteArray &text)
{
    QString pretty;
    QString name;
    QString version;
    for (const QByteArray &rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals <= 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        const QString value = unquote(line.mid(equals + 1)).simplified();
        if (key == "PRETTY_NAME")
            pretty = value;
        else if (key == "NAME")
            name = value;
        else if (key == "VERSION")
            version = value;
    }
    if (!pretty.isEmpty())
        return pretty;
    if (!name.isEmpty())
        return version.isEmpty() ? name : name + QLatin1Char(' ') + version;
    return {};
}

QString operatingSystemName()
{
    for (const char *path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile file(QString::fromLatin1(path));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString name = prettyNameFromOsRelease(file.read(64 * 1024));
        if (!name.isEmpty())
            return name;
    }
    return QStringLiteral("Linux ") + QSysInfo::kernelVersion();
}

QString cpuArchitecture()
{
    struct utsname names {};
    if (::uname(&names) == 0 && names.machine[0] != '\0')
        return QString::fromLocal8Bit(names.machine);
    return QSysInfo::currentCpuArchitecture();
}

} // namespace tesmar::SystemInformation
