#include "Views/WiFi/WiFiAnalyzerPresenter.h"

#include <algorithm>
#include <cmath>

#include "Views/Components/ThemeColors.h"

namespace tesmar {

namespace {

using Quality = WiFiAnalyzerService::SignalQuality;

const QString emDash = QStringLiteral("\u2014");

QString number(int value) { return QString::number(value); }

// The value with its unit, or a dash alone for a reading the driver does not give.
QString orDash(const std::optional<int> &value, const QString &unit)
{
    return value ? number(*value) + unit : emDash;
}

// A rate written as a whole number, truncated toward zero.
QString wholeMbps(const std::optional<double> &rate)
{
    if (!rate || !std::isfinite(*rate) || std::abs(*rate) >= 1e15)
        return emDash;
    return QString::number(static_cast<long long>(std::trunc(*rate))) + QStringLiteral(" Mbps");
}

bool canScan(WiFiLinkState state)
{
    return state != WiFiLinkState::noInterface && state != WiFiLinkState::unavailable;
}

// What an empty channel or network card says when no scan can be made: only what is known. Readings
// that could not be taken say nothing about whether there is a Wi-Fi interface.
QString cannotScanText(WiFiLinkState state)
{
    return state == WiFiLinkState::noInterface ? QStringLiteral("There is no Wi-Fi interface to scan with")
                                               : QStringLiteral("Wi-Fi readings are not available, so no scan can be made");
}

} // namespace

QString text(WiFiTab tab)
{
    switch (tab) {
    case WiFiTab::signal:
        return QStringLiteral("Signal");
    case WiFiTab::channels:
        return QStringLiteral("Channels");
    case WiFiTab::networks:
        break;
    }
    return QStringLiteral("Networks");
}

QString icon(WiFiTab tab)
{
    switch (tab) {
    case WiFiTab::signal:
        return QStringLiteral("wifi");
    case WiFiTab::channels:
        return QStringLiteral("antenna.radiowaves.left.and.right");
    case WiFiTab::networks:
        break;
    }
    return QStringLiteral("network");
}

WiFiAnalyzerModel WiFiAnalyzerPresenter::present(const WiFiAnalyzerService &service, Date now)
{
    return WiFiAnalyzerModel{header(service), notice(service), signalTab(service, now), channelsTab(service),
        networksTab(service), scanButton(service)};
}

NamedColor WiFiAnalyzerPresenter::qualityColor(Quality quality)
{
    switch (quality) {
    case Quality::excellent:
    case Quality::good:
        return ThemeColors::statusGood();
    case Quality::fair:
        return ThemeColors::statusWarning();
    case Quality::poor:
    case Quality::unusable:
        return ThemeColors::statusBad();
    case Quality::unknown:
        break;
    }
    return ThemeColors::textSecondary();
}

WiFiHeaderModel WiFiAnalyzerPresenter::header(const WiFiAnalyzerService &service)
{
    WiFiHeaderModel m;
    m.title = QStringLiteral("WiFi Analyzer");
    if (service.ssid())
        m.connectedLine = QStringLiteral("Connected to ") + *service.ssid();
    m.qualityText = text(service.signalQuality());
    m.snrText = service.signalToNoiseRatio() ? number(*service.signalToNoiseRatio()) + QStringLiteral(" dB SNR")
                                             : emDash + QStringLiteral(" SNR");
    NamedColor fill = qualityColor(service.signalQuality());
    fill.opacity = 0.3;
    m.badgeFill = fill;
    return m;
}

std::optional<WiFiNoticeModel> WiFiAnalyzerPresenter::notice(const WiFiAnalyzerService &service)
{
    switch (service.linkState()) {
    case WiFiLinkState::unread:
    case WiFiLinkState::connected:
        return std::nullopt;
    case WiFiLinkState::unavailable:
        return WiFiNoticeModel{QStringLiteral("exclamationmark.triangle"), ThemeColors::statusWarning(),
            QStringLiteral("Wi-Fi readings are not available"),
            QStringLiteral("Wi-Fi readings come from the kernel's nl80211 interface, which could not be read: ")
                + service.linkError().value_or(QStringLiteral("no reason given"))
                + QStringLiteral(". This is usual where no Wi-Fi adapter or driver is present.")};
    case WiFiLinkState::noInterface:
        return WiFiNoticeModel{QStringLiteral("wifi.slash"), ThemeColors::textSecondary(),
            QStringLiteral("No Wi-Fi interface"),
            QStringLiteral("This computer has no Wi-Fi adapter in use, so there is no signal to measure and no "
                           "radio to scan with.")};
    case WiFiLinkState::notConnected:
        return WiFiNoticeModel{QStringLiteral("wifi.slash"), ThemeColors::textSecondary(),
            QStringLiteral("Not connected to a Wi-Fi network"),
            service.interfaceName().value_or(QStringLiteral("The Wi-Fi interface"))
                + QStringLiteral(" has not joined a network, so there are no signal readings. Nearby networks "
                                 "can still be scanned.")};
    }
    return std::nullopt;
}

SignalTabModel WiFiAnalyzerPresenter::signalTab(const WiFiAnalyzerService &service, Date now)
{
    SignalTabModel m;
    const std::optional<int> rssi = service.signalStrength();
    const Quality quality = service.signalQuality();

    SignalGaugeModel &g = m.gauge;
    g.title = QStringLiteral("Signal Strength");
    const std::optional<int> percent =
        rssi ? std::optional<int>(WiFiAnalyzerService::rssiToPercent(*rssi)) : std::nullopt;
    g.fraction = percent ? *percent / 100.0 : 0.0;
    g.percentText = percent ? number(*percent) + QStringLiteral("%") : emDash;
    if (rssi)
        g.dbmText = number(*rssi) + QStringLiteral(" dBm");
    g.ringColor = qualityColor(quality);
    g.qualityText = WiFiAnalyzerService::description(quality);
    if (service.linkState() == WiFiLinkState::connected) {
        // Joined, yet no grade: say which reading the driver keeps back.
        if (!rssi) {
            g.missingReadingsNote = QStringLiteral(
                "Your Wi-Fi driver reports no signal level for this connection, so it cannot be graded.");
        } else if (!service.noiseLevel()) {
            g.missingReadingsNote = QStringLiteral("Your Wi-Fi driver reports no noise level, so there is no "
                                                   "signal-to-noise ratio to grade the signal by.");
        }
    }

    QString channel = emDash;
    if (service.channel())
        channel = number(*service.channel()) + QStringLiteral(" (") + service.channelBand() + QStringLiteral(")");
    m.rows = {
        {QStringLiteral("RSSI"), orDash(rssi, QStringLiteral(" dBm")), QStringLiteral("wifi")},
        {QStringLiteral("Noise"), orDash(service.noiseLevel(), QStringLiteral(" dBm")), QStringLiteral("waveform")},
        {QStringLiteral("SNR"), orDash(service.signalToNoiseRatio(), QStringLiteral(" dB")),
            QStringLiteral("chart.line.uptrend.xyaxis")},
        {QStringLiteral("Tx Rate"), wholeMbps(service.transmitRate()), QStringLiteral("arrow.up.arrow.down")},
        {QStringLiteral("Channel"), channel, QStringLiteral("antenna.radiowaves.left.and.right")},
        {QStringLiteral("Width"), orDash(service.channelWidth(), QStringLiteral(" MHz")),
            QStringLiteral("slider.horizontal.3")},
    };

    SignalHistoryModel &h = m.history;
    h.title = QStringLiteral("Signal History");
    const auto &samples = service.signalHistory();
    const std::size_t first = samples.size() > chartedSamples ? samples.size() - chartedSamples : 0;
    for (std::size_t i = first; i < samples.size(); ++i)
        h.points.push_back({secondsSince1970(samples[i].timestamp), samples[i].rssi});
    // The last minute: the samples' own span once there are two, else the minute up to now.
    if (h.points.size() >= 2 && h.points.back().seconds > h.points.front().seconds) {
        h.fromSeconds = h.points.front().seconds;
        h.toSeconds = h.points.back().seconds;
    } else {
        h.toSeconds = h.points.empty() ? secondsSince1970(now) : h.points.back().seconds;
        h.fromSeconds = h.toSeconds - double(chartedSamples);
    }

    m.detailsTitle = QStringLiteral("Connection Details");
    m.details = {
        {QStringLiteral("Network"), service.ssid().value_or(QStringLiteral("Not connected"))},
        {QStringLiteral("BSSID"), service.bssid().value_or(QStringLiteral("N/A"))},
        {QStringLiteral("Security"), service.securityType()},
        {QStringLiteral("PHY Mode"), service.phyMode()},
    };
    return m;
}

NamedColor WiFiAnalyzerPresenter::channelColor(int networkCount, bool isCurrentChannel)
{
    if (isCurrentChannel)
        return ThemeColors::primaryPurple();
    if (networkCount <= 0)
        return ThemeColors::backgroundSecondary();
    if (networkCount <= 2)
        return ThemeColors::statusGood();
    if (networkCount <= 5)
        return ThemeColors::statusWarning();
    return ThemeColors::statusBad();
}

int WiFiAnalyzerPresenter::networkCount(
    const std::vector<WiFiAnalyzerService::NearbyNetwork> &networks, int channel, const QString &band)
{
    return static_cast<int>(std::count_if(networks.begin(), networks.end(),
        [&](const WiFiAnalyzerService::NearbyNetwork &n) { return n.channel == channel && n.channelBand == band; }));
}

ChannelsTabModel WiFiAnalyzerPresenter::channelsTab(const WiFiAnalyzerService &service)
{
    ChannelsTabModel m;
    const auto &networks = service.nearbyNetworks();
    m.congestionTitle = QStringLiteral("Channel Congestion");
    m.showsGraph = !networks.empty();
    m.emptyText = canScan(service.linkState()) ? QStringLiteral("Scan to see channel usage") : cannotScanText(service.linkState());

    const auto row = [&](const QString &caption, const QString &band, double labelSize, const auto &channels) {
        ChannelBandRowModel r{caption, band, labelSize, {}};
        double tallest = 0;
        for (int c : channels) {
            ChannelColumnModel column;
            column.channel = c;
            column.networkCount = networkCount(networks, c, band);
            column.isCurrent = service.channel() == c && service.channelBand() == band;
            column.color = channelColor(column.networkCount, column.isCurrent);
            column.barFraction = 15.0 * column.networkCount + 10.0; // the natural height, scaled below
            tallest = std::max(tallest, column.barFraction);
            column.toolTip = QStringLiteral("Channel %1: %2").arg(c).arg(column.networkCount == 1
                    ? QStringLiteral("1 network")
                    : QStringLiteral("%1 networks").arg(column.networkCount));
            if (column.isCurrent)
                column.toolTip += QStringLiteral(" (your channel)");
            r.columns.push_back(std::move(column));
        }
        const double scale = 1.0 / std::max(channelBarArea, tallest);
        for (ChannelColumnModel &column : r.columns)
            column.barFraction *= scale;
        return r;
    };
    if (m.showsGraph) {
        m.rows.push_back(row(QStringLiteral("2.4 GHz Band"), QStringLiteral("2.4 GHz"), 8, channels24));
        m.rows.push_back(row(QStringLiteral("5 GHz Band"), QStringLiteral("5 GHz"), 6, channels5));
    }

    m.yourChannelTitle = QStringLiteral("Your Channel");
    m.channelText = service.channel() ? number(*service.channel()) : emDash;
    m.bandText = service.channelBand();
    m.widthLabel = QStringLiteral("Width:");
    m.widthText = orDash(service.channelWidth(), QStringLiteral(" MHz"));
    m.networksLabel = QStringLiteral("Networks on channel:");
    // Without a current channel there is nothing to count on.
    m.networksText =
        service.channel() ? number(networkCount(networks, *service.channel(), service.channelBand())) : emDash;
    return m;
}

int WiFiAnalyzerPresenter::litBars(const std::optional<int> &rssi, const std::optional<int> &percent)
{
    int lit = 0;
    if (rssi) {
        for (int i = 0; i < 4; ++i)
            lit += *rssi >= 15 * i - 80 ? 1 : 0;
        return lit;
    }
    if (percent) {
        // A relative level comes from NetworkManager, whose scale runs from -100 dBm (0 %) to
        // -40 dBm (100 %): -80, -65, -50 and -35 dBm are 33, 58, 83 and 100 % on it.
        constexpr int thresholds[] = {33, 58, 83, 100};
        for (int t : thresholds)
            lit += *percent >= t ? 1 : 0;
    }
    return lit;
}

NetworksTabModel WiFiAnalyzerPresenter::networksTab(const WiFiAnalyzerService &service)
{
    NetworksTabModel m;
    const auto &networks = service.nearbyNetworks();
    m.title = QStringLiteral("Nearby Networks");
    m.countText = number(static_cast<int>(networks.size())) + QStringLiteral(" found");
    m.emptyText = canScan(service.linkState()) ? QStringLiteral("Tap Scan to discover nearby WiFi networks")
                                               : cannotScanText(service.linkState());
    for (const WiFiAnalyzerService::NearbyNetwork &n : networks) {
        NetworkRowModel row;
        row.ssid = n.ssid;
        row.isCurrent = n.isCurrentNetwork;
        row.litBars = litBars(n.rssi, n.signalPercent);
        row.channelText = n.channel ? QStringLiteral("Ch ") + number(*n.channel) : QStringLiteral("Ch ") + emDash;
        row.bandText = n.channelBand;
        row.securityText = n.securityType;
        row.dbmText = orDash(n.rssi, QStringLiteral(" dBm"));
        const std::optional<int> percent = n.signalLevelPercent();
        row.percentText = percent ? number(*percent) + QStringLiteral("%") : emDash;
        m.rows.push_back(std::move(row));
    }
    return m;
}

ScanButtonModel WiFiAnalyzerPresenter::scanButton(const WiFiAnalyzerService &service)
{
    ScanButtonModel m;
    m.text = QStringLiteral("Scan");
    m.icon = QStringLiteral("arrow.clockwise");
    m.busy = service.isScanning();
    m.enabled = !m.busy && canScan(service.linkState());
    if (const auto &last = service.lastScan()) {
        if (last->failed) {
            m.note = QStringLiteral("The last scan could not run: ") + last->error.value_or(QStringLiteral("no reason given"))
                + QStringLiteral(".");
        } else if (!last->fresh) {
            m.note = QStringLiteral("A fresh scan was not possible (")
                + last->error.value_or(QStringLiteral("no reason given"))
                + QStringLiteral("), so these are the networks the system saw last.");
        }
    }
    return m;
}

} // namespace tesmar
