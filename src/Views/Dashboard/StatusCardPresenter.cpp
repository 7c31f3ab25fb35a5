#include "Views/Dashboard/StatusCardPresenter.h"

#include <algorithm>

#include "Utilities/NumberFormatters.h"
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

} // namespace

bool StatusCardPresenter::connectionLost(const std::optional<NetworkMetric> &latest)
{
    if (!latest)
        return true;
    return !latest->localNetworkReachable() || !latest->internetReachable;
}

QString StatusCardPresenter::statusTitle(Status status, const std::optional<NetworkMetric> &latest)
{
    switch (status) {
    case Status::excellent:
    case Status::good:
        return QStringLiteral("All Systems Nominal");
    case Status::fair:
        return QStringLiteral("Performance Degraded");
    case Status::poor:
    case Status::offline:
        return connectionLost(latest) ? QStringLiteral("Connection Lost") : QStringLiteral("Performance Degraded");
    case Status::unknown:
        break;
    }
    return QStringLiteral("Analyzing Network...");
}

QString StatusCardPresenter::statusSubtitle(Status status, const std::optional<NetworkMetric> &latest, const AppSettings &settings)
{
    switch (status) {
    case Status::excellent:
    case Status::good:
        return QStringLiteral("Your network is performing well. No issues detected.");
    case Status::unknown:
        return QStringLiteral("Running initial network checks...");
    case Status::poor:
    case Status::offline:
        if (!connectionLost(latest))
            break; // it still answers, only poorly: say what is slow
        if (latest && !latest->localNetworkReachable())
            return QStringLiteral("Cannot reach your router. Check Wi-Fi connection.");
        // A link without a gateway has no router to speak of.
        if (latest && !latest->internetReachable && latest->hasGatewayVerdict())
            return QStringLiteral("Router connected but no internet access.");
        return QStringLiteral("Unable to reach the internet.");
    case Status::fair:
        break;
    }
    const QString generic = QStringLiteral("Network performance is below optimal levels.");
    if (!latest)
        return generic;
    // Strictly greater: a value equal to its threshold does not count. NaN never does.
    if (latest->latencyMs() > static_cast<double>(settings.latencyThreshold))
        return QStringLiteral("High latency detected. Connection may feel slow.");
    if (latest->packetLossPercent > static_cast<double>(settings.packetLossThreshold))
        return QStringLiteral("Packet loss detected. Some data may be lost.");
    if (latest->httpResponseTimeMs && *latest->httpResponseTimeMs > static_cast<double>(settings.httpTimeThreshold))
        return QStringLiteral("Slow HTTP responses. Web browsing may be affected.");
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

StatusCardModel StatusCardPresenter::present(const Input &input, bool showDetails)
{
    StatusCardModel model;
    model.status = input.status;
    model.title = statusTitle(input.status, input.latestMetric);
    model.subtitle = statusSubtitle(input.status, input.latestMetric, input.settings);
    model.gradient = statusGradient(input.status);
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
