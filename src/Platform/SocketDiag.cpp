#include "Platform/SocketDiag.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include <QFile>

#include "Platform/NetlinkDump.h"
#include "Utilities/TextLines.h"

namespace tesmar {

namespace {

// The kernel's TCP states (include/net/tcp_states.h; <netinet/tcp.h> cannot be used next to
// <linux/tcp.h>, which has the tcp_info of this kernel).
enum TcpState : quint32 {
    established = 1, synSent, synReceived, finWait1, finWait2, timeWait, closed, closeWait, lastAck, listening, closing
};

// The states whose sockets can hold data that a process reads or writes.
constexpr quint32 dataStates = (1u << established) | (1u << synSent) | (1u << finWait1) | (1u << finWait2)
    | (1u << closed) | (1u << closeWait) | (1u << lastAck) | (1u << closing);

QString addressText(int family, const __be32 *words)
{
    char buffer[INET6_ADDRSTRLEN] = {};
    if (!::inet_ntop(family, words, buffer, sizeof buffer))
        return {};
    return QString::fromLatin1(buffer);
}

std::optional<quint64> tcpInfoField(QByteArrayView info, std::size_t offset)
{
    quint64 value = 0;
    if (!NetlinkDump::readStruct(info, qsizetype(offset), value))
        return std::nullopt; // a kernel whose tcp_info ends before this field
    return value;
}

std::optional<quint64> parseDecimal(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 19)
        return std::nullopt;
    quint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + quint64(c - '0');
    }
    return value;
}

// A small procfs file relative to a folder descriptor (procfs files report a size of 0).
QByteArray readSmall(int folder, const char *name)
{
    const int fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || text.size() > 64 * 1024)
            break;
        text.append(buffer, n);
    }
    ::close(fd);
    return text;
}

// The command name as /proc/<pid>/comm holds it (one line); the process id when it has none.
QString processName(QByteArray comm, qint64 pid)
{
    if (comm.endsWith('\n'))
        comm.chop(1);
    const QString name = QString::fromUtf8(comm);
    return name.isEmpty() ? QStringLiteral("PID %1").arg(pid) : name;
}

} // namespace

bool SocketDiag::parseReplies(QByteArrayView datagram, std::vector<TcpSocket> &sockets)
{
    bool wellFormed = true;
    const bool messagesOk = NetlinkDump::forEachMessage(datagram, [&](const nlmsghdr &header, QByteArrayView body) {
        if (header.nlmsg_type != SOCK_DIAG_BY_FAMILY)
            return true;
        inet_diag_msg message{};
        if (!NetlinkDump::readStruct(body, 0, message)
            || (message.idiag_family != AF_INET && message.idiag_family != AF_INET6)) {
            wellFormed = false;
            return false;
        }
        TcpSocket socket;
        socket.family = message.idiag_family;
        socket.state = message.idiag_state;
        socket.localAddress = addressText(message.idiag_family, message.id.idiag_src);
        socket.localPort = ntohs(message.id.idiag_sport);
        socket.remoteAddress = addressText(message.idiag_family, message.id.idiag_dst);
        socket.remotePort = ntohs(message.id.idiag_dport);
        socket.uid = message.idiag_uid;
        socket.inode = message.idiag_inode;
        socket.cookie = (quint64(message.id.idiag_cookie[1]) << 32) | message.id.idiag_cookie[0];
        const bool attributesOk = NetlinkDump::forEachAttribute(body, NLMSG_ALIGN(sizeof(inet_diag_msg)),
            [&](int type, QByteArrayView payload) {
                if (type != INET_DIAG_INFO)
                    return;
                socket.bytesAcked = tcpInfoField(payload, offsetof(tcp_info, tcpi_bytes_acked));
                socket.bytesReceived = tcpInfoField(payload, offsetof(tcp_info, tcpi_bytes_received));
            });
        if (!attributesOk) {
            wellFormed = false;
            return false;
        }
        sockets.push_back(std::move(socket));
        return true;
    });
    return messagesOk && wellFormed;
}

std::optional<std::vector<SocketDiag::TcpSocket>> SocketDiag::dumpTcpSockets()
{
    std::vector<TcpSocket> sockets;
    for (const int family : {AF_INET, AF_INET6}) {
        struct {
            nlmsghdr header;
            inet_diag_req_v2 body;
        } request{};
        request.header.nlmsg_len = NLMSG_LENGTH(sizeof(inet_diag_req_v2));
        request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        request.body.sdiag_family = static_cast<__u8>(family);
        request.body.sdiag_protocol = IPPROTO_TCP;
        request.body.idiag_ext = 1u << (INET_DIAG_INFO - 1);
        request.body.idiag_states = dataStates;

        bool wellFormed = true;
        int error = 0;
        const auto outcome = NetlinkDump::request(NETLINK_SOCK_DIAG,
            QByteArray(reinterpret_cast<const char *>(&request), request.header.nlmsg_len),
            [&](QByteArrayView datagram) { wellFormed &= parseReplies(datagram, sockets); }, 2000, &error);
        if (outcome != NetlinkDump::Outcome::done || !wellFormed) {
            // A kernel built without IPv6 has nothing to dump for it; that is no failure.
            if (family == AF_INET6 && (error == ENOENT || error == EAFNOSUPPORT) && wellFormed)
                continue;
            return std::nullopt;
        }
    }
    return sockets;
}

std::optional<quint32> SocketDiag::socketInode(QByteArrayView linkTarget)
{
    static constexpr QByteArrayView prefix("socket:[");
    if (!linkTarget.startsWith(prefix) || !linkTarget.endsWith(']'))
        return std::nullopt;
    const auto value = parseDecimal(linkTarget.sliced(prefix.size(), linkTarget.size() - prefix.size() - 1));
    if (!value || *value > 0xffffffffULL)
        return std::nullopt;
    return static_cast<quint32>(*value);
}

std::optional<quint32> SocketDiag::effectiveUid(QByteArrayView statusText)
{
    for (const QByteArrayView line : textLines(statusText)) {
        if (!line.startsWith("Uid:"))
            continue;
        const QList<QByteArray> fields = line.sliced(4).toByteArray().simplified().split(' ');
        if (fields.size() < 2)
            return std::nullopt;
        const auto uid = parseDecimal(fields[1]);
        if (!uid || *uid > 0xffffffffULL)
            return std::nullopt;
        return static_cast<quint32>(*uid);
    }
    return std::nullopt;
}

std::map<quint32, SocketDiag::Owner> SocketDiag::socketOwners(const std::set<quint32> &inodes, quint32 uid,
    const QString &procRoot)
{
    std::map<quint32, Owner> owners;
    if (inodes.empty())
        return owners;
    const QByteArray rootPath = QFile::encodeName(procRoot);
    DIR *root = ::opendir(rootPath.constData());
    if (!root)
        return owners;
    const int rootFd = ::dirfd(root);

    while (owners.size() < inodes.size()) {
        const dirent *entry = ::readdir(root);
        if (!entry)
            break;
        const auto pid = parseDecimal(QByteArrayView(entry->d_name));
        if (!pid || *pid == 0)
            continue;
        const int processFd = ::openat(rootFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (processFd < 0)
            continue;
        const auto processUid = effectiveUid(readSmall(processFd, "status"));
        DIR *fds = nullptr;
        if (processUid && *processUid == uid) {
            const int fdFolder = ::openat(processFd, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fdFolder >= 0) {
                fds = ::fdopendir(fdFolder);
                if (!fds)
                    ::close(fdFolder);
            }
        }
        if (fds) {
            std::optional<QString> name; // read once, when the process holds a wanted socket
            while (const dirent *fdEntry = ::readdir(fds)) {
                if (fdEntry->d_name[0] == '.')
                    continue;
                char target[64];
                const ssize_t length = ::readlinkat(::dirfd(fds), fdEntry->d_name, target, sizeof target);
                if (length <= 0 || length >= ssize_t(sizeof target))
                    continue;
                const auto inode = socketInode(QByteArrayView(target, length));
                if (!inode || !inodes.contains(*inode) || owners.contains(*inode))
                    continue;
                if (!name)
                    name = processName(readSmall(processFd, "comm"), qint64(*pid));
                owners.emplace(*inode, Owner{qint64(*pid), *name});
            }
            ::closedir(fds);
        }
        ::close(processFd);
    }
    ::closedir(root);
    return owners;
}

SocketDiag::TrafficMeter::TrafficMeter()
    : TrafficMeter(&SocketDiag::dumpTcpSockets,
          [uid = quint32(::geteuid())](const std::set<quint32> &inodes) { return socketOwners(inodes, uid); },
          quint32(::geteuid()))
{
}

SocketDiag::TrafficMeter::TrafficMeter(Dump dump, Owners owners, quint32 uid)
    : dump_(std::move(dump)), owners_(std::move(owners)), uid_(uid)
{
}

std::optional<std::vector<SocketDiag::ProcessBytes>> SocketDiag::TrafficMeter::measure()
{
    const std::optional<std::vector<TcpSocket>> sockets = dump_ ? dump_() : std::nullopt;
    if (!sockets)
        return std::nullopt;

    struct Moved {
        quint32 inode;
        quint64 received;
        quint64 sent;
    };
    std::unordered_map<quint64, Seen> current;
    std::vector<Moved> moved;
    for (const TcpSocket &socket : *sockets) {
        if (socket.uid != uid_ || socket.inode == 0 || (!socket.bytesReceived && !socket.bytesAcked))
            continue;
        const Seen seen{socket.inode, socket.bytesReceived.value_or(0), socket.bytesAcked.value_or(0)};
        current[socket.cookie] = seen;
        if (!started_)
            continue;
        Seen before{};
        if (const auto it = previous_.find(socket.cookie); it != previous_.end() && it->second.inode == seen.inode)
            before = it->second;
        // A socket's counters only grow; a smaller value means a different socket, counted afresh.
        const quint64 received = seen.received >= before.received ? seen.received - before.received : seen.received;
        const quint64 sent = seen.acked >= before.acked ? seen.acked - before.acked : seen.acked;
        if (received > 0 || sent > 0)
            moved.push_back(Moved{seen.inode, received, sent});
    }
    previous_ = std::move(current);
    if (!started_) {
        started_ = true;
        return std::vector<ProcessBytes>{};
    }

    std::set<quint32> unknown;
    for (const Moved &m : moved) {
        if (!ownerNames_.contains(m.inode))
            unknown.insert(m.inode);
    }
    if (!unknown.empty() && owners_) {
        const std::map<quint32, Owner> found = owners_(unknown);
        for (const quint32 inode : unknown) {
            const auto it = found.find(inode);
            // Remembered either way: a socket whose owner is not among the user's processes is
            // not looked for again at every reading.
            ownerNames_[inode] = it != found.end() ? std::optional<QString>(it->second.name) : std::nullopt;
        }
    }
    // Forget the owners of sockets that are gone.
    std::set<quint32> live;
    for (const auto &[cookie, seen] : previous_)
        live.insert(seen.inode);
    std::erase_if(ownerNames_, [&](const auto &entry) { return !live.contains(entry.first); });

    std::map<QString, ProcessBytes> byName;
    for (const Moved &m : moved) {
        const auto owner = ownerNames_.find(m.inode);
        if (owner == ownerNames_.end() || !owner->second)
            continue;
        ProcessBytes &entry = byName[*owner->second];
        entry.name = *owner->second;
        entry.receivedBytes += m.received;
        entry.sentBytes += m.sent;
    }
    std::vector<ProcessBytes> result;
    result.reserve(byName.size());
    for (auto &[name, entry] : byName)
        result.push_back(std::move(entry));
    return result;
}

} // namespace tesmar
