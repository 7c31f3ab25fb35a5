#include "Services/WiFiAnalyzerService.h"

#include <algorithm>
#include <cmath>

#include <QTextStream>

#include "Platform/WiFiSsid.h"
#include "Utilities/Uuid.h"

namespace tesmar {

namespace {

void log(const QString &line) { QTextStream(stdout) << "[WiFiAnalyzer] " << line << Qt::endl; }

// Signal and noise outside -99…-1 dBm are not readings (drivers send 0 or garbage for "none").
std::optional<int> plausibleDbm(const std::optional<int> &value)
{
    if (value && *value >= -99 && *value <= -1)
        return value;
    return std::nullopt;
}

} // namespace

WiFiAnalyzerService::Config WiFiAnalyzerService::Config::standard()
{
    Config c;
    c.readLink = [] { return Nl80211::readLink(); };
    c.scan = NetworkManagerScan::Config::standard();
    return c;
}

WiFiAnalyzerService::WiFiAnalyzerService(QObject *parent) : WiFiAnalyzerService(Config::standard(), SystemTimeProvider::shared(), parent)
{
}

WiFiAnalyzerService::WiFiAnalyzerService(Config config, TimeProviding &clock, QObject *parent)
    : QObject(parent), config_(std::move(config)), clock_(clock),
      poller_(this, config_.readLink, config_.pool,
          [this](const Nl80211::LinkQuery &reading) { applyReading(reading); }),
      scanner_(config_.scan)
{
}

WiFiAnalyzerService::~WiFiAnalyzerService() = default;

void WiFiAnalyzerService::start(double interval) { poller_.start(interval, 1.0); }

void WiFiAnalyzerService::stop() { poller_.stop(); }

void WiFiAnalyzerService::updateWiFiInfo() { poller_.readNow(); }

template <typename T, typename Signal> void WiFiAnalyzerService::publish(T &member, const T &value, Signal changed)
{
    if (member == value)
        return;
    member = value;
    emit(this->*changed)();
}

void WiFiAnalyzerService::applyReading(const Nl80211::LinkQuery &reading)
{
    if (reading.error && !unavailableLogged_) {
        log(QStringLiteral("Wi-Fi readings are not available: ") + *reading.error);
        unavailableLogged_ = true;
    }
    if (!reading.link && !reading.error && !noInterfaceLogged_) {
        log(QStringLiteral("No Wi-Fi interface"));
        noInterfaceLogged_ = true;
    }

    const WiFiLinkState state = wifiLinkStateOf(reading);
    if (state != linkState_ || reading.error != linkError_) {
        linkState_ = state;
        linkError_ = reading.error;
        emit linkStateChanged();
    }

    // Without an interface or a link every value of the link is unknown.
    const WiFiLink link = reading.link.value_or(WiFiLink{});
    const bool associated = reading.link && link.isAssociated();

    publish(interfaceName_, reading.link ? std::optional<QString>(link.interfaceName) : std::nullopt,
        &WiFiAnalyzerService::interfaceNameChanged);

    const std::optional<int> rssi = associated ? plausibleDbm(link.signalDbm) : std::nullopt;
    const std::optional<int> noise = associated ? plausibleDbm(link.noiseDbm) : std::nullopt;
    publish(signalStrength_, rssi, &WiFiAnalyzerService::signalStrengthChanged);
    publish(noiseLevel_, noise, &WiFiAnalyzerService::noiseLevelChanged);
    const std::optional<int> snr = rssi && noise ? std::optional<int>(*rssi - *noise) : std::nullopt;
    publish(signalToNoiseRatio_, snr, &WiFiAnalyzerService::signalToNoiseRatioChanged);

    std::optional<double> rate;
    if (associated && link.txBitrateMbps && std::isfinite(*link.txBitrateMbps) && *link.txBitrateMbps > 0)
        rate = link.txBitrateMbps;
    publish(transmitRate_, rate, &WiFiAnalyzerService::transmitRateChanged);

    std::optional<QString> name;
    if (associated && link.ssid && !link.ssid->isEmpty())
        name = WiFiSsid::displayText(*link.ssid);
    publish(ssid_, name, &WiFiAnalyzerService::ssidChanged);
    publish(bssid_, associated ? link.bssid : std::nullopt, &WiFiAnalyzerService::bssidChanged);

    publish(channel_, associated ? link.channel() : std::nullopt, &WiFiAnalyzerService::channelChanged);
    publish(channelBand_, text(associated ? link.band() : WiFiChannel::Band::unknown),
        &WiFiAnalyzerService::channelBandChanged);
    publish(channelWidth_, associated ? link.channelWidthMHz : std::nullopt, &WiFiAnalyzerService::channelWidthChanged);

    publish(securityType_,
        associated && link.security ? securityTypeText(*link.security) : QStringLiteral("Unknown"),
        &WiFiAnalyzerService::securityTypeChanged);
    // An interface without a link runs no radio standard; without an interface nothing is known.
    QString phy = QStringLiteral("Unknown");
    if (reading.link && !associated)
        phy = phyModeText(WiFiLink::PhyMode::none);
    else if (associated && link.phyMode)
        phy = phyModeText(*link.phyMode);
    publish(phyMode_, phy, &WiFiAnalyzerService::phyModeChanged);

    publish(signalQuality_, snr ? signalQualityFrom(*snr) : SignalQuality::unknown,
        &WiFiAnalyzerService::signalQualityChanged);

    if (rssi) {
        signalHistory_.push_back({newUuid(), clock_.now(), *rssi, noise, snr, rate});
        if (signalHistory_.size() > maxHistorySize)
            signalHistory_.erase(signalHistory_.begin(), signalHistory_.end() - maxHistorySize);
        emit signalHistoryChanged();
    }
}

void WiFiAnalyzerService::scanNearbyNetworks()
{
    const bool started = scanner_.scan(interfaceName_, [this](NetworkManagerScan::Result result) {
        if (result.error)
            log(QStringLiteral("Scan error: ") + *result.error);
        // With no interface found there is no answer at all; otherwise the list (fresh, or the
        // one the system last saw when a fresh scan was not possible) is the answer.
        const bool failed = !result.interfaceName;
        if (!failed) {
            nearbyNetworks_ = nearbyNetworksFrom(result.entries, bssid_);
            emit nearbyNetworksChanged();
        }
        lastScan_ = ScanOutcome{failed, !failed && result.fresh, result.error};
        emit lastScanChanged();
        emit isScanningChanged();
    });
    if (started)
        emit isScanningChanged();
}

std::vector<WiFiAnalyzerService::NearbyNetwork> WiFiAnalyzerService::nearbyNetworksFrom(
    const std::vector<WiFiScanEntry> &entries, const std::optional<QString> &currentBssid)
{
    std::vector<NearbyNetwork> out;
    out.reserve(entries.size());
    for (const WiFiScanEntry &e : entries) {
        NearbyNetwork n;
        n.id = newUuid();
        n.isHidden = !e.ssid || WiFiSsid::isHidden(*e.ssid);
        n.ssid = n.isHidden ? QStringLiteral("(Hidden)") : WiFiSsid::displayText(*e.ssid);
        n.bssid = e.bssid;
        n.rssi = plausibleDbm(e.signalDbm);
        n.signalPercent = e.signalPercent;
        n.channel = e.frequencyMHz ? WiFiChannel::number(*e.frequencyMHz) : std::nullopt;
        n.channelBand = text(WiFiChannel::band(e.frequencyMHz));
        n.securityType = scannedSecurityText(e.security);
        n.isCurrentNetwork = e.associated
            || (e.bssid && currentBssid && e.bssid->compare(*currentBssid, Qt::CaseInsensitive) == 0);
        out.push_back(std::move(n));
    }
    // Strongest first: measured dBm, then relative levels, then networks with neither.
    const auto rank = [](const NearbyNetwork &n) { return n.rssi ? 0 : (n.signalPercent ? 1 : 2); };
    std::stable_sort(out.begin(), out.end(), [&](const NearbyNetwork &a, const NearbyNetwork &b) {
        if (rank(a) != rank(b))
            return rank(a) < rank(b);
        if (a.rssi && b.rssi)
            return *a.rssi > *b.rssi;
        if (a.signalPercent && b.signalPercent)
            return *a.signalPercent > *b.signalPercent;
        return false;
    });
    return out;
}

std::optional<int> WiFiAnalyzerService::NearbyNetwork::signalLevelPercent() const
{
    if (rssi)
        return rssiToPercent(*rssi);
    return signalPercent;
}

WiFiAnalyzerService::SignalQuality WiFiAnalyzerService::signalQualityFrom(int snr)
{
    if (snr > 39)
        return SignalQuality::excellent;
    if (snr >= 25)
        return SignalQuality::good;
    if (snr >= 15)
        return SignalQuality::fair;
    if (snr >= 10)
        return SignalQuality::poor;
    return SignalQuality::unusable;
}

QString WiFiAnalyzerService::description(SignalQuality quality)
{
    switch (quality) {
    case SignalQuality::excellent:
        return QStringLiteral("Signal is excellent with minimal interference");
    case SignalQuality::good:
        return QStringLiteral("Signal is good for most activities");
    case SignalQuality::fair:
        return QStringLiteral("Signal may cause slowdowns for video/calls");
    case SignalQuality::poor:
        return QStringLiteral("Signal is weak, expect connectivity issues");
    case SignalQuality::unusable:
        return QStringLiteral("Signal too weak for reliable connection");
    case SignalQuality::unknown:
        break;
    }
    return QStringLiteral("Unable to determine signal quality");
}

int WiFiAnalyzerService::rssiToPercent(int rssi)
{
    const long long percent = 2LL * (static_cast<long long>(rssi) + 100);
    return static_cast<int>(std::clamp(percent, 0LL, 100LL));
}

QString WiFiAnalyzerService::securityTypeText(WiFiSecurity::Mode mode)
{
    using M = WiFiSecurity::Mode;
    switch (mode) {
    case M::none:
        return QStringLiteral("Open");
    case M::wep:
        return QStringLiteral("WEP");
    case M::wpaPersonal:
        return QStringLiteral("WPA Personal");
    case M::wpaPersonalMixed:
        return QStringLiteral("WPA Personal Mixed");
    case M::wpa2Personal:
        return QStringLiteral("WPA2 Personal");
    case M::personal:
        return QStringLiteral("WPA3 Personal");
    case M::dynamicWEP:
        return QStringLiteral("Dynamic WEP");
    case M::wpaEnterprise:
        return QStringLiteral("WPA Enterprise");
    case M::wpaEnterpriseMixed:
        return QStringLiteral("WPA Enterprise Mixed");
    case M::wpa2Enterprise:
        return QStringLiteral("WPA2 Enterprise");
    case M::enterprise:
        return QStringLiteral("WPA3 Enterprise");
    case M::wpa3Personal:
        return QStringLiteral("WPA3 Personal");
    case M::wpa3Enterprise:
        return QStringLiteral("WPA3 Enterprise");
    case M::wpa3Transition:
        return QStringLiteral("WPA3 Transition");
    case M::unknown:
        break;
    }
    return QStringLiteral("Unknown");
}

QString WiFiAnalyzerService::phyModeText(WiFiLink::PhyMode mode)
{
    using P = WiFiLink::PhyMode;
    switch (mode) {
    case P::none:
        return QStringLiteral("None");
    case P::a:
        return QStringLiteral("802.11a");
    case P::b:
        return QStringLiteral("802.11b");
    case P::g:
        return QStringLiteral("802.11g");
    case P::n:
        return QStringLiteral("802.11n (Wi-Fi 4)");
    case P::ac:
        return QStringLiteral("802.11ac (Wi-Fi 5)");
    case P::ax:
        return QStringLiteral("802.11ax (Wi-Fi 6)");
    case P::be:
        return QStringLiteral("802.11be (Wi-Fi 7)");
    }
    return QStringLiteral("Unknown");
}

QString WiFiAnalyzerService::scannedSecurityText(const WiFiSecurity::Elements &security)
{
    using M = WiFiSecurity::Mode;
    const auto offers = [&](M mode) { return WiFiSecurity::supports(security, mode); };
    if (offers(M::wpa3Personal) || offers(M::wpa3Enterprise))
        return QStringLiteral("WPA3");
    if (offers(M::wpa2Personal) || offers(M::wpa2Enterprise))
        return QStringLiteral("WPA2");
    if (offers(M::wpaPersonal) || offers(M::wpaEnterprise))
        return QStringLiteral("WPA");
    if (offers(M::wep))
        return QStringLiteral("WEP");
    if (offers(M::none))
        return QStringLiteral("Open");
    return QStringLiteral("Unknown");
}

QString text(WiFiAnalyzerService::SignalQuality quality)
{
    using Q = WiFiAnalyzerService::SignalQuality;
    switch (quality) {
    case Q::excellent:
        return QStringLiteral("Excellent");
    case Q::good:
        return QStringLiteral("Good");
    case Q::fair:
        return QStringLiteral("Fair");
    case Q::poor:
        return QStringLiteral("Poor");
    case Q::unusable:
        return QStringLiteral("Unusable");
    case Q::unknown:
        break;
    }
    return QStringLiteral("Unknown");
}

} // namespace tesmar
