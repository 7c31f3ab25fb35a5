#include "Views/MenuBar/QuickStatusPresenter.h"

#include <cmath>

#include "Utilities/DateFormatters.h"
#include "Utilities/NumberFormatters.h"
#include "Views/Components/ThemeColors.h"

namespace tesmar {

namespace {

NamedColor byBounds(std::optional<double> value, double goodBelow, double warningBelow)
{
    if (!value || !std::isfinite(*value))
        return ThemeColors::textSecondary();
    if (*value < goodBelow)
        return ThemeColors::statusGood();
    if (*value < warningBelow)
        return ThemeColors::statusWarning();
    return ThemeColors::statusBad();
}

} // namespace

NamedColor QuickStatusPresenter::latencyColor(std::optional<double> ms)
{
    return byBounds(ms, latencyGoodBelowMs, latencyWarningBelowMs);
}

NamedColor QuickStatusPresenter::packetLossColor(double percent)
{
    if (!std::isfinite(percent))
        return ThemeColors::textSecondary();
    if (percent == 0)
        return ThemeColors::statusGood();
    if (percent < packetLossWarningBelowPercent)
        return ThemeColors::statusWarning();
    return ThemeColors::statusBad();
}

NamedColor QuickStatusPresenter::httpColor(std::optional<double> ms)
{
    return byBounds(ms, httpGoodBelowMs, httpWarningBelowMs);
}

QuickStatusPresenter::Input QuickStatusPresenter::inputFrom(const AppState &state)
{
    Input input;
    input.status = state.currentStatus();
    input.latestMetric = state.latestMetric();
    if (!state.recentEvents().empty())
        input.newestEvent = state.recentEvents().front();
    input.isSpeedTestRunning = state.isSpeedTestRunning();
    input.store = state.storeStatus();
    return input;
}

QuickStatusModel QuickStatusPresenter::present(const Input &input, bool showDetails, Date now)
{
    QuickStatusModel model;
    model.timeText = DateFormatters::shortTime(now);
    model.status = input.status;
    model.statusText = text(input.status);

    if (const auto &m = input.latestMetric) {
        model.statusSubtitle = m->statusDescription();
        model.checking = false;
        model.tiles = {
            {QStringLiteral("Latency"), NumberFormatters::latency(m->internetLatencyMs), latencyColor(m->internetLatencyMs)},
            {QStringLiteral("Packet Loss"), NumberFormatters::packetLoss(m->packetLossPercent),
                packetLossColor(m->packetLossPercent)},
            {QStringLiteral("HTTP"), NumberFormatters::latency(m->httpResponseTimeMs), httpColor(m->httpResponseTimeMs)},
        };
        model.detailsShown = showDetails;
        model.detailsToggleText = showDetails ? QStringLiteral("Hide details") : QStringLiteral("Show details");
        model.detailsToggleSymbol = showDetails ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down");
        if (showDetails) {
            model.details.push_back({QStringLiteral("Gateway"), m->gatewayIP.value_or(QStringLiteral("\u2014")),
                QStringLiteral("wifi.router")});
            model.details.push_back(
                {QStringLiteral("Gateway Latency"), NumberFormatters::latency(m->gatewayLatencyMs), std::nullopt});
            model.details.push_back(
                {QStringLiteral("DNS Time"), NumberFormatters::latency(m->dnsResolutionTimeMs), std::nullopt});
            if (m->jitterMs)
                model.details.push_back({QStringLiteral("Jitter"), NumberFormatters::latency(m->jitterMs), std::nullopt});
            if (m->ssid)
                model.details.push_back({QStringLiteral("Network"), *m->ssid, QStringLiteral("wifi")});
        }
    }

    if (const auto &e = input.newestEvent) {
        model.event = QuickStatusModel::EventCard{
            text(e->eventType),
            icon(e->eventType),
            DateFormatters::relativeTime(e->startTime, now),
            color(e->severity),
            e->isOngoing(),
        };
    }

    model.historyNotice = HistoryNoticePresenter::present(input.store);

    model.speedTestEnabled = !input.isSpeedTestRunning;
    model.speedTestSpinner = input.isSpeedTestRunning;
    model.speedTestColor = input.isSpeedTestRunning ? ThemeColors::textSecondary() : ThemeColors::primaryPurple();
    return model;
}

} // namespace tesmar
