#include "support/LocalListener.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>

namespace tesmar::test {

namespace {

std::optional<sockaddr_un> addressOf(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address{};
    if (native.isEmpty() || static_cast<std::size_t>(native.size()) >= sizeof address.sun_path)
        return std::nullopt;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, native.constData(), static_cast<std::size_t>(native.size()));
    return address;
}

} // namespace

LocalListener::LocalListener(const QString &path, Mode mode)
{
    const std::optional<sockaddr_un> address = addressOf(path);
    if (!address) {
        error_ = QStringLiteral("no socket can be bound at %1: the path is empty or too long").arg(path);
        return;
    }
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const char *step = fd_ < 0 ? "socket" : nullptr;
    if (!step && ::bind(fd_, reinterpret_cast<const sockaddr *>(&*address), sizeof *address) != 0)
        step = "bind";
    if (!step && mode == Mode::listening && ::listen(fd_, 16) != 0)
        step = "listen";
    if (step) {
        error_ = QStringLiteral("%1 on %2: %3").arg(QLatin1String(step), path, QString::fromLocal8Bit(std::strerror(errno)));
        close();
    }
}

LocalListener::~LocalListener()
{
    close();
}

void LocalListener::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

int LocalListener::takeWaitingConnections()
{
    int count = 0;
    for (;;) {
        pollfd entry{fd_, POLLIN, 0};
        if (fd_ < 0 || ::poll(&entry, 1, 0) != 1)
            return count;
        const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            return count;
        ::close(connection);
        ++count;
    }
}

int connectToLocalSocket(const QString &path)
{
    const std::optional<sockaddr_un> address = addressOf(path);
    if (!address)
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&*address), sizeof *address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace tesmar::test
