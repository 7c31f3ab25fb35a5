#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <optional>
#include <vector>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QThreadPool>
#include <QTimer>
#include <QVariantMap>

#include "Platform/NetworkManagerScan.h"
#include "support/EventLoopWait.h"
#include "support/PrivateDBus.h"

using namespace tesmar;
using tesmar::test::PrivateDBus;
using Mode = WiFiSecurity::Mode;

namespace {

const QString root = QStringLiteral("/org/freedesktop/NetworkManager");
const QString wirelessIface = QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless");

// A small NetworkManager: devices with Interface and DeviceType, a Wi-Fi device with LastScan,
// ActiveAccessPoint, GetAllAccessPoints and RequestScan, and access points with their properties.
// A requested scan ends after `scanTakesMs`: the list becomes `afterScan` and LastScan moves on.
class FakeNetworkManager : public QDBusVirtualObject {
public:
    struct AccessPoint {
        QByteArray ssid;
        QString hwAddress;
        uchar strength = 0;
        uint frequency = 0;
        uint flags = 0, wpaFlags = 0, rsnFlags = 0;
    };

    std::vector<AccessPoint> accessPoints;
    std::vector<AccessPoint> afterScan;
    std::optional<std::size_t> activeAfterScan; // index into afterScan
    QString wifiInterface = QStringLiteral("wlan0");
    qint64 lastScan = 81'000;
    int scanTakesMs = 30;
    bool scanEnds = true;
    bool emitSignals = true;
    std::optional<QString> refuseScanWith;
    int scanRequests = 0;
    // The first reading of LastScan is answered only by releaseLastScan().
    bool holdFirstLastScan = false;

    bool holdsLastScan() const
    {
        std::lock_guard lock(heldMutex_);
        return held_.has_value();
    }
    void releaseLastScan()
    {
        std::lock_guard lock(heldMutex_);
        if (held_)
            bus_.send(held_->createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(qlonglong(lastScan))))));
        held_.reset();
    }

    ~FakeNetworkManager() override
    {
        if (registered_) {
            bus_.unregisterService(QStringLiteral("org.freedesktop.NetworkManager"));
            bus_.unregisterObject(root, QDBusConnection::UnregisterTree);
        }
    }

    bool registerOn(QDBusConnection bus)
    {
        bus_ = bus;
        registered_ = bus_.registerVirtualObject(root, this, QDBusConnection::SubPath);
        return registered_ && bus_.registerService(QStringLiteral("org.freedesktop.NetworkManager"));
    }

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &m, const QDBusConnection &connection) override
    {
        QDBusConnection c = connection;
        const QString path = m.path();
        const QString member = m.member();
        const QVariantList args = m.arguments();
        const auto reply = [&](const QVariant &v) { c.send(m.createReply(v)); };
        const auto replyProperty = [&](const QVariant &v) { c.send(m.createReply(QVariant::fromValue(QDBusVariant(v)))); };

        if (path == root && member == QStringLiteral("GetDevices")) {
            reply(QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(root + QStringLiteral("/Devices/1")),
                QDBusObjectPath(root + QStringLiteral("/Devices/2"))}));
            return true;
        }
        if (path.endsWith(QStringLiteral("/Devices/1")) && member == QStringLiteral("GetAll")) {
            reply(QVariantMap{{QStringLiteral("Interface"), QStringLiteral("eth0")},
                {QStringLiteral("DeviceType"), uint(1)}});
            return true;
        }
        if (path.endsWith(QStringLiteral("/Devices/2"))) {
            if (member == QStringLiteral("GetAll")) {
                reply(QVariantMap{{QStringLiteral("Interface"), wifiInterface}, {QStringLiteral("DeviceType"), uint(2)}});
                return true;
            }
            if (member == QStringLiteral("Get") && args.value(1).toString() == QStringLiteral("LastScan")) {
                if (std::exchange(holdFirstLastScan, false)) {
                    std::lock_guard lock(heldMutex_);
                    held_ = m;
                    return true;
                }
                replyProperty(QVariant::fromValue(qlonglong(lastScan)));
                return true;
            }
            if (member == QStringLiteral("Get") && args.value(1).toString() == QStringLiteral("ActiveAccessPoint")) {
                replyProperty(QVariant::fromValue(QDBusObjectPath(active_.value_or(QStringLiteral("/")))));
                return true;
            }
            if (member == QStringLiteral("GetAllAccessPoints")) {
                QList<QDBusObjectPath> paths;
                for (std::size_t i = 0; i < accessPoints.size(); ++i)
                    paths.append(QDBusObjectPath(apPath(i)));
                reply(QVariant::fromValue(paths));
                return true;
            }
            if (member == QStringLiteral("RequestScan")) {
                ++scanRequests;
                if (refuseScanWith) {
                    c.send(m.createErrorReply(QStringLiteral("org.freedesktop.NetworkManager.Device.NotAllowed"),
                        *refuseScanWith));
                    return true;
                }
                c.send(m.createReply());
                if (scanEnds)
                    QTimer::singleShot(scanTakesMs, [this] { endScan(); });
                return true;
            }
        }
        if (path.contains(QStringLiteral("/AccessPoint/")) && member == QStringLiteral("GetAll")) {
            const std::size_t i = path.section(QLatin1Char('/'), -1).toULong();
            if (i < accessPoints.size()) {
                const AccessPoint &ap = accessPoints[i];
                reply(QVariantMap{{QStringLiteral("Ssid"), ap.ssid}, {QStringLiteral("HwAddress"), ap.hwAddress},
                    {QStringLiteral("Strength"), QVariant::fromValue(ap.strength)},
                    {QStringLiteral("Frequency"), ap.frequency}, {QStringLiteral("Flags"), ap.flags},
                    {QStringLiteral("WpaFlags"), ap.wpaFlags}, {QStringLiteral("RsnFlags"), ap.rsnFlags}});
                return true;
            }
        }
        c.send(m.createErrorReply(QDBusError::UnknownMethod, member));
        return true;
    }

private:
    QString apPath(std::size_t i) const { return root + QStringLiteral("/AccessPoint/") + QString::number(i); }

    void endScan()
    {
        accessPoints = afterScan;
        if (activeAfterScan)
            active_ = apPath(*activeAfterScan);
        lastScan += 4'000;
        if (!emitSignals)
            return;
        QDBusMessage signal = QDBusMessage::createSignal(root + QStringLiteral("/Devices/2"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
        signal << wirelessIface << QVariantMap{{QStringLiteral("LastScan"), QVariant::fromValue(qlonglong(lastScan))}}
               << QStringList();
        bus_.send(signal);
    }

    QDBusConnection bus_{QString()};
    bool registered_ = false;
    std::optional<QString> active_;
    mutable std::mutex heldMutex_;
    std::optional<QDBusMessage> held_;
};

// The kernel's side, scripted: what each call asked for and what it answers.
struct KernelScript {
    struct Call {
        std::optional<QString> interfaceName;
        bool trigger;
    };
    std::mutex mutex;
    std::vector<Call> calls;
    Nl80211::ScanQuery answer;

    NetworkManagerScan::Config config(QDBusConnection bus)
    {
        NetworkManagerScan::Config c;
        c.bus = bus;
        c.kernelScan = [this](const std::optional<QString> &name, bool trigger) {
            std::lock_guard lock(mutex);
            calls.push_back({name, trigger});
            return answer;
        };
        c.pool = &pool;
        c.scanTimeoutMs = 3000;
        c.pollIntervalMs = 50;
        return c;
    }

    std::vector<Call> takenCalls()
    {
        std::lock_guard lock(mutex);
        return calls;
    }

    QThreadPool pool;
};

Nl80211::ScanQuery noWiFiInKernel()
{
    Nl80211::ScanQuery q;
    q.error = QStringLiteral("the kernel offers no nl80211");
    return q;
}

std::vector<FakeNetworkManager::AccessPoint> neighbourhood()
{
    return {
        {QByteArray("Home"), QStringLiteral("A0:B1:C2:D3:E4:F5"), 82, 5180, 0x1, 0, 0x188},
        {QByteArray("Cafe"), QStringLiteral("00:11:22:33:44:55"), 40, 2437, 0, 0, 0},
        {QByteArray(), QStringLiteral("00:11:22:33:44:66"), 35, 5955, 0x1, 0, 0x488},
        {QByteArray("caf\xe9", 4), QStringLiteral("00:11:22:33:44:77"), 20, 2412, 0x1, 0x144, 0x188},
    };
}

class NetworkManagerScanTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!bus.isRunning())
            GTEST_SKIP() << "no private dbus-daemon: " << bus.error().toStdString();
    }

    std::optional<NetworkManagerScan::Result> scanOnce(NetworkManagerScan &scanner,
        const std::optional<QString> &name = std::nullopt)
    {
        std::optional<NetworkManagerScan::Result> result;
        EXPECT_TRUE(scanner.scan(name, [&](NetworkManagerScan::Result r) { result = std::move(r); }));
        test::waitUntil([&] { return result.has_value(); });
        return result;
    }

    PrivateDBus bus;
    KernelScript kernel;
};

} // namespace

TEST_F(NetworkManagerScanTest, AsksNetworkManagerToScanAndReadsItsAccessPointsWhenTheKernelHasNone)
{
    FakeNetworkManager nm;
    nm.accessPoints = {{QByteArray("Old"), QStringLiteral("00:00:00:00:00:01"), 50, 2412, 0, 0, 0}};
    nm.afterScan = neighbourhood();
    nm.activeAfterScan = 0;
    ASSERT_TRUE(nm.registerOn(bus.connect(QStringLiteral("nm"))));
    kernel.answer = noWiFiInKernel();

    NetworkManagerScan scanner(kernel.config(bus.connect(QStringLiteral("client"))));
    const auto result = scanOnce(scanner);
    ASSERT_TRUE(result);
    EXPECT_EQ(nm.scanRequests, 1);
    EXPECT_EQ(result->method, NetworkManagerScan::Method::networkManager);
    EXPECT_TRUE(result->fresh);
    EXPECT_FALSE(result->error);
    EXPECT_EQ(result->interfaceName, QStringLiteral("wlan0"));

    // The kernel was only asked for its list of NetworkManager's interface, never to scan itself.
    const auto calls = kernel.takenCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].interfaceName, QStringLiteral("wlan0"));
    EXPECT_FALSE(calls[0].trigger);

    // The list after the scan, not the one before it.
    ASSERT_EQ(result->entries.size(), 4u);
    const WiFiScanEntry &home = result->entries[0];
    EXPECT_EQ(home.ssid, QByteArray("Home"));
    EXPECT_EQ(home.bssid, QStringLiteral("a0:b1:c2:d3:e4:f5"));
    EXPECT_EQ(home.signalPercent, 82);
    EXPECT_FALSE(home.signalDbm) << "NetworkManager gives no dBm; none is made up";
    EXPECT_EQ(home.frequencyMHz, 5180);
    EXPECT_TRUE(home.associated);
    EXPECT_EQ(WiFiSecurity::mode(home.security), Mode::wpa2Personal);

    EXPECT_EQ(WiFiSecurity::mode(result->entries[1].security), Mode::none);
    EXPECT_FALSE(result->entries[1].associated);
    EXPECT_FALSE(result->entries[2].ssid) << "hidden";
    EXPECT_EQ(WiFiSecurity::mode(result->entries[2].security), Mode::wpa3Personal);
    EXPECT_EQ(result->entries[3].ssid, QByteArray("caf\xe9", 4)) << "raw bytes";
    EXPECT_EQ(WiFiSecurity::mode(result->entries[3].security), Mode::wpaPersonalMixed);
}

TEST_F(NetworkManagerScanTest, AfterNetworkManagersScanTheKernelsListIsPreferred)
{
    FakeNetworkManager nm;
    nm.afterScan = neighbourhood();
    nm.emitSignals = false; // an end seen only by reading LastScan again
    ASSERT_TRUE(nm.registerOn(bus.connect(QStringLiteral("nm"))));
    kernel.answer.interfaceName = QStringLiteral("wlan0");
    WiFiScanEntry entry;
    entry.bssid = QStringLiteral("a0:b1:c2:d3:e4:f5");
    entry.signalDbm = -48;
    kernel.answer.entries = {entry};

    NetworkManagerScan scanner(kernel.config(bus.connect(QStringLiteral("client"))));
    const auto result = scanOnce(scanner);
    ASSERT_TRUE(result);
    EXPECT_EQ(nm.scanRequests, 1);
    EXPECT_EQ(result->method, NetworkManagerScan::Method::networkManager);
    EXPECT_TRUE(result->fresh);
    ASSERT_EQ(result->entries.size(), 1u);
    EXPECT_EQ(result->entries[0].signalDbm, -48);
}

TEST_F(NetworkManagerScanTest, ARefusedOrUnfinishedScanStillGivesWhatNetworkManagerKnows)
{
    struct Case {
        const char *name;
        std::optional<QString> refuse;
        bool ends;
        QString noteContains;
    };
    const Case cases[] = {
        {"refused", QStringLiteral("Scanning not allowed immediately following previous scan"), true,
            QStringLiteral("NotAllowed")},
        {"never ends", std::nullopt, false, QStringLiteral("did not end in time")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeNetworkManager nm;
        nm.accessPoints = neighbourhood();
        nm.refuseScanWith = c.refuse;
        nm.scanEnds = c.ends;
        ASSERT_TRUE(nm.registerOn(bus.connect(QStringLiteral("nm"))));
        kernel.answer = noWiFiInKernel();
        auto config = kernel.config(bus.connect(QStringLiteral("client")));
        config.scanTimeoutMs = 300;
        NetworkManagerScan scanner(config);
        const auto result = scanOnce(scanner);
        ASSERT_TRUE(result);
        EXPECT_EQ(nm.scanRequests, 1);
        EXPECT_FALSE(result->fresh);
        ASSERT_TRUE(result->error);
        EXPECT_TRUE(result->error->contains(c.noteContains)) << result->error->toStdString();
        EXPECT_EQ(result->entries.size(), 4u);
    }
}

TEST_F(NetworkManagerScanTest, WithoutNetworkManagerTheKernelIsAskedToScan)
{
    struct Case {
        const char *name;
        bool fresh;
        NetworkManagerScan::Method method;
    };
    const Case cases[] = {
        {"permitted", true, NetworkManagerScan::Method::nl80211},
        {"not permitted: the cached list", false, NetworkManagerScan::Method::cached},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KernelScript script;
        script.answer.interfaceName = QStringLiteral("wlp3s0");
        script.answer.fresh = c.fresh;
        if (!c.fresh)
            script.answer.error = QStringLiteral("a scan could not be started: Operation not permitted");
        WiFiScanEntry lab;
        lab.bssid = QStringLiteral("00:11:22:33:44:55");
        lab.ssid = QByteArray("Lab");
        lab.signalDbm = -61;
        script.answer.entries = {lab};
        NetworkManagerScan scanner(script.config(bus.connect(QStringLiteral("client"))));
        const auto result = scanOnce(scanner, QStringLiteral("wlp3s0"));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->method, c.method);
        EXPECT_EQ(result->fresh, c.fresh);
        EXPECT_EQ(result->interfaceName, QStringLiteral("wlp3s0"));
        ASSERT_EQ(result->entries.size(), 1u);
        EXPECT_EQ(result->entries[0].ssid, QByteArray("Lab"));
        const auto calls = script.takenCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_TRUE(calls[0].trigger);
        EXPECT_EQ(calls[0].interfaceName, QStringLiteral("wlp3s0"));
    }
}

TEST_F(NetworkManagerScanTest, NetworkManagerWithoutTheWantedWiFiDeviceLeavesItToTheKernel)
{
    FakeNetworkManager nm;
    nm.afterScan = neighbourhood();
    ASSERT_TRUE(nm.registerOn(bus.connect(QStringLiteral("nm"))));
    kernel.answer.interfaceName = QStringLiteral("wlan7");
    NetworkManagerScan scanner(kernel.config(bus.connect(QStringLiteral("client"))));
    const auto result = scanOnce(scanner, QStringLiteral("wlan7"));
    ASSERT_TRUE(result);
    EXPECT_EQ(nm.scanRequests, 0);
    const auto calls = kernel.takenCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].trigger);
}

TEST_F(NetworkManagerScanTest, OneScanAtATimeAndNoCompletionAfterDestruction)
{
    FakeNetworkManager nm;
    nm.afterScan = neighbourhood();
    nm.scanEnds = false;
    ASSERT_TRUE(nm.registerOn(bus.connect(QStringLiteral("nm"))));
    kernel.answer = noWiFiInKernel();

    bool completed = false;
    {
        NetworkManagerScan scanner(kernel.config(bus.connect(QStringLiteral("client"))));
        EXPECT_TRUE(scanner.scan(std::nullopt, [&](NetworkManagerScan::Result) { completed = true; }));
        EXPECT_FALSE(scanner.scan(std::nullopt, [&](NetworkManagerScan::Result) { completed = true; }));
        ASSERT_TRUE(test::waitUntil([&] { return nm.scanRequests == 1; }));
        EXPECT_TRUE(scanner.isScanning());
    }
    test::spin(200);
    EXPECT_FALSE(completed);
}

TEST_F(NetworkManagerScanTest, OnlyNetworkManagerSaysForTheChosenDeviceThatItsScanEnded)
{
    // Announcements that would end the scan as fresh if they counted; the scan itself never ends.
    struct Case {
        const char *name;
        bool fromNetworkManager;
        QString device;
    };
    const Case cases[] = {
        {"another peer, the chosen device", false, root + QStringLiteral("/Devices/2")},
        {"NetworkManager, another device", true, root + QStringLiteral("/Devices/3")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeNetworkManager nm;
        nm.accessPoints = neighbourhood();
        nm.scanEnds = false;
        const QDBusConnection nmBus = bus.connect(QStringLiteral("nm"));
        ASSERT_TRUE(nm.registerOn(nmBus));
        kernel.answer = noWiFiInKernel();
        const QDBusConnection client = bus.connect(QStringLiteral("client"));
        auto config = kernel.config(client);
        config.scanTimeoutMs = 1500;
        NetworkManagerScan scanner(config);
        std::optional<NetworkManagerScan::Result> result;
        ASSERT_TRUE(scanner.scan(std::nullopt, [&](NetworkManagerScan::Result r) { result = std::move(r); }));
        ASSERT_TRUE(test::waitUntil([&] { return nm.scanRequests == 1; }));
        test::settle(client);

        QDBusMessage moved = QDBusMessage::createSignal(c.device, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("PropertiesChanged"));
        moved << wirelessIface << QVariantMap{{QStringLiteral("LastScan"), QVariant::fromValue(qlonglong(nm.lastScan + 4'000))}}
              << QStringList();
        test::deliverSignal(c.fromNetworkManager ? nmBus : bus.connect(QStringLiteral("impostor")), moved, client);
        ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
        EXPECT_FALSE(result->fresh);
        ASSERT_TRUE(result->error);
        EXPECT_TRUE(result->error->contains(QStringLiteral("did not end in time"))) << result->error->toStdString();
    }
}

TEST_F(NetworkManagerScanTest, NothingWaitsForTheBusWhenTheScanIsRequested)
{
    FakeNetworkManager nm;
    nm.accessPoints = neighbourhood();
    nm.holdFirstLastScan = true;
    const QDBusConnection nmBus = bus.connect(QStringLiteral("nm"));
    ASSERT_TRUE(nm.registerOn(nmBus));
    kernel.answer = noWiFiInKernel();
    const QDBusConnection client = bus.connect(QStringLiteral("client"));
    NetworkManagerScan scanner(kernel.config(client));
    std::optional<NetworkManagerScan::Result> result;
    ASSERT_TRUE(scanner.scan(std::nullopt, [&](NetworkManagerScan::Result r) { result = std::move(r); }));
    ASSERT_TRUE(test::waitUntil([&] { return nm.holdsLastScan(); }));

    // The device's LastScan reaches the client; then the bus hangs before the main thread takes
    // the answer up and goes on to request the scan.
    nm.releaseLastScan();
    test::passOn(nmBus, client);
    EXPECT_TRUE(test::runsWhileBusIsFrozen(bus, [] {}));
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(nm.scanRequests, 1);
    EXPECT_TRUE(result->fresh);
}

TEST(NetworkManagerScanWithoutBus, ADisconnectedBusGoesStraightToTheKernel)
{
    KernelScript script;
    script.answer = noWiFiInKernel();
    auto config = script.config(QDBusConnection(QStringLiteral("tesmar-test-no-such-connection")));
    NetworkManagerScan scanner(config);
    std::optional<NetworkManagerScan::Result> result;
    ASSERT_TRUE(scanner.scan(std::nullopt, [&](NetworkManagerScan::Result r) { result = std::move(r); }));
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->method, NetworkManagerScan::Method::cached);
    EXPECT_TRUE(result->entries.empty());
    EXPECT_TRUE(result->error);
}
