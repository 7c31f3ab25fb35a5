#include "Platform/NetlinkDump.h"

#include <cerrno>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace tesmar {

bool NetlinkDump::forEachMessage(QByteArrayView datagram,
    const std::function<bool(const nlmsghdr &header, QByteArrayView body)> &fn)
{
    qsizetype offset = 0;
    nlmsghdr header{};
    while (readStruct(datagram, offset, header)) {
        if (header.nlmsg_len < NLMSG_HDRLEN || offset + qsizetype(header.nlmsg_len) > datagram.size())
            return false;
        const QByteArrayView body = datagram.sliced(offset + NLMSG_HDRLEN, header.nlmsg_len - NLMSG_HDRLEN);
        if (!fn(header, body))
            return true;
        offset += NLMSG_ALIGN(header.nlmsg_len);
    }
    // Anything left that is too short for a header is padding only when it is empty.
    return offset >= datagram.size();
}

bool NetlinkDump::forEachAttribute(QByteArrayView body, qsizetype offset,
    const std::function<void(int type, QByteArrayView payload)> &fn)
{
    nlattr attribute{};
    while (readStruct(body, offset, attribute)) {
        if (attribute.nla_len < NLA_HDRLEN || offset + attribute.nla_len > body.size())
            return false;
        fn(attribute.nla_type & NLA_TYPE_MASK, body.sliced(offset + NLA_HDRLEN, attribute.nla_len - NLA_HDRLEN));
        offset += NLA_ALIGN(attribute.nla_len);
    }
    return offset >= body.size();
}

QByteArray NetlinkDump::string(QByteArrayView payload)
{
    const qsizetype end = payload.indexOf('\0');
    return (end >= 0 ? payload.first(end) : payload).toByteArray();
}

NetlinkDump::Outcome NetlinkDump::request(int protocol, QByteArray request,
    const std::function<void(QByteArrayView datagram)> &onDatagram, int timeoutMs, int *error)
{
    const auto fail = [error](int code) {
        if (error)
            *error = code;
        return Outcome::failed;
    };
    if (request.size() < qsizetype(NLMSG_HDRLEN))
        return fail(EINVAL);

    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, protocol);
    if (fd < 0)
        return fail(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    const timeval receiveTimeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receiveTimeout, sizeof receiveTimeout);
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) < 0)
        return fail(errno);

    constexpr quint32 sequence = 1;
    nlmsghdr header{};
    readStruct(request, 0, header);
    header.nlmsg_len = static_cast<quint32>(request.size());
    header.nlmsg_seq = sequence;
    std::memcpy(request.data(), &header, sizeof header);

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, request.constData(), request.size(), 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) < 0)
        return fail(errno);

    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    for (;;) {
        sockaddr_nl sender{};
        socklen_t senderLength = sizeof sender;
        const ssize_t received = ::recvfrom(fd, buffer.data(), buffer.size(), MSG_TRUNC,
            reinterpret_cast<sockaddr *>(&sender), &senderLength);
        if (received < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        if (received > buffer.size())
            return fail(EMSGSIZE);
        if (sender.nl_pid != 0)
            continue; // only the kernel speaks here
        const QByteArrayView datagram(buffer.constData(), received);
        bool done = false;
        int replyError = 0;
        const bool wellFormed = forEachMessage(datagram, [&](const nlmsghdr &reply, QByteArrayView body) {
            if (reply.nlmsg_seq != sequence)
                return true;
            if (reply.nlmsg_type == NLMSG_DONE) {
                done = true;
                return false;
            }
            if (reply.nlmsg_type == NLMSG_ERROR) {
                nlmsgerr message{};
                if (!readStruct(body, 0, message))
                    replyError = EPROTO;
                else if (message.error != 0)
                    replyError = -message.error;
                else
                    done = true; // the acknowledgement that a request with NLM_F_ACK asked for
                return false;
            }
            return true;
        });
        if (replyError != 0)
            return fail(replyError);
        if (!wellFormed)
            return fail(EPROTO);
        onDatagram(datagram);
        if (done)
            return Outcome::done;
    }
}

} // namespace tesmar
