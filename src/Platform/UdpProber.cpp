#include "Platform/UdpProber.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include <QPointer>
#include <QSocketNotifier>

#include "Platform/NameResolver.h"
#include "Platform/SocketErrorQueue.h"

namespace tesmar {

namespace {

constexpr std::size_t maximumSockets = 16;
constexpr int pendingErrorRetries = 4;
constexpr int drainLimit = 1024; // per wake-up, so a flood cannot hold the event loop

struct Received {
    QString address;
    quint16 port = 0;
    UdpProber::Answer answer = UdpProber::Answer::reply;
};

std::optional<in_addr> ipv4(const QString &text)
{
    const QByteArray latin = text.toLatin1();
    in_addr address{};
    if (latin.size() > INET_ADDRSTRLEN || ::inet_pton(AF_INET, latin.constData(), &address) != 1)
        return std::nullopt;
    return address;
}

// Errors that a UDP socket reports on the next call for an ICMP message about an earlier datagram.
bool isPendingIcmpError(int error)
{
    return error == ECONNREFUSED || error == EHOSTUNREACH || error == ENETUNREACH || error == EHOSTDOWN
        || error == EPROTO || error == EMSGSIZE;
}

} // namespace

struct UdpProber::Socket {
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;

    ~Socket()
    {
        notifier.reset();
        if (fd >= 0)
            ::close(fd);
    }
};

UdpProber::UdpProber(QObject *parent) : QObject(parent) {}

UdpProber::~UdpProber() = default;

UdpProber::Socket *UdpProber::openSocket()
{
    if (sockets_.size() >= maximumSockets)
        return nullptr;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0)
        return nullptr;
    const int on = 1;
    ::setsockopt(fd, SOL_IP, IP_RECVERR, &on, sizeof on);
    // Datagrams waiting for address resolution count against the send buffer; ask for room for
    // a few hundred (the kernel caps this at its own maximum).
    const int sendBuffer = 1 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);

    auto socket = std::make_unique<Socket>();
    socket->fd = fd;
    socket->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    Socket *raw = socket.get();
    connect(socket->notifier.get(), &QSocketNotifier::activated, this, [this, raw] { drain(*raw); });
    sockets_.push_back(std::move(socket));
    return raw;
}

bool UdpProber::send(const QString &ipv4Address, quint16 port, QByteArrayView payload)
{
    const std::optional<in_addr> address = ipv4(ipv4Address);
    if (!address) {
        ++failedSends_;
        return false;
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr = *address;

    Socket *socket = sockets_.empty() ? openSocket() : sockets_.back().get();
    int retries = 0;
    while (socket) {
        const ssize_t sent = ::sendto(socket->fd, payload.data(), static_cast<size_t>(payload.size()), MSG_NOSIGNAL,
            reinterpret_cast<const sockaddr *>(&target), sizeof target);
        if (sent >= 0)
            return true;
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS) {
            // This socket's buffer is full of datagrams waiting for their neighbours: use another.
            socket = openSocket();
            continue;
        }
        if (isPendingIcmpError(error) && ++retries <= pendingErrorRetries)
            continue; // the error was about an earlier datagram and has now been consumed
        break;
    }
    ++failedSends_;
    return false;
}

void UdpProber::drain(Socket &socket)
{
    std::vector<Received> received;

    for (const SocketErrorQueue::Entry &entry : SocketErrorQueue::take(socket.fd, drainLimit)) {
        if (entry.origin != SO_EE_ORIGIN_ICMP || entry.type != ICMP_DEST_UNREACH || entry.code != ICMP_PORT_UNREACH)
            continue;
        // The ICMP sender must be the probed host itself; a router's message says nothing of it.
        if (entry.sender.ss_family != AF_INET || entry.destination.ss_family != AF_INET)
            continue;
        const auto &sender = reinterpret_cast<const sockaddr_in &>(entry.sender);
        const auto &original = reinterpret_cast<const sockaddr_in &>(entry.destination);
        if (sender.sin_addr.s_addr != original.sin_addr.s_addr)
            continue;
        received.push_back({NameResolver::ipv4Text(&original.sin_addr), ntohs(original.sin_port), Answer::portUnreachable});
    }

    for (int i = 0; i < drainLimit; ++i) {
        char data[2048];
        sockaddr_in source{};
        socklen_t length = sizeof source;
        const ssize_t n = ::recvfrom(socket.fd, data, sizeof data, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&source), &length);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            continue; // a pending ICMP error reported here; the error queue above holds the details
        }
        if (source.sin_family != AF_INET)
            continue;
        received.push_back({NameResolver::ipv4Text(&source.sin_addr), ntohs(source.sin_port), Answer::reply});
    }

    // Emitted last: a receiver may destroy this prober.
    QPointer<UdpProber> self(this);
    for (const Received &r : received) {
        if (!self)
            return;
        emit answered(r.address, r.port, r.answer);
    }
}

QString text(UdpProber::Answer answer)
{
    switch (answer) {
    case UdpProber::Answer::reply: return QStringLiteral("reply");
    case UdpProber::Answer::portUnreachable: return QStringLiteral("port unreachable");
    }
    return {};
}

} // namespace tesmar
