#pragma once

// Raw loopback sockets for connection tests: a listener, a port that refuses, and a listener whose
// accept queue is full so that further handshakes never complete (the kernel drops their SYNs);
// and bulk sending and receiving on a connected socket.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include <QByteArray>
#include <QtGlobal>

namespace tesmar::test {

class LoopbackSocket {
public:
    // Bound to 127.0.0.1 on a free port; listening with `backlog` unless it is negative.
    explicit LoopbackSocket(int backlog)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) < 0)
            return;
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length);
        port_ = ntohs(address.sin_port);
        if (backlog >= 0 && ::listen(fd_, backlog) < 0)
            port_ = 0;
    }
    ~LoopbackSocket()
    {
        for (int fd : clients_)
            ::close(fd);
        if (fd_ >= 0)
            ::close(fd_);
    }
    LoopbackSocket(const LoopbackSocket &) = delete;
    LoopbackSocket &operator=(const LoopbackSocket &) = delete;

    quint16 port() const { return port_; }
    bool ok() const { return port_ != 0; }

    // Connects a client of our own and keeps it open (never accepted); true once it is connected.
    bool connectClient()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port_);
        clients_.push_back(fd);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
            return true;
        pollfd entry{fd, POLLOUT, 0};
        if (::poll(&entry, 1, 2000) != 1)
            return false;
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
        return error == 0;
    }

private:
    int fd_ = -1;
    quint16 port_ = 0;
    std::vector<int> clients_;
};

// A listener that accepts no further handshakes: backlog 0 and one unaccepted connection in its
// queue. Connection attempts to it stay pending until the caller gives up.
class SaturatedListener : public LoopbackSocket {
public:
    SaturatedListener() : LoopbackSocket(0) { saturated_ = ok() && connectClient(); }
    bool saturated() const { return saturated_; }

private:
    bool saturated_ = false;
};

// Sends `count` bytes on a connected socket; false when the connection fails first.
inline bool sendAll(int fd, std::size_t count)
{
    const QByteArray chunk(64 * 1024, 'x');
    while (count > 0) {
        const ssize_t n = ::send(fd, chunk.constData(), std::min<std::size_t>(count, chunk.size()), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        count -= std::size_t(n);
    }
    return true;
}

// Reads and drops `count` bytes from a connected socket; false when it ends or fails first.
inline bool receiveAll(int fd, std::size_t count)
{
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    while (count > 0) {
        const ssize_t n = ::recv(fd, buffer.data(), std::min<std::size_t>(count, buffer.size()), 0);
        if (n <= 0)
            return false;
        count -= std::size_t(n);
    }
    return true;
}

// How many descriptors this process has open.
inline int openDescriptorCount()
{
    int count = 0;
    for (int fd = 0; fd < 4096; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1)
            ++count;
    }
    return count;
}

} // namespace tesmar::test
