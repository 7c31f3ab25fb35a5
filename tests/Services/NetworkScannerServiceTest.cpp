#include <gtest/gtest.h>

#include <map>

#include <QPointer>
#include <QThreadPool>

#include "Core/Protocols/MockTimeProvider.h"
#include "Services/NetworkScannerService.h"
#include "support/EventLoopWait.h"
#include "support/ScriptedSweep.h"

using tesmar::MockTimeProvider;
using tesmar::NetworkScannerService;
using tesmar::SubnetSweeping;
using tesmar::SweepPlan;
using tesmar::test::ScriptedSweep;
using tesmar::test::spin;
using tesmar::test::waitUntil;
using Device = NetworkScannerService::NetworkDevice;
using ScannedType = NetworkScannerService::DeviceType;

namespace {

SubnetSweeping::Findings found(const QString &address, std::vector<int> ports = {}, std::optional<QString> mac = std::nullopt)
{
    return ScriptedSweep::found(address, std::move(ports), std::move(mac));
}

class ScannerServiceTest : public ::testing::Test {
protected:
    NetworkScannerService::Dependencies dependencies()
    {
        NetworkScannerService::Dependencies d;
        d.clock = &clock;
        d.networkSource = [this] { return source; };
        d.makeSweep = [this] {
            auto sweep = std::make_unique<ScriptedSweep>();
            sweeps.push_back(sweep.get());
            return sweep;
        };
        d.makeBrowser = [] { return nullptr; };
        d.hardwareAddress = [this](const QString &address) -> std::optional<QString> {
            const auto it = macs.find(address);
            return it == macs.end() ? std::nullopt : std::optional<QString>(it->second);
        };
        d.reverseLookup = [this](const QString &address) -> std::optional<QString> {
            const auto it = names.find(address);
            return it == names.end() ? std::nullopt : std::optional<QString>(it->second);
        };
        d.lookupPool = &pool;
        d.computerName = [] { return QStringLiteral("testbox"); };
        d.computerVendor = [] { return std::optional<QString>(QStringLiteral("Acme")); };
        return d;
    }

    void SetUp() override
    {
        tesmar::NetworkInfo info;
        info.interfaceName = QStringLiteral("eth0");
        info.localIP = QStringLiteral("192.168.1.50");
        info.gatewayIP = QStringLiteral("192.168.1.1");
        source.info = info;
        source.prefixLength = 24;
        source.kind = tesmar::NetworkInterfaces::Kind::ethernet;
        macs["192.168.1.1"] = QStringLiteral("a4:2b:b0:12:34:56");
        names["192.168.1.20"] = QStringLiteral("pi.lan");
    }

    void record(NetworkScannerService &service)
    {
        QObject::connect(&service, &NetworkScannerService::scanStatusChanged, [this, &service] { statuses << service.scanStatus(); });
    }

    ScriptedSweep *startAndWaitForSweep(NetworkScannerService &service)
    {
        const std::size_t before = sweeps.size();
        service.startScan();
        if (!waitUntil([&] { return sweeps.size() > before && sweeps.back() && sweeps.back()->started; }))
            return nullptr;
        return sweeps.back();
    }

    MockTimeProvider clock;
    SweepPlan::Source source;
    std::map<QString, QString> macs;
    std::map<QString, QString> names;
    std::vector<QPointer<ScriptedSweep>> sweeps;
    QStringList statuses;
    QThreadPool pool;
};

QStringList addresses(const std::vector<Device> &devices)
{
    QStringList out;
    for (const Device &d : devices)
        out << d.ipAddress;
    return out;
}

} // namespace

TEST_F(ScannerServiceTest, ANewServiceIsIdle)
{
    NetworkScannerService service(dependencies());
    EXPECT_TRUE(service.discoveredDevices().empty());
    EXPECT_FALSE(service.isScanning());
    EXPECT_EQ(service.scanProgress(), 0.0);
    EXPECT_EQ(service.scanStatus(), "");
    EXPECT_FALSE(service.lastScanTime().has_value());
    EXPECT_FALSE(service.errorMessage().has_value());
    spin(20);
    EXPECT_TRUE(sweeps.empty()); // nothing starts by itself
}

TEST_F(ScannerServiceTest, AScanPublishesItsStepsAndEndsWithTheSortedList)
{
    NetworkScannerService service(dependencies());
    record(service);
    service.startScan();
    EXPECT_TRUE(service.isScanning());
    EXPECT_EQ(service.scanProgress(), 0.0);
    ASSERT_TRUE(waitUntil([&] { return !sweeps.empty() && sweeps.back()->started; }));
    ScriptedSweep &sweep = *sweeps.back();
    EXPECT_EQ(sweep.plan.addresses.size(), 254u);
    EXPECT_EQ(addresses(service.discoveredDevices()), (QStringList{"192.168.1.50", "192.168.1.1"}));

    sweep.host("192.168.1.100", found("192.168.1.100", {80}));
    sweep.host("192.168.1.20", found("192.168.1.20", {22}, QStringLiteral("b8:27:eb:01:02:03")));
    sweep.host("192.168.1.3", found("192.168.1.3"));
    sweep.rest(0);
    sweep.finish();
    clock.advance(5);
    ASSERT_TRUE(waitUntil([&] { return !service.isScanning(); }));

    EXPECT_EQ(statuses.mid(0, 5), (QStringList{"Initializing scan...", "Discovering services via Bonjour...",
        "Getting network information...", "Adding gateway...", "Scanning subnet 192.168.1.0/24..."}));
    EXPECT_EQ(statuses.last(), "Scan complete");
    EXPECT_EQ(service.scanProgress(), 1.0);
    EXPECT_EQ(service.lastScanTime(), clock.now());
    EXPECT_FALSE(service.errorMessage().has_value());

    const std::vector<Device> &devices = service.discoveredDevices();
    ASSERT_EQ(addresses(devices), (QStringList{"192.168.1.50", "192.168.1.1", "192.168.1.3", "192.168.1.20", "192.168.1.100"}));
    const Device &self = devices[0];
    EXPECT_TRUE(self.isCurrentDevice);
    EXPECT_EQ(self.hostname, QStringLiteral("testbox"));
    EXPECT_EQ(self.vendor, QStringLiteral("Acme"));
    EXPECT_EQ(self.deviceType, ScannedType::computer);
    EXPECT_EQ(self.responseTimeMs, 0.0);
    EXPECT_EQ(self.discoveryMethod, "self");
    const Device &gateway = devices[1];
    EXPECT_EQ(gateway.hostname, QStringLiteral("Gateway/Router"));
    EXPECT_EQ(gateway.macAddress, QStringLiteral("a4:2b:b0:12:34:56"));
    EXPECT_EQ(gateway.deviceType, ScannedType::router);
    EXPECT_EQ(gateway.discoveryMethod, "gateway");
    EXPECT_FALSE(gateway.responseTimeMs.has_value());
    const Device &pi = devices[3];
    EXPECT_EQ(pi.hostname, QStringLiteral("pi.lan"));
    EXPECT_EQ(pi.macAddress, QStringLiteral("b8:27:eb:01:02:03"));
    EXPECT_EQ(pi.vendor, QStringLiteral("Raspberry Pi"));
    EXPECT_EQ(pi.deviceType, ScannedType::computer); // port 22
    EXPECT_EQ(pi.openPorts, std::vector<int>{22});
    EXPECT_EQ(pi.responseTimeMs, 12.5);
    EXPECT_EQ(pi.discoveryMethod, "TCP/ARP scan");
    EXPECT_TRUE(pi.isOnline);
    EXPECT_FALSE(devices[2].hostname.has_value());
    EXPECT_FALSE(devices[2].vendor.has_value());
}

TEST_F(ScannerServiceTest, ProgressCountsEveryAddressButOnlyProbedOnesSetTheStatus)
{
    NetworkScannerService service(dependencies());
    ScriptedSweep *sweep = startAndWaitForSweep(service);
    ASSERT_TRUE(sweep);
    // .1 is the gateway (known), .2 to .25 are probed: the 25th address is a probed one.
    for (int i = 0; i < 25; ++i)
        sweep->host(sweep->plan.addresses[i]);
    EXPECT_EQ(service.scanStatus(), "Scanned 25/254 hosts...");
    EXPECT_DOUBLE_EQ(service.scanProgress(), 25.0 / 254.0);
    // .26 to .49 probed, then .50 (this computer) brings the count to 50 without a status.
    for (int i = 25; i < 50; ++i)
        sweep->host(sweep->plan.addresses[i]);
    EXPECT_DOUBLE_EQ(service.scanProgress(), 50.0 / 254.0);
    EXPECT_EQ(service.scanStatus(), "Scanned 25/254 hosts...");
    sweep->rest(50);
    EXPECT_EQ(service.scanStatus(), "Scanned 250/254 hosts...");
    EXPECT_DOUBLE_EQ(service.scanProgress(), 1.0);
}

TEST_F(ScannerServiceTest, StartingWhileAScanRunsChangesNothing)
{
    NetworkScannerService service(dependencies());
    ScriptedSweep *sweep = startAndWaitForSweep(service);
    ASSERT_TRUE(sweep);
    sweep->host("192.168.1.7", found("192.168.1.7"));
    ASSERT_TRUE(waitUntil([&] { return service.discoveredDevices().size() == 3; }));
    service.startScan();
    spin(30);
    EXPECT_EQ(sweeps.size(), 1u);
    EXPECT_EQ(service.discoveredDevices().size(), 3u);
    EXPECT_TRUE(service.isScanning());
}

TEST_F(ScannerServiceTest, ACancelledScanStaysCancelledWhileHostsInFlightFinish)
{
    NetworkScannerService service(dependencies());
    ScriptedSweep *sweep = startAndWaitForSweep(service);
    ASSERT_TRUE(sweep);
    for (int i = 1; i < 10; ++i)
        sweep->host(sweep->plan.addresses[i]);
    const double progressBefore = service.scanProgress();

    service.cancelScan();
    EXPECT_EQ(sweep->cancels, 1);
    ASSERT_TRUE(waitUntil([&] { return !service.isScanning(); }));
    EXPECT_EQ(service.scanStatus(), "Scan cancelled");

    // A host that was being probed reports after the cancel: its record and progress still count.
    for (int i = 10; i < 26; ++i)
        sweep->host(sweep->plan.addresses[i], i == 25 ? std::optional(found(sweep->plan.addresses[i])) : std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return service.discoveredDevices().size() == 3; }));
    EXPECT_GT(service.scanProgress(), progressBefore);
    EXPECT_EQ(service.scanStatus(), "Scan cancelled"); // not "Scanned 25/254 hosts..."
    sweep->finish();
    spin(30);
    EXPECT_EQ(service.scanStatus(), "Scan cancelled");
    EXPECT_FALSE(service.isScanning());
    EXPECT_FALSE(service.lastScanTime().has_value());
    EXPECT_LT(service.scanProgress(), 1.0);
    EXPECT_EQ(addresses(service.discoveredDevices()), (QStringList{"192.168.1.50", "192.168.1.1", "192.168.1.26"}));
}

TEST_F(ScannerServiceTest, CancellingWithoutAScanStillReportsCancelled)
{
    NetworkScannerService service(dependencies());
    service.cancelScan();
    ASSERT_TRUE(waitUntil([&] { return service.scanStatus() == "Scan cancelled"; }));
    EXPECT_FALSE(service.isScanning());
    // The next scan clears the request and runs normally.
    ScriptedSweep *sweep = startAndWaitForSweep(service);
    ASSERT_TRUE(sweep);
    sweep->rest(0);
    sweep->finish();
    ASSERT_TRUE(waitUntil([&] { return service.scanStatus() == "Scan complete"; }));
}

TEST_F(ScannerServiceTest, CancellingBeforeTheScanGetsGoingProbesNothing)
{
    NetworkScannerService service(dependencies());
    service.startScan();
    service.cancelScan();
    ASSERT_TRUE(waitUntil([&] { return !service.isScanning(); }));
    spin(30);
    EXPECT_TRUE(sweeps.empty());
    EXPECT_EQ(service.scanStatus(), "Scan cancelled");
    EXPECT_FALSE(service.lastScanTime().has_value());
}

TEST_F(ScannerServiceTest, AnOlderSweepFinishingCannotDisturbANewScan)
{
    NetworkScannerService service(dependencies());
    ScriptedSweep *first = startAndWaitForSweep(service);
    ASSERT_TRUE(first);
    const SubnetSweeping::Callbacks old = first->callbacks;
    service.cancelScan();
    ASSERT_TRUE(waitUntil([&] { return !service.isScanning(); }));

    ScriptedSweep *second = startAndWaitForSweep(service);
    ASSERT_TRUE(second);
    // A sweep of its own (the first one may be gone, and its memory reused for this one: only the
    // count tells them apart).
    ASSERT_EQ(sweeps.size(), 2u);
    // The first sweep's hosts in flight and its end arrive now.
    old.hostHandled("192.168.1.77", true, found("192.168.1.77"));
    old.finished();
    spin(50);
    EXPECT_TRUE(service.isScanning());
    EXPECT_NE(service.scanStatus(), "Scan complete");
    EXPECT_EQ(addresses(service.discoveredDevices()), (QStringList{"192.168.1.50", "192.168.1.1"}));

    second->host("192.168.1.8", found("192.168.1.8"));
    second->rest(0);
    second->finish();
    ASSERT_TRUE(waitUntil([&] { return !service.isScanning(); }));
    EXPECT_EQ(service.scanStatus(), "Scan complete");
    EXPECT_EQ(addresses(service.discoveredDevices()), (QStringList{"192.168.1.50", "192.168.1.1", "192.168.1.8"}));
}

TEST_F(ScannerServiceTest, AScanThatCannotStartFails)
{
    struct Case {
        std::optional<QString> interfaceName;
        std::optional<QString> local;
        const char *message;
    };
    const Case cases[] = {
        // No default route: the scan says so rather than blaming Wi-Fi.
        {std::nullopt, std::nullopt, "No network connection: this computer has no default route."},
        {QStringLiteral("eth0"), std::nullopt, "Unable to detect local network. Please check your Wi-Fi connection."},
        {QStringLiteral("eth0"), QStringLiteral("192.168.1"), "Invalid IP address format detected."},
    };
    for (const auto &[interfaceName, local, message] : cases) {
        source.info->interfaceName = interfaceName;
        source.info->localIP = local;
        NetworkScannerService service(dependencies());
        service.startScan();
        ASSERT_TRUE(waitUntil([&] { return !service.isScanning(); })) << message;
        EXPECT_EQ(service.scanStatus(), "Scan failed");
        EXPECT_EQ(service.errorMessage(), QString::fromLatin1(message));
        EXPECT_TRUE(service.discoveredDevices().empty());
        // The next start clears the message.
        source.info->interfaceName = QStringLiteral("eth0");
        source.info->localIP = QStringLiteral("192.168.1.50");
        service.startScan();
        EXPECT_FALSE(service.errorMessage().has_value());
    }
}

TEST_F(ScannerServiceTest, WithoutAGatewayThereIsNoGatewayRecord)
{
    source.info->gatewayIP.reset();
    NetworkScannerService service(dependencies());
    ScriptedSweep *sweep = startAndWaitForSweep(service);
    ASSERT_TRUE(sweep);
    EXPECT_EQ(addresses(service.discoveredDevices()), QStringList{"192.168.1.50"});
    EXPECT_FALSE(sweep->callbacks.isKnown("192.168.1.1")); // host number 1 is probed like any other
    sweep->rest(0);
    sweep->finish();
    ASSERT_TRUE(waitUntil([&] { return !service.isScanning(); }));
    EXPECT_EQ(addresses(service.discoveredDevices()), QStringList{"192.168.1.50"});
}

TEST_F(ScannerServiceTest, ANetworkThatIsNotSweptSaysWhy)
{
    struct Case {
        const char *local;
        std::optional<int> prefix;
        tesmar::NetworkInterfaces::Kind kind;
        const char *notice;
    };
    using Kind = tesmar::NetworkInterfaces::Kind;
    const Case cases[] = {
        {"203.0.113.9", 24, Kind::ethernet, "Subnet not scanned: this computer's address 203.0.113.9 is not a private network address."},
        {"10.8.0.2", 24, Kind::tunnel, "Subnet not scanned: the connection runs through a VPN or tunnel."},
        {"192.168.1.50", std::nullopt, Kind::ethernet, "Subnet not scanned: the network prefix of the connection is unknown."},
        {"192.168.1.50", 32, Kind::ethernet, "Subnet not scanned: no other address is on this computer's link."},
    };
    for (const Case &c : cases) {
        source.info->localIP = QString::fromLatin1(c.local);
        source.info->gatewayIP.reset();
        source.prefixLength = c.prefix;
        source.kind = c.kind;
        NetworkScannerService service(dependencies());
        service.startScan();
        ASSERT_TRUE(waitUntil([&] { return !service.isScanning(); })) << c.notice;
        EXPECT_TRUE(sweeps.empty()) << c.notice;
        EXPECT_EQ(service.scanStatus(), "Subnet not scanned");
        EXPECT_EQ(service.scanNotice(), QString::fromLatin1(c.notice));
        EXPECT_FALSE(service.errorMessage().has_value());
        EXPECT_TRUE(service.lastScanTime().has_value());
        EXPECT_EQ(addresses(service.discoveredDevices()), QStringList{QString::fromLatin1(c.local)});

        // A scan that sweeps clears the notice when it starts.
        source.info->localIP = QStringLiteral("192.168.1.50");
        source.prefixLength = 24;
        source.kind = Kind::ethernet;
        ScriptedSweep *sweep = startAndWaitForSweep(service);
        ASSERT_TRUE(sweep);
        EXPECT_FALSE(service.scanNotice().has_value());
        sweep->rest(0);
        sweep->finish();
        ASSERT_TRUE(waitUntil([&] { return !service.isScanning(); }));
        EXPECT_EQ(service.scanStatus(), "Scan complete");
        EXPECT_FALSE(service.scanNotice().has_value());
        sweeps.clear();
    }
}

TEST_F(ScannerServiceTest, TheGatewayAddressIsReadAgainAtTheEndWhenItWasMissing)
{
    macs.clear();
    NetworkScannerService service(dependencies());
    ScriptedSweep *sweep = startAndWaitForSweep(service);
    ASSERT_TRUE(sweep);
    EXPECT_FALSE(service.discoveredDevices()[1].macAddress.has_value());
    macs["192.168.1.1"] = QStringLiteral("a4:2b:b0:12:34:56"); // resolved during the sweep
    sweep->rest(0);
    sweep->finish();
    ASSERT_TRUE(waitUntil([&] { return !service.isScanning(); }));
    EXPECT_EQ(service.discoveredDevices()[1].macAddress, QStringLiteral("a4:2b:b0:12:34:56"));
}

TEST_F(ScannerServiceTest, DestroyingTheServiceMidScanIsSafe)
{
    auto service = std::make_unique<NetworkScannerService>(dependencies());
    ScriptedSweep *sweep = startAndWaitForSweep(*service);
    ASSERT_TRUE(sweep);
    names["192.168.1.9"] = QStringLiteral("slow");
    sweep->host("192.168.1.9", found("192.168.1.9")); // its lookup is under way
    service.reset();
    spin(50);
    EXPECT_TRUE(sweeps.back().isNull());
}
