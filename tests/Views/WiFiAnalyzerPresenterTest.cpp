// The WiFi screen's presenter, driven through the service with scripted link readings and scans:
// what is shown for readings present and absent, the grades, the channel graph and the rows.
#include <gtest/gtest.h>

#include <QDBusConnection>

#include "Core/Protocols/MockTimeProvider.h"
#include "Views/Components/ThemeColors.h"
#include "Views/WiFi/WiFiAnalyzerPresenter.h"
#include "support/EventLoopWait.h"
#include "support/WiFiFixtures.h"

namespace tesmar {
namespace {

using Quality = WiFiAnalyzerService::SignalQuality;
const QString dash = QStringLiteral("\u2014");

WiFiLink homeLink() { return test::homeWiFiLink(); }

Nl80211::LinkQuery reading(std::optional<WiFiLink> link, std::optional<QString> error = std::nullopt)
{
    return {std::move(link), std::move(error)};
}

WiFiScanEntry network(std::optional<QByteArray> ssid, std::optional<int> dbm, std::optional<int> mhz,
    std::optional<QString> bssid = std::nullopt)
{
    WiFiScanEntry e;
    e.ssid = std::move(ssid);
    e.signalDbm = dbm;
    e.frequencyMHz = mhz;
    e.bssid = std::move(bssid);
    e.security = WiFiSecurity::fromNetworkManagerFlags(1, 0, 0x188);
    return e;
}

class WiFiPresenterTest : public testing::Test {
protected:
    WiFiPresenterTest()
    {
        WiFiAnalyzerService::Config config;
        config.readLink = [] { return reading(std::nullopt); };
        config.scan.bus = QDBusConnection(QStringLiteral("tesmar-test-no-bus")); // no NetworkManager
        config.scan.kernelScan = [this](const std::optional<QString> &, bool) { return scanAnswer; };
        service = std::make_unique<WiFiAnalyzerService>(config, clock);
    }

    // Publishes a scan of `entries` through the service.
    void scan(std::vector<WiFiScanEntry> entries, bool fresh = true, std::optional<QString> error = std::nullopt)
    {
        scanAnswer = Nl80211::ScanQuery{QStringLiteral("wlan0"), std::move(entries), fresh, std::move(error)};
        service->scanNearbyNetworks();
        ASSERT_TRUE(test::waitUntil([&] { return !service->isScanning(); }));
    }

    WiFiAnalyzerModel present() const { return WiFiAnalyzerPresenter::present(*service, clock.now()); }

    static QString row(const SignalTabModel &tab, const QString &label)
    {
        for (const auto &r : tab.rows)
            if (r.label == label)
                return r.value;
        return QStringLiteral("(no row)");
    }
    static QString detail(const SignalTabModel &tab, const QString &label)
    {
        for (const auto &d : tab.details)
            if (d.label == label)
                return d.value;
        return QStringLiteral("(no item)");
    }

    MockTimeProvider clock{dateFromSecondsSince1970(1'700'000'000.0)};
    Nl80211::ScanQuery scanAnswer;
    std::unique_ptr<WiFiAnalyzerService> service;
};

TEST_F(WiFiPresenterTest, ReadingsThatArePresentAreShownWithTheirUnits)
{
    service->applyReading(reading(homeLink()));
    const WiFiAnalyzerModel m = present();
    EXPECT_EQ(m.header.title, QStringLiteral("WiFi Analyzer"));
    EXPECT_EQ(m.header.connectedLine, QStringLiteral("Connected to Home"));
    EXPECT_EQ(m.header.qualityText, QStringLiteral("Good"));
    EXPECT_EQ(m.header.snrText, QStringLiteral("35 dB SNR"));
    EXPECT_EQ(m.header.badgeFill, ThemeColors::statusGood(0.3));
    EXPECT_FALSE(m.notice);

    const SignalTabModel &s = m.signal;
    EXPECT_EQ(s.gauge.percentText, QStringLiteral("80%"));
    EXPECT_DOUBLE_EQ(s.gauge.fraction, 0.8);
    EXPECT_EQ(s.gauge.dbmText, QStringLiteral("-60 dBm"));
    EXPECT_EQ(s.gauge.qualityText, QStringLiteral("Signal is good for most activities"));
    EXPECT_FALSE(s.gauge.missingReadingsNote);
    EXPECT_EQ(row(s, QStringLiteral("RSSI")), QStringLiteral("-60 dBm"));
    EXPECT_EQ(row(s, QStringLiteral("Noise")), QStringLiteral("-95 dBm"));
    EXPECT_EQ(row(s, QStringLiteral("SNR")), QStringLiteral("35 dB"));
    EXPECT_EQ(row(s, QStringLiteral("Tx Rate")), QStringLiteral("866 Mbps")) << "truncated, not rounded";
    EXPECT_EQ(row(s, QStringLiteral("Channel")), QStringLiteral("36 (5 GHz)"));
    EXPECT_EQ(row(s, QStringLiteral("Width")), QStringLiteral("80 MHz"));
    EXPECT_EQ(detail(s, QStringLiteral("Network")), QStringLiteral("Home"));
    EXPECT_EQ(detail(s, QStringLiteral("BSSID")), QStringLiteral("a0:b1:c2:d3:e4:f5"));
    EXPECT_EQ(detail(s, QStringLiteral("Security")), QStringLiteral("WPA2 Personal"));
    EXPECT_EQ(detail(s, QStringLiteral("PHY Mode")), QStringLiteral("802.11ac (Wi-Fi 5)"));

    const ChannelsTabModel &c = m.channels;
    EXPECT_EQ(c.channelText, QStringLiteral("36"));
    EXPECT_EQ(c.bandText, QStringLiteral("5 GHz"));
    EXPECT_EQ(c.widthText, QStringLiteral("80 MHz"));
    EXPECT_EQ(c.networksText, QStringLiteral("0")) << "before a scan";
}

TEST_F(WiFiPresenterTest, ReadingsTheDriverDoesNotGiveShowADashNeverAStandIn)
{
    struct Case {
        const char *what;
        Nl80211::LinkQuery reading;
        std::optional<QString> notice;
        std::optional<QString> missingNote; // the start of the gauge's note
        QString rssi, noise, snr, rate, channel, width, percent, snrBadge, network, bssid;
    };
    WiFiLink noNoise = homeLink();
    noNoise.noiseDbm.reset();
    noNoise.txBitrateMbps.reset();
    noNoise.channelWidthMHz.reset();
    WiFiLink noSignal = homeLink();
    noSignal.signalDbm = 0; // drivers send 0 for "none"
    WiFiLink idle;
    idle.interfaceName = QStringLiteral("wlan0");
    const Case cases[] = {
        {"no noise survey", reading(noNoise), std::nullopt, QStringLiteral("Your Wi-Fi driver reports no noise level"),
            QStringLiteral("-60 dBm"), dash, dash, dash, QStringLiteral("36 (5 GHz)"), dash, QStringLiteral("80%"),
            dash + QStringLiteral(" SNR"), QStringLiteral("Home"), QStringLiteral("a0:b1:c2:d3:e4:f5")},
        {"no signal level", reading(noSignal), std::nullopt, QStringLiteral("Your Wi-Fi driver reports no signal level"),
            dash, QStringLiteral("-95 dBm"), dash, QStringLiteral("866 Mbps"), QStringLiteral("36 (5 GHz)"),
            QStringLiteral("80 MHz"), dash, dash + QStringLiteral(" SNR"), QStringLiteral("Home"),
            QStringLiteral("a0:b1:c2:d3:e4:f5")},
        {"not joined", reading(idle), QStringLiteral("Not connected to a Wi-Fi network"), std::nullopt, dash, dash, dash,
            dash, dash, dash, dash, dash + QStringLiteral(" SNR"), QStringLiteral("Not connected"), QStringLiteral("N/A")},
        {"no Wi-Fi interface", reading(std::nullopt), QStringLiteral("No Wi-Fi interface"), std::nullopt, dash, dash, dash,
            dash, dash, dash, dash, dash + QStringLiteral(" SNR"), QStringLiteral("Not connected"), QStringLiteral("N/A")},
        {"nl80211 unusable", reading(std::nullopt, QStringLiteral("the kernel offers no nl80211")),
            QStringLiteral("Wi-Fi readings are not available"), std::nullopt, dash, dash, dash, dash, dash, dash, dash,
            dash + QStringLiteral(" SNR"), QStringLiteral("Not connected"), QStringLiteral("N/A")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStdout(); // the service logs a missing interface once
        service->applyReading(reading(homeLink())); // every case follows a full reading
        service->applyReading(c.reading);
        testing::internal::GetCapturedStdout();
        const WiFiAnalyzerModel m = present();
        ASSERT_EQ(m.notice.has_value(), c.notice.has_value());
        if (c.notice) {
            EXPECT_EQ(m.notice->title, *c.notice);
            if (c.reading.error) {
                EXPECT_TRUE(m.notice->detail.contains(*c.reading.error)) << "the reason is told";
            }
        }
        ASSERT_EQ(m.signal.gauge.missingReadingsNote.has_value(), c.missingNote.has_value());
        if (c.missingNote) {
            EXPECT_TRUE(m.signal.gauge.missingReadingsNote->startsWith(*c.missingNote))
                << m.signal.gauge.missingReadingsNote->toStdString();
        }
        EXPECT_EQ(row(m.signal, QStringLiteral("RSSI")), c.rssi);
        EXPECT_EQ(row(m.signal, QStringLiteral("Noise")), c.noise);
        EXPECT_EQ(row(m.signal, QStringLiteral("SNR")), c.snr);
        EXPECT_EQ(row(m.signal, QStringLiteral("Tx Rate")), c.rate);
        EXPECT_EQ(row(m.signal, QStringLiteral("Channel")), c.channel);
        EXPECT_EQ(row(m.signal, QStringLiteral("Width")), c.width);
        EXPECT_EQ(m.signal.gauge.percentText, c.percent);
        EXPECT_EQ(m.header.snrText, c.snrBadge);
        EXPECT_EQ(detail(m.signal, QStringLiteral("Network")), c.network);
        EXPECT_EQ(detail(m.signal, QStringLiteral("BSSID")), c.bssid);
        // Without a sign-to-noise ratio there is no grade.
        if (c.snr == dash) {
            EXPECT_EQ(m.header.qualityText, QStringLiteral("Unknown"));
            EXPECT_EQ(m.header.badgeFill, ThemeColors::textSecondary(0.3));
            EXPECT_EQ(m.signal.gauge.qualityText, QStringLiteral("Unable to determine signal quality"));
        }
        if (c.percent == dash) {
            EXPECT_EQ(m.signal.gauge.fraction, 0.0);
            EXPECT_FALSE(m.signal.gauge.dbmText);
        }
        // No stand-in numbers anywhere.
        for (const auto &r : m.signal.rows) {
            for (const char *standIn : {"-70 dBm", "-90 dBm", "20 dB", "0 (Unknown)", "0 MHz", "0 Mbps"})
                EXPECT_NE(r.value, QLatin1String(standIn)) << r.label.toStdString();
        }
        EXPECT_NE(m.signal.gauge.percentText, QStringLiteral("60%"));
    }

    // Before the first reading: nothing known, nothing claimed.
    WiFiAnalyzerService fresh(WiFiAnalyzerService::Config{}, clock);
    const WiFiAnalyzerModel first = WiFiAnalyzerPresenter::present(fresh, clock.now());
    EXPECT_FALSE(first.notice);
    EXPECT_FALSE(first.header.connectedLine);
    EXPECT_EQ(first.header.snrText, dash + QStringLiteral(" SNR"));
    EXPECT_EQ(first.channels.channelText, dash);
    EXPECT_EQ(first.channels.networksText, dash);
}

TEST_F(WiFiPresenterTest, GradesFollowTheSignalToNoiseRatio)
{
    struct Case {
        int noise; // with a signal of -50 dBm
        Quality quality;
        const char *text;
        NamedColor color;
    };
    const Case cases[] = {
        {-90, Quality::excellent, "Excellent", ThemeColors::statusGood()},
        {-89, Quality::good, "Good", ThemeColors::statusGood()},
        {-75, Quality::good, "Good", ThemeColors::statusGood()},
        {-74, Quality::fair, "Fair", ThemeColors::statusWarning()},
        {-65, Quality::fair, "Fair", ThemeColors::statusWarning()},
        {-64, Quality::poor, "Poor", ThemeColors::statusBad()},
        {-60, Quality::poor, "Poor", ThemeColors::statusBad()},
        {-59, Quality::unusable, "Unusable", ThemeColors::statusBad()},
        {-45, Quality::unusable, "Unusable", ThemeColors::statusBad()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.noise);
        WiFiLink link = homeLink();
        link.signalDbm = -50;
        link.noiseDbm = c.noise;
        service->applyReading(reading(link));
        const WiFiAnalyzerModel m = present();
        EXPECT_EQ(m.header.qualityText, QString::fromLatin1(c.text));
        EXPECT_EQ(m.header.snrText, QStringLiteral("%1 dB SNR").arg(-50 - c.noise));
        EXPECT_EQ(m.signal.gauge.ringColor, c.color);
        EXPECT_EQ(m.signal.gauge.qualityText, WiFiAnalyzerService::description(c.quality));
        EXPECT_EQ(m.signal.gauge.percentText, QStringLiteral("100%"));
    }
    // A negative ratio keeps its sign.
    WiFiLink link = homeLink();
    link.signalDbm = -90;
    link.noiseDbm = -85;
    service->applyReading(reading(link));
    EXPECT_EQ(present().header.snrText, QStringLiteral("-5 dB SNR"));
    EXPECT_EQ(present().signal.gauge.percentText, QStringLiteral("20%"));
}

TEST_F(WiFiPresenterTest, TheChartShowsTheLastMinuteOnAFixedScale)
{
    const SignalHistoryModel empty = present().signal.history;
    EXPECT_TRUE(empty.points.empty());
    EXPECT_DOUBLE_EQ(empty.toSeconds, secondsSince1970(clock.now()));
    EXPECT_DOUBLE_EQ(empty.toSeconds - empty.fromSeconds, 60.0);

    for (int i = 0; i < 75; ++i) {
        WiFiLink link = homeLink();
        link.signalDbm = i % 2 ? -10 : -99; // values beyond the scale keep the scale
        service->applyReading(reading(link));
        clock.advance(1);
    }
    const SignalHistoryModel h = present().signal.history;
    ASSERT_EQ(h.points.size(), 60u);
    EXPECT_DOUBLE_EQ(h.points.front().seconds, 1'700'000'015.0) << "the newest 60 of 75";
    EXPECT_DOUBLE_EQ(h.fromSeconds, 1'700'000'015.0);
    EXPECT_DOUBLE_EQ(h.toSeconds, 1'700'000'074.0);
    EXPECT_EQ(h.yMin, -100);
    EXPECT_EQ(h.yMax, -20);
}

TEST_F(WiFiPresenterTest, ChannelColumnsCountTheScanAndScaleToTheirRow)
{
    service->applyReading(reading(homeLink())); // on channel 36, 5 GHz
    ChannelsTabModel empty = present().channels;
    EXPECT_FALSE(empty.showsGraph);
    EXPECT_EQ(empty.emptyText, QStringLiteral("Scan to see channel usage"));

    std::vector<WiFiScanEntry> entries;
    for (int i = 0; i < 7; ++i)
        entries.push_back(network(QByteArray("Six"), -60 - i, 2437)); // seven on channel 6
    for (int i = 0; i < 3; ++i)
        entries.push_back(network(QByteArray("One"), -70, 2412)); // three on channel 1
    entries.push_back(network(QByteArray("Eleven"), -70, 2462));
    entries.push_back(network(QByteArray("Home"), -60, 5180, QStringLiteral("a0:b1:c2:d3:e4:f5")));
    entries.push_back(network(QByteArray("Off the list"), -70, 5825)); // channel 165
    entries.push_back(network(QByteArray("6 GHz"), -70, 5955));       // channel 1 of 6 GHz
    scan(entries);

    const ChannelsTabModel c = present().channels;
    ASSERT_TRUE(c.showsGraph);
    ASSERT_EQ(c.rows.size(), 2u);
    EXPECT_EQ(c.rows[0].caption, QStringLiteral("2.4 GHz Band"));
    EXPECT_EQ(c.rows[1].caption, QStringLiteral("5 GHz Band"));
    ASSERT_EQ(c.rows[0].columns.size(), 14u);
    ASSERT_EQ(c.rows[1].columns.size(), 16u);
    const auto column = [&](int row, int channel) {
        for (const auto &col : c.rows[static_cast<std::size_t>(row)].columns)
            if (col.channel == channel)
                return col;
        return ChannelColumnModel{};
    };
    struct Expect {
        int row, channel, count;
        bool current;
        NamedColor color;
    };
    const Expect expected[] = {
        {0, 6, 7, false, ThemeColors::statusBad()},
        {0, 1, 3, false, ThemeColors::statusWarning()},
        {0, 11, 1, false, ThemeColors::statusGood()},
        {0, 2, 0, false, ThemeColors::backgroundSecondary()},
        {1, 36, 1, true, ThemeColors::primaryPurple()},
        {1, 40, 0, false, ThemeColors::backgroundSecondary()},
    };
    for (const Expect &e : expected) {
        SCOPED_TRACE(e.channel);
        const ChannelColumnModel col = column(e.row, e.channel);
        EXPECT_EQ(col.networkCount, e.count);
        EXPECT_EQ(col.isCurrent, e.current);
        EXPECT_EQ(col.color, e.color);
    }
    EXPECT_EQ(column(0, 6).toolTip, QStringLiteral("Channel 6: 7 networks"));
    EXPECT_EQ(column(0, 11).toolTip, QStringLiteral("Channel 11: 1 network"));
    EXPECT_EQ(column(1, 36).toolTip, QStringLiteral("Channel 36: 1 network (your channel)"));
    // Only the 6 GHz channel 1 shares the number: it is not counted on 2.4 GHz channel 1.
    EXPECT_EQ(column(0, 1).networkCount, 3);

    // 2.4 GHz: seven networks want 115 px; every bar is scaled by the same factor to fit the row.
    EXPECT_DOUBLE_EQ(column(0, 6).barFraction, 1.0);
    EXPECT_DOUBLE_EQ(column(0, 1).barFraction, 55.0 / 115.0);
    EXPECT_DOUBLE_EQ(column(0, 2).barFraction, 10.0 / 115.0);
    // 5 GHz: the tallest (25 px) fits, so bars keep their natural heights in the 62 px area.
    EXPECT_DOUBLE_EQ(column(1, 36).barFraction, 25.0 / WiFiAnalyzerPresenter::channelBarArea);
    EXPECT_DOUBLE_EQ(column(1, 40).barFraction, 10.0 / WiFiAnalyzerPresenter::channelBarArea);
    for (const auto &row : c.rows)
        for (const auto &col : row.columns)
            EXPECT_LE(col.barFraction, 1.0) << col.channel;

    EXPECT_EQ(c.networksText, QStringLiteral("1"));

    // A current channel outside the lists highlights no column, yet counts its networks.
    WiFiLink on165 = homeLink();
    on165.frequencyMHz = 5825;
    service->applyReading(reading(on165));
    const ChannelsTabModel off = present().channels;
    for (const auto &row : off.rows)
        for (const auto &col : row.columns)
            EXPECT_FALSE(col.isCurrent) << col.channel;
    EXPECT_EQ(off.channelText, QStringLiteral("165"));
    EXPECT_EQ(off.networksText, QStringLiteral("1"));
}

TEST_F(WiFiPresenterTest, NetworkRowsShowBarsLevelsAndTheNetworkInUse)
{
    service->applyReading(reading(homeLink()));
    EXPECT_EQ(present().networks.countText, QStringLiteral("0 found"));
    EXPECT_EQ(present().networks.emptyText, QStringLiteral("Tap Scan to discover nearby WiFi networks"));

    WiFiScanEntry percentOnly = network(QByteArray("NM only"), std::nullopt, std::nullopt);
    percentOnly.signalPercent = 60;
    scan({network(QByteArray("Home"), -35, 5180, QStringLiteral("a0:b1:c2:d3:e4:f5")),
        network(QByteArray("A"), -65, 2412), network(QByteArray("B"), -80, 2437), network(std::nullopt, -81, 2462),
        network(QByteArray("D"), -99, 2412), percentOnly});
    const NetworksTabModel n = present().networks;
    EXPECT_EQ(n.countText, QStringLiteral("6 found"));
    ASSERT_EQ(n.rows.size(), 6u);
    struct Expect {
        const char *ssid;
        int bars;
        const char *dbm, *percent, *channel;
        bool current;
    };
    const Expect expected[] = {
        {"Home", 4, "-35 dBm", "100%", "Ch 36", true},
        {"A", 2, "-65 dBm", "70%", "Ch 1", false},
        {"B", 1, "-80 dBm", "40%", "Ch 6", false},
        {"(Hidden)", 0, "-81 dBm", "38%", "Ch 11", false},
        {"D", 0, "-99 dBm", "2%", "Ch 1", false},
        {"NM only", 2, "\u2014", "60%", "Ch \u2014", false},
    };
    for (std::size_t i = 0; i < n.rows.size(); ++i) {
        SCOPED_TRACE(i);
        const NetworkRowModel &r = n.rows[i];
        EXPECT_EQ(r.ssid, QString::fromUtf8(expected[i].ssid));
        EXPECT_EQ(r.litBars, expected[i].bars);
        EXPECT_EQ(r.dbmText, QString::fromUtf8(expected[i].dbm));
        EXPECT_EQ(r.percentText, QString::fromUtf8(expected[i].percent));
        EXPECT_EQ(r.channelText, QString::fromUtf8(expected[i].channel));
        EXPECT_EQ(r.isCurrent, expected[i].current);
    }
    EXPECT_EQ(n.rows[0].securityText, QStringLiteral("WPA2"));
    EXPECT_EQ(n.rows[0].bandText, QStringLiteral("5 GHz"));

    // The lit bars of a level, by dBm and by NetworkManager's percentage.
    const std::pair<int, int> byDbm[] = {{-35, 4}, {-36, 3}, {-50, 3}, {-51, 2}, {-65, 2}, {-66, 1}, {-80, 1}, {-81, 0}};
    for (const auto &[dbm, bars] : byDbm)
        EXPECT_EQ(WiFiAnalyzerPresenter::litBars(dbm, 99), bars) << dbm << " dBm wins over a percentage";
    const std::pair<int, int> byPercent[] = {{100, 4}, {99, 3}, {83, 3}, {58, 2}, {33, 1}, {32, 0}};
    for (const auto &[percent, bars] : byPercent)
        EXPECT_EQ(WiFiAnalyzerPresenter::litBars(std::nullopt, percent), bars) << percent << "%";
    EXPECT_EQ(WiFiAnalyzerPresenter::litBars(std::nullopt, std::nullopt), 0);
}

TEST_F(WiFiPresenterTest, TheScanButtonAndItsNoteFollowTheService)
{
    ScanButtonModel b = present().scan;
    EXPECT_EQ(b.text, QStringLiteral("Scan"));
    EXPECT_EQ(b.icon, QStringLiteral("arrow.clockwise"));
    EXPECT_TRUE(b.enabled);
    EXPECT_FALSE(b.busy);
    EXPECT_FALSE(b.note);

    service->applyReading(reading(homeLink()));
    scan({network(QByteArray("A"), -60, 2412)}, false, QStringLiteral("a scan could not be started: Operation not permitted"));
    b = present().scan;
    ASSERT_TRUE(b.note);
    EXPECT_EQ(*b.note, QStringLiteral("A fresh scan was not possible (a scan could not be started: Operation not "
                                      "permitted), so these are the networks the system saw last."));

    scanAnswer = Nl80211::ScanQuery{std::nullopt, {}, false, QStringLiteral("no Wi-Fi interface")};
    testing::internal::CaptureStdout();
    service->scanNearbyNetworks();
    ASSERT_TRUE(test::waitUntil([&] { return !service->isScanning(); }));
    testing::internal::GetCapturedStdout();
    b = present().scan;
    EXPECT_EQ(b.note, QStringLiteral("The last scan could not run: no Wi-Fi interface."));
    EXPECT_EQ(present().networks.rows.size(), 1u) << "the list of the last answer stays";

    // Without a Wi-Fi interface there is nothing to scan with.
    service->applyReading(reading(std::nullopt));
    b = present().scan;
    EXPECT_FALSE(b.enabled);
    EXPECT_FALSE(b.busy);
    EXPECT_EQ(present().channels.emptyText, QStringLiteral("There is no Wi-Fi interface to scan with"));
}

// Found in use: with Wi-Fi readings that could not be taken, the Channels and Networks cards said
// there was no Wi-Fi interface, which nobody knew.
TEST_F(WiFiPresenterTest, EmptyChannelAndNetworkCardsSayOnlyWhatIsKnown)
{
    WiFiLink idle = homeLink();
    idle.ssid.reset();
    idle.bssid.reset();
    const struct {
        const char *name;
        std::optional<Nl80211::LinkQuery> reading; // none: no reading has come yet
        QString channels, networks;
    } cases[] = {
        {"no reading yet", std::nullopt, QStringLiteral("Scan to see channel usage"),
            QStringLiteral("Tap Scan to discover nearby WiFi networks")},
        {"joined", reading(homeLink()), QStringLiteral("Scan to see channel usage"),
            QStringLiteral("Tap Scan to discover nearby WiFi networks")},
        {"not joined", reading(idle), QStringLiteral("Scan to see channel usage"),
            QStringLiteral("Tap Scan to discover nearby WiFi networks")},
        {"no Wi-Fi interface", reading(std::nullopt), QStringLiteral("There is no Wi-Fi interface to scan with"),
            QStringLiteral("There is no Wi-Fi interface to scan with")},
        {"readings not available", reading(std::nullopt, QStringLiteral("Operation not permitted")),
            QStringLiteral("Wi-Fi readings are not available, so no scan can be made"),
            QStringLiteral("Wi-Fi readings are not available, so no scan can be made")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WiFiAnalyzerService::Config config;
        config.scan.bus = QDBusConnection(QStringLiteral("tesmar-test-no-bus"));
        WiFiAnalyzerService fresh(config, clock);
        if (c.reading)
            fresh.applyReading(*c.reading);
        const WiFiAnalyzerModel m = WiFiAnalyzerPresenter::present(fresh, clock.now());
        EXPECT_EQ(m.channels.emptyText, c.channels);
        EXPECT_EQ(m.networks.emptyText, c.networks);
    }
}

TEST(WiFiTabs, TextsAndSymbols)
{
    const std::tuple<WiFiTab, const char *, const char *> tabs[] = {
        {WiFiTab::signal, "Signal", "wifi"},
        {WiFiTab::channels, "Channels", "antenna.radiowaves.left.and.right"},
        {WiFiTab::networks, "Networks", "network"},
    };
    for (const auto &[tab, label, symbol] : tabs) {
        EXPECT_EQ(text(tab), QString::fromLatin1(label));
        EXPECT_EQ(icon(tab), QString::fromLatin1(symbol));
        EXPECT_EQ(fromText<WiFiTab>(QString::fromLatin1(label)), tab);
    }
    EXPECT_FALSE(fromText<WiFiTab>(QStringLiteral("signal")));
}

} // namespace
} // namespace tesmar
