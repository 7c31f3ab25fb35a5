#include "Views/Dashboard/StatusCardPresenter.h"

#include <algorithm>

#include "Models/CurrentProblem.h"
#include "Utilities/NumberFormatters.h"
#include "Views/Components/MonitoringPausePresenter.h"
#include "Views/Components/Theme.h"

namespace tesmar {

namespace {

using Status = AppState::NetworkStatus;

const QString emDash = QStringLiteral("\u2014");

ColorGradient named(const char *start, const char *mid, const char *end)
{
    return ColorGradient{{NamedColor{QString::fromLatin1(start)}, NamedColor{QString::fromLatin1(mid)},
        NamedColor{QString::fromLatin1(end)}}};
}

const QString latencySentence = QStringLiteral("High latency detected. Connection may feel slow.");
const QString lossSentence = QStringLiteral("Packet loss detected. Some data may be lost.");
const QString httpSentence = QStringLiteral("Slow HTTP responses. Web browsing may be affected.");

// The sentence for a drop under way that the newest sample does not show (HTTP failing while the
// probes answer, say).
QString dropSentence(const NetworkEvent &drop, const std::optional<NetworkMetric> &latest, LinkWording::Link link)
{
    switch (drop.eventType) {
    case EventType::wifiDrop: return LinkWording::routerUnreachable(link);
    case EventType::dnsDrop: return QStringLiteral("DNS resolution failing. Websites may not load.");
    default: break;
    }
    if (latest && latest->hasGatewayVerdict())
        return QStringLiteral("Router connected but no internet access.");
    return QStringLiteral("Unable to reach the internet.");
}

// The sentence for a dip under way when the newest sample passes no threshold of its own.
std::optional<QString> dipSentence(const std::optional<NetworkEvent> &problem)
{
    if (!problem)
        return std::nullopt;
    switch (problem->eventType) {
    case EventType::latencyDip: return latencySentence;
    case EventType::packetLossDip: return lossSentence;
    case EventType::httpDip: return httpSentence;
    default: return std::nullopt;
    }
}

} // namespace

bool StatusCardPresenter::connectionLost(const std::optional<NetworkMetric> &latest)
{
    if (!latest)
        return true;
    return !latest->localNetworkReachable() || !latest->internetReachable;
}

QString StatusCardPresenter::statusTitle(
    Status status, const std::optional<NetworkMetric> &latest, const std::optional<NetworkEvent> &problem)
{
    switch (status) {
    case Status::excellent:
    case Status::good:
        return QStringLiteral("All Systems Nominal");
    case Status::fair:
        return QStringLiteral("Performance Degraded");
    case Status::poor:
    case Status::offline:
        return connectionLost(latest) || (problem && isDrop(problem->eventType)) ? QStringLiteral("Connection Lost")
                                                                                 : QStringLiteral("Performance Degraded");
    case Status::unknown:
        break;
    }
    return QStringLiteral("Analyzing Network...");
}

QString StatusCardPresenter::statusSubtitle(Status status, const std::optional<NetworkMetric> &latest,
    const AppSettings &settings, LinkWording::Link link, const std::optional<NetworkEvent> &problem)
{
    switch (status) {
    case Status::excellent:
    case Status::good:
        return QStringLiteral("Your network is performing well. No issues detected.");
    case Status::unknown:
        return QStringLiteral("Running initial network checks...");
    case Status::poor:
    case Status::offline:
        if (!connectionLost(latest)) {
            if (problem && isDrop(problem->eventType))
                return dropSentence(*problem, latest, link);
            break; // it still answers, only poorly: say what is slow
        }
        if (latest && !latest->localNetworkReachable())
            return LinkWording::routerUnreachable(link);
        // A link without a gateway has no router to speak of.
        if (latest && !latest->internetReachable && latest->hasGatewayVerdict())
            return QStringLiteral("Router connected but no internet access.");
        return QStringLiteral("Unable to reach the internet.");
    case Status::fair:
        break;
    }
    // Without a figure of its own past a threshold, the dip under way says what is wrong.
    const QString generic = dipSentence(problem).value_or(QStringLiteral("Network performance is below optimal levels."));
    if (!latest)
        return generic;
    // Strictly greater: a value equal to its threshold does not count. NaN never does.
    if (latest->latencyMs() > static_cast<double>(settings.latencyThreshold))
        return latencySentence;
    if (latest->packetLossPercent > static_cast<double>(settings.packetLossThreshold))
        return lossSentence;
    if (latest->httpResponseTimeMs && *latest->httpResponseTimeMs > static_cast<double>(settings.httpTimeThreshold))
        return httpSentence;
    return generic;
}

QString StatusCardPresenter::uptimeString(const std::vector<NetworkMetric> &recentMetrics)
{
    const std::size_t count = std::min(recentMetrics.size(), uptimeSampleCount);
    if (count == 0)
        return emDash;
    const auto first = recentMetrics.end() - static_cast<std::ptrdiff_t>(count);
    const auto reachable = std::count_if(first, recentMetrics.end(), [](const NetworkMetric &m) { return m.internetReachable; });
    const double percent = static_cast<double>(reachable) / static_cast<double>(count) * 100.0;
    return NumberFormatters::fixed(percent, 0) + QLatin1Char('%');
}

ColorGradient StatusCardPresenter::statusGradient(Status status)
{
    switch (status) {
    case Status::excellent:
    case Status::good:
        return named("StatusCardGoodStart", "StatusCardGoodMid", "StatusCardGoodEnd");
    case Status::fair:
        return named("StatusCardFairStart", "StatusCardFairMid", "StatusCardFairEnd");
    case Status::poor:
    case Status::offline:
        return named("StatusCardBadStart", "StatusCardBadMid", "StatusCardBadEnd");
    case Status::unknown:
        break;
    }
    return Theme::heroGradientStops();
}

QString StatusCardPresenter::wifiDetailsNote()
{
    return QStringLiteral("Wi-Fi details (RSSI, noise, channel) are shown on the WiFi tab");
}

StatusCardPresenter::Input StatusCardPresenter::inputFrom(const AppState &state)
{
    Input input;
    input.status = state.currentStatus();
    input.latestMetric = state.latestMetric();
    // The newest samples the card reads, not the hour's (copied at every check).
    const std::vector<NetworkMetric> &recent = state.recentMetrics();
    input.recentMetrics.assign(recent.end() - static_cast<std::ptrdiff_t>(std::min(recent.size(), uptimeSampleCount)), recent.end());
    input.settings = state.settings();
    input.problem = CurrentProblem::worstOngoing(state.recentEvents());
    input.isMonitoring = state.isMonitoring();
    input.link = state.linkType();
    return input;
}

StatusCardModel StatusCardPresenter::present(const Input &input, bool showDetails, Date now)
{
    StatusCardModel model;
    if (!input.isMonitoring) {
        // Nothing is measured while paused: the card says so, and when the last check ran.
        std::optional<Date> lastCheck;
        if (input.latestMetric)
            lastCheck = input.latestMetric->timestamp;
        else if (!input.recentMetrics.empty())
            lastCheck = input.recentMetrics.back().timestamp;
        model.status = Status::unknown;
        model.title = MonitoringPausePresenter::title();
        model.subtitle = MonitoringPausePresenter::sentence(lastCheck, now);
    } else {
        model.status = CurrentProblem::agreeingStatus(input.status, input.problem);
        model.title = statusTitle(model.status, input.latestMetric, input.problem);
        model.subtitle = statusSubtitle(model.status, input.latestMetric, input.settings, input.link, input.problem);
    }
    model.gradient = statusGradient(model.status);
    model.detailsShown = showDetails;
    model.toggleText = showDetails ? QStringLiteral("Less") : QStringLiteral("More");
    model.toggleSymbol = showDetails ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down");

    const std::optional<NetworkMetric> &metric = input.latestMetric;
    if (!metric)
        return model;
    if (metric->ssid)
        model.networkName = *metric->ssid;
    model.figures = {{QStringLiteral("Latency"), NumberFormatters::latency(metric->internetLatencyMs)},
        {QStringLiteral("Uptime"), uptimeString(input.recentMetrics)}};

    if (!showDetails)
        return model;
    model.probes = {
        {QStringLiteral("wifi.router"), QStringLiteral("Gateway"),
            metric->gatewayReachable ? QStringLiteral("Connected") : QStringLiteral("Unreachable")},
        {QStringLiteral("globe"), QStringLiteral("Internet"),
            metric->internetReachable ? QStringLiteral("Reachable") : QStringLiteral("Unreachable")},
        {QStringLiteral("server.rack"), QStringLiteral("DNS"), metric->dnsSuccess ? QStringLiteral("Working") : QStringLiteral("Failed")},
        {QStringLiteral("network"), QStringLiteral("HTTP"), metric->httpSuccess ? QStringLiteral("OK") : QStringLiteral("Failed")},
    };
    if (metric->gatewayIP) {
        model.addresses.push_back({QStringLiteral("arrow.right"), QStringLiteral("Gateway IP"), *metric->gatewayIP});
        if (metric->localIP)
            model.addresses.push_back({QStringLiteral("laptopcomputer"), QStringLiteral("Local IP"), *metric->localIP});
        if (metric->interfaceName)
            model.addresses.push_back({QStringLiteral("network"), QStringLiteral("Interface"), *metric->interfaceName});
    }
    model.note = wifiDetailsNote();
    return model;
}

} // namespace tesmar
