#pragma once

// What a process holds of a file, as the kernel tells it: the POSIX record locks in /proc/locks and
// the descriptors in /proc/<pid>/fd. Only reads the kernel's tables; opens no file it looks at.

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <optional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QString>
#include <QStringList>

namespace tesmar::test {

// How the kernel's lock table names the file `st` names: "<major>:<minor>:<inode>".
inline QString lockTableFile(const struct stat &st)
{
    return QStringLiteral("%1:%2:%3")
        .arg(major(st.st_dev), 2, 16, QLatin1Char('0'))
        .arg(minor(st.st_dev), 2, 16, QLatin1Char('0'))
        .arg(static_cast<qulonglong>(st.st_ino));
}

// How many descriptors of process `pid` refer to the file `file` names (its device and inode).
inline int descriptorsOf(qint64 pid, const struct stat &file)
{
    int count = 0;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &name : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        struct stat st {};
        if (::stat(QFile::encodeName(fds.filePath(name)).constData(), &st) == 0 && st.st_dev == file.st_dev
            && st.st_ino == file.st_ino)
            ++count;
    }
    return count;
}

// The POSIX record locks (granted, not waited for) that process `pid` holds on the file `st` names
// (its device and inode), also one that has no name left.
inline int posixLocksHeld(qint64 pid, const struct stat &st)
{
    // "<n>: POSIX  ADVISORY  READ  <pid> <major>:<minor>:<inode> <start> <end>"; a waiter has "->".
    const QString device = lockTableFile(st);
    // The table is read in pieces, and locks that other processes take or drop between two pieces
    // shift it: a line can come twice or not at all. A process's locks on one file never overlap,
    // so each range is one lock, and two readings in a row that agree are the table as it stands.
    const auto read = [&]() -> std::optional<QSet<QString>> {
        QFile locks(QStringLiteral("/proc/locks"));
        if (!locks.open(QIODevice::ReadOnly))
            return std::nullopt;
        QSet<QString> held;
        for (const QByteArray &line : locks.readAll().split('\n')) {
            const QStringList fields = QString::fromLatin1(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (fields.size() < 8 || fields.at(1) != QLatin1String("POSIX"))
                continue;
            if (fields.at(4) == QString::number(pid) && fields.at(5).compare(device, Qt::CaseInsensitive) == 0)
                held.insert(fields.mid(3).join(QLatin1Char(' ')));
        }
        return held;
    };
    std::optional<QSet<QString>> held = read();
    for (int tries = 0; held && tries < 20; ++tries) {
        std::optional<QSet<QString>> again = read();
        if (again == held)
            break;
        held = std::move(again);
    }
    return held ? static_cast<int>(held->size()) : 0;
}

// The POSIX record locks (granted, not waited for) that process `pid` holds on the file at `path`.
inline int posixLocksHeld(qint64 pid, const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return posixLocksHeld(pid, st);
}

// Whether a lock of an open file (F_OFD_SETLK), whoever holds it, covers byte `byte` of the file at
// `path`.
inline bool openFileLockAt(const QString &path, qint64 byte)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    // "<n>: OFDLCK  ADVISORY  WRITE  -1 <major>:<minor>:<inode> <start> <end>"
    const QString device = lockTableFile(st);
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : locks.readAll().split('\n')) {
        const QStringList fields = QString::fromLatin1(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() < 8 || fields.at(1) != QLatin1String("OFDLCK") || fields.at(5).compare(device, Qt::CaseInsensitive) != 0)
            continue;
        if (fields.at(6).toLongLong() <= byte && (fields.at(7) == QLatin1String("EOF") || fields.at(7).toLongLong() >= byte))
            return true;
    }
    return false;
}

// The files named `prefix`... that process `pid` has open although they were removed ("(deleted)").
inline QStringList removedFilesStillOpen(qint64 pid, const QString &prefix)
{
    QStringList removed;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        char link[4096];
        const ssize_t n = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), link, sizeof link);
        if (n <= 0)
            continue;
        const QString target = QFile::decodeName(QByteArray(link, static_cast<qsizetype>(n)));
        if (target.startsWith(prefix) && target.endsWith(QLatin1String(" (deleted)")))
            removed << target;
    }
    return removed;
}

} // namespace tesmar::test
