// Writes the installed launcher entry: the packaged entry (packaging/tesmar.desktop), whose commands
// run `tesmar`, with each command running the installed binary by its full path instead, written
// the way the autostart entry writes it. Run at install time (cmake/InstallEntries.cmake):
//
//   tesmar-launcher-entry TEMPLATE BINARY OUTPUT
//
// Ends with 1 and a line on standard error when the binary's path cannot be written into an Exec
// line, or a file cannot be read or written.

#include <cstdio>

#include <QFile>
#include <QString>
#include <QStringList>

#include "Platform/AutostartEntry.h"

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: tesmar-launcher-entry TEMPLATE BINARY OUTPUT\n");
        return 2;
    }
    const QString binary = QFile::decodeName(argv[2]);
    QFile source(QFile::decodeName(argv[1]));
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "tesmar-launcher-entry: cannot read %s\n", argv[1]);
        return 1;
    }
    QStringList lines = QString::fromUtf8(source.readAll()).split(QLatin1Char('\n'));
    for (QString &line : lines) {
        // The packaged commands are "tesmar" and its plain arguments, one blank apart.
        const QString command = QStringLiteral("Exec=tesmar");
        if (line != command && !line.startsWith(command + QLatin1Char(' ')))
            continue;
        const QStringList arguments = line.mid(command.size()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const std::optional<QString> exec = tesmar::AutostartEntry::execLine(binary, arguments);
        if (!exec) {
            std::fprintf(stderr, "tesmar-launcher-entry: the path %s cannot be written into a launcher entry\n", argv[2]);
            return 1;
        }
        line = QStringLiteral("Exec=") + *exec;
    }
    QFile output(QFile::decodeName(argv[3]));
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate) || output.write(lines.join(QLatin1Char('\n')).toUtf8()) < 0
        || !output.flush()) {
        std::fprintf(stderr, "tesmar-launcher-entry: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
