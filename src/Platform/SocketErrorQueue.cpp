#include "Platform/SocketErrorQueue.h"

#include <linux/errqueue.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

#include "Platform/NameResolver.h"

namespace tesmar {

namespace {

// The length of a socket address of `family`; 0 for any other family.
socklen_t addressLength(int family)
{
    if (family == AF_INET)
        return sizeof(sockaddr_in);
    if (family == AF_INET6)
        return sizeof(sockaddr_in6);
    return 0;
}

// The error and its sender from one IP_RECVERR (IPV6_RECVERR) control message; false when it is too
// short to hold the error.
bool readError(const cmsghdr &c, SocketErrorQueue::Entry &entry)
{
    if (c.cmsg_len < CMSG_LEN(sizeof(sock_extended_err)))
        return false;
    sock_extended_err error{};
    std::memcpy(&error, CMSG_DATA(&c), sizeof error);
    entry.origin = error.ee_origin;
    entry.type = error.ee_type;
    entry.code = error.ee_code;
    entry.error = error.ee_errno;
    // The sender's address follows the error, when the message leaves room for it.
    const std::size_t room = c.cmsg_len - CMSG_LEN(sizeof(sock_extended_err));
    const auto *offender = reinterpret_cast<const unsigned char *>(CMSG_DATA(&c)) + sizeof(sock_extended_err);
    sockaddr_storage sender{};
    std::memcpy(&sender, offender, std::min(room, sizeof sender));
    const socklen_t needed = addressLength(sender.ss_family);
    if (needed > 0 && room >= needed)
        entry.sender = sender;
    return true;
}

} // namespace

bool SocketErrorQueue::Entry::isIcmp() const { return origin == SO_EE_ORIGIN_ICMP || origin == SO_EE_ORIGIN_ICMP6; }

bool SocketErrorQueue::Entry::isIcmpv6() const { return origin == SO_EE_ORIGIN_ICMP6; }

QString SocketErrorQueue::Entry::senderText() const
{
    const socklen_t length = addressLength(sender.ss_family);
    if (length == 0)
        return {};
    return NameResolver::numericText(reinterpret_cast<const sockaddr *>(&sender), length);
}

std::vector<SocketErrorQueue::Entry> SocketErrorQueue::take(int fd, int limit)
{
    std::vector<Entry> entries;
    for (int i = 0; i < limit; ++i) {
        char data[64]; // the start of the packet the error is about, which no caller needs
        alignas(cmsghdr) char control[512];
        sockaddr_storage destination{};
        iovec io{data, sizeof data};
        msghdr message{};
        message.msg_name = &destination;
        message.msg_namelen = sizeof destination;
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        if (::recvmsg(fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0)
            break; // EAGAIN: the queue is empty
        Entry entry;
        if (message.msg_namelen >= addressLength(destination.ss_family) && addressLength(destination.ss_family) > 0)
            entry.destination = destination;
        bool hasError = false;
        for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS && c->cmsg_len >= CMSG_LEN(sizeof(timespec))) {
                timespec stamp{};
                std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
                entry.arrival = stamp;
            }
            const bool v4 = c->cmsg_level == SOL_IP && c->cmsg_type == IP_RECVERR;
            const bool v6 = c->cmsg_level == SOL_IPV6 && c->cmsg_type == IPV6_RECVERR;
            if ((v4 || v6) && !hasError)
                hasError = readError(*c, entry);
        }
        if (hasError)
            entries.push_back(entry);
    }
    return entries;
}

} // namespace tesmar
