#include "support/ForeignListener.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QList>

#include "support/LocalListener.h"

namespace tesmar::test {

namespace {

constexpr char endOfConnections[] = "end of the connections\n";

bool readAll(int fd, void *buffer, std::size_t size, const QDeadlineTimer &deadline)
{
    auto *bytes = static_cast<char *>(buffer);
    std::size_t done = 0;
    while (done < size) {
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(std::max<qint64>(0, deadline.remainingTime())));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const ssize_t got = ::read(fd, bytes + done, size - done);
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// The child: only calls that are safe after fork() in a process with threads.
[[noreturn]] void serveAsOtherUser(int listener, int reports, uid_t uid)
{
    if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0 || ::listen(listener, 16) != 0)
        ::_exit(2);
    const char ready = 'R';
    if (::write(reports, &ready, 1) != 1)
        ::_exit(3);
    for (;;) {
        const int connection = ::accept(listener, nullptr, nullptr);
        if (connection < 0) {
            if (errno == EINTR)
                continue;
            ::_exit(4);
        }
        const std::size_t forgedLength = std::strlen(ForeignListener::forgedAnswer);
        ::send(connection, ForeignListener::forgedAnswer, forgedLength, MSG_NOSIGNAL);
        char received[16 * 1024];
        std::uint32_t length = 0;
        for (;;) {
            pollfd entry{connection, POLLIN, 0};
            if (::poll(&entry, 1, 10000) <= 0)
                break;
            const ssize_t got = ::read(connection, received + length, sizeof received - length);
            if (got <= 0)
                break;
            length += static_cast<std::uint32_t>(got);
            if (length == sizeof received)
                break;
        }
        ::close(connection);
        if (::write(reports, &length, sizeof length) != sizeof length || ::write(reports, received, length) != static_cast<ssize_t>(length))
            ::_exit(5);
    }
}

} // namespace

ForeignListener::ForeignListener(const QString &path, uid_t uid) : path_(path), uid_(uid) {}

ForeignListener::~ForeignListener()
{
    if (child_ > 0) {
        ::kill(child_, SIGKILL);
        ::waitpid(child_, nullptr, 0);
    }
    if (reports_ >= 0)
        ::close(reports_);
}

uid_t ForeignListener::otherUser()
{
    const passwd *nobody = ::getpwnam("nobody");
    return nobody ? nobody->pw_uid : 65534;
}

bool ForeignListener::start(QString *error)
{
    const auto fail = [error](const QString &why) {
        *error = why;
        return false;
    };
    if (::geteuid() != 0)
        return fail(QStringLiteral("a listener of another user needs root"));
    LocalListener bound(path_, LocalListener::Mode::boundOnly);
    if (!bound.ok())
        return fail(bound.error());
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0)
        return fail(QStringLiteral("no pipe"));
    child_ = ::fork();
    if (child_ == 0) {
        ::close(channel[0]);
        serveAsOtherUser(bound.descriptor(), channel[1], uid_);
    }
    bound.close();
    ::close(channel[1]);
    reports_ = channel[0];
    if (child_ < 0)
        return fail(QStringLiteral("fork failed"));
    char ready = 0;
    if (!readAll(reports_, &ready, 1, QDeadlineTimer(30000)) || ready != 'R')
        return fail(QStringLiteral("the listener did not start as user %1").arg(uid_));
    return true;
}

std::optional<QByteArray> ForeignListener::nextConnection(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    std::uint32_t length = 0;
    if (reports_ < 0 || !readAll(reports_, &length, sizeof length, deadline))
        return std::nullopt;
    QByteArray bytes(static_cast<qsizetype>(length), '\0');
    if (length > 0 && !readAll(reports_, bytes.data(), length, deadline))
        return std::nullopt;
    return bytes;
}

std::optional<QList<QByteArray>> ForeignListener::connectionsSoFar(int timeoutMs)
{
    // A connection of our own, after every one made before: the listener takes them in order.
    const int fd = connectToLocalSocket(path_);
    if (fd < 0)
        return std::nullopt;
    const bool sent = ::send(fd, endOfConnections, sizeof endOfConnections - 1, MSG_NOSIGNAL) == sizeof endOfConnections - 1;
    ::close(fd);
    if (!sent)
        return std::nullopt;
    const QDeadlineTimer deadline(timeoutMs);
    QList<QByteArray> connections;
    for (;;) {
        std::optional<QByteArray> next = nextConnection(static_cast<int>(std::max<qint64>(0, deadline.remainingTime())));
        if (!next)
            return std::nullopt;
        if (*next == QByteArray(endOfConnections))
            return connections;
        connections << *next;
    }
}

} // namespace tesmar::test
