// The device scanner on a LAN segment of network namespaces joined by a bridge:
//
//   scanner 10.233.50.100 ─┐
//   router  10.233.50.1   ─┤   the scanner's default gateway; answers ARP, refuses TCP
//   ssh     10.233.50.20  ─┼── switch (bridge)     listens on port 22
//   quiet   10.233.50.30  ─┤   answers ARP and nothing else
//   upper   10.233.50.200 ─┤   refuses everything
//   other   10.233.51.7   ─┘   same wire, another subnet: never swept
//
// Every other address of the /24 is empty. The scanner runs in the calling thread after it has
// entered the scanner's namespace, so every probe stays on this wire.

#include <gtest/gtest.h>

#include <net/if.h>

#include <map>
#include <memory>

#include <QThreadPool>

#include "Core/Protocols/MockTimeProvider.h"
#include "Services/NetworkScannerService.h"
#include "Services/SweepPlan.h"
#include "support/EventLoopWait.h"
#include "support/LabFixture.h"

namespace tesmar::test {
namespace {

using Device = NetworkScannerService::NetworkDevice;
using Type = NetworkScannerService::DeviceType;

struct LabHost {
    const char *name;
    const char *address;
    const char *mac;
};

const LabHost hosts[] = {
    {"scanner", "10.233.50.100/24", "02:00:0a:e9:32:64"},
    {"router", "10.233.50.1/24", "52:54:00:00:32:01"},
    {"ssh", "10.233.50.20/24", "b8:27:eb:00:32:14"},
    {"quiet", "10.233.50.30/24", "02:00:0a:e9:32:1e"},
    {"upper", "10.233.50.200/24", "02:00:0a:e9:32:c8"},
    {"other", "10.233.51.7/24", "02:00:0a:e9:33:07"},
};

class ScannerLab : public LabTest {
protected:
    void SetUpLab() override
    {
        ASSERT_TRUE(lab().addSwitch(QStringLiteral("lan")));
        for (const LabHost &h : hosts) {
            const QString ns = QString::fromLatin1(h.name);
            ASSERT_TRUE(lab().plugIntoSwitch(QStringLiteral("lan"), ns, QString::fromLatin1(h.address)));
            ASSERT_TRUE(lab().ip(ns, {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("eth0"),
                QStringLiteral("address"), QString::fromLatin1(h.mac)}));
        }
        ASSERT_TRUE(lab().setDefaultRoute(QStringLiteral("scanner"), QStringLiteral("10.233.50.1")));
        ASSERT_TRUE(lab().answerOnlyArp(QStringLiteral("quiet"), QStringLiteral("eth0")));
        ssh_ = lab().start(QStringLiteral("ssh"), NetworkLab::labServer(), {QStringLiteral("tcp-listen"), QStringLiteral("22")});
        ASSERT_TRUE(ssh_ && ssh_->waitForOutput("ready"));
    }

    NetworkScannerService::Dependencies dependencies()
    {
        NetworkScannerService::Dependencies d;
        d.clock = &clock_;
        d.networkSource = [] {
            SweepPlan::Source source = SweepPlan::currentSource();
            // /sys/class/net shows the namespace it was mounted in, not this thread's: the lab's
            // interfaces are plain Ethernet.
            source.kind = NetworkInterfaces::Kind::ethernet;
            return source;
        };
        d.makeBrowser = [] { return nullptr; }; // no service browsing: the daemon would use the real network
        d.reverseLookup = [](const QString &address) -> std::optional<QString> {
            if (address == QLatin1String("10.233.50.20"))
                return QStringLiteral("ssh-host.lab");
            return std::nullopt;
        };
        d.computerName = [] { return QStringLiteral("scanner"); };
        d.computerVendor = [] { return std::nullopt; };
        d.browseWaitMs = 0;
        return d;
    }

    // Runs one scan to its end inside the scanner's namespace.
    void scan(std::vector<Device> &devices, QStringList *statuses = nullptr, bool probeEveryAddress = false)
    {
        const char *expectedLocal = "10.233.50.100";
        NetworkLab::Enter inside(lab(), QStringLiteral("scanner"));
        ASSERT_TRUE(inside.ok());
        // Never sweep anything but the lab: the thread must see the lab's address first.
        const SweepPlan::Source source = SweepPlan::currentSource();
        ASSERT_TRUE(source.info && source.info->localIP);
        ASSERT_EQ(*source.info->localIP, QString::fromLatin1(expectedLocal));

        QThreadPool pool; // its threads start in here
        NetworkScannerService::Dependencies d = dependencies();
        d.lookupPool = &pool;
        if (probeEveryAddress) {
            const auto plain = d.networkSource;
            d.networkSource = [plain] {
                SweepPlan::Source source = plain();
                source.interfaceFlags |= IFF_NOARP; // as on a link without ARP
                return source;
            };
        }
        NetworkScannerService service(d);
        if (statuses)
            QObject::connect(&service, &NetworkScannerService::scanStatusChanged, [&] { *statuses << service.scanStatus(); });
        service.startScan();
        ASSERT_TRUE(waitUntil([&] { return !service.isScanning(); }, 30000));
        ASSERT_EQ(service.scanStatus(), "Scan complete");
        devices = service.discoveredDevices();
    }

    static std::map<QString, Device> byAddress(const std::vector<Device> &devices)
    {
        std::map<QString, Device> out;
        for (const Device &d : devices)
            out[d.ipAddress] = d;
        return out;
    }

    static QStringList addresses(const std::vector<Device> &devices)
    {
        QStringList out;
        for (const Device &d : devices)
            out << d.ipAddress;
        return out;
    }

    std::unique_ptr<NetworkLab::Process> ssh_;
    MockTimeProvider clock_;
};

TEST_F(ScannerLab, FindsExactlyTheHostsOnTheWire)
{
    std::vector<Device> devices;
    QStringList statuses;
    ASSERT_NO_FATAL_FAILURE(scan(devices, &statuses));
    ASSERT_EQ(addresses(devices),
        (QStringList{"10.233.50.100", "10.233.50.1", "10.233.50.20", "10.233.50.30", "10.233.50.200"}));
    EXPECT_TRUE(statuses.contains("Scanning subnet 10.233.50.0/24..."));

    const auto found = byAddress(devices);
    const Device &self = found.at("10.233.50.100");
    EXPECT_TRUE(self.isCurrentDevice);
    EXPECT_EQ(self.discoveryMethod, "self");

    const Device &router = found.at("10.233.50.1");
    EXPECT_EQ(router.deviceType, Type::router);
    EXPECT_EQ(router.discoveryMethod, "gateway");
    EXPECT_EQ(router.macAddress, QStringLiteral("52:54:00:00:32:01"));

    const Device &ssh = found.at("10.233.50.20");
    EXPECT_EQ(ssh.openPorts, std::vector<int>{22});
    EXPECT_EQ(ssh.macAddress, QStringLiteral("b8:27:eb:00:32:14"));
    EXPECT_EQ(ssh.vendor, QStringLiteral("Raspberry Pi"));
    EXPECT_EQ(ssh.hostname, QStringLiteral("ssh-host.lab"));
    EXPECT_EQ(ssh.deviceType, Type::computer);
    EXPECT_EQ(ssh.discoveryMethod, "TCP/ARP scan");
    ASSERT_TRUE(ssh.responseTimeMs.has_value());
    EXPECT_GE(*ssh.responseTimeMs, 0.0);

    // Present only because it answered address resolution.
    const Device &quiet = found.at("10.233.50.30");
    EXPECT_TRUE(quiet.openPorts.empty());
    EXPECT_EQ(quiet.macAddress, QStringLiteral("02:00:0a:e9:32:1e"));
    EXPECT_EQ(quiet.deviceType, Type::unknown);

    const Device &upper = found.at("10.233.50.200");
    EXPECT_TRUE(upper.openPorts.empty());
    EXPECT_EQ(upper.macAddress, QStringLiteral("02:00:0a:e9:32:c8"));
}

TEST_F(ScannerLab, ProbingEveryAddressDirectlyFindsTheSameHosts)
{
    // No resolution stage: every address gets the port probes and the datagrams, 30 at a time.
    // A datagram that merely went out proves nothing, so the empty addresses stay out.
    std::vector<Device> devices;
    ASSERT_NO_FATAL_FAILURE(scan(devices, nullptr, true));
    ASSERT_EQ(addresses(devices),
        (QStringList{"10.233.50.100", "10.233.50.1", "10.233.50.20", "10.233.50.30", "10.233.50.200"}));
    const auto found = byAddress(devices);
    EXPECT_EQ(found.at("10.233.50.20").openPorts, std::vector<int>{22});
    EXPECT_EQ(found.at("10.233.50.30").macAddress, QStringLiteral("02:00:0a:e9:32:1e"));
}

TEST_F(ScannerLab, SweepsOnlyTheOnLinkPartOfTheSlash24)
{
    // The scanner's prefix is the lower /25: .200 is on the wire but not on its link.
    ASSERT_TRUE(lab().ip(QStringLiteral("scanner"), {QStringLiteral("addr"), QStringLiteral("flush"), QStringLiteral("dev"), QStringLiteral("eth0")}));
    ASSERT_TRUE(lab().ip(QStringLiteral("scanner"),
        {QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("10.233.50.100/25"), QStringLiteral("dev"), QStringLiteral("eth0")}));
    ASSERT_TRUE(lab().setDefaultRoute(QStringLiteral("scanner"), QStringLiteral("10.233.50.1")));

    std::vector<Device> devices;
    QStringList statuses;
    ASSERT_NO_FATAL_FAILURE(scan(devices, &statuses));
    EXPECT_EQ(addresses(devices), (QStringList{"10.233.50.100", "10.233.50.1", "10.233.50.20", "10.233.50.30"}));
    EXPECT_TRUE(statuses.contains("Scanning subnet 10.233.50.0/25..."));
    EXPECT_TRUE(statuses.contains("Scanned 125/126 hosts...")); // 126 addresses: .1 to .126
}

TEST_F(ScannerLab, ACancelledScanThenANewOneFindsTheSameHosts)
{
    NetworkLab::Enter inside(lab(), QStringLiteral("scanner"));
    ASSERT_TRUE(inside.ok());
    const SweepPlan::Source source = SweepPlan::currentSource();
    ASSERT_TRUE(source.info && source.info->localIP == QStringLiteral("10.233.50.100"));
    QThreadPool pool;
    NetworkScannerService::Dependencies d = dependencies();
    d.lookupPool = &pool;
    NetworkScannerService service(d);

    service.startScan();
    ASSERT_TRUE(waitUntil([&] { return service.scanStatus().startsWith(QLatin1String("Scanning subnet")); }));
    service.cancelScan();
    ASSERT_TRUE(waitUntil([&] { return !service.isScanning(); }));
    EXPECT_EQ(service.scanStatus(), "Scan cancelled");
    spin(300);
    EXPECT_EQ(service.scanStatus(), "Scan cancelled");
    EXPECT_FALSE(service.lastScanTime().has_value());

    service.startScan();
    ASSERT_TRUE(waitUntil([&] { return !service.isScanning(); }, 30000));
    EXPECT_EQ(service.scanStatus(), "Scan complete");
    EXPECT_EQ(addresses(service.discoveredDevices()),
        (QStringList{"10.233.50.100", "10.233.50.1", "10.233.50.20", "10.233.50.30", "10.233.50.200"}));
}

// The kernel keeps a neighbour's hardware address long after the device left, flagged complete in
// /proc/net/arp though stale. Such an entry is no proof that the device is there.
TEST_F(ScannerLab, ADeviceThatLeftIsNotListedThoughTheKernelStillCachesIt)
{
    ASSERT_TRUE(lab().plugIntoSwitch(QStringLiteral("lan"), QStringLiteral("gone"), QStringLiteral("10.233.50.40/24")));
    ASSERT_TRUE(lab().ip(QStringLiteral("gone"), {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("eth0"),
        QStringLiteral("address"), QStringLiteral("02:00:0a:e9:32:28")}));
    std::vector<Device> devices;
    ASSERT_NO_FATAL_FAILURE(scan(devices));
    ASSERT_TRUE(byAddress(devices).count("10.233.50.40")) << "the device is found while it is there";

    // It leaves. Minutes later the scanner's cache still holds it, stale: as the kernel leaves it.
    ASSERT_TRUE(lab().ip(QStringLiteral("gone"), {QStringLiteral("link"), QStringLiteral("del"), QStringLiteral("eth0")}));
    ASSERT_TRUE(lab().ip(QStringLiteral("scanner"), {QStringLiteral("neigh"), QStringLiteral("replace"), QStringLiteral("10.233.50.40"),
        QStringLiteral("lladdr"), QStringLiteral("02:00:0a:e9:32:28"), QStringLiteral("dev"), QStringLiteral("eth0"),
        QStringLiteral("nud"), QStringLiteral("stale")}));
    const NetworkLab::Result arp = lab().exec(QStringLiteral("scanner"), QStringLiteral("cat"), {QStringLiteral("/proc/net/arp")});
    ASSERT_TRUE(arp.output.simplified().contains("10.233.50.40 0x1 0x2 02:00:0a:e9:32:28")) << arp.output.toStdString();

    ASSERT_NO_FATAL_FAILURE(scan(devices));
    EXPECT_EQ(addresses(devices),
        (QStringList{"10.233.50.100", "10.233.50.1", "10.233.50.20", "10.233.50.30", "10.233.50.200"}));
}

// A device that drops everything but address resolution, whose entry went stale: the kernel's
// own check of the entry (a unicast request a few seconds after the sweep used it) finds it.
TEST_F(ScannerLab, ASilentDeviceWithAStaleEntryIsFoundByTheKernelsCheck)
{
    ASSERT_TRUE(lab().ip(QStringLiteral("scanner"), {QStringLiteral("neigh"), QStringLiteral("replace"), QStringLiteral("10.233.50.30"),
        QStringLiteral("lladdr"), QStringLiteral("02:00:0a:e9:32:1e"), QStringLiteral("dev"), QStringLiteral("eth0"),
        QStringLiteral("nud"), QStringLiteral("stale")}));
    std::vector<Device> devices;
    ASSERT_NO_FATAL_FAILURE(scan(devices));
    const auto found = byAddress(devices);
    ASSERT_TRUE(found.count("10.233.50.30"));
    EXPECT_EQ(found.at("10.233.50.30").macAddress, QStringLiteral("02:00:0a:e9:32:1e"));
}

} // namespace
} // namespace tesmar::test
