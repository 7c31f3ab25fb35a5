#pragma once

#include <memory>
#include <vector>

#include <QByteArrayView>
#include <QObject>
#include <QString>

class QSocketNotifier;

namespace tesmar {

// Datagram probes of IPv4 hosts. A datagram sent to a host proves nothing by itself; the host is
// there only when it answers: a datagram back from the probed address and port, or an ICMP "port
// unreachable" that the probed host itself sent (read from the socket's error queue, IP_RECVERR).
// Errors raised by this machine (no route, address resolution failed) and unreachable messages
// from routers are not answers.
//
// Probes go out from unconnected sockets so that one socket serves many hosts: sending to a
// neighbour whose hardware address is unknown makes the kernel resolve it (ARP) while the datagram
// waits in the kernel. When a socket holds too many waiting datagrams another one is opened.
//
// Lives on the thread that made it (an event loop is needed); `answered` is emitted there. Time
// limits are the caller's: the prober reports answers as they come, for as long as it lives.
class UdpProber : public QObject {
    Q_OBJECT
public:
    enum class Answer { reply, portUnreachable };
    Q_ENUM(Answer)

    explicit UdpProber(QObject *parent = nullptr);
    ~UdpProber() override;

    // Sends one datagram to a dotted IPv4 address. False when it could not be handed to the
    // kernel (not an IPv4 address, no socket, the kernel refused it).
    bool send(const QString &ipv4Address, quint16 port, QByteArrayView payload = {});

    // Datagrams that could not be sent so far.
    int failedSends() const { return failedSends_; }

signals:
    void answered(const QString &address, quint16 port, tesmar::UdpProber::Answer answer);

private:
    struct Socket;
    Socket *openSocket();
    void drain(Socket &socket);

    std::vector<std::unique_ptr<Socket>> sockets_;
    int failedSends_ = 0;
};

QString text(UdpProber::Answer answer); // "reply", "port unreachable"

} // namespace tesmar
