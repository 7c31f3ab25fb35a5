#pragma once

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>
#include <QUuid>

#include "Core/Protocols/SystemTimeProvider.h"
#include "Platform/NetworkManagerScan.h"
#include "Platform/Nl80211.h"
#include "Platform/WiFiLink.h"
#include "Services/WiFiLinkPoller.h"
#include "Services/WiFiLinkState.h"
#include "Utilities/Date.h"
#include "Utilities/EnumText.h"

class QThreadPool;

namespace tesmar {

// The current Wi-Fi link of this computer, read from the kernel (nl80211) once per interval while
// the WiFi screen is shown: signal, noise, signal-to-noise ratio, transmit rate, network name and
// access point, channel with band and width, security and radio standard. Grades the link, keeps
// the last 300 signal samples for the chart, and on request scans for the networks in range.
//
// What is not measured is unknown, never a stand-in number: the readings start absent, a value the
// driver does not report (many drivers keep no noise survey, so no SNR either) stays absent, and a
// reading without a link (no Wi-Fi interface, not associated) makes the link's values absent.
// Texts the screen shows for a missing value ("Unknown") are the service's own.
//
// Lives on the main thread: the timer and every published change are there; each reading and
// each scan runs on a worker pool (or asynchronously over D-Bus), so the main thread never waits
// for the kernel. A reading that is still under way when the timer fires again is not doubled.
// Reading the network name and access point needs no location permission on Linux, so location
// authorization is reported as granted.
class WiFiAnalyzerService : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<int> signalStrength READ signalStrength NOTIFY signalStrengthChanged)
    Q_PROPERTY(std::optional<int> noiseLevel READ noiseLevel NOTIFY noiseLevelChanged)
    Q_PROPERTY(std::optional<int> signalToNoiseRatio READ signalToNoiseRatio NOTIFY signalToNoiseRatioChanged)
    Q_PROPERTY(std::optional<double> transmitRate READ transmitRate NOTIFY transmitRateChanged)
    Q_PROPERTY(std::optional<int> channel READ channel NOTIFY channelChanged)
    Q_PROPERTY(QString channelBand READ channelBand NOTIFY channelBandChanged)
    Q_PROPERTY(std::optional<int> channelWidth READ channelWidth NOTIFY channelWidthChanged)
    Q_PROPERTY(std::optional<QString> bssid READ bssid NOTIFY bssidChanged)
    Q_PROPERTY(std::optional<QString> ssid READ ssid NOTIFY ssidChanged)
    Q_PROPERTY(QString securityType READ securityType NOTIFY securityTypeChanged)
    Q_PROPERTY(QString phyMode READ phyMode NOTIFY phyModeChanged)
    Q_PROPERTY(tesmar::WiFiAnalyzerService::SignalQuality signalQuality READ signalQuality NOTIFY signalQualityChanged)
    Q_PROPERTY(std::vector<tesmar::WiFiAnalyzerService::SignalSample> signalHistory READ signalHistory NOTIFY
            signalHistoryChanged)
    Q_PROPERTY(std::vector<tesmar::WiFiAnalyzerService::NearbyNetwork> nearbyNetworks READ nearbyNetworks NOTIFY
            nearbyNetworksChanged)
    Q_PROPERTY(bool isScanning READ isScanning NOTIFY isScanningChanged)
    Q_PROPERTY(std::optional<QString> interfaceName READ interfaceName NOTIFY interfaceNameChanged)
    Q_PROPERTY(tesmar::WiFiLinkState linkState READ linkState NOTIFY linkStateChanged)
    Q_PROPERTY(std::optional<tesmar::WiFiAnalyzerService::ScanOutcome> lastScan READ lastScan NOTIFY lastScanChanged)
    Q_PROPERTY(tesmar::WiFiAnalyzerService::LocationAuthorizationStatus locationAuthorizationStatus READ
            locationAuthorizationStatus CONSTANT)

public:
    enum class SignalQuality { excellent, good, fair, poor, unusable, unknown };

    // Reading the Wi-Fi identity needs no location permission on Linux.
    enum class LocationAuthorizationStatus { notDetermined, restricted, denied, authorized };

    // One reading of the link, for the signal chart. Only readings with a measured signal are kept.
    struct SignalSample {
        QUuid id;
        Date timestamp;
        int rssi = 0;                     // dBm
        std::optional<int> noise;         // dBm
        std::optional<int> snr;           // dB
        std::optional<double> transmitRate; // Mbit/s
        bool operator==(const SignalSample &) const = default;
    };

    // One network of a scan. A new identity per scan: rows have none across scans.
    struct NearbyNetwork {
        QUuid id;
        QString ssid;                    // for display (see WiFiSsid); "(Hidden)" without a name
        bool isHidden = false;
        std::optional<QString> bssid;    // "aa:bb:cc:dd:ee:ff"
        std::optional<int> rssi;         // dBm, when the scan measured it
        std::optional<int> signalPercent; // 0–100, when the scan gave only a relative level
        std::optional<int> channel;
        QString channelBand;             // "2.4 GHz", "5 GHz", "6 GHz" or "Unknown"
        QString securityType;            // "WPA3", "WPA2", "WPA", "WEP", "Open" or "Unknown"
        bool isCurrentNetwork = false;   // the access point this computer is associated with

        // A level for gauges: rssiToPercent of the dBm, else the relative level; absent without either.
        std::optional<int> signalLevelPercent() const;
        bool operator==(const NearbyNetwork &) const = default;
    };

    // How the last scan went. The list of a scan that could not run stays as it was.
    struct ScanOutcome {
        bool failed = false;          // no answer at all (no interface, no way to scan)
        bool fresh = false;           // a scan ran just before the list was read
        std::optional<QString> error; // why it failed, or why the list is not fresh
        bool operator==(const ScanOutcome &) const = default;
    };

    struct Config {
        // One link reading (blocking, on `pool`). Default: Nl80211::readLink().
        std::function<Nl80211::LinkQuery()> readLink;
        // How scans are made. Default: NetworkManagerScan::Config::standard().
        NetworkManagerScan::Config scan;
        QThreadPool *pool = nullptr; // the global pool when null

        static Config standard();
    };

    explicit WiFiAnalyzerService(QObject *parent = nullptr);
    WiFiAnalyzerService(Config config, TimeProviding &clock = SystemTimeProvider::shared(), QObject *parent = nullptr);
    ~WiFiAnalyzerService() override;

    // Reads the link at once, then every `interval` seconds (a running timer is restarted with the
    // new interval). Intervals are held to 0.1 s … 1 day; one that is not finite is 1 s.
    void start(double interval);
    // Stops the timer. Readings, history and the last scan stay.
    void stop();
    bool isRunning() const { return poller_.isRunning(); }
    int intervalMs() const { return poller_.intervalMs(); }

    // Starts one reading now unless one is under way (what each timer tick does).
    void updateWiFiInfo();
    // Applies one reading (main thread). Public so tests can script readings.
    void applyReading(const Nl80211::LinkQuery &reading);

    // Scans for the networks in range (NetworkManagerScan) and replaces nearbyNetworks when the
    // scan gives an answer; on failure the list stays and "[WiFiAnalyzer] Scan error: " is logged.
    // Ignored while a scan runs.
    void scanNearbyNetworks();

    std::optional<int> signalStrength() const { return signalStrength_; }
    std::optional<int> noiseLevel() const { return noiseLevel_; }
    std::optional<int> signalToNoiseRatio() const { return signalToNoiseRatio_; }
    std::optional<double> transmitRate() const { return transmitRate_; }
    std::optional<int> channel() const { return channel_; }
    QString channelBand() const { return channelBand_; }
    std::optional<int> channelWidth() const { return channelWidth_; }
    std::optional<QString> bssid() const { return bssid_; }
    std::optional<QString> ssid() const { return ssid_; }
    QString securityType() const { return securityType_; }
    QString phyMode() const { return phyMode_; }
    SignalQuality signalQuality() const { return signalQuality_; }
    const std::vector<SignalSample> &signalHistory() const { return signalHistory_; }
    const std::vector<NearbyNetwork> &nearbyNetworks() const { return nearbyNetworks_; }
    bool isScanning() const { return scanner_.isScanning(); }
    // The Wi-Fi interface of the last reading; absent before the first one and without Wi-Fi.
    std::optional<QString> interfaceName() const { return interfaceName_; }
    // What the last reading found; `unread` before the first one.
    WiFiLinkState linkState() const { return linkState_; }
    // Why readings are unavailable (the nl80211 error), while linkState() is `unavailable`.
    const std::optional<QString> &linkError() const { return linkError_; }
    // The last scan's outcome; absent before the first scan ends.
    const std::optional<ScanOutcome> &lastScan() const { return lastScan_; }
    LocationAuthorizationStatus locationAuthorizationStatus() const { return LocationAuthorizationStatus::authorized; }

    static constexpr std::size_t maxHistorySize = 300;

    // The grade of a signal-to-noise ratio in dB: above 39 excellent, from 25 good, from 15 fair,
    // from 10 poor, below unusable. `unknown` is never computed.
    static SignalQuality signalQualityFrom(int snr);
    static QString description(SignalQuality quality);
    // 2 × (rssi + 100), held to 0…100.
    static int rssiToPercent(int rssi);

    // Display texts of the link's security ("WPA2 Personal", …) and radio standard
    // ("802.11ax (Wi-Fi 6)", …), and the coarse security of a scanned network ("WPA3", …).
    static QString securityTypeText(WiFiSecurity::Mode mode);
    static QString phyModeText(WiFiLink::PhyMode mode);
    static QString scannedSecurityText(const WiFiSecurity::Elements &security);

    // A scan's entries as the list the screen shows, strongest first (dBm, then the relative
    // level; entries without either last), equal levels in the scan's order. An entry is the
    // current network when the kernel says so or when its BSSID is the link's BSSID (two absent
    // BSSIDs are not a match).
    static std::vector<NearbyNetwork> nearbyNetworksFrom(
        const std::vector<WiFiScanEntry> &entries, const std::optional<QString> &currentBssid);

signals:
    void signalStrengthChanged();
    void noiseLevelChanged();
    void signalToNoiseRatioChanged();
    void transmitRateChanged();
    void channelChanged();
    void channelBandChanged();
    void channelWidthChanged();
    void bssidChanged();
    void ssidChanged();
    void securityTypeChanged();
    void phyModeChanged();
    void signalQualityChanged();
    void signalHistoryChanged();
    void nearbyNetworksChanged();
    void isScanningChanged();
    void interfaceNameChanged();
    void linkStateChanged();
    void lastScanChanged();

private:
    template <typename T, typename Signal> void publish(T &member, const T &value, Signal changed);

    Config config_;
    TimeProviding &clock_;
    WiFiLinkPoller poller_;
    NetworkManagerScan scanner_;
    bool unavailableLogged_ = false;
    bool noInterfaceLogged_ = false;

    std::optional<int> signalStrength_;
    std::optional<int> noiseLevel_;
    std::optional<int> signalToNoiseRatio_;
    std::optional<double> transmitRate_;
    std::optional<int> channel_;
    QString channelBand_ = QStringLiteral("Unknown");
    std::optional<int> channelWidth_;
    std::optional<QString> bssid_;
    std::optional<QString> ssid_;
    QString securityType_ = QStringLiteral("Unknown");
    QString phyMode_ = QStringLiteral("Unknown");
    SignalQuality signalQuality_ = SignalQuality::unknown;
    std::vector<SignalSample> signalHistory_;
    std::vector<NearbyNetwork> nearbyNetworks_;
    std::optional<QString> interfaceName_;
    WiFiLinkState linkState_ = WiFiLinkState::unread;
    std::optional<QString> linkError_;
    std::optional<ScanOutcome> lastScan_;
};

QString text(WiFiAnalyzerService::SignalQuality quality); // "Excellent", …, "Unknown"

template <> struct EnumCases<WiFiAnalyzerService::SignalQuality> {
    static constexpr std::array values{WiFiAnalyzerService::SignalQuality::excellent,
        WiFiAnalyzerService::SignalQuality::good, WiFiAnalyzerService::SignalQuality::fair,
        WiFiAnalyzerService::SignalQuality::poor, WiFiAnalyzerService::SignalQuality::unusable,
        WiFiAnalyzerService::SignalQuality::unknown};
};

} // namespace tesmar
