#include "Platform/MonitorLock.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

namespace tesmar {

MonitorLock::MonitorLock(QString storePath) : path_(pathFor(storePath)) {}

MonitorLock::~MonitorLock() { release(); }

QString MonitorLock::pathFor(const QString &storePath) { return storePath + QStringLiteral(".monitor.lock"); }

MonitorLock::State MonitorLock::tryLock()
{
    if (fd_ >= 0)
        return State::held;
    problem_.clear();
    const auto unavailable = [this](const QString &why) {
        problem_ = path_ + why;
        return State::unavailable;
    };
    const QByteArray native = QFile::encodeName(path_);
    // Never through a link, and a FIFO in its place does not hold the open up.
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP)
            return unavailable(QStringLiteral(" is a link; Tesmar locks no file through one"));
        return unavailable(QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return unavailable(QStringLiteral(" is not a file of yours"));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd); // a descriptor of our own file that holds no lock: nobody else's lock goes with it
        if (error == EWOULDBLOCK)
            return State::busy;
        return unavailable(QStringLiteral(" cannot be locked: ") + QString::fromLocal8Bit(std::strerror(error)));
    }
    // For whoever looks: the process that monitors.
    const QByteArray pid = QByteArray::number(static_cast<qint64>(::getpid())) + '\n';
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.constData(), static_cast<size_t>(pid.size()), 0) < 0) {
        // The lock holds without its note.
    }
    fd_ = fd;
    return State::held;
}

void MonitorLock::release()
{
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1)); // closing releases the flock
}

} // namespace tesmar
