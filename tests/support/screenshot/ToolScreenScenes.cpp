#include "support/screenshot/ToolScreenScenes.h"

#include <cmath>

#include <QDBusConnection>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include "Platform/UserDefaults.h"
#include "Views/Bandwidth/BandwidthMonitorView.h"
#include "Views/History/ConnectionHistoryView.h"
#include "Views/WiFi/WiFiAnalyzerView.h"

namespace tesmar {

namespace {

using Mode = WiFiSecurity::Mode;

// Monday 10 June 2024, 14:25 local time.
Date at(int day, int hour, int minute = 0, int second = 0)
{
    return fromQDateTime(QDateTime(QDate(2024, 6, day), QTime(hour, minute, second), Qt::LocalTime));
}

const QString homeAP = QStringLiteral("a0:b1:c2:d3:e4:f5");
const QString homeAP2 = QStringLiteral("a0:b1:c2:d3:44:55");

WiFiLink homeLink(bool withNoise)
{
    WiFiLink link;
    link.interfaceName = QStringLiteral("wlp2s0");
    link.interfaceIndex = 3;
    link.ssid = QByteArray("Home");
    link.bssid = homeAP;
    link.signalDbm = -52;
    if (withNoise)
        link.noiseDbm = -92;
    link.txBitrateMbps = 866.7;
    link.frequencyMHz = 5180;
    link.channelWidthMHz = 80;
    link.security = Mode::wpa2Personal;
    link.phyMode = WiFiLink::PhyMode::ac;
    return link;
}

Nl80211::LinkQuery reading(std::optional<WiFiLink> link, std::optional<QString> error = std::nullopt)
{
    return Nl80211::LinkQuery{std::move(link), std::move(error)};
}

WiFiScanEntry network(const char *bssid, std::optional<QByteArray> ssid, int dbm, int mhz, quint32 flags, quint32 wpa,
    quint32 rsn, bool associated = false)
{
    WiFiScanEntry e;
    e.bssid = QString::fromLatin1(bssid);
    e.ssid = std::move(ssid);
    e.signalDbm = dbm;
    e.frequencyMHz = mhz;
    e.security = WiFiSecurity::fromNetworkManagerFlags(flags, wpa, rsn);
    e.associated = associated;
    return e;
}

// A neighbourhood with a crowded channel 6 (six networks) and the computer on channel 36.
std::vector<WiFiScanEntry> neighbourhood()
{
    return {
        network("a0:b1:c2:d3:e4:f5", QByteArray("Home"), -52, 5180, 1, 0, 0x588, true),
        network("a0:b1:c2:d3:e4:f6", QByteArray("Home"), -48, 2437, 1, 0, 0x188),
        network("3c:a6:2f:11:22:33", QByteArray("FRITZ!Box 7590 KL"), -62, 2462, 1, 0, 0x188),
        network("3c:a6:2f:11:22:34", QByteArray("FRITZ!Box 7590 KL"), -66, 5500, 1, 0, 0x188),
        network("00:1a:2b:3c:4d:5e", QByteArray("Neighbour-5G"), -67, 5200, 1, 0, 0x188),
        network("00:1a:2b:3c:4d:60", QByteArray("Apt 5C"), -69, 2437, 1, 0, 0x188),
        network("f0:9f:c2:00:00:01", QByteArray("CoffeeShop"), -71, 2412, 0, 0, 0),
        network("f0:9f:c2:00:00:02", QByteArray("eduroam"), -73, 5745, 1, 0, 0x288),
        network("f0:9f:c2:00:00:03", std::nullopt, -75, 2437, 1, 0, 0x188),
        network("f0:9f:c2:00:00:04", QByteArray("Apt 4B"), -77, 2437, 1, 0x144, 0),
        network("f0:9f:c2:00:00:05", QByteArray("DIRECT-7F-Printer"), -80, 2437, 1, 0, 0x188),
        network("f0:9f:c2:00:00:06", QByteArray("Guest"), -84, 2437, 0, 0, 0),
    };
}

} // namespace

ToolScreenScenes::ToolScreenScenes(QString scratchDir) : dir_(std::move(scratchDir)), clock_(at(10, 14, 25))
{
    QDir().mkpath(dir_);
    // Each build of a scene with a scan under way holds a thread until the scenes end (one per
    // colour scheme). The pool has room for those and the other scenes' work on any machine: sized
    // by its cores, on two of them the held scans took every thread and the next scenes waited.
    pool_.setMaxThreadCount(8);
    addWiFiScenes();
    addBandwidthScenes();
    addHistoryScenes();
}

ToolScreenScenes::~ToolScreenScenes()
{
    {
        std::lock_guard lock(scanMutex_);
        releaseScan_ = true;
    }
    scanReleased_.notify_all();
    pool_.waitForDone();
}

void ToolScreenScenes::addWiFiScenes()
{
    struct WiFiScene {
        const char *name;
        Nl80211::LinkQuery reading;
        bool history;   // a minute of signal samples
        bool scan;      // a finished scan of the neighbourhood
        bool scanning;  // a scan under way
        WiFiTab tab;
    };
    const WiFiScene wifiScenes[] = {
        {"wifi-signal", reading(homeLink(true)), true, false, false, WiFiTab::signal},
        {"wifi-signal-no-noise", reading(homeLink(false)), true, false, false, WiFiTab::signal},
        {"wifi-no-interface", reading(std::nullopt), false, false, false, WiFiTab::signal},
        {"wifi-unavailable", reading(std::nullopt, QStringLiteral("the kernel offers no nl80211 (Object not found)")),
            false, false, false, WiFiTab::signal},
        {"wifi-channels", reading(homeLink(true)), true, true, false, WiFiTab::channels},
        {"wifi-channels-empty", reading(homeLink(true)), false, false, false, WiFiTab::channels},
        {"wifi-networks", reading(homeLink(true)), true, true, false, WiFiTab::networks},
        {"wifi-networks-scanning", reading(homeLink(true)), false, false, true, WiFiTab::networks},
    };
    for (const WiFiScene &s : wifiScenes) {
        Scene scene;
        scene.name = QString::fromLatin1(s.name);
        scene.build = [this, s]() -> QWidget * {
            clock_.set(at(10, 14, 25));
            WiFiAnalyzerService::Config config;
            config.readLink = [r = s.reading] { return r; };
            config.pool = &pool_;
            config.scan.bus = QDBusConnection(QStringLiteral("tesmar-scenes-no-bus")); // no NetworkManager
            config.scan.pool = &pool_;
            config.scan.kernelScan = [this, scanning = s.scanning](const std::optional<QString> &, bool) {
                if (scanning) {
                    std::unique_lock lock(scanMutex_);
                    scanReleased_.wait(lock, [this] { return releaseScan_; });
                }
                return Nl80211::ScanQuery{QStringLiteral("wlp2s0"), neighbourhood(), true, std::nullopt};
            };
            auto service = std::make_unique<WiFiAnalyzerService>(config, clock_);
            if (s.history) {
                // A minute of readings that wander between -58 and -47 dBm.
                clock_.set(at(10, 14, 24));
                for (int i = 0; i < 75; ++i) {
                    Nl80211::LinkQuery r = s.reading;
                    if (r.link && r.link->signalDbm)
                        r.link->signalDbm = -52 + static_cast<int>(std::lround(5 * std::sin(i / 6.0) + 2 * std::cos(i / 2.3)));
                    service->applyReading(r);
                    clock_.advance(1);
                }
            }
            service->applyReading(s.reading);
            if (s.scan || s.scanning)
                service->scanNearbyNetworks();
            auto *view = new WiFiAnalyzerView(std::move(service), clock_);
            view->setSelectedTab(s.tab);
            return view;
        };
        scene.ready = [s](QWidget *screen) {
            auto *view = static_cast<WiFiAnalyzerView *>(screen);
            const WiFiAnalyzerService &service = view->service();
            if (s.scanning)
                return service.isScanning();
            return service.linkState() != WiFiLinkState::unread && !service.isScanning();
        };
        scenes_.push_back(std::move(scene));
    }
}

void ToolScreenScenes::addBandwidthScenes()
{
    // A day and a bit of traffic: evenings yesterday, the working hours of today.
    Scene live;
    live.name = QStringLiteral("bandwidth-live");
    live.build = [this]() -> QWidget * {
        const QString file = QDir(dir_).filePath(QStringLiteral("bandwidth-live.conf"));
        QFile::remove(file);
        std::vector<BandwidthMonitorService::DailyUsage> days;
        const qint64 mb = 1'000'000;
        const qint64 perDay[][2] = {{2'100, 180}, {860, 95}, {3'400, 410}, {1'250, 120}, {640, 60}, {4'800, 1'900},
            {1'900, 210}, {720, 80}, {2'600, 300}};
        for (int i = 0; i < 9; ++i) {
            days.push_back({QUuid::createUuid(), BandwidthMonitorService::startOfDay(at(1 + i, 12)), perDay[i][0] * mb,
                perDay[i][1] * mb});
        }
        UserDefaults(file).setData(BandwidthMonitorService::dailyUsageKey, BandwidthMonitorService::encodeDailyUsage(days));

        auto counters = std::make_shared<std::vector<InterfaceCounters::Counter>>();
        BandwidthMonitorService::Config config;
        config.readCounters = [counters] { return std::optional(*counters); };
        auto calls = std::make_shared<int>(0);
        config.measureProcesses = [calls]() -> std::optional<std::vector<SocketDiag::ProcessBytes>> {
            if ((*calls)++ == 0)
                return std::vector<SocketDiag::ProcessBytes>{};
            return std::vector<SocketDiag::ProcessBytes>{{QStringLiteral("firefox"), 412'000'000, 18'300'000},
                {QStringLiteral("slack"), 38'500'000, 6'200'000}, {QStringLiteral("code"), 21'000'000, 2'400'000},
                {QStringLiteral("spotify"), 96'000'000, 1'100'000}, {QStringLiteral("thunderbird"), 12'400'000, 3'900'000},
                {QStringLiteral("ssh"), 1'800'000, 2'600'000}, {QStringLiteral("git-remote-http"), 64'000'000, 900'000},
                {QStringLiteral("curl"), 5'200'000, 40'000}, {QStringLiteral("steam"), 1'450'000'000, 22'000'000},
                {QStringLiteral("dropbox"), 8'000'000, 145'000'000}, {QStringLiteral("signal-desktop"), 2'100'000, 700'000},
                {QStringLiteral("zoom"), 180'000'000, 95'000'000}};
        };
        config.pool = &pool_;
        config.userDefaultsFile = file;
        auto service = std::make_unique<BandwidthMonitorService>(config, clock_);

        quint64 received = 48'200'000'000, sent = 3'900'000'000;
        const auto sample = [&](Date when, quint64 down, quint64 up) {
            received += down;
            sent += up;
            *counters = {{QStringLiteral("wlp2s0"), received, sent}};
            clock_.set(when);
            service->updateNetworkStats();
        };
        sample(at(9, 13, 0), 0, 0);
        // Yesterday afternoon and evening, then today from eight: the bytes of each hour.
        const struct {
            int day, hour;
            double down, up; // millions of bytes
        } hours[] = {{9, 14, 120, 14}, {9, 15, 64, 6}, {9, 16, 180, 12}, {9, 17, 95, 8}, {9, 18, 340, 22},
            {9, 19, 610, 35}, {9, 20, 420, 18}, {9, 21, 880, 41}, {9, 22, 260, 9}, {9, 23, 40, 3}, {10, 0, 4, 1}, {10, 1, 2, 1}, {10, 6, 9, 2}, {10, 7, 12, 2},
            {10, 8, 95, 12}, {10, 9, 210, 48}, {10, 10, 180, 95}, {10, 11, 420, 60}, {10, 12, 75, 8},
            {10, 13, 530, 130}, {10, 14, 310, 72}};
        for (const auto &h : hours)
            sample(at(h.day, h.hour, 20), quint64(h.down * 1e6), quint64(h.up * 1e6));
        sample(at(10, 14, 25, 0), 2'000'000, 300'000);
        sample(at(10, 14, 25, 2), 3'400'000, 290'000); // 1.7 MB/s down, 145 KB/s up
        return new BandwidthMonitorView(std::move(service), clock_);
    };
    live.ready = [](QWidget *screen) {
        return !static_cast<BandwidthMonitorView *>(screen)->service().appUsage().empty();
    };
    scenes_.push_back(std::move(live));

    Scene unavailable;
    unavailable.name = QStringLiteral("bandwidth-unavailable");
    unavailable.build = [this]() -> QWidget * {
        clock_.set(at(10, 14, 25));
        BandwidthMonitorService::Config config;
        config.readCounters = [] { return std::optional<std::vector<InterfaceCounters::Counter>>(); };
        config.measureProcesses = [] { return std::optional<std::vector<SocketDiag::ProcessBytes>>(); };
        config.pool = &pool_;
        config.userDefaultsFile = QDir(dir_).filePath(QStringLiteral("bandwidth-unavailable.conf"));
        return new BandwidthMonitorView(std::make_unique<BandwidthMonitorService>(config, clock_), clock_);
    };
    unavailable.ready = [](QWidget *screen) {
        return static_cast<BandwidthMonitorView *>(screen)->service().processTrafficAvailable().has_value();
    };
    scenes_.push_back(std::move(unavailable));
}

void ToolScreenScenes::addHistoryScenes()
{
    using Event = ConnectionHistoryService::ConnectionEvent;
    using Type = ConnectionHistoryService::EventType;
    const auto event = [](Type type, Date when, const char *ssid, std::optional<QString> bssid, std::optional<int> channel,
                           std::optional<QString> band, std::optional<int> signal, std::optional<QString> security,
                           std::optional<QString> details = std::nullopt) {
        Event e;
        e.id = QUuid::createUuid();
        e.timestamp = when;
        e.eventType = type;
        if (ssid)
            e.ssid = QString::fromUtf8(ssid);
        e.bssid = std::move(bssid);
        e.channel = channel;
        e.channelBand = std::move(band);
        e.signalStrength = signal;
        e.securityType = std::move(security);
        e.details = std::move(details);
        return e;
    };
    const QString ghz5 = QStringLiteral("5 GHz"), ghz24 = QStringLiteral("2.4 GHz"), wpa2 = QStringLiteral("WPA2");
    const std::vector<Event> log{
        event(Type::roamed, at(10, 14, 2), "Home", homeAP, 36, ghz5, -52, wpa2, QStringLiteral("From ...44:55 to ...e4:f5")),
        event(Type::channelChanged, at(10, 12, 15), "Home", homeAP2, 40, ghz5, -61, std::nullopt,
            QStringLiteral("From channel 44 to 40")),
        event(Type::roamed, at(10, 9, 48), "Home", homeAP2, 44, ghz5, -58, wpa2, QStringLiteral("From ...e4:f5 to ...44:55")),
        event(Type::connected, at(10, 7, 5), "Home", homeAP, 36, ghz5, -55, wpa2),
        event(Type::disconnected, at(9, 23, 40), "Café Lumière", QStringLiteral("f0:9f:c2:00:00:01"), 1, std::nullopt,
            std::nullopt, std::nullopt),
        event(Type::signalDegraded, at(9, 23, 12), "Café Lumière", QStringLiteral("f0:9f:c2:00:00:01"), 1, ghz24, -81,
            QStringLiteral("Open")),
        event(Type::connected, at(9, 19, 30), "Café Lumière", QStringLiteral("f0:9f:c2:00:00:01"), 1, ghz24, -64,
            QStringLiteral("Open")),
        event(Type::disconnected, at(9, 19, 2), "Office", QStringLiteral("00:0c:e6:12:34:56"), 149, std::nullopt,
            std::nullopt, std::nullopt),
        event(Type::connected, at(9, 8, 41), "Office", QStringLiteral("00:0c:e6:12:34:56"), 149, ghz5, -49,
            QStringLiteral("WPA2 Enterprise")),
    };

    struct HistoryScene {
        const char *name;
        bool withLog;
        Nl80211::LinkQuery reading;
        HistoryFilter filter;
        const char *search;
    };
    const HistoryScene historyScenes[] = {
        {"history-log", true, reading(homeLink(true)), HistoryFilter::all, ""},
        {"history-roaming", true, reading(homeLink(true)), HistoryFilter::roaming, ""},
        {"history-search-none", true, reading(homeLink(true)), HistoryFilter::all, "lumi\xc3\xa8re office"},
        {"history-no-wifi", false, reading(std::nullopt), HistoryFilter::all, ""},
    };
    for (const HistoryScene &s : historyScenes) {
        Scene scene;
        scene.name = QString::fromLatin1(s.name);
        scene.build = [this, s, log]() -> QWidget * {
            clock_.set(at(10, 14, 25));
            const QString file = QDir(dir_).filePath(QString::fromLatin1(s.name) + QStringLiteral(".conf"));
            QFile::remove(file);
            if (s.withLog)
                UserDefaults(file).setData(ConnectionHistoryService::storageKey, ConnectionHistoryService::encodeHistory(log));
            ConnectionHistoryService::Config config;
            config.readLink = [r = s.reading] { return r; };
            config.pool = &pool_;
            config.userDefaultsFile = file;
            auto *view = new ConnectionHistoryView(std::make_unique<ConnectionHistoryService>(config, clock_));
            view->setFilter(s.filter);
            view->setSearchText(QString::fromUtf8(s.search));
            return view;
        };
        scene.ready = [](QWidget *screen) {
            return static_cast<ConnectionHistoryView *>(screen)->service().linkState() != WiFiLinkState::unread;
        };
        scenes_.push_back(std::move(scene));
    }
}

} // namespace tesmar
