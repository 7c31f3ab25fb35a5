// The one reader of a socket's error queue, on loopback: the ICMP "port unreachable" that datagrams
// to closed ports bring back, in order, with who sent it, where the datagram was going and when
// the message arrived; a read takes no more than asked and never waits.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "Platform/SocketErrorQueue.h"

namespace tesmar {
namespace {

// A datagram socket of `family` that queues the errors of what it sends.
class ProbeSocket {
public:
    ProbeSocket(int family, bool stamped) : family_(family)
    {
        fd_ = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        const int on = 1;
        if (fd_ >= 0 && family == AF_INET)
            ok_ = ::setsockopt(fd_, SOL_IP, IP_RECVERR, &on, sizeof on) == 0;
        else if (fd_ >= 0)
            ok_ = ::setsockopt(fd_, SOL_IPV6, IPV6_RECVERR, &on, sizeof on) == 0;
        if (ok_ && stamped)
            ok_ = ::setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0;
    }
    ~ProbeSocket()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ProbeSocket(const ProbeSocket &) = delete;
    ProbeSocket &operator=(const ProbeSocket &) = delete;

    bool ok() const { return ok_; }
    int fd() const { return fd_; }

    // A port of loopback that nothing listens on: bound, noted and closed.
    quint16 closedPort() const
    {
        const int fd = ::socket(family_, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        sockaddr_storage address = loopback(0);
        socklen_t length = sizeof address;
        quint16 port = 0;
        if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), lengthOf()) == 0
            && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            port = portOf(address);
        ::close(fd);
        return port;
    }

    bool sendTo(quint16 port) const
    {
        const sockaddr_storage address = loopback(port);
        // The error of an earlier datagram is also reported by the next call, which it fails once.
        for (int attempt = 0; attempt < 4; ++attempt) {
            if (::sendto(fd_, "x", 1, 0, reinterpret_cast<const sockaddr *>(&address), lengthOf()) == 1)
                return true;
            if (errno != ECONNREFUSED)
                return false;
        }
        return false;
    }

    // Waits until the queue holds something (POLLERR), at most `timeout`.
    bool waitForError(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const
    {
        pollfd p{fd_, 0, 0};
        return ::poll(&p, 1, static_cast<int>(timeout.count())) == 1 && (p.revents & POLLERR);
    }

    static quint16 portOf(const sockaddr_storage &address)
    {
        if (address.ss_family == AF_INET)
            return ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
        if (address.ss_family == AF_INET6)
            return ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port);
        return 0;
    }

private:
    sockaddr_storage loopback(quint16 port) const
    {
        sockaddr_storage address{};
        if (family_ == AF_INET) {
            auto &v4 = reinterpret_cast<sockaddr_in &>(address);
            v4.sin_family = AF_INET;
            v4.sin_port = htons(port);
            v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        } else {
            auto &v6 = reinterpret_cast<sockaddr_in6 &>(address);
            v6.sin6_family = AF_INET6;
            v6.sin6_port = htons(port);
            v6.sin6_addr = in6addr_loopback;
        }
        return address;
    }
    socklen_t lengthOf() const { return family_ == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6); }

    int family_;
    int fd_ = -1;
    bool ok_ = false;
};

TEST(SocketErrorQueue, AnEmptyQueueGivesNothingAtOnce)
{
    ProbeSocket socket(AF_INET, false);
    ASSERT_TRUE(socket.ok());
    EXPECT_TRUE(SocketErrorQueue::take(socket.fd(), 8).empty());
    EXPECT_TRUE(SocketErrorQueue::take(-1, 8).empty()) << "no socket: nothing, and no harm";
}

// Each family's "port unreachable", as the probers read it: the message's origin, type and code,
// its sender, the datagram's destination, and its arrival when the socket asks for it.
TEST(SocketErrorQueue, APortUnreachableOfEitherFamilyTellsItsSenderAndTheDatagramsDestination)
{
    const struct {
        int family;
        bool stamped;
        quint8 origin;
        quint8 type;
        quint8 code;
        const char *sender;
    } cases[] = {
        {AF_INET, true, SO_EE_ORIGIN_ICMP, ICMP_DEST_UNREACH, ICMP_PORT_UNREACH, "127.0.0.1"},
        {AF_INET, false, SO_EE_ORIGIN_ICMP, ICMP_DEST_UNREACH, ICMP_PORT_UNREACH, "127.0.0.1"},
        {AF_INET6, true, SO_EE_ORIGIN_ICMP6, 1, 4, "::1"}, // destination unreachable, port unreachable
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sender);
        SCOPED_TRACE(c.stamped ? "stamped" : "not stamped");
        ProbeSocket socket(c.family, c.stamped);
        ASSERT_TRUE(socket.ok());
        const quint16 port = socket.closedPort();
        ASSERT_NE(port, 0);
        if (!socket.sendTo(port) && c.family == AF_INET6)
            GTEST_SKIP() << "no IPv6 loopback here";
        ASSERT_TRUE(socket.waitForError());
        const std::vector<SocketErrorQueue::Entry> entries = SocketErrorQueue::take(socket.fd(), 8);
        ASSERT_EQ(entries.size(), 1u);
        const SocketErrorQueue::Entry &e = entries.front();
        EXPECT_TRUE(e.isIcmp());
        EXPECT_EQ(e.isIcmpv6(), c.family == AF_INET6);
        EXPECT_EQ(e.origin, c.origin);
        EXPECT_EQ(e.type, c.type);
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.error, quint32(ECONNREFUSED));
        EXPECT_EQ(e.sender.ss_family, c.family);
        EXPECT_EQ(e.senderText(), QString::fromLatin1(c.sender));
        EXPECT_EQ(e.destination.ss_family, c.family);
        EXPECT_EQ(ProbeSocket::portOf(e.destination), port);
        EXPECT_EQ(e.arrival.has_value(), c.stamped);
        EXPECT_TRUE(SocketErrorQueue::take(socket.fd(), 8).empty()) << "taken off the queue";
    }
}

// A flood is read in turns: no more than asked at a time, in the order the datagrams went.
TEST(SocketErrorQueue, TakesNoMoreThanAskedInTheOrderQueued)
{
    ProbeSocket socket(AF_INET, false);
    ASSERT_TRUE(socket.ok());
    std::vector<quint16> ports;
    for (int i = 0; i < 3; ++i) {
        ports.push_back(socket.closedPort());
        ASSERT_TRUE(socket.sendTo(ports.back()));
    }
    // Loopback answers each datagram as it is sent; the queue holds all three once the last is in.
    std::vector<SocketErrorQueue::Entry> taken;
    for (int round = 0; round < 100 && taken.size() < 2; ++round) {
        ASSERT_TRUE(socket.waitForError());
        for (const SocketErrorQueue::Entry &e : SocketErrorQueue::take(socket.fd(), 2 - int(taken.size())))
            taken.push_back(e);
    }
    ASSERT_EQ(taken.size(), 2u);
    ASSERT_TRUE(socket.waitForError());
    const std::vector<SocketErrorQueue::Entry> rest = SocketErrorQueue::take(socket.fd(), 8);
    ASSERT_EQ(rest.size(), 1u);
    taken.push_back(rest.front());
    for (std::size_t i = 0; i < ports.size(); ++i)
        EXPECT_EQ(ProbeSocket::portOf(taken[i].destination), ports[i]) << i;
}

} // namespace
} // namespace tesmar
