#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QThreadPool>

#include "Core/Protocols/MockTimeProvider.h"
#include "Services/NetworkScannerService.h"
#include "support/EventLoopWait.h"
#include "support/FakeAvahiServer.h"
#include "support/PrivateDBus.h"

using tesmar::AvahiBrowser;
using tesmar::NetworkScannerService;
using tesmar::SweepPlan;
using tesmar::test::FakeAvahiServer;
using tesmar::test::PrivateDBus;
using tesmar::test::spin;
using tesmar::test::waitUntil;
using Device = NetworkScannerService::NetworkDevice;

namespace {

// Browsing only: the scanner sits on loopback, which is never swept, so the only devices besides
// this computer are the ones the (fake) daemon announces and that take a connection.
class ScannerBonjourTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!bus.isRunning())
            GTEST_SKIP() << "no private bus: " << bus.error().toStdString();
        tesmar::NetworkInfo info;
        info.interfaceName = QStringLiteral("lo");
        info.localIP = QStringLiteral("127.0.0.1");
        source.info = info;
        source.prefixLength = 24;
        source.kind = tesmar::NetworkInterfaces::Kind::loopback;
    }

    NetworkScannerService::Dependencies dependencies()
    {
        NetworkScannerService::Dependencies d;
        d.clock = &clock;
        d.networkSource = [this] { return source; };
        d.makeSweep = [] { return nullptr; };
        d.makeBrowser = [this] { return std::make_unique<AvahiBrowser>(bus.connect(QStringLiteral("scanner"))); };
        d.hardwareAddress = [](const QString &) { return std::nullopt; };
        d.reverseLookup = [](const QString &) { return std::nullopt; };
        d.lookupPool = &pool;
        d.computerName = [] { return QStringLiteral("testbox"); };
        d.computerVendor = [] { return std::nullopt; };
        d.browseWaitMs = 20000; // a scan must not need the cap when the daemon says it is done
        return d;
    }

    const Device *find(const NetworkScannerService &service, const QString &address)
    {
        for (const Device &d : service.discoveredDevices())
            if (d.ipAddress == address)
                return &d;
        return nullptr;
    }

    PrivateDBus bus;
    FakeAvahiServer server;
    tesmar::MockTimeProvider clock;
    SweepPlan::Source source;
    QThreadPool pool;
};

} // namespace

TEST_F(ScannerBonjourTest, BrowsedDevicesOfTheLocalSubnetAreKeptOthersIgnored)
{
    QTcpServer printer;
    ASSERT_TRUE(printer.listen(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    // On loopback too, but outside this computer's /24: it would take the connection if asked.
    QTcpServer elsewhere;
    ASSERT_TRUE(elsewhere.listen(QHostAddress(QStringLiteral("127.0.1.5")), 0));
    QTcpServer closedProbe;
    ASSERT_TRUE(closedProbe.listen(QHostAddress(QStringLiteral("127.0.0.3")), 0));
    const quint16 closedPort = closedProbe.serverPort();
    closedProbe.close();

    server.addService({"Office Printer", "_ipp._tcp", "127.0.0.2", printer.serverPort()});
    server.addService({"Office Printer", "_printer._tcp", "127.0.0.2", printer.serverPort()}); // same device again
    server.addService({"Remote NAS", "_smb._tcp", "127.0.1.5", elsewhere.serverPort()});      // another network
    server.addService({"Dead Speaker", "_airplay._tcp", "127.0.0.3", closedPort});            // takes no connection
    server.addService({"Myself", "_ssh._tcp", "127.0.0.1", 22});                              // this computer
    ASSERT_TRUE(server.registerOn(bus.connect(QStringLiteral("avahi"))));

    NetworkScannerService service(dependencies());
    QElapsedTimer elapsed;
    elapsed.start();
    service.startScan();
    ASSERT_TRUE(waitUntil([&] { return !service.isScanning(); }));
    EXPECT_LT(elapsed.elapsed(), 15000); // ended on the daemon's word, not on the cap
    EXPECT_EQ(service.scanStatus(), "Subnet not scanned"); // a loopback address: browsing only
    EXPECT_EQ(server.browsedTypes().size(), 20);

    // A resolution may finish just after the scan does; it then lands at the end of the list.
    ASSERT_TRUE(waitUntil([&] { return find(service, "127.0.0.2") != nullptr; }));
    spin(200);
    const Device *found = find(service, "127.0.0.2");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->hostname, QStringLiteral("Office Printer"));
    EXPECT_EQ(found->deviceType, NetworkScannerService::DeviceType::printer);
    EXPECT_TRUE(found->discoveryMethod == "Bonjour (_ipp._tcp)" || found->discoveryMethod == "Bonjour (_printer._tcp)");
    EXPECT_FALSE(found->responseTimeMs.has_value());
    EXPECT_FALSE(found->macAddress.has_value());
    EXPECT_EQ(find(service, "127.0.1.5"), nullptr);
    EXPECT_FALSE(elsewhere.hasPendingConnections()); // not even asked
    EXPECT_EQ(find(service, "127.0.0.3"), nullptr);
    ASSERT_EQ(service.discoveredDevices().size(), 2u);
    EXPECT_TRUE(find(service, "127.0.0.1")->isCurrentDevice);
    EXPECT_EQ(server.browsersFreed(), server.browsersCreated());
}

TEST_F(ScannerBonjourTest, BrowsersStopWhenTheScanFails)
{
    ASSERT_TRUE(server.registerOn(bus.connect(QStringLiteral("avahi"))));
    source.info.reset();
    NetworkScannerService service(dependencies());
    service.startScan();
    ASSERT_TRUE(waitUntil([&] { return !service.isScanning(); }));
    EXPECT_EQ(service.scanStatus(), "Scan failed");
    ASSERT_TRUE(waitUntil([&] { return server.browsersCreated() == 20 && server.browsersFreed() == 20; }));
}

TEST_F(ScannerBonjourTest, CancellingStopsBrowsingAtOnce)
{
    // The daemon is still browsing when the scan is cancelled: without "all for now" the scan
    // cannot end by itself first (its browse cap is 20 s).
    server.setWithholdAllForNow(true);
    ASSERT_TRUE(server.registerOn(bus.connect(QStringLiteral("avahi"))));
    NetworkScannerService service(dependencies());
    service.startScan();
    ASSERT_TRUE(waitUntil([&] { return server.browsersCreated() == 20; }));
    ASSERT_TRUE(service.isScanning());
    service.cancelScan();
    ASSERT_TRUE(waitUntil([&] { return server.browsersFreed() == 20; }));
    ASSERT_TRUE(waitUntil([&] { return !service.isScanning(); }));
    EXPECT_EQ(service.scanStatus(), "Scan cancelled");
}

TEST_F(ScannerBonjourTest, WithoutADaemonTheScanCompletesWithoutServices)
{
    NetworkScannerService service(dependencies());
    QElapsedTimer elapsed;
    elapsed.start();
    service.startScan();
    ASSERT_TRUE(waitUntil([&] { return !service.isScanning(); }));
    EXPECT_LT(elapsed.elapsed(), 15000);
    EXPECT_EQ(service.scanStatus(), "Subnet not scanned"); // a loopback address: browsing only
    ASSERT_EQ(service.discoveredDevices().size(), 1u);
    EXPECT_TRUE(service.discoveredDevices()[0].isCurrentDevice);
}
