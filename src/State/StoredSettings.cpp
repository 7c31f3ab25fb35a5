#include "State/StoredSettings.h"

#include <ctime>

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>

#include "Platform/UserDefaults.h"

namespace tesmar {

bool StoredSettings::Look::Entry::operator==(const Entry &o) const
{
    return exists == o.exists && device == o.device && inode == o.inode && size == o.size
        && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec
        && changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
}

StoredSettings::Look StoredSettings::look(const QString &path)
{
    const auto entryOf = [](const struct stat &st) {
        Look::Entry e;
        e.exists = true;
        e.device = st.st_dev;
        e.inode = st.st_ino;
        e.size = st.st_size;
        e.modified = st.st_mtim;
        e.changed = st.st_ctim;
        return e;
    };
    Look found;
    struct stat st {};
    const QByteArray file = QFile::encodeName(path);
    if (::stat(file.constData(), &st) == 0)
        found.file = entryOf(st);
    if (::lstat(file.constData(), &st) == 0)
        found.entry = entryOf(st);
    if (::lstat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &st) == 0)
        found.folder = entryOf(st);
    return found;
}

bool StoredSettings::settled(const Look &look)
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const auto old = [&](const Look::Entry &e) {
        return !e.exists || (now.tv_sec - e.modified.tv_sec >= 2 && now.tv_sec - e.changed.tv_sec >= 2);
    };
    return old(look.file) && old(look.entry) && old(look.folder);
}

StoredSettings::StoredSettings(int checkIntervalMs, QObject *parent)
    : QObject(parent), path_(UserDefaults::standardFilePath()), looked_(look(path_)), lookSettled_(settled(looked_)),
      current_(AppSettings::inspect())
{
    if (checkIntervalMs <= 0)
        return;
    // Seconds are soon enough: the timer may be merged with the system's other wake-ups.
    timer_.setTimerType(Qt::VeryCoarseTimer);
    timer_.setInterval(checkIntervalMs);
    connect(&timer_, &QTimer::timeout, this, [this] { check(); });
    timer_.start();
}

bool StoredSettings::check(bool force)
{
    // Looked at before it is read: a change made while it is read is seen at the next look.
    const Look now = look(path_);
    if (!force && lookSettled_ && now == looked_)
        return false;
    looked_ = now;
    lookSettled_ = settled(now);
    AppSettings::Inspection read = AppSettings::inspect();
    if (read == current_)
        return false;
    current_ = std::move(read);
    emit changed();
    return true;
}

} // namespace tesmar
