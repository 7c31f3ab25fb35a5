// The WiFi, Bandwidth and History screens as widgets: their services run only while they are shown,
// the scan button follows the service's scan however long it takes, and the controls reach the
// services. Services run on scripted readers; nothing reads the system.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDateTime>
#include <QLineEdit>
#include <QThreadPool>

#include "Core/Protocols/MockTimeProvider.h"
#include "Platform/UserDefaults.h"
#include "Views/Bandwidth/BandwidthMonitorView.h"
#include "Views/Bandwidth/HourlyUsageChartView.h"
#include "Views/Components/NoticeCard.h"
#include "Views/Components/ToolScreenHeader.h"
#include "Views/Components/ToolTabBar.h"
#include "Views/Dashboard/SegmentedPicker.h"
#include "Views/Dashboard/SymbolButton.h"
#include "Views/Dashboard/SymbolChip.h"
#include "Views/Dashboard/ToolTabFactory.h"
#include "Views/History/ConnectionHistoryView.h"
#include "Views/History/HistoryListView.h"
#include "Views/WiFi/ChannelRowView.h"
#include "Views/WiFi/WiFiAnalyzerView.h"
#include "Views/WiFi/WiFiChannelsTabView.h"
#include "Views/WiFi/WiFiNetworksTabView.h"
#include "Views/WiFi/WiFiScanButton.h"
#include "Views/WiFi/WiFiSignalTabView.h"
#include "support/EventLoopWait.h"
#include "support/TestEnvironment.h"

namespace tesmar {
namespace {

WiFiLink homeLink()
{
    WiFiLink link;
    link.interfaceName = QStringLiteral("wlan0");
    link.ssid = QByteArray("Home");
    link.bssid = QStringLiteral("a0:b1:c2:d3:e4:f5");
    link.signalDbm = -60;
    link.frequencyMHz = 2437;
    link.security = WiFiSecurity::Mode::wpa2Personal;
    return link;
}

// A scan that runs until the test lets it end.
class HeldScan {
public:
    ~HeldScan() { release(); }

    Nl80211::ScanQuery run()
    {
        std::unique_lock lock(mutex_);
        ++started_;
        released_.wait(lock, [this] { return open_; });
        WiFiScanEntry e;
        e.ssid = QByteArray("Neighbour");
        e.signalDbm = -70;
        e.frequencyMHz = 2437;
        return Nl80211::ScanQuery{QStringLiteral("wlan0"), {e}, true, std::nullopt};
    }
    void release()
    {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        released_.notify_all();
    }
    int started()
    {
        std::lock_guard lock(mutex_);
        return started_;
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool open_ = false;
    int started_ = 0;
};

class ToolScreensTest : public testing::Test {
protected:
    ~ToolScreensTest() override { pool.waitForDone(); }

    std::unique_ptr<WiFiAnalyzerView> wifiScreen(Nl80211::LinkQuery reading = {homeLink(), std::nullopt})
    {
        WiFiAnalyzerService::Config config;
        config.readLink = [this, reading] {
            ++linkReads;
            return reading;
        };
        config.pool = &pool;
        config.scan.bus = QDBusConnection(QStringLiteral("tesmar-test-no-bus"));
        config.scan.pool = &pool;
        config.scan.kernelScan = [this](const std::optional<QString> &, bool) { return held.run(); };
        return std::make_unique<WiFiAnalyzerView>(std::make_unique<WiFiAnalyzerService>(config, clock), clock);
    }

    std::unique_ptr<BandwidthMonitorView> bandwidthScreen()
    {
        BandwidthMonitorService::Config config;
        config.readCounters = [this]() -> std::optional<std::vector<InterfaceCounters::Counter>> {
            return std::vector<InterfaceCounters::Counter>{{QStringLiteral("eth0"), received, 0}};
        };
        config.pool = &pool;
        config.userDefaultsFile = defaultsFile;
        return std::make_unique<BandwidthMonitorView>(std::make_unique<BandwidthMonitorService>(config, clock), clock);
    }

    std::unique_ptr<ConnectionHistoryView> historyScreen(Nl80211::LinkQuery reading = {homeLink(), std::nullopt})
    {
        ConnectionHistoryService::Config config;
        config.readLink = [reading] { return reading; };
        config.pool = &pool;
        config.userDefaultsFile = defaultsFile;
        return std::make_unique<ConnectionHistoryView>(std::make_unique<ConnectionHistoryService>(config, clock));
    }

    test::ScratchDir dir;
    QString defaultsFile = dir.file(QStringLiteral("Tesmar.conf"));
    MockTimeProvider clock{fromQDateTime(QDateTime(QDate(2024, 6, 10), QTime(10, 0), Qt::LocalTime))};
    QThreadPool pool;
    HeldScan held;
    std::atomic<int> linkReads = 0;
    quint64 received = 1'000;
};

TEST_F(ToolScreensTest, EachScreenRunsItsServiceOnlyWhileShown)
{
    auto wifi = wifiScreen();
    auto bandwidth = bandwidthScreen();
    auto history = historyScreen();
    struct Screen {
        const char *name;
        QWidget *widget;
        std::function<bool()> running;
        std::function<int()> intervalMs;
        int expectedMs;
    };
    const Screen screens[] = {
        {"WiFi", wifi.get(), [&] { return wifi->service().isRunning(); }, [&] { return wifi->service().intervalMs(); }, 1000},
        {"Bandwidth", bandwidth.get(), [&] { return bandwidth->service().isRunning(); },
            [&] { return bandwidth->service().intervalMs(); }, 2000},
        {"History", history.get(), [&] { return history->service().isRunning(); },
            [&] { return history->service().intervalMs(); }, 2000},
    };
    for (const Screen &s : screens) {
        SCOPED_TRACE(s.name);
        EXPECT_FALSE(s.running()) << "nothing runs before the screen is shown";
        s.widget->show();
        EXPECT_TRUE(s.running());
        EXPECT_EQ(s.intervalMs(), s.expectedMs);
        s.widget->hide();
        EXPECT_FALSE(s.running());
        s.widget->show();
        EXPECT_TRUE(s.running()) << "shown again, it runs again";
        // Hiding the window the screen lives in hides the screen too.
        QWidget window;
        s.widget->setParent(&window);
        window.show();
        EXPECT_TRUE(s.running());
        window.hide();
        EXPECT_FALSE(s.running());
        s.widget->setParent(nullptr);
    }
    wifi->show();
    ASSERT_TRUE(test::waitUntil([&] { return wifi->header()->showsSubtitle(); }));
    EXPECT_EQ(wifi->header()->subtitle(), QStringLiteral("Connected to Home")) << "readings reach the screen";
}

TEST_F(ToolScreensTest, AScreenThatGoesWhileShownStopsAndSavesWhatItKeeps)
{
    auto bandwidth = bandwidthScreen();
    bandwidth->show();
    received = 9'000;
    clock.advance(2);
    bandwidth->service().updateNetworkStats(); // 8000 bytes today
    bandwidth.reset();
    const auto stored = UserDefaults(defaultsFile).data(BandwidthMonitorService::dailyUsageKey);
    ASSERT_TRUE(stored);
    const auto days = BandwidthMonitorService::decodeDailyUsage(*stored).records;
    ASSERT_EQ(days.size(), 1u);
    EXPECT_EQ(days[0].downloadBytes, 8'000);

    // The WiFi screen's sampling ends with it: no reading is started after it is gone.
    auto wifi = wifiScreen();
    wifi->show();
    ASSERT_TRUE(test::waitUntil([&] { return wifi->service().linkState() != WiFiLinkState::unread; }));
    wifi.reset();
    const int reads = linkReads;
    pool.waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(linkReads, reads);
}

TEST_F(ToolScreensTest, TheScanButtonFollowsTheServiceForAsLongAsTheScanTakes)
{
    auto wifi = wifiScreen();
    wifi->show();
    ASSERT_TRUE(test::waitUntil([&] { return wifi->service().linkState() == WiFiLinkState::connected; }));
    wifi->setSelectedTab(WiFiTab::channels);
    WiFiScanButton *onChannels = wifi->channelsTab()->scanButton();
    WiFiScanButton *onNetworks = wifi->networksTab()->scanButton();
    ASSERT_TRUE(onChannels->isEnabled());
    EXPECT_EQ(onChannels->text(), QStringLiteral("Scan"));

    onChannels->click();
    ASSERT_TRUE(test::waitUntil([&] { return held.started() == 1; }));
    // The scan goes on: both tabs' buttons stay disabled with their spinner, through any number of
    // turns of the event loop and timer ticks (a scan can take 15 s; no fixed period re-enables them).
    for (int tick = 0; tick < 5; ++tick) {
        wifi->service().updateWiFiInfo();
        QCoreApplication::processEvents();
        EXPECT_FALSE(onChannels->isEnabled());
        EXPECT_TRUE(onChannels->isBusy());
        EXPECT_FALSE(onNetworks->isEnabled());
        EXPECT_TRUE(onNetworks->isBusy());
        EXPECT_EQ(onChannels->text(), QStringLiteral("Scan"));
    }
    wifi->setSelectedTab(WiFiTab::networks);
    onNetworks->click(); // disabled: no second scan
    EXPECT_EQ(held.started(), 1);

    // The moment the service's scan ends, the buttons return (the redraw of that turn).
    held.release();
    ASSERT_TRUE(test::waitUntil([&] { return !wifi->service().isScanning(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(onNetworks->isEnabled());
    EXPECT_FALSE(onNetworks->isBusy());
    EXPECT_TRUE(onChannels->isEnabled());
    EXPECT_EQ(wifi->networksTab()->countText(), QStringLiteral("1 found")) << "the list is there when the button returns";
    EXPECT_EQ(wifi->networksTab()->shownRows(), 1);
    EXPECT_EQ(wifi->networksTab()->shownDividers(), 0);
    EXPECT_TRUE(wifi->service().isRunning()) << "switching tabs keeps the sampling";
}

TEST_F(ToolScreensTest, TheWiFiScreenSaysPlainlyWhatIsMissing)
{
    testing::internal::CaptureStdout();
    auto wifi = wifiScreen({std::nullopt, std::nullopt});
    wifi->show();
    ASSERT_TRUE(test::waitUntil([&] { return wifi->service().linkState() == WiFiLinkState::noInterface; }));
    QCoreApplication::processEvents();
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(wifi->notice()->isHidden());
    EXPECT_EQ(wifi->notice()->titleText(), QStringLiteral("No Wi-Fi interface"));
    EXPECT_FALSE(wifi->header()->showsSubtitle());
    EXPECT_EQ(wifi->badgeQualityText(), QStringLiteral("Unknown"));
    EXPECT_EQ(wifi->signalTab()->rowValue(QStringLiteral("RSSI")), QStringLiteral("\u2014"));
    EXPECT_EQ(wifi->signalTab()->detailValue(QStringLiteral("Network")), QStringLiteral("Not connected"));
    EXPECT_FALSE(wifi->channelsTab()->scanButton()->isEnabled());
    wifi->setSelectedTab(WiFiTab::networks);
    EXPECT_EQ(wifi->networksTab()->emptyText(), QStringLiteral("There is no Wi-Fi interface to scan with"));

    WiFiLink quiet = homeLink(); // joined, but the driver keeps no noise survey
    auto noNoise = wifiScreen({quiet, std::nullopt});
    noNoise->show();
    ASSERT_TRUE(test::waitUntil([&] { return noNoise->service().linkState() == WiFiLinkState::connected; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(noNoise->notice()->isHidden());
    EXPECT_EQ(noNoise->badgeQualityText(), QStringLiteral("Unknown"));
    EXPECT_EQ(noNoise->badgeSnrText(), QStringLiteral("\u2014 SNR"));
    EXPECT_TRUE(noNoise->signalTab()->showsMissingReadingsNote());
    EXPECT_TRUE(noNoise->signalTab()->missingReadingsText().contains(QStringLiteral("no noise level")));
    EXPECT_EQ(noNoise->signalTab()->rowValue(QStringLiteral("RSSI")), QStringLiteral("-60 dBm"));
}

TEST_F(ToolScreensTest, TheTabBarShowsOneTabAtATime)
{
    auto wifi = wifiScreen();
    wifi->show();
    EXPECT_EQ(wifi->selectedTab(), WiFiTab::signal);
    const auto &buttons = wifi->tabBar()->buttons();
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("Signal"));
    EXPECT_EQ(buttons[1]->text(), QStringLiteral("Channels"));
    EXPECT_EQ(buttons[2]->text(), QStringLiteral("Networks"));
    EXPECT_FALSE(wifi->signalTab()->isHidden());
    buttons[1]->click();
    EXPECT_EQ(wifi->selectedTab(), WiFiTab::channels);
    EXPECT_FALSE(wifi->channelsTab()->isHidden());
    EXPECT_TRUE(wifi->signalTab()->isHidden());
    EXPECT_TRUE(wifi->networksTab()->isHidden());
    buttons[1]->click(); // the same tab again changes nothing
    EXPECT_EQ(wifi->selectedTab(), WiFiTab::channels);
    EXPECT_FALSE(wifi->channelsTab()->isHidden());
    buttons[2]->click();
    EXPECT_FALSE(wifi->networksTab()->isHidden());
    EXPECT_TRUE(wifi->service().isRunning()) << "switching tabs keeps the sampling";
}

TEST_F(ToolScreensTest, ChannelBarsStayInsideTheirRow)
{
    ChannelRowView row;
    row.resize(560, ChannelRowView::rowHeight);
    ChannelBandRowModel model{QStringLiteral("2.4 GHz Band"), QStringLiteral("2.4 GHz"), 8, {}};
    // Twelve networks on one channel: 190 px of bar in a natural scale.
    for (int c : WiFiAnalyzerPresenter::channels24) {
        const int count = c == 6 ? 12 : c == 1 ? 2 : 0;
        model.columns.push_back({c, count, false, WiFiAnalyzerPresenter::channelColor(count, false),
            (15.0 * count + 10) / 190.0, QString()});
    }
    row.render(model);
    for (int i = 0; i < 14; ++i) {
        SCOPED_TRACE(i);
        const QRectF bar = row.barRect(i);
        const QRectF label = row.labelRect(i);
        EXPECT_GE(bar.top(), 0.0);
        EXPECT_LE(bar.bottom(), label.top()) << "a bar never covers its caption";
        EXPECT_LE(label.bottom(), double(ChannelRowView::rowHeight));
    }
    EXPECT_GT(row.barRect(5).height(), row.barRect(0).height());
}

TEST_F(ToolScreensTest, TheRateBarsMoveOnlyForAChangeTheyCanShow)
{
    auto bandwidth = bandwidthScreen();
    bandwidth->resize(900, 700);
    bandwidth->show();
    BandwidthMonitorService &service = bandwidth->service();
    // A few bytes a second, as an idle link moves: less than a pixel of the bar.
    for (int i = 0; i < 3; ++i) {
        received += 60;
        clock.advance(2);
        service.updateNetworkStats();
        bandwidth->refresh();
        EXPECT_GT(bandwidth->barFraction(true), 0.0);
        EXPECT_FALSE(bandwidth->barAnimating(true)) << "sample " << i;
    }
    // Five megabytes a second: half the bar.
    received += 10'000'000;
    clock.advance(2);
    service.updateNetworkStats();
    bandwidth->refresh();
    EXPECT_TRUE(bandwidth->barAnimating(true));
    EXPECT_TRUE(test::waitUntil([&] { return !bandwidth->barAnimating(true); }, 5000));
}

TEST_F(ToolScreensTest, TheBandwidthScreenShowsEachHourAndTheChosenRange)
{
    auto bandwidth = bandwidthScreen();
    bandwidth->show();
    EXPECT_EQ(bandwidth->cardTotal(true), QStringLiteral("Since interfaces came up: 1,000 bytes"));
    EXPECT_EQ(bandwidth->cardRate(true), QStringLiteral("0 B/s"));
    EXPECT_EQ(bandwidth->headerRate(false), QStringLiteral("0 B/s"));

    // The same clock hour on two days, 24 hours apart: two bars, two categories.
    BandwidthMonitorService &service = bandwidth->service();
    received = 3'001'000;
    clock.advance(2);
    service.updateNetworkStats();
    clock.advance(24 * 3600.0);
    received = 5'001'000;
    service.updateNetworkStats();
    bandwidth->refresh();
    ASSERT_TRUE(bandwidth->showsHourlyChart());
    ASSERT_EQ(service.hourlyUsage().size(), 2u);
    EXPECT_EQ(bandwidth->hourlyChart()->barCount(), 2);
    EXPECT_EQ(bandwidth->hourlyChart()->categories(),
        (QStringList{QStringLiteral("Jun 10 10:00"), QStringLiteral("Jun 11 10:00")}));

    EXPECT_EQ(bandwidth->statValue(0), QStringLiteral("1.9 MB")) << "today: the 2,000,000 bytes of the 11th";
    bandwidth->rangePicker()->activate(2);
    EXPECT_EQ(bandwidth->timeRange(), BandwidthTimeRange::month);
    EXPECT_EQ(bandwidth->statValue(0), QStringLiteral("4.8 MB")) << "and the 3,000,000 of the 10th";
    EXPECT_EQ(bandwidth->appEmptyText(), QStringLiteral("No processes have used the network yet"));
    EXPECT_EQ(bandwidth->appCountText(), QStringLiteral("0 processes"));
}

TEST_F(ToolScreensTest, TheHistoryControlsReachTheService)
{
    using Event = ConnectionHistoryService::ConnectionEvent;
    std::vector<Event> log;
    for (auto type : {ConnectionHistoryService::EventType::roamed, ConnectionHistoryService::EventType::disconnected,
             ConnectionHistoryService::EventType::connected}) {
        Event e;
        e.id = QUuid::createUuid();
        e.timestamp = clock.now();
        e.eventType = type;
        e.ssid = QStringLiteral("Home");
        e.bssid = QStringLiteral("a0:b1:c2:d3:e4:f5");
        e.channel = 6;
        log.push_back(e);
    }
    UserDefaults(defaultsFile).setData(ConnectionHistoryService::storageKey, ConnectionHistoryService::encodeHistory(log));

    auto history = historyScreen();
    history->show();
    ASSERT_TRUE(test::waitUntil([&] { return history->service().currentConnection().has_value(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(history->service().connectionHistory().size(), 3u) << "the same network as the log's newest event";
    EXPECT_FALSE(history->currentConnectionCard()->isHidden());
    EXPECT_TRUE(history->linkStatusLine()->isHidden());
    EXPECT_EQ(history->currentConnectionName(), QStringLiteral("Home"));
    EXPECT_EQ(history->currentConnectionDetails(),
        (QStringList{QStringLiteral("Ch 6 \u2022 2.4 GHz"), QStringLiteral("WPA2"), QStringLiteral("-60 dBm")}));
    EXPECT_EQ(history->list()->rows().size(), 3u);
    EXPECT_EQ(history->statValue(0), QStringLiteral("1"));

    history->chip(HistoryFilter::roaming)->click();
    EXPECT_EQ(history->filter(), HistoryFilter::roaming);
    EXPECT_TRUE(history->chip(HistoryFilter::roaming)->isSelected());
    EXPECT_FALSE(history->chip(HistoryFilter::all)->isSelected());
    ASSERT_EQ(history->list()->rows().size(), 1u);
    EXPECT_EQ(history->list()->rows()[0].title, QStringLiteral("Roamed to AP"));

    history->chip(HistoryFilter::all)->click();
    history->searchField()->setText(QStringLiteral("disc"));
    ASSERT_EQ(history->list()->rows().size(), 1u);
    EXPECT_EQ(history->list()->model()->rowCount(), 1);
    history->searchField()->setText(QStringLiteral("nothing like it"));
    EXPECT_TRUE(history->list()->isHidden());
    EXPECT_FALSE(history->emptyState()->isHidden());
    EXPECT_EQ(history->statValue(1), QStringLiteral("1")) << "counters ignore the search";

    history->searchField()->clear();
    EXPECT_EQ(history->clearButton()->toolTip(), QStringLiteral("Clear History"));
    history->clearButton()->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(history->emptyState()->isHidden());
    EXPECT_EQ(history->statValue(0), QStringLiteral("0"));
    EXPECT_EQ(history->statValue(2), QStringLiteral("0"));
    EXPECT_FALSE(history->currentConnectionCard()->isHidden()) << "the connection stays";
    EXPECT_FALSE(UserDefaults(defaultsFile).contains(ConnectionHistoryService::storageKey));
}

TEST_F(ToolScreensTest, OpeningTheHistoryTwiceOnTheSameNetworkLogsOneJoin)
{
    for (int visit = 0; visit < 2; ++visit) {
        auto history = historyScreen();
        history->show();
        ASSERT_TRUE(test::waitUntil([&] { return history->service().currentConnection().has_value(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(history->list()->rows().size(), 1u) << visit;
        history->hide();
    }
    const auto stored = UserDefaults(defaultsFile).data(ConnectionHistoryService::storageKey);
    ASSERT_TRUE(stored);
    EXPECT_EQ(ConnectionHistoryService::decodeHistory(*stored).events.size(), 1u);
}

TEST(ToolTabFactoryScreens, TheStandardFactoryMapsTheThreeTools)
{
    const ToolTabFactory factory;
    const std::pair<DashboardTab, const char *> tools[] = {{DashboardTab::wifiAnalyzer, "tesmar::WiFiAnalyzerView"},
        {DashboardTab::bandwidth, "tesmar::BandwidthMonitorView"}, {DashboardTab::history, "tesmar::ConnectionHistoryView"}};
    testing::internal::CaptureStdout(); // the real services log what this machine lacks
    for (const auto &[tab, type] : tools) {
        std::unique_ptr<QWidget> screen(factory.create(tab));
        ASSERT_NE(screen, nullptr);
        EXPECT_STREQ(screen->metaObject()->className(), type);
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(factory.create(DashboardTab::overview), nullptr);
}

} // namespace
} // namespace tesmar
