#include "Views/Dashboard/OverviewPresenter.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "Utilities/NumberFormatters.h"
#include "Views/Dashboard/EventRowPresenter.h"
#include "Views/Components/ThemeColors.h"

namespace tesmar {

namespace {

const QString emDash = QStringLiteral("\u2014");
const QString failed = QStringLiteral("Failed");

// The largest magnitude shown as a number; anything beyond is not a measurement.
constexpr double largestShown = 1e12;

// The values of the newest `count` samples that have one, oldest first.
template <typename Value>
std::vector<double> lastValues(const std::vector<NetworkMetric> &metrics, std::size_t count, Value valueOf)
{
    const std::size_t n = std::min(metrics.size(), count);
    std::vector<double> values;
    values.reserve(n);
    for (auto it = metrics.end() - static_cast<std::ptrdiff_t>(n); it != metrics.end(); ++it) {
        const std::optional<double> value = std::invoke(valueOf, *it);
        if (value && std::isfinite(*value))
            values.push_back(*value);
    }
    return values;
}

NamedColor band(std::optional<double> value, double goodBelow, double warningBelow)
{
    if (!value || std::isnan(*value))
        return ThemeColors::textSecondary();
    if (*value < goodBelow)
        return ThemeColors::statusGood();
    if (*value < warningBelow)
        return ThemeColors::statusWarning();
    return ThemeColors::statusBad();
}

} // namespace

NamedColor OverviewPresenter::latencyColor(std::optional<double> ms, const AppSettings &settings)
{
    const double threshold = static_cast<double>(settings.latencyThreshold);
    return band(ms, 0.5 * threshold, threshold);
}

NamedColor OverviewPresenter::packetLossColor(double percent, const AppSettings &settings)
{
    if (std::isnan(percent))
        return ThemeColors::textSecondary();
    if (percent == 0)
        return ThemeColors::statusGood();
    if (percent < static_cast<double>(settings.packetLossThreshold))
        return ThemeColors::statusWarning();
    return ThemeColors::statusBad();
}

NamedColor OverviewPresenter::httpColor(std::optional<double> ms, const AppSettings &settings)
{
    const double threshold = static_cast<double>(settings.httpTimeThreshold);
    return band(ms, 0.25 * threshold, threshold);
}

NamedColor OverviewPresenter::dnsColor(std::optional<double> ms) { return band(ms, 50, 150); }

std::vector<double> OverviewPresenter::recentLatencies(const std::vector<NetworkMetric> &recentMetrics)
{
    return lastValues(recentMetrics, sparklineSampleCount, &NetworkMetric::internetLatencyMs);
}

std::vector<double> OverviewPresenter::recentHTTPTimes(const std::vector<NetworkMetric> &recentMetrics)
{
    // A failed request took time to fail, but that is no response time.
    return lastValues(recentMetrics, sparklineSampleCount, &NetworkMetric::measuredHttpTimeMs);
}

QString OverviewPresenter::wholeMilliseconds(std::optional<double> ms)
{
    if (!ms || !std::isfinite(*ms) || std::abs(*ms) >= largestShown)
        return emDash;
    return QString::number(static_cast<qint64>(std::trunc(*ms)));
}

OverviewModel OverviewPresenter::present(const Input &input, Date now)
{
    OverviewModel model;
    const DashboardStatistics &statistics = input.statistics;
    if (statistics.networkQualityScore && statistics.networkQualityScore->overallScore > 0) {
        model.score = statistics.networkQualityScore;
        model.uptime = statistics.uptimeStats;
    }

    if (const std::optional<NetworkMetric> &m = input.latestMetric) {
        const AppSettings &s = input.settings;
        const QString loss = std::isfinite(m->packetLossPercent) ? NumberFormatters::fixed(m->packetLossPercent, 1) : emDash;
        // A probe that failed shows as failed, in red: the time it took to fail is no measurement.
        const auto timed = [](bool succeeded, std::optional<double> ms, NamedColor color) {
            return succeeded ? std::pair{wholeMilliseconds(ms), std::move(color)} : std::pair{failed, ThemeColors::statusBad()};
        };
        const auto [httpValue, httpTint] = timed(m->httpSuccess, m->httpResponseTimeMs, httpColor(m->httpResponseTimeMs, s));
        const auto [dnsValue, dnsTint] = timed(m->dnsSuccess, m->dnsResolutionTimeMs, dnsColor(m->dnsResolutionTimeMs));
        model.metricCards = {
            {QStringLiteral("Latency"), wholeMilliseconds(m->internetLatencyMs), QStringLiteral("ms"), QStringLiteral("clock"),
                latencyColor(m->internetLatencyMs, s), MetricTrend::neutral, recentLatencies(input.recentMetrics)},
            {QStringLiteral("Packet Loss"), loss, QStringLiteral("%"), QStringLiteral("arrow.down.circle"),
                packetLossColor(m->packetLossPercent, s), MetricTrend::neutral, {}},
            {QStringLiteral("HTTP Time"), httpValue, m->httpSuccess ? QStringLiteral("ms") : QString(), QStringLiteral("network"),
                httpTint, MetricTrend::neutral, recentHTTPTimes(input.recentMetrics)},
            {QStringLiteral("DNS Time"), dnsValue, m->dnsSuccess ? QStringLiteral("ms") : QString(), QStringLiteral("server.rack"),
                dnsTint, MetricTrend::neutral, {}},
        };
    }

    model.showsChart = !input.recentMetrics.empty();

    const std::size_t shown = std::min(input.recentEvents.size(), eventPreviewCount);
    for (std::size_t i = 0; i < shown; ++i)
        model.events.push_back(EventRowPresenter::overview(input.recentEvents[i], now, input.eventLinks.of(input.recentEvents[i])));
    return model;
}

} // namespace tesmar
