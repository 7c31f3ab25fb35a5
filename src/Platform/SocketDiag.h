#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include <QByteArrayView>
#include <QString>

namespace tesmar {

// Traffic of the user's own processes, from the kernel's TCP sockets: a NETLINK_SOCK_DIAG dump of
// the IPv4 and IPv6 TCP sockets with their tcp_info (bytes received, bytes acknowledged by the
// peer), and the owning process of each socket found through the socket links in
// /proc/<pid>/fd of processes that run under the user's own id. Only reads; never sends.
//
// The dump and the /proc walk block (a walk of a busy machine's processes can take tens of
// milliseconds): call them on worker threads. UDP traffic (QUIC among it) is not seen.
class SocketDiag {
public:
    struct TcpSocket {
        int family = 0;          // AF_INET or AF_INET6
        int state = 0;           // TCP_ESTABLISHED, ...
        QString localAddress;
        quint16 localPort = 0;
        QString remoteAddress;
        quint16 remotePort = 0;
        quint32 uid = 0;
        quint32 inode = 0;       // 0 for sockets no file holds (time-wait, orphans)
        quint64 cookie = 0;      // the kernel's identity of the socket, unique while it lives
        std::optional<quint64> bytesReceived; // tcpi_bytes_received; absent on kernels before 4.1
        std::optional<quint64> bytesAcked;    // tcpi_bytes_acked
        bool operator==(const TcpSocket &) const = default;
    };

    struct Owner {
        qint64 pid = 0;
        QString name; // the process's command name (/proc/<pid>/comm)
        bool operator==(const Owner &) const = default;
    };

    // Bytes one process (all its processes of the same name) moved between two readings.
    struct ProcessBytes {
        QString name;
        quint64 receivedBytes = 0;
        quint64 sentBytes = 0;
        bool operator==(const ProcessBytes &) const = default;
    };

    // Appends the sockets of one datagram of SOCK_DIAG_BY_FAMILY replies; other messages are
    // ignored. False when a message or its attributes are malformed (what came before is kept).
    static bool parseReplies(QByteArrayView datagram, std::vector<TcpSocket> &sockets);

    // Every TCP socket of the calling thread's network namespace that can carry data (listening,
    // time-wait and half-open sockets left out). Absent when sock_diag cannot be used.
    static std::optional<std::vector<TcpSocket>> dumpTcpSockets();

    // The inode in a socket link target, "socket:[12345]"; absent for anything else.
    static std::optional<quint32> socketInode(QByteArrayView linkTarget);

    // The effective user id in the text of /proc/<pid>/status ("Uid:\treal\teffective\t...").
    static std::optional<quint32> effectiveUid(QByteArrayView statusText);

    // The processes under `procRoot` (a /proc-like folder) running with effective user id `uid`
    // that hold the given socket inodes, each inode mapped to the first such process found. The
    // walk ends as soon as every inode is found. Processes that cannot be read are skipped.
    static std::map<quint32, Owner> socketOwners(const std::set<quint32> &inodes, quint32 uid,
        const QString &procRoot = QStringLiteral("/proc"));

    // Turns successive socket dumps into bytes per process. Keeps the counters of every socket
    // from one reading to the next (by cookie), and a cache of socket owners so that /proc is
    // walked only when a socket that moved data has an owner not yet known.
    //
    // Not thread-safe: one reading at a time (any thread).
    class TrafficMeter {
    public:
        using Dump = std::function<std::optional<std::vector<TcpSocket>>()>;
        using Owners = std::function<std::map<quint32, Owner>(const std::set<quint32> &inodes)>;

        // The kernel's sockets, the processes of this user in /proc.
        TrafficMeter();
        TrafficMeter(Dump dump, Owners owners, quint32 uid);

        // The bytes each process moved since the previous reading, one entry per process name
        // with traffic, by name. The first reading only records where the sockets stand and
        // gives an empty list. A socket first seen later was opened since the previous reading,
        // so all its bytes count. Bytes of a socket that closed between two readings are not
        // seen. Only sockets of `uid` whose owner is found count. Absent when the dump failed.
        std::optional<std::vector<ProcessBytes>> measure();

    private:
        struct Seen {
            quint32 inode = 0;
            quint64 received = 0;
            quint64 acked = 0;
        };
        Dump dump_;
        Owners owners_;
        quint32 uid_ = 0;
        bool started_ = false;
        std::unordered_map<quint64, Seen> previous_; // by cookie
        std::unordered_map<quint32, std::optional<QString>> ownerNames_; // inode -> process name, none: not ours
    };
};

} // namespace tesmar
