#pragma once

#include <array>
#include <optional>
#include <vector>

#include <QString>

#include "Services/WiFiAnalyzerService.h"
#include "Utilities/Date.h"
#include "Utilities/EnumText.h"
#include "Utilities/NamedColor.h"

namespace tesmar {

// The inner tabs of the WiFi screen, in the order of its tab bar.
enum class WiFiTab { signal, channels, networks };

QString text(WiFiTab tab); // "Signal", "Channels", "Networks"
QString icon(WiFiTab tab); // "wifi", "antenna.radiowaves.left.and.right", "network"

template <> struct EnumCases<WiFiTab> {
    static constexpr std::array values{WiFiTab::signal, WiFiTab::channels, WiFiTab::networks};
};

// The gradient header: title, the network joined, and the quality badge.
struct WiFiHeaderModel {
    QString title;                        // "WiFi Analyzer"
    std::optional<QString> connectedLine; // "Connected to Home"; absent without a network name
    QString qualityText;                  // "Good", "Unknown"
    QString snrText;                      // "35 dB SNR", "— SNR"
    NamedColor badgeFill;                 // the quality colour at 30 %
    bool operator==(const WiFiHeaderModel &) const = default;
};

// Why the screen has no readings: no Wi-Fi interface, readings unavailable, not joined.
struct WiFiNoticeModel {
    QString icon;
    NamedColor iconColor;
    QString title;
    QString detail;
    bool operator==(const WiFiNoticeModel &) const = default;
};

struct SignalGaugeModel {
    QString title;          // "Signal Strength"
    double fraction = 0;    // of the ring, 0…1; 0 without a signal reading
    QString percentText;    // "60%", "—"
    std::optional<QString> dbmText; // "-70 dBm"; absent without a signal reading
    NamedColor ringColor;   // the quality colour
    QString qualityText;    // the quality's sentence
    std::optional<QString> missingReadingsNote; // "Your Wi-Fi driver reports no noise level, ..."
    bool operator==(const SignalGaugeModel &) const = default;
};

struct SignalMetricRowModel {
    QString label; // "RSSI", "Noise", "SNR", "Tx Rate", "Channel", "Width"
    QString value; // "-60 dBm", "866 Mbps", "36 (5 GHz)", "—"
    QString icon;
    bool operator==(const SignalMetricRowModel &) const = default;
};

struct SignalHistoryModel {
    struct Point {
        double seconds = 0; // since 1970
        int rssi = 0;
        bool operator==(const Point &) const = default;
    };
    QString title;             // "Signal History"
    std::vector<Point> points; // the last 60 samples, oldest first
    double fromSeconds = 0;    // the x range
    double toSeconds = 0;
    int yMin = -100;           // fixed y range in dBm
    int yMax = -20;
    bool operator==(const SignalHistoryModel &) const = default;
};

struct DetailItemModel {
    QString label; // "Network", "BSSID", "Security", "PHY Mode"
    QString value;
    bool operator==(const DetailItemModel &) const = default;
};

struct SignalTabModel {
    SignalGaugeModel gauge;
    std::vector<SignalMetricRowModel> rows;
    SignalHistoryModel history;
    QString detailsTitle; // "Connection Details"
    std::vector<DetailItemModel> details;
    bool operator==(const SignalTabModel &) const = default;
};

struct ChannelColumnModel {
    int channel = 0;
    int networkCount = 0;
    bool isCurrent = false;
    NamedColor color;
    double barFraction = 0; // of the row's bar area: the natural heights, scaled down together when
                            // the tallest would not fit
    QString toolTip;        // "Channel 6: 3 networks"
    bool operator==(const ChannelColumnModel &) const = default;
};

struct ChannelBandRowModel {
    QString caption;        // "2.4 GHz Band"
    QString band;           // "2.4 GHz"
    double labelPixelSize;  // 8 for 2.4 GHz, 6 for 5 GHz
    std::vector<ChannelColumnModel> columns;
    bool operator==(const ChannelBandRowModel &) const = default;
};

struct ChannelsTabModel {
    QString congestionTitle; // "Channel Congestion"
    bool showsGraph = false;
    QString emptyText;       // "Scan to see channel usage"
    std::vector<ChannelBandRowModel> rows;
    QString yourChannelTitle; // "Your Channel"
    QString channelText;      // "36", "—"
    QString bandText;         // "5 GHz", "Unknown"
    QString widthLabel;       // "Width:"
    QString widthText;        // "80 MHz", "—"
    QString networksLabel;    // "Networks on channel:"
    QString networksText;     // "2", "—"
    bool operator==(const ChannelsTabModel &) const = default;
};

struct NetworkRowModel {
    QString ssid;
    bool isCurrent = false; // bold name and the "Connected" badge
    int litBars = 0;        // of 4
    QString channelText;    // "Ch 6", "Ch —"
    QString bandText;
    QString securityText;
    QString dbmText;     // "-60 dBm", "—"
    QString percentText; // "80%", "—"
    bool operator==(const NetworkRowModel &) const = default;
};

struct NetworksTabModel {
    QString title;     // "Nearby Networks"
    QString countText; // "3 found"
    QString emptyText; // "Tap Scan to discover nearby WiFi networks"
    std::vector<NetworkRowModel> rows;
    bool operator==(const NetworksTabModel &) const = default;
};

// The scan button of the Channels and Networks tabs, and a line on the last scan.
struct ScanButtonModel {
    QString text; // "Scan"
    QString icon; // "arrow.clockwise"
    bool enabled = true;
    bool busy = false;           // a spinner in place of the symbol while the service scans
    std::optional<QString> note; // how the last scan went, when it was not a fresh list
    bool operator==(const ScanButtonModel &) const = default;
};

struct WiFiAnalyzerModel {
    WiFiHeaderModel header;
    std::optional<WiFiNoticeModel> notice;
    SignalTabModel signal;
    ChannelsTabModel channels;
    NetworksTabModel networks;
    ScanButtonModel scan;
    bool operator==(const WiFiAnalyzerModel &) const = default;
};

// The WiFi screen's texts, colours and states from its service. A reading the driver does not
// give is shown as "—", never as a stand-in number; without a Wi-Fi interface, or when readings
// are unavailable, the screen says so.
class WiFiAnalyzerPresenter {
public:
    WiFiAnalyzerPresenter() = delete;

    static WiFiAnalyzerModel present(const WiFiAnalyzerService &service, Date now);

    static WiFiHeaderModel header(const WiFiAnalyzerService &service);
    static std::optional<WiFiNoticeModel> notice(const WiFiAnalyzerService &service);
    static SignalTabModel signalTab(const WiFiAnalyzerService &service, Date now);
    static ChannelsTabModel channelsTab(const WiFiAnalyzerService &service);
    static NetworksTabModel networksTab(const WiFiAnalyzerService &service);
    static ScanButtonModel scanButton(const WiFiAnalyzerService &service);

    // excellent, good: StatusGood; fair: StatusWarning; poor, unusable: StatusBad; unknown: TextSecondary.
    static NamedColor qualityColor(WiFiAnalyzerService::SignalQuality quality);
    // The current channel is purple; then none grey, 1–2 green, 3–5 amber, 6 and more red.
    static NamedColor channelColor(int networkCount, bool isCurrentChannel);
    // Networks of the scan on `channel` in `band` (both must match).
    static int networkCount(const std::vector<WiFiAnalyzerService::NearbyNetwork> &networks, int channel,
        const QString &band);
    // Lit bars of four: bar i lights from 15·i − 80 dBm; for a network with only a relative
    // level, from the same levels on that scale.
    static int litBars(const std::optional<int> &rssi, const std::optional<int> &percent);

    static constexpr std::array<int, 14> channels24{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    static constexpr std::array<int, 16> channels5{
        36, 40, 44, 48, 52, 56, 60, 64, 100, 104, 108, 112, 149, 153, 157, 161};
    // A channel row's bar area: the natural bar heights (15 per network plus 10) that fit it are
    // kept, a taller set is scaled down to it.
    static constexpr double channelBarArea = 62;
    static constexpr std::size_t chartedSamples = 60;
};

} // namespace tesmar
