// The bandwidth monitor on real kernel counters: TCP transfers of a known size over a veth link
// between two lab namespaces, a tunnel beside it whose traffic must not count, and a link that is
// deleted and made again (its counters start from zero).
//
//   client (to-server, tun0) ——veth—— server
//
// The monitor reads inside the client namespace (from a thread that entered it), on a fake clock.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include <QFile>

#include "Core/Protocols/MockTimeProvider.h"
#include "Platform/InterfaceCounters.h"
#include "Platform/SocketDiag.h"
#include "Services/BandwidthMonitorService.h"
#include "support/EventLoopWait.h"
#include "support/LoopbackSockets.h"
#include "support/LabFixture.h"

namespace tesmar::test {
namespace {

const QString client = QStringLiteral("client");
const QString server = QStringLiteral("server");
const QString clientAddress = QStringLiteral("10.231.40.1");
const QString serverAddress = QStringLiteral("10.231.40.2");
constexpr quint16 serverPort = 5001;

// Runs `f` on a thread that has entered the lab namespace `ns`; sockets made there stay there.
template <typename F> auto inNamespace(const NetworkLab &lab, const QString &ns, F f) -> decltype(f())
{
    decltype(f()) result{};
    std::thread thread([&] {
        NetworkLab::Enter enter(lab, ns);
        if (enter.ok())
            result = f();
    });
    thread.join();
    return result;
}

struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    Fd(Fd &&other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Fd &operator=(Fd &&other) noexcept
    {
        std::swap(fd, other.fd);
        return *this;
    }
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

sockaddr_in serverEndpoint()
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(serverPort);
    ::inet_pton(AF_INET, serverAddress.toLatin1().constData(), &address.sin_addr);
    return address;
}

// One TCP connection client → server, with `upload` bytes sent by the client and `download` bytes
// sent back by the server. The client's socket is kept open (its counters stay visible).
class Transfer {
public:
    bool open(const NetworkLab &lab)
    {
        listener_ = Fd(inNamespace(lab, server, [] {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const int yes = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
            sockaddr_in address = serverEndpoint();
            if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0)
                return -1;
            return fd;
        }));
        clientSocket_ = Fd(inNamespace(lab, client, [] { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }));
        if (listener_.fd < 0 || clientSocket_.fd < 0)
            return false;
        const sockaddr_in address = serverEndpoint();
        if (::connect(clientSocket_.fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
            return false;
        serverSocket_ = Fd(::accept4(listener_.fd, nullptr, nullptr, SOCK_CLOEXEC));
        return serverSocket_.fd >= 0;
    }

    bool run(std::size_t upload, std::size_t download)
    {
        bool serverOk = false;
        std::thread serverSide([&] { serverOk = receiveAll(serverSocket_.fd, upload) && sendAll(serverSocket_.fd, download); });
        const bool clientOk = sendAll(clientSocket_.fd, upload) && receiveAll(clientSocket_.fd, download);
        serverSide.join();
        return clientOk && serverOk;
    }

private:
    Fd listener_, clientSocket_, serverSocket_;
};

// Writes `bytes` of IPv4 packets into the tunnel: the kernel receives them on tun0 (its receive
// counter grows) and drops them, as nothing routes their destination.
bool injectIntoTunnel(const NetworkLab &lab, const char *name, std::size_t bytes)
{
    return inNamespace(lab, client, [&] {
        Fd tun(::open("/dev/net/tun", O_RDWR | O_CLOEXEC));
        if (tun.fd < 0)
            return false;
        ifreq request{};
        request.ifr_flags = IFF_TUN | IFF_NO_PI;
        std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
        if (::ioctl(tun.fd, TUNSETIFF, &request) != 0)
            return false;
        QByteArray packet(1400, '\0');
        iphdr header{};
        header.version = 4;
        header.ihl = 5;
        header.ttl = 1;
        header.protocol = IPPROTO_UDP;
        header.tot_len = htons(quint16(packet.size()));
        ::inet_pton(AF_INET, "10.231.41.1", &header.saddr);
        ::inet_pton(AF_INET, "10.231.41.9", &header.daddr);
        std::memcpy(packet.data(), &header, sizeof header);
        for (std::size_t written = 0; written < bytes; written += std::size_t(packet.size())) {
            if (::write(tun.fd, packet.constData(), packet.size()) != packet.size())
                return false;
        }
        return true;
    });
}

std::optional<InterfaceCounters::Counter> counterOf(const NetworkLab &lab, const QString &name)
{
    const auto all = inNamespace(lab, client, [] { return InterfaceCounters::readProcNetDev(); });
    if (!all)
        return std::nullopt;
    for (const auto &counter : *all)
        if (counter.name == name)
            return counter;
    return std::nullopt;
}

QString ownCommandName()
{
    QFile comm(QStringLiteral("/proc/self/comm"));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(comm.readAll()).chopped(1);
}

class BandwidthLabTest : public LabTest {
protected:
    void SetUpLab() override
    {
        ASSERT_TRUE(lab().addNamespace(client));
        ASSERT_TRUE(lab().addNamespace(server));
        ASSERT_TRUE(lab().addLink(client, clientAddress + QStringLiteral("/24"), server, serverAddress + QStringLiteral("/24")));
        ASSERT_TRUE(lab().ip(client, {QStringLiteral("tuntap"), QStringLiteral("add"), QStringLiteral("dev"),
            QStringLiteral("tun0"), QStringLiteral("mode"), QStringLiteral("tun")}));
        ASSERT_TRUE(lab().ip(client, {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("tun0"), QStringLiteral("up")}));
    }

    std::unique_ptr<BandwidthMonitorService> makeService(bool withProcesses)
    {
        BandwidthMonitorService::Config config;
        NetworkLab *lab = &this->lab();
        config.readCounters = [lab] { return inNamespace(*lab, client, [] { return InterfaceCounters::readCounted(); }); };
        if (withProcesses) {
            auto meter = std::make_shared<SocketDiag::TrafficMeter>();
            config.measureProcesses = [this, lab, meter] {
                auto moved = inNamespace(*lab, client, [&] { return meter->measure(); });
                ++measured_;
                return moved;
            };
        }
        config.userDefaultsFile = home().file(QStringLiteral("Tesmar.conf"));
        return std::make_unique<BandwidthMonitorService>(config, clock_);
    }

    MockTimeProvider clock_;
    std::atomic<int> measured_ = 0;
};

TEST_F(BandwidthLabTest, RatesFollowVethTrafficOfAKnownSizeAndNotTheTunnelBesideIt)
{
    constexpr std::size_t upload = 8 * 1024 * 1024;
    constexpr std::size_t download = 1024 * 1024;
    constexpr std::size_t tunnel = 4 * 1024 * 1024;

    const auto counted = inNamespace(lab(), client, [] { return InterfaceCounters::links(); });
    ASSERT_TRUE(counted.has_value());
    EXPECT_EQ(InterfaceCounters::countedInterfaces(*counted), QStringList{QStringLiteral("to-server")});

    auto service = makeService(true);
    service->updateNetworkStats();
    ASSERT_TRUE(service->lastUpdateTime().has_value());
    // The process meter notes where the sockets stand before the transfer begins.
    ASSERT_TRUE(waitUntil([&] { return measured_ == 1; }));
    spin(50); // its answer comes back to the service

    const auto tunBefore = counterOf(lab(), QStringLiteral("tun0"));
    Transfer transfer;
    ASSERT_TRUE(transfer.open(lab()));
    ASSERT_TRUE(transfer.run(upload, download));
    ASSERT_TRUE(injectIntoTunnel(lab(), "tun0", tunnel));
    const auto tunAfter = counterOf(lab(), QStringLiteral("tun0"));
    ASSERT_TRUE(tunBefore && tunAfter);
    ASSERT_GE(tunAfter->receivedBytes - tunBefore->receivedBytes, tunnel) << "the tunnel's own counter must have moved";

    clock_.advance(4.0);
    service->updateNetworkStats();

    // What left through the veth: the payload plus TCP/IP and Ethernet headers (a few percent),
    // the handshake and neighbour discovery. Received: the answer plus acknowledgements, and
    // nothing of the tunnel.
    const double sent = service->currentUploadRate() * 4.0;
    const double received = service->currentDownloadRate() * 4.0;
    EXPECT_GE(sent, double(upload));
    EXPECT_LE(sent, double(upload) * 1.08 + 64 * 1024);
    EXPECT_GE(received, double(download));
    EXPECT_LE(received, double(download) * 1.08 + 512 * 1024);
    EXPECT_LT(received, double(download + tunnel / 2));

    ASSERT_FALSE(service->hourlyUsage().empty());
    EXPECT_EQ(double(service->hourlyUsage().back().uploadBytes), sent);
    ASSERT_EQ(service->dailyUsage().size(), 1u);
    EXPECT_EQ(double(service->dailyUsage().back().downloadBytes), received);
    const auto veth = counterOf(lab(), QStringLiteral("to-server"));
    ASSERT_TRUE(veth);
    EXPECT_LE(service->totalUpload(), qint64(veth->sentBytes));
    EXPECT_GE(service->totalUpload(), qint64(upload));

    // The test process moved the bytes through its client socket: one row with exactly the
    // payload (the acknowledged SYN counts as one byte sent).
    ASSERT_TRUE(waitUntil([&] { return !service->appUsage().empty(); }));
    ASSERT_EQ(service->appUsage().size(), 1u);
    const auto &row = service->appUsage()[0];
    EXPECT_EQ(row.appName, ownCommandName());
    EXPECT_EQ(row.downloadBytes, qint64(download));
    EXPECT_GE(row.uploadBytes, qint64(upload));
    EXPECT_LE(row.uploadBytes, qint64(upload) + 2);
    EXPECT_DOUBLE_EQ(row.downloadRate, double(download) / 4.0);
}

TEST_F(BandwidthLabTest, ALinkMadeAgainStartsFromANewBase)
{
    constexpr std::size_t first = 4 * 1024 * 1024;
    constexpr std::size_t second = 2 * 1024 * 1024;
    auto service = makeService(false);
    {
        Transfer transfer;
        ASSERT_TRUE(transfer.open(lab()));
        ASSERT_TRUE(transfer.run(first, 0));
    }
    service->updateNetworkStats();
    const qint64 before = service->totalUpload();
    ASSERT_GE(before, qint64(first));

    // The link goes away and comes back: its counters start again from zero.
    ASSERT_TRUE(lab().ip(client, {QStringLiteral("link"), QStringLiteral("del"), QStringLiteral("to-server")}));
    ASSERT_TRUE(lab().addLink(client, clientAddress + QStringLiteral("/24"), server, serverAddress + QStringLiteral("/24")));
    clock_.advance(2.0);
    service->updateNetworkStats();
    EXPECT_LT(service->totalUpload(), before);
    EXPECT_GE(service->currentUploadRate(), 0.0);
    EXPECT_LT(service->currentUploadRate() * 2.0, 64.0 * 1024); // at most the new link's own chatter

    Transfer again;
    ASSERT_TRUE(again.open(lab()));
    ASSERT_TRUE(again.run(second, 0));
    clock_.advance(2.0);
    service->updateNetworkStats();
    EXPECT_GE(service->currentUploadRate() * 2.0, double(second));
    EXPECT_LE(service->currentUploadRate() * 2.0, double(second) * 1.08 + 64 * 1024);
}

} // namespace
} // namespace tesmar::test
