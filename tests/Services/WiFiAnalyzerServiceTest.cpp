#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include <QDBusConnection>
#include <QThread>
#include <QThreadPool>

#include "Core/Protocols/MockTimeProvider.h"
#include "Services/WiFiAnalyzerService.h"
#include "support/EventLoopWait.h"
#include "support/WiFiFixtures.h"

using namespace tesmar;
using Quality = WiFiAnalyzerService::SignalQuality;
using Mode = WiFiSecurity::Mode;

namespace {

WiFiLink homeLink() { return test::homeWiFiLink(); }

Nl80211::LinkQuery reading(const std::optional<WiFiLink> &link) { return Nl80211::LinkQuery{link, std::nullopt}; }

// A service whose readings and scans never reach the system.
WiFiAnalyzerService::Config scriptedConfig(std::function<Nl80211::LinkQuery()> readLink,
    std::function<Nl80211::ScanQuery(const std::optional<QString> &, bool)> kernelScan = {})
{
    WiFiAnalyzerService::Config c;
    c.readLink = std::move(readLink);
    c.scan.bus = QDBusConnection(QStringLiteral("tesmar-test-no-bus")); // not connected: no NetworkManager
    c.scan.kernelScan = std::move(kernelScan);
    return c;
}

class WiFiAnalyzerTest : public testing::Test {
protected:
    MockTimeProvider clock;
    WiFiAnalyzerService service{scriptedConfig([] { return reading(std::nullopt); }), clock};
};

} // namespace

TEST_F(WiFiAnalyzerTest, StartsWithEverythingUnknownAndAuthorized)
{
    EXPECT_FALSE(service.signalStrength());
    EXPECT_FALSE(service.noiseLevel());
    EXPECT_FALSE(service.signalToNoiseRatio());
    EXPECT_FALSE(service.transmitRate());
    EXPECT_FALSE(service.channel());
    EXPECT_FALSE(service.channelWidth());
    EXPECT_FALSE(service.ssid());
    EXPECT_FALSE(service.bssid());
    EXPECT_FALSE(service.interfaceName());
    EXPECT_EQ(service.channelBand(), QStringLiteral("Unknown"));
    EXPECT_EQ(service.securityType(), QStringLiteral("Unknown"));
    EXPECT_EQ(service.phyMode(), QStringLiteral("Unknown"));
    EXPECT_EQ(service.signalQuality(), Quality::unknown);
    EXPECT_TRUE(service.signalHistory().empty());
    EXPECT_TRUE(service.nearbyNetworks().empty());
    EXPECT_FALSE(service.isScanning());
    EXPECT_EQ(service.locationAuthorizationStatus(), WiFiAnalyzerService::LocationAuthorizationStatus::authorized);
}

TEST_F(WiFiAnalyzerTest, AReadingPublishesTheLink)
{
    int ssidChanges = 0;
    QObject::connect(&service, &WiFiAnalyzerService::ssidChanged, [&] { ++ssidChanges; });
    service.applyReading(reading(homeLink()));
    EXPECT_EQ(service.interfaceName(), QStringLiteral("wlan0"));
    EXPECT_EQ(service.signalStrength(), -60);
    EXPECT_EQ(service.noiseLevel(), -95);
    EXPECT_EQ(service.signalToNoiseRatio(), 35);
    EXPECT_EQ(service.signalQuality(), Quality::good);
    EXPECT_DOUBLE_EQ(service.transmitRate().value_or(0), 866.7);
    EXPECT_EQ(service.ssid(), QStringLiteral("Home"));
    EXPECT_EQ(service.bssid(), QStringLiteral("a0:b1:c2:d3:e4:f5"));
    EXPECT_EQ(service.channel(), 36);
    EXPECT_EQ(service.channelBand(), QStringLiteral("5 GHz"));
    EXPECT_EQ(service.channelWidth(), 80);
    EXPECT_EQ(service.securityType(), QStringLiteral("WPA2 Personal"));
    EXPECT_EQ(service.phyMode(), QStringLiteral("802.11ac (Wi-Fi 5)"));
    ASSERT_EQ(service.signalHistory().size(), 1u);
    const auto &sample = service.signalHistory().front();
    EXPECT_EQ(sample.timestamp, clock.now());
    EXPECT_EQ(sample.rssi, -60);
    EXPECT_EQ(sample.noise, -95);
    EXPECT_EQ(sample.snr, 35);
    EXPECT_DOUBLE_EQ(sample.transmitRate.value_or(0), 866.7);

    // The same reading again changes no property; it only adds a sample.
    service.applyReading(reading(homeLink()));
    EXPECT_EQ(ssidChanges, 1);
    EXPECT_EQ(service.signalHistory().size(), 2u);
    EXPECT_NE(service.signalHistory()[0].id, service.signalHistory()[1].id);
}

TEST_F(WiFiAnalyzerTest, ValuesTheDriverDoesNotGiveAreUnknownNotStandIns)
{
    // No noise survey (common): no SNR and no grade, but the signal is still charted.
    WiFiLink link = homeLink();
    link.noiseDbm.reset();
    link.txBitrateMbps.reset();
    link.channelWidthMHz.reset();
    link.phyMode.reset();
    link.security.reset();
    service.applyReading(reading(link));
    EXPECT_EQ(service.signalStrength(), -60);
    EXPECT_FALSE(service.noiseLevel());
    EXPECT_FALSE(service.signalToNoiseRatio());
    EXPECT_EQ(service.signalQuality(), Quality::unknown);
    EXPECT_FALSE(service.transmitRate());
    EXPECT_FALSE(service.channelWidth());
    EXPECT_EQ(service.phyMode(), QStringLiteral("Unknown"));
    EXPECT_EQ(service.securityType(), QStringLiteral("Unknown"));
    ASSERT_EQ(service.signalHistory().size(), 1u);
    EXPECT_FALSE(service.signalHistory()[0].noise);
    EXPECT_FALSE(service.signalHistory()[0].snr);

    // A value that was known and is no longer reported becomes unknown again.
    service.applyReading(reading(homeLink()));
    EXPECT_EQ(service.noiseLevel(), -95);
    service.applyReading(reading(link));
    EXPECT_FALSE(service.noiseLevel());
}

TEST_F(WiFiAnalyzerTest, SignalAndNoiseOutsideMinus99ToMinus1AreNotReadings)
{
    struct Case {
        int rssi;
        bool accepted;
    };
    const Case cases[] = {{-99, true}, {-1, true}, {-100, false}, {0, false}, {5, false}, {-128, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rssi);
        WiFiAnalyzerService fresh(scriptedConfig([] { return reading(std::nullopt); }), clock);
        WiFiLink link = homeLink();
        link.signalDbm = c.rssi;
        link.noiseDbm = c.rssi; // the same rule for noise
        fresh.applyReading(reading(link));
        EXPECT_EQ(fresh.signalStrength().has_value(), c.accepted);
        EXPECT_EQ(fresh.noiseLevel().has_value(), c.accepted);
        EXPECT_EQ(fresh.signalHistory().size(), c.accepted ? 1u : 0u);
    }
}

TEST_F(WiFiAnalyzerTest, WithoutALinkOrWithoutWiFiTheLinksValuesGo)
{
    service.applyReading(reading(homeLink()));

    // The interface is there but not associated.
    WiFiLink idle;
    idle.interfaceName = QStringLiteral("wlan0");
    service.applyReading(reading(idle));
    EXPECT_EQ(service.interfaceName(), QStringLiteral("wlan0"));
    EXPECT_FALSE(service.ssid());
    EXPECT_FALSE(service.bssid());
    EXPECT_FALSE(service.signalStrength());
    EXPECT_FALSE(service.channel());
    EXPECT_EQ(service.channelBand(), QStringLiteral("Unknown"));
    EXPECT_EQ(service.phyMode(), QStringLiteral("None"));
    EXPECT_EQ(service.signalQuality(), Quality::unknown);
    EXPECT_EQ(service.signalHistory().size(), 1u) << "no sample without a signal";

    // No Wi-Fi interface at all (or nl80211 not offered by the kernel).
    testing::internal::CaptureStdout();
    service.applyReading(reading(std::nullopt));
    service.applyReading(reading(std::nullopt));
    service.applyReading(Nl80211::LinkQuery{std::nullopt, QStringLiteral("the kernel offers no nl80211")});
    service.applyReading(Nl80211::LinkQuery{std::nullopt, QStringLiteral("the kernel offers no nl80211")});
    const QString output = QString::fromStdString(testing::internal::GetCapturedStdout());
    EXPECT_EQ(output.count(QStringLiteral("[WiFiAnalyzer] No Wi-Fi interface")), 1) << output.toStdString();
    EXPECT_EQ(output.count(QStringLiteral("[WiFiAnalyzer] Wi-Fi readings are not available")), 1);
    EXPECT_FALSE(service.interfaceName());
    EXPECT_EQ(service.phyMode(), QStringLiteral("Unknown"));
    EXPECT_EQ(service.signalHistory().size(), 1u);
}

TEST_F(WiFiAnalyzerTest, NetworkNamesAreDataEvenWhenTheyAreNotUtf8)
{
    WiFiLink link = homeLink();
    link.ssid = QByteArray("caf\xe9\nnet<b>", 11);
    service.applyReading(reading(link));
    const QChar r(QChar::ReplacementCharacter);
    EXPECT_EQ(service.ssid(), QStringLiteral("caf") + r + r + QStringLiteral("net<b>"));
}

TEST_F(WiFiAnalyzerTest, HistoryKeepsTheLast300SamplesAcrossStopAndStart)
{
    for (int i = 0; i < 301; ++i) {
        WiFiLink link = homeLink();
        link.signalDbm = -30 - (i % 60);
        clock.advance(1);
        service.applyReading(reading(link));
    }
    ASSERT_EQ(service.signalHistory().size(), 300u);
    EXPECT_EQ(service.signalHistory().front().rssi, -31) << "the first sample is gone";
    const Date lastBefore = service.signalHistory().back().timestamp;

    service.start(1.0);
    service.stop();
    clock.advance(1);
    service.applyReading(reading(homeLink()));
    EXPECT_EQ(service.signalHistory().size(), 300u);
    EXPECT_GT(service.signalHistory().back().timestamp, lastBefore);
}

TEST(WiFiAnalyzerTables, QualityPercentAndTexts)
{
    const std::pair<int, Quality> grades[] = {{40, Quality::excellent}, {39, Quality::good}, {25, Quality::good},
        {24, Quality::fair}, {15, Quality::fair}, {14, Quality::poor}, {10, Quality::poor}, {9, Quality::unusable},
        {-5, Quality::unusable}};
    for (const auto &[snr, quality] : grades)
        EXPECT_EQ(WiFiAnalyzerService::signalQualityFrom(snr), quality) << snr;

    const std::pair<int, int> percents[] = {{-100, 0}, {-120, 0}, {-70, 60}, {-50, 100}, {-30, 100},
        {std::numeric_limits<int>::min(), 0}, {std::numeric_limits<int>::max(), 100}};
    for (const auto &[rssi, percent] : percents)
        EXPECT_EQ(WiFiAnalyzerService::rssiToPercent(rssi), percent) << rssi;

    EXPECT_EQ(text(Quality::unusable), QStringLiteral("Unusable"));
    EXPECT_EQ(fromText<Quality>(QStringLiteral("Excellent")), Quality::excellent);
    EXPECT_EQ(fromText<Quality>(QStringLiteral("excellent")), std::nullopt);
    EXPECT_EQ(WiFiAnalyzerService::description(Quality::fair), QStringLiteral("Signal may cause slowdowns for video/calls"));
    EXPECT_EQ(WiFiAnalyzerService::description(Quality::unknown), QStringLiteral("Unable to determine signal quality"));

    const std::pair<Mode, const char *> security[] = {{Mode::none, "Open"}, {Mode::wep, "WEP"},
        {Mode::wpaPersonal, "WPA Personal"}, {Mode::wpaPersonalMixed, "WPA Personal Mixed"},
        {Mode::wpa2Personal, "WPA2 Personal"}, {Mode::personal, "WPA3 Personal"}, {Mode::dynamicWEP, "Dynamic WEP"},
        {Mode::wpaEnterprise, "WPA Enterprise"}, {Mode::wpaEnterpriseMixed, "WPA Enterprise Mixed"},
        {Mode::wpa2Enterprise, "WPA2 Enterprise"}, {Mode::enterprise, "WPA3 Enterprise"},
        {Mode::wpa3Personal, "WPA3 Personal"}, {Mode::wpa3Enterprise, "WPA3 Enterprise"},
        {Mode::wpa3Transition, "WPA3 Transition"}, {Mode::unknown, "Unknown"}};
    for (const auto &[mode, expected] : security)
        EXPECT_EQ(WiFiAnalyzerService::securityTypeText(mode), QString::fromUtf8(expected));

    using P = WiFiLink::PhyMode;
    const std::pair<P, const char *> phy[] = {{P::none, "None"}, {P::a, "802.11a"}, {P::b, "802.11b"},
        {P::g, "802.11g"}, {P::n, "802.11n (Wi-Fi 4)"}, {P::ac, "802.11ac (Wi-Fi 5)"}, {P::ax, "802.11ax (Wi-Fi 6)"},
        {P::be, "802.11be (Wi-Fi 7)"}};
    for (const auto &[mode, expected] : phy)
        EXPECT_EQ(WiFiAnalyzerService::phyModeText(mode), QString::fromUtf8(expected));
}

TEST(WiFiAnalyzerTables, NearbyNetworksAreListedStrongestFirstWithCoarseSecurity)
{
    const auto entry = [](const char *bssid, std::optional<QByteArray> ssid, std::optional<int> dbm,
                           std::optional<int> mhz, WiFiSecurity::Elements security, bool associated = false) {
        WiFiScanEntry e;
        if (bssid)
            e.bssid = QString::fromLatin1(bssid);
        e.ssid = std::move(ssid);
        e.signalDbm = dbm;
        e.frequencyMHz = mhz;
        e.security = std::move(security);
        e.associated = associated;
        return e;
    };
    const auto flags = [](quint32 f, quint32 wpa, quint32 rsn) { return WiFiSecurity::fromNetworkManagerFlags(f, wpa, rsn); };
    const std::vector<WiFiScanEntry> entries{
        entry("00:00:00:00:00:01", QByteArray("Weak"), -80, 2412, flags(1, 0, 0)),
        entry("00:00:00:00:00:02", std::nullopt, -50, 5180, flags(1, 0, 0x588)),
        entry("00:00:00:00:00:03", QByteArray("Equal A"), -65, std::nullopt, flags(0, 0, 0)),
        entry(nullptr, QByteArray("No BSSID"), -65, 5955, flags(1, 0x144, 0)),
        entry("00:00:00:00:00:05", QByteArray("Equal C"), -65, 2437, flags(1, 0, 0x288)),
        entry("00:00:00:00:00:06", QByteArray("Unmeasured"), std::nullopt, 2462, flags(1, 0, 0x888)),
    };
    const auto list = WiFiAnalyzerService::nearbyNetworksFrom(entries, std::nullopt);
    ASSERT_EQ(list.size(), 6u);
    const char *order[] = {"(Hidden)", "Equal A", "No BSSID", "Equal C", "Weak", "Unmeasured"};
    for (std::size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(list[i].ssid, QString::fromLatin1(order[i])) << i;

    EXPECT_TRUE(list[0].isHidden);
    EXPECT_EQ(list[0].securityType, QStringLiteral("WPA3")) << "WPA2 and WPA3 lists as WPA3";
    EXPECT_EQ(list[0].channel, 36);
    EXPECT_EQ(list[0].channelBand, QStringLiteral("5 GHz"));
    EXPECT_EQ(list[1].securityType, QStringLiteral("Open"));
    EXPECT_FALSE(list[1].channel);
    EXPECT_EQ(list[1].channelBand, QStringLiteral("Unknown"));
    EXPECT_EQ(list[2].securityType, QStringLiteral("WPA"));
    EXPECT_EQ(list[2].channelBand, QStringLiteral("6 GHz"));
    EXPECT_FALSE(list[2].bssid);
    EXPECT_EQ(list[3].securityType, QStringLiteral("WPA2"));
    EXPECT_EQ(list[4].securityType, QStringLiteral("WEP"));
    EXPECT_EQ(list[5].securityType, QStringLiteral("Unknown"));
    EXPECT_FALSE(list[5].signalLevelPercent());
    EXPECT_EQ(list[4].signalLevelPercent(), 40);

    // Not associated: nothing is current, including the network whose BSSID is absent.
    for (const auto &n : list)
        EXPECT_FALSE(n.isCurrentNetwork) << n.ssid.toStdString();

    // The link's BSSID (in any case) marks its network; so does the kernel's association flag.
    const auto withLink = WiFiAnalyzerService::nearbyNetworksFrom(entries, QStringLiteral("00:00:00:00:00:05").toUpper());
    for (const auto &n : withLink)
        EXPECT_EQ(n.isCurrentNetwork, n.ssid == QStringLiteral("Equal C")) << n.ssid.toStdString();
    auto flagged = entries;
    flagged[0].associated = true;
    EXPECT_TRUE(WiFiAnalyzerService::nearbyNetworksFrom(flagged, std::nullopt)[4].isCurrentNetwork);

    // Relative levels (NetworkManager) come after measured dBm and are ordered among themselves.
    WiFiScanEntry strong = entry("00:00:00:00:00:07", QByteArray("NM strong"), std::nullopt, 2412, flags(0, 0, 0));
    strong.signalPercent = 90;
    WiFiScanEntry weak = strong;
    weak.ssid = QByteArray("NM weak");
    weak.signalPercent = 20;
    const auto mixed = WiFiAnalyzerService::nearbyNetworksFrom({weak, strong}, std::nullopt);
    EXPECT_EQ(mixed[0].ssid, QStringLiteral("NM strong"));
    EXPECT_EQ(mixed[0].signalLevelPercent(), 90);
}

TEST(WiFiAnalyzerRunning, ReadingsRunOffTheMainThreadAndAreNeverDoubled)
{
    MockTimeProvider clock;
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> calls = 0;
    std::atomic<bool> onMainThread = false;
    QThread *mainThread = QThread::currentThread();
    QThreadPool pool;
    auto config = scriptedConfig([&] {
        ++calls;
        onMainThread = QThread::currentThread() == mainThread;
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return release; });
        return reading(homeLink());
    });
    config.pool = &pool;
    WiFiAnalyzerService service(config, clock);

    service.start(1.0);
    service.updateWiFiInfo();
    service.updateWiFiInfo();
    EXPECT_TRUE(service.isRunning());
    EXPECT_EQ(service.intervalMs(), 1000);
    EXPECT_FALSE(service.signalStrength()) << "start() does not wait for the reading";
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(test::waitUntil([&] { return service.signalStrength().has_value(); }));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(onMainThread);
    service.stop();
    EXPECT_FALSE(service.isRunning());
    pool.waitForDone();
}

TEST(WiFiAnalyzerRunning, WithoutWiFiHardwareItStaysEmptyQuietAndIdle)
{
    // The real kernel query: this machine has no Wi-Fi interface. Readings keep to the timer.
    MockTimeProvider clock;
    std::atomic<int> reads = 0;
    auto config = scriptedConfig([&] {
        ++reads;
        return Nl80211::readLink();
    });
    config.scan.kernelScan = [](const std::optional<QString> &name, bool) { return Nl80211::scan(name, false); };
    WiFiAnalyzerService service(config, clock);
    testing::internal::CaptureStdout();
    service.start(0.1);
    test::spin(550);
    service.stop();
    ASSERT_TRUE(test::waitUntil([&] { return reads > 0; }));
    EXPECT_LE(reads, 8) << "one reading per tick, no more";

    service.scanNearbyNetworks();
    ASSERT_TRUE(test::waitUntil([&] { return !service.isScanning(); }));
    const QString output = QString::fromStdString(testing::internal::GetCapturedStdout());
    if (service.interfaceName())
        GTEST_SKIP() << "this machine has a Wi-Fi interface";
    EXPECT_FALSE(service.signalStrength());
    EXPECT_TRUE(service.signalHistory().empty());
    EXPECT_TRUE(service.nearbyNetworks().empty());
    EXPECT_EQ(service.signalQuality(), Quality::unknown);
    EXPECT_LE(output.count(QStringLiteral("[WiFiAnalyzer] Wi-Fi readings are not available"))
            + output.count(QStringLiteral("[WiFiAnalyzer] No Wi-Fi interface")),
        1)
        << output.toStdString();
    EXPECT_EQ(output.count(QStringLiteral("[WiFiAnalyzer] Scan error: ")), 1) << output.toStdString();
}

TEST(WiFiAnalyzerRunning, AScanPublishesTheNetworksAndAFailedScanKeepsTheList)
{
    MockTimeProvider clock;
    std::mutex mutex;
    Nl80211::ScanQuery answer;
    std::vector<std::pair<std::optional<QString>, bool>> asked;
    auto config = scriptedConfig([] { return reading(homeLink()); },
        [&](const std::optional<QString> &name, bool trigger) {
            std::lock_guard lock(mutex);
            asked.emplace_back(name, trigger);
            return answer;
        });
    WiFiAnalyzerService service(config, clock);
    service.applyReading(reading(homeLink()));

    WiFiScanEntry current;
    current.bssid = QStringLiteral("a0:b1:c2:d3:e4:f5");
    current.ssid = QByteArray("Home");
    current.signalDbm = -60;
    current.frequencyMHz = 5180;
    WiFiScanEntry neighbour;
    neighbour.bssid = QStringLiteral("00:11:22:33:44:55");
    neighbour.ssid = QByteArray("Neighbour");
    neighbour.signalDbm = -40;
    neighbour.frequencyMHz = 2437;
    answer.interfaceName = QStringLiteral("wlan0");
    answer.fresh = true;
    answer.entries = {current, neighbour};

    int scanningChanges = 0;
    QObject::connect(&service, &WiFiAnalyzerService::isScanningChanged, [&] { ++scanningChanges; });
    service.scanNearbyNetworks();
    EXPECT_TRUE(service.isScanning());
    service.scanNearbyNetworks(); // ignored while running
    ASSERT_TRUE(test::waitUntil([&] { return !service.isScanning(); }));
    EXPECT_EQ(scanningChanges, 2);
    ASSERT_EQ(service.nearbyNetworks().size(), 2u);
    EXPECT_EQ(service.nearbyNetworks()[0].ssid, QStringLiteral("Neighbour"));
    EXPECT_FALSE(service.nearbyNetworks()[0].isCurrentNetwork);
    EXPECT_TRUE(service.nearbyNetworks()[1].isCurrentNetwork);
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].first, QStringLiteral("wlan0")) << "the interface of the reading";
        EXPECT_TRUE(asked[0].second) << "without NetworkManager the kernel is asked for a fresh scan";
    }

    // A scan that finds no interface leaves the list as it was and says why.
    {
        std::lock_guard lock(mutex);
        answer = Nl80211::ScanQuery{};
        answer.error = QStringLiteral("no Wi-Fi interface");
    }
    testing::internal::CaptureStdout();
    service.scanNearbyNetworks();
    ASSERT_TRUE(test::waitUntil([&] { return !service.isScanning(); }));
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("[WiFiAnalyzer] Scan error: no Wi-Fi interface"), std::string::npos) << output;
    EXPECT_EQ(service.nearbyNetworks().size(), 2u);
}

TEST(WiFiAnalyzerRunning, TheLastScanSaysWhetherItRanAndWhetherItsListIsFresh)
{
    MockTimeProvider clock;
    std::mutex mutex;
    Nl80211::ScanQuery answer;
    auto config = scriptedConfig([] { return reading(homeLink()); }, [&](const std::optional<QString> &, bool) {
        std::lock_guard lock(mutex);
        return answer;
    });
    WiFiAnalyzerService service(config, clock);
    service.applyReading(reading(homeLink()));
    EXPECT_FALSE(service.lastScan());

    WiFiScanEntry neighbour;
    neighbour.ssid = QByteArray("Neighbour");
    neighbour.signalDbm = -40;
    struct Case {
        const char *what;
        Nl80211::ScanQuery answer;
        WiFiAnalyzerService::ScanOutcome outcome;
        std::size_t listed;
    };
    const Case cases[] = {
        {"fresh", {QStringLiteral("wlan0"), {neighbour}, true, std::nullopt}, {false, true, std::nullopt}, 1},
        {"the list the kernel kept",
            {QStringLiteral("wlan0"), {neighbour, neighbour}, false, QStringLiteral("a scan could not be started: Operation not permitted")},
            {false, false, QStringLiteral("a scan could not be started: Operation not permitted")}, 2},
        {"no interface", {std::nullopt, {}, false, QStringLiteral("no Wi-Fi interface")},
            {true, false, QStringLiteral("no Wi-Fi interface")}, 2},
    };
    testing::internal::CaptureStdout();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard lock(mutex);
            answer = c.answer;
        }
        int scanningChanges = 0;
        bool listReadyWhenDone = false;
        QObject::connect(&service, &WiFiAnalyzerService::isScanningChanged, &service, [&] {
            ++scanningChanges;
            listReadyWhenDone = service.nearbyNetworks().size() == c.listed && service.lastScan() == c.outcome;
        });
        service.scanNearbyNetworks();
        ASSERT_TRUE(test::waitUntil([&] { return !service.isScanning(); }));
        EXPECT_EQ(service.lastScan(), c.outcome);
        EXPECT_EQ(service.nearbyNetworks().size(), c.listed);
        EXPECT_TRUE(listReadyWhenDone) << "the scan ends after its list and outcome are published";
        QObject::disconnect(&service, &WiFiAnalyzerService::isScanningChanged, &service, nullptr);
    }
    testing::internal::GetCapturedStdout();
}

TEST_F(WiFiAnalyzerTest, TheLinkStateSaysWhyThereAreNoReadings)
{
    EXPECT_EQ(service.linkState(), WiFiLinkState::unread);
    WiFiLink idle;
    idle.interfaceName = QStringLiteral("wlan0");
    testing::internal::CaptureStdout();
    const std::pair<Nl80211::LinkQuery, WiFiLinkState> steps[] = {
        {{std::nullopt, QStringLiteral("the kernel offers no nl80211")}, WiFiLinkState::unavailable},
        {reading(std::nullopt), WiFiLinkState::noInterface},
        {reading(idle), WiFiLinkState::notConnected},
        {reading(homeLink()), WiFiLinkState::connected},
    };
    for (const auto &[query, state] : steps) {
        service.applyReading(query);
        EXPECT_EQ(service.linkState(), state);
        EXPECT_EQ(service.linkError(), query.error);
    }
    testing::internal::GetCapturedStdout();
}
