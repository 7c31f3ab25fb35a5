#pragma once

#include <sys/socket.h>

#include <ctime>
#include <optional>
#include <vector>

#include <QString>

namespace tesmar {

// The errors the kernel queued on a socket about the packets it sent (IP_RECVERR, IPV6_RECVERR): an
// ICMP message that came back about a datagram or a connection attempt (or an error of this
// machine's own), who sent it, and where the packet it is about was going. The one reader of that
// queue for every prober: connection attempts, traceroute probes and datagram probes.
class SocketErrorQueue {
public:
    struct Entry {
        quint8 origin = 0; // SO_EE_ORIGIN_ICMP, SO_EE_ORIGIN_ICMP6, SO_EE_ORIGIN_LOCAL, ...
        quint8 type = 0;   // the ICMP (ICMPv6) message's type and code
        quint8 code = 0;
        quint32 error = 0; // the errno it stands for
        sockaddr_storage sender{};      // who sent the message; family AF_UNSPEC when not told
        sockaddr_storage destination{}; // where the packet it is about was sent; AF_UNSPEC when not told
        std::optional<timespec> arrival; // when it arrived (CLOCK_REALTIME), on a socket with SO_TIMESTAMPNS

        // Whether it is an ICMP or ICMPv6 message from the network, not an error of this machine's.
        bool isIcmp() const;
        bool isIcmpv6() const;
        // The sender as numeric text, with its zone when link-local; empty when not told.
        QString senderText() const;
    };

    // Takes up to `limit` entries off the error queue of socket `fd`, in the order they were queued;
    // fewer when the queue empties first. Never waits.
    static std::vector<Entry> take(int fd, int limit);
};

} // namespace tesmar
