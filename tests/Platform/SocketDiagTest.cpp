// Per-process TCP traffic: sock_diag replies, socket links in /proc, and the meter that turns
// successive dumps into bytes per process.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <thread>

#include <QDir>
#include <QFile>

#include "Platform/SocketDiag.h"
#include "support/LoopbackSockets.h"
#include "support/TestEnvironment.h"

namespace tesmar {
namespace {

using TcpSocket = SocketDiag::TcpSocket;
using test::receiveAll;
using test::sendAll;

// --- sock_diag replies -----------------------------------------------------------------------

void appendAttribute(QByteArray &body, int type, QByteArrayView payload)
{
    nlattr attribute{};
    attribute.nla_len = static_cast<quint16>(NLA_HDRLEN + payload.size());
    attribute.nla_type = static_cast<quint16>(type);
    body.append(reinterpret_cast<const char *>(&attribute), sizeof attribute);
    body.append(payload.data(), payload.size());
    body.append(QByteArray(NLA_ALIGN(attribute.nla_len) - attribute.nla_len, '\0'));
}

QByteArray message(int type, const QByteArray &body)
{
    nlmsghdr header{};
    header.nlmsg_len = NLMSG_HDRLEN + body.size();
    header.nlmsg_type = static_cast<quint16>(type);
    header.nlmsg_flags = NLM_F_MULTI;
    QByteArray bytes(reinterpret_cast<const char *>(&header), sizeof header);
    bytes.append(body);
    bytes.append(QByteArray(NLMSG_ALIGN(bytes.size()) - bytes.size(), '\0'));
    return bytes;
}

struct SocketSpec {
    int family = AF_INET;
    int state = 1; // established
    const char *local = "127.0.0.1";
    quint16 localPort = 0;
    const char *remote = "127.0.0.1";
    quint16 remotePort = 0;
    quint32 uid = 1000;
    quint32 inode = 0;
    quint64 cookie = 0;
    std::optional<std::pair<quint64, quint64>> bytes; // received, acked; absent: no INET_DIAG_INFO
    std::size_t infoLength = sizeof(tcp_info);        // a shorter tcp_info, as older kernels send
};

QByteArray diagMessage(const SocketSpec &spec)
{
    inet_diag_msg diag{};
    diag.idiag_family = static_cast<__u8>(spec.family);
    diag.idiag_state = static_cast<__u8>(spec.state);
    diag.id.idiag_sport = htons(spec.localPort);
    diag.id.idiag_dport = htons(spec.remotePort);
    ::inet_pton(spec.family, spec.local, diag.id.idiag_src);
    ::inet_pton(spec.family, spec.remote, diag.id.idiag_dst);
    diag.id.idiag_cookie[0] = static_cast<quint32>(spec.cookie);
    diag.id.idiag_cookie[1] = static_cast<quint32>(spec.cookie >> 32);
    diag.idiag_uid = spec.uid;
    diag.idiag_inode = spec.inode;
    QByteArray body(reinterpret_cast<const char *>(&diag), sizeof diag);
    body.append(QByteArray(NLMSG_ALIGN(sizeof diag) - sizeof diag, '\0'));
    // An extension before the one that matters, which must be passed over.
    const quint32 memory[4] = {1, 2, 3, 4};
    appendAttribute(body, INET_DIAG_MEMINFO, QByteArrayView(reinterpret_cast<const char *>(memory), sizeof memory));
    if (spec.bytes) {
        tcp_info info{};
        info.tcpi_state = static_cast<__u8>(spec.state);
        info.tcpi_bytes_acked = spec.bytes->second;
        info.tcpi_bytes_received = spec.bytes->first;
        info.tcpi_segs_out = 77; // a neighbour that must not be read for the byte counts
        appendAttribute(body, INET_DIAG_INFO, QByteArrayView(reinterpret_cast<const char *>(&info), spec.infoLength));
    }
    return message(SOCK_DIAG_BY_FAMILY, body);
}

TEST(SocketDiagTest, RepliesGiveAddressesOwnerAndByteCounts)
{
    SocketSpec v4;
    v4.local = "10.0.0.5";
    v4.localPort = 51234;
    v4.remote = "93.184.216.34";
    v4.remotePort = 443;
    v4.uid = 1000;
    v4.inode = 4242;
    v4.cookie = 0x1122334455667788ULL;
    v4.bytes = {{6'000'000'000ULL, 123'456ULL}};
    SocketSpec v6;
    v6.family = AF_INET6;
    v6.state = 8; // close-wait
    v6.local = "2001:db8::1";
    v6.localPort = 40000;
    v6.remote = "2001:db8::2";
    v6.remotePort = 22;
    v6.uid = 0;
    v6.inode = 99;
    v6.cookie = 5;
    v6.bytes = {{10, 20}};

    std::vector<TcpSocket> sockets;
    ASSERT_TRUE(SocketDiag::parseReplies(diagMessage(v4) + message(NLMSG_NOOP, {}) + diagMessage(v6), sockets));
    ASSERT_EQ(sockets.size(), 2u);
    EXPECT_EQ(sockets[0], (TcpSocket{AF_INET, 1, QStringLiteral("10.0.0.5"), 51234, QStringLiteral("93.184.216.34"), 443,
                              1000, 4242, 0x1122334455667788ULL, 6'000'000'000ULL, 123'456ULL}));
    EXPECT_EQ(sockets[1], (TcpSocket{AF_INET6, 8, QStringLiteral("2001:db8::1"), 40000, QStringLiteral("2001:db8::2"), 22,
                              0, 99, 5, 10ULL, 20ULL}));
}

TEST(SocketDiagTest, ByteCountsAreAbsentWhenTheKernelDoesNotGiveThem)
{
    SocketSpec noInfo;
    noInfo.inode = 1;
    SocketSpec oldKernel; // tcp_info ends before the byte counts (kernels before 4.1)
    oldKernel.inode = 2;
    oldKernel.bytes = {{10, 20}};
    oldKernel.infoLength = offsetof(tcp_info, tcpi_bytes_acked);
    SocketSpec ackedOnly; // ends between the two counts
    ackedOnly.inode = 3;
    ackedOnly.bytes = {{10, 20}};
    ackedOnly.infoLength = offsetof(tcp_info, tcpi_bytes_acked) + sizeof(quint64);

    std::vector<TcpSocket> sockets;
    ASSERT_TRUE(SocketDiag::parseReplies(diagMessage(noInfo) + diagMessage(oldKernel) + diagMessage(ackedOnly), sockets));
    ASSERT_EQ(sockets.size(), 3u);
    EXPECT_FALSE(sockets[0].bytesReceived || sockets[0].bytesAcked);
    EXPECT_FALSE(sockets[1].bytesReceived || sockets[1].bytesAcked);
    EXPECT_EQ(sockets[2].bytesAcked, 20ULL);
    EXPECT_FALSE(sockets[2].bytesReceived.has_value());
}

TEST(SocketDiagTest, MalformedRepliesKeepWhatCameBefore)
{
    SocketSpec good;
    good.inode = 7;
    good.bytes = {{1, 2}};
    const QByteArray first = diagMessage(good);

    QByteArray longAttribute = diagMessage(good);
    const int attributeOffset = NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(inet_diag_msg));
    const quint16 tooLong = 0x7fff;
    std::memcpy(longAttribute.data() + attributeOffset, &tooLong, sizeof tooLong);

    QByteArray truncated = diagMessage(good);
    truncated.truncate(NLMSG_HDRLEN + 20); // the header still claims the whole message

    const QByteArray shortBody = message(SOCK_DIAG_BY_FAMILY, QByteArray(10, '\0'));
    SocketSpec local;
    local.inode = 8;
    QByteArray wrongFamily = diagMessage(local);
    wrongFamily[NLMSG_HDRLEN] = char(AF_UNIX);

    struct Case {
        QByteArray bad;
        const char *why;
    };
    const Case cases[] = {
        {longAttribute, "an attribute longer than its message"},
        {truncated, "a message cut short"},
        {shortBody, "a body too short for inet_diag_msg"},
        {wrongFamily, "a family that is not IPv4 or IPv6"},
    };
    for (const Case &c : cases) {
        std::vector<TcpSocket> sockets;
        EXPECT_FALSE(SocketDiag::parseReplies(first + c.bad, sockets)) << c.why;
        ASSERT_EQ(sockets.size(), 1u) << c.why;
        EXPECT_EQ(sockets[0].inode, 7u) << c.why;
    }
}

// --- /proc ---------------------------------------------------------------------------------

TEST(SocketDiagTest, SocketLinkTargetsAndStatusLines)
{
    const std::pair<const char *, std::optional<quint32>> links[] = {
        {"socket:[123]", 123u},
        {"socket:[4294967295]", 4294967295u},
        {"socket:[4294967296]", std::nullopt},
        {"socket:[]", std::nullopt},
        {"socket:[12a]", std::nullopt},
        {"socket:[-1]", std::nullopt},
        {"socket:123", std::nullopt},
        {"pipe:[123]", std::nullopt},
        {"/dev/null", std::nullopt},
        {"anon_inode:[eventfd]", std::nullopt},
    };
    for (const auto &[target, inode] : links)
        EXPECT_EQ(SocketDiag::socketInode(target), inode) << target;

    const std::pair<const char *, std::optional<quint32>> statuses[] = {
        {"Name:\tfirefox\nUmask:\t0022\nState:\tS (sleeping)\nUid:\t1000\t1001\t1000\t1000\nGid:\t100\t100\t100\t100\n", 1001u},
        {"Uid:\t0\t0\t0\t0\n", 0u},
        {"Name:\tx\nGid:\t1\t1\t1\t1\n", std::nullopt},
        {"Uid:\t1000\n", std::nullopt},
        {"Uid:\t1000\tabc\t1000\t1000\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[status, uid] : statuses)
        EXPECT_EQ(SocketDiag::effectiveUid(status), uid) << status;
}

// A /proc-like folder with processes, their owners and their open files.
class ProcTree {
public:
    void process(int pid, quint32 uid, const QByteArray &comm, const std::vector<std::pair<int, QByteArray>> &fds,
        bool withFdFolder = true, bool withStatus = true)
    {
        QDir folder(dir_.path() + QLatin1Char('/') + QString::number(pid));
        ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
        if (withStatus)
            write(folder.filePath(QStringLiteral("status")),
                "Name:\t" + comm + "\nUid:\t" + QByteArray::number(uid) + '\t' + QByteArray::number(uid) + '\t'
                    + QByteArray::number(uid) + '\t' + QByteArray::number(uid) + '\n');
        write(folder.filePath(QStringLiteral("comm")), comm + '\n');
        if (!withFdFolder)
            return;
        ASSERT_TRUE(folder.mkpath(QStringLiteral("fd")));
        for (const auto &[fd, target] : fds) {
            const QByteArray link = QFile::encodeName(folder.filePath(QStringLiteral("fd/") + QString::number(fd)));
            ASSERT_EQ(::symlink(target.constData(), link.constData()), 0);
        }
    }
    QString path() const { return dir_.path(); }
    QString file(const QString &name) const { return dir_.file(name); }

private:
    static void write(const QString &path, const QByteArray &content)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    test::ScratchDir dir_;
};

TEST(SocketDiagTest, SocketsMapToTheUsersOwnProcesses)
{
    ProcTree proc;
    proc.process(100, 1000, "firefox", {{0, "/dev/null"}, {3, "socket:[555]"}, {4, "pipe:[9]"}, {5, "socket:[556]"}});
    proc.process(101, 1000, "firefox", {{7, "socket:[557]"}});
    proc.process(102, 1000, "Web Content", {{3, "socket:[558]"}});
    proc.process(200, 0, "sshd", {{3, "socket:[777]"}});        // another user's process
    proc.process(300, 1000, "defunct", {}, false);                 // no fd folder to read
    proc.process(301, 1000, "nostatus", {{3, "socket:[888]"}}, true, false);
    ASSERT_EQ(::symlink("100", QFile::encodeName(proc.file(QStringLiteral("self"))).constData()), 0);
    QDir(proc.path()).mkpath(QStringLiteral("net"));

    const auto owners = SocketDiag::socketOwners({555, 556, 557, 558, 777, 888, 999}, 1000, proc.path());
    const std::map<quint32, SocketDiag::Owner> expected{
        {555, {100, QStringLiteral("firefox")}},
        {556, {100, QStringLiteral("firefox")}},
        {557, {101, QStringLiteral("firefox")}},
        {558, {102, QStringLiteral("Web Content")}},
    };
    EXPECT_EQ(owners, expected);

    EXPECT_TRUE(SocketDiag::socketOwners({}, 1000, proc.path()).empty());
    EXPECT_TRUE(SocketDiag::socketOwners({555}, 1000, proc.file(QStringLiteral("missing"))).empty());
    EXPECT_EQ(SocketDiag::socketOwners({777}, 0, proc.path()), (std::map<quint32, SocketDiag::Owner>{{777, {200, QStringLiteral("sshd")}}}));
}

// --- The meter -------------------------------------------------------------------------------

TcpSocket socket(quint64 cookie, quint32 inode, quint64 received, quint64 acked, quint32 uid = 1000)
{
    TcpSocket s;
    s.family = AF_INET;
    s.state = 1;
    s.uid = uid;
    s.inode = inode;
    s.cookie = cookie;
    s.bytesReceived = received;
    s.bytesAcked = acked;
    return s;
}

class ScriptedSockets {
public:
    std::optional<std::vector<TcpSocket>> next;
    std::vector<std::set<quint32>> ownerRequests;
    std::map<quint32, SocketDiag::Owner> owners;

    SocketDiag::TrafficMeter meter()
    {
        return SocketDiag::TrafficMeter([this] { return next; },
            [this](const std::set<quint32> &inodes) {
                ownerRequests.push_back(inodes);
                std::map<quint32, SocketDiag::Owner> found;
                for (quint32 inode : inodes)
                    if (owners.contains(inode))
                        found[inode] = owners[inode];
                return found;
            },
            1000);
    }
};

using Bytes = std::vector<SocketDiag::ProcessBytes>;

TEST(SocketDiagTest, MeterCountsBytesPerProcessBetweenReadings)
{
    ScriptedSockets script;
    script.owners = {{10, {1, QStringLiteral("firefox")}}, {11, {2, QStringLiteral("firefox")}}, {13, {3, QStringLiteral("curl")}}};
    SocketDiag::TrafficMeter meter = script.meter();

    // The first reading only notes where the sockets stand.
    script.next = std::vector{socket(1, 10, 100, 50), socket(2, 11, 0, 0), socket(3, 12, 1000, 0, /*uid*/ 0)};
    EXPECT_EQ(meter.measure(), Bytes{});
    EXPECT_TRUE(script.ownerRequests.empty());

    TcpSocket timeWait = socket(5, 0, 900, 900);
    TcpSocket noInfo = socket(6, 14, 0, 0);
    noInfo.bytesReceived.reset();
    noInfo.bytesAcked.reset();
    script.next = std::vector{socket(1, 10, 300, 80), socket(2, 11, 10, 0), socket(3, 12, 5000, 0, 0),
        socket(4, 13, 40, 0) /* opened since: all of it counts */, timeWait, noInfo};
    EXPECT_EQ(meter.measure(), (Bytes{{QStringLiteral("curl"), 40, 0}, {QStringLiteral("firefox"), 210, 30}}));
    // Other users' sockets are never looked up.
    ASSERT_EQ(script.ownerRequests.size(), 1u);
    EXPECT_EQ(script.ownerRequests[0], (std::set<quint32>{10, 11, 13}));

    // Nothing moved; a socket closed.
    script.next = std::vector{socket(1, 10, 300, 80), socket(4, 13, 40, 0)};
    EXPECT_EQ(meter.measure(), Bytes{});

    // Known owners are not looked up again.
    script.next = std::vector{socket(1, 10, 400, 80), socket(4, 13, 40, 5)};
    EXPECT_EQ(meter.measure(), (Bytes{{QStringLiteral("curl"), 0, 5}, {QStringLiteral("firefox"), 100, 0}}));
    EXPECT_EQ(script.ownerRequests.size(), 1u);
}

TEST(SocketDiagTest, MeterCountsAReusedCookieAfreshAndSkipsSocketsWithoutAKnownOwner)
{
    ScriptedSockets script;
    script.owners = {{10, {1, QStringLiteral("app")}}, {20, {1, QStringLiteral("app")}}};
    SocketDiag::TrafficMeter meter = script.meter();
    script.next = std::vector{socket(1, 10, 1000, 1000)};
    ASSERT_EQ(meter.measure(), Bytes{});

    // The same cookie on another inode is another socket; an owner that cannot be found (a process
    // of another user namespace, one that has exited) is skipped and not looked for again.
    script.next = std::vector{socket(1, 20, 30, 40), socket(2, 30, 500, 500)};
    EXPECT_EQ(meter.measure(), (Bytes{{QStringLiteral("app"), 30, 40}}));
    script.next = std::vector{socket(1, 20, 60, 40), socket(2, 30, 900, 500)};
    EXPECT_EQ(meter.measure(), (Bytes{{QStringLiteral("app"), 30, 0}}));
    ASSERT_EQ(script.ownerRequests.size(), 1u);
    EXPECT_EQ(script.ownerRequests[0], (std::set<quint32>{20, 30}));

    // A failed dump is no reading: the next one measures from the last good one.
    script.next.reset();
    EXPECT_FALSE(meter.measure().has_value());
    script.next = std::vector{socket(1, 20, 100, 40), socket(2, 30, 900, 500)};
    EXPECT_EQ(meter.measure(), (Bytes{{QStringLiteral("app"), 40, 0}}));
}

// --- A real transfer -------------------------------------------------------------------------

struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

quint16 localPort(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    return ntohs(address.sin_port);
}

QString ownCommandName()
{
    QFile comm(QStringLiteral("/proc/self/comm"));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(comm.readAll()).chopped(1);
}

TEST(SocketDiagTest, LoopbackTransferIsMeasuredForThisProcess)
{
    constexpr std::size_t upload = 1'000'000;  // client → server
    constexpr std::size_t download = 300'000;  // server → client

    SocketDiag::TrafficMeter meter;
    ASSERT_TRUE(meter.measure().has_value()) << "sock_diag is not usable here";

    Fd listener{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener.fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.fd, 1), 0);
    address.sin_port = htons(localPort(listener.fd));

    Fd client{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    ASSERT_EQ(::connect(client.fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    Fd server{::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC)};
    ASSERT_GE(server.fd, 0);

    bool serverOk = false;
    std::thread serverSide([&] { serverOk = receiveAll(server.fd, upload) && sendAll(server.fd, download); });
    const bool clientOk = sendAll(client.fd, upload) && receiveAll(client.fd, download);
    serverSide.join();
    ASSERT_TRUE(clientOk && serverOk);

    const quint16 clientPort = localPort(client.fd);
    const quint16 serverPort = ntohs(address.sin_port);
    std::optional<TcpSocket> clientSocket, serverSocket;
    // The last acknowledgements may still be on their way when the transfer returns.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        clientSocket.reset();
        serverSocket.reset();
        const auto sockets = SocketDiag::dumpTcpSockets();
        ASSERT_TRUE(sockets.has_value());
        for (const TcpSocket &s : *sockets) {
            if (s.localPort == clientPort && s.remotePort == serverPort)
                clientSocket = s;
            if (s.localPort == serverPort && s.remotePort == clientPort)
                serverSocket = s;
        }
        ASSERT_TRUE(clientSocket && serverSocket);
        if (clientSocket->bytesAcked >= upload && serverSocket->bytesAcked >= download)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);

    // The kernel counts the acknowledged SYN (and a FIN) as a byte sent: at most two more.
    EXPECT_GE(clientSocket->bytesAcked, upload);
    EXPECT_LE(clientSocket->bytesAcked, upload + 2);
    EXPECT_EQ(clientSocket->bytesReceived, download);
    EXPECT_EQ(serverSocket->bytesReceived, upload);
    EXPECT_GE(serverSocket->bytesAcked, download);
    EXPECT_LE(serverSocket->bytesAcked, download + 2);
    EXPECT_EQ(clientSocket->uid, quint32(::geteuid()));
    EXPECT_EQ(clientSocket->localAddress, QStringLiteral("127.0.0.1"));
    ASSERT_NE(clientSocket->inode, 0u);

    const auto owners = SocketDiag::socketOwners({clientSocket->inode, serverSocket->inode}, quint32(::geteuid()));
    ASSERT_EQ(owners.size(), 2u);
    for (const auto &[inode, owner] : owners) {
        EXPECT_EQ(owner.pid, qint64(::getpid()));
        EXPECT_EQ(owner.name, ownCommandName());
    }

    // Both ends are this process's: it received and sent upload + download bytes.
    const auto moved = meter.measure();
    ASSERT_TRUE(moved.has_value());
    const auto self = std::find_if(moved->begin(), moved->end(),
        [](const SocketDiag::ProcessBytes &p) { return p.name == ownCommandName(); });
    ASSERT_NE(self, moved->end());
    EXPECT_GE(self->receivedBytes, upload + download);
    EXPECT_GE(self->sentBytes, upload + download);
}

} // namespace
} // namespace tesmar
