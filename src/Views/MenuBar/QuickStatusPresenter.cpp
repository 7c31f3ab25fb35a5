#include "Views/MenuBar/QuickStatusPresenter.h"

#include <cmath>

#include "Models/CurrentProblem.h"
#include "Utilities/DateFormatters.h"
#include "Utilities/NumberFormatters.h"
#include "Views/Components/MonitoringPausePresenter.h"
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

QString failedText() { return QStringLiteral("Failed"); }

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
    if (!state.recentEvents().empty()) {
        input.newestEvent = state.recentEvents().front();
        input.newestEventLink = state.eventLinks().of(*input.newestEvent);
    }
    input.problem = CurrentProblem::worstOngoing(state.recentEvents());
    if (input.problem)
        input.problemLink = state.eventLinks().of(*input.problem);
    input.isSpeedTestRunning = state.isSpeedTestRunning();
    input.store = state.storeStatus();
    input.isMonitoring = state.isMonitoring();
    if (state.latestMetric())
        input.lastCheck = state.latestMetric()->timestamp;
    else if (!state.recentMetrics().empty())
        input.lastCheck = state.recentMetrics().back().timestamp;
    input.link = state.linkType();
    return input;
}

AppState::NetworkStatus QuickStatusPresenter::shownStatus(const Input &input)
{
    if (!input.isMonitoring)
        return AppState::NetworkStatus::unknown;
    return CurrentProblem::agreeingStatus(input.status, input.problem);
}

QuickStatusPresenter::TrayStatus QuickStatusPresenter::trayStatus(const Input &input, Date now)
{
    TrayStatus tray;
    tray.status = shownStatus(input);
    if (!input.isMonitoring) {
        tray.description = MonitoringPausePresenter::title();
        tray.toolTip = QStringLiteral("Tesmar: ") + tray.description + QLatin1Char('\n')
            + MonitoringPausePresenter::lastCheckText(input.lastCheck, now);
        return tray;
    }
    tray.description = text(tray.status);
    tray.toolTip = QStringLiteral("Tesmar: ") + tray.description;
    if (input.problem) {
        tray.toolTip += QStringLiteral("\n") + LinkWording::eventTitle(input.problem->eventType, input.problemLink)
            + QStringLiteral(" \u00b7 Ongoing");
    }
    if (const auto &metric = input.latestMetric) {
        tray.toolTip += QStringLiteral("\nLatency ") + NumberFormatters::latency(metric->internetLatencyMs)
            + QStringLiteral(" \u00b7 Packet loss ") + NumberFormatters::packetLoss(metric->packetLossPercent);
    }
    return tray;
}

QuickStatusModel QuickStatusPresenter::present(const Input &input, bool showDetails, Date now)
{
    QuickStatusModel model;
    model.timeText = DateFormatters::shortTime(now);
    model.status = shownStatus(input);
    const bool paused = !input.isMonitoring;
    model.statusText = paused ? MonitoringPausePresenter::title() : text(model.status);
    if (paused)
        model.statusSubtitle = MonitoringPausePresenter::lastCheckText(input.lastCheck, now);

    if (const auto &m = input.latestMetric) {
        if (!paused)
            model.statusSubtitle = LinkWording::statusDescription(*m, input.link);
        model.checking = false;
        // A failed request is shown as failed: the time it took to fail is no response time.
        using Tile = QuickStatusModel::Tile;
        const Tile http = m->httpSuccess
            ? Tile{QStringLiteral("HTTP"), NumberFormatters::latency(m->httpResponseTimeMs), httpColor(m->httpResponseTimeMs)}
            : Tile{QStringLiteral("HTTP"), failedText(), ThemeColors::statusBad()};
        model.tiles = {
            {QStringLiteral("Latency"), NumberFormatters::latency(m->internetLatencyMs), latencyColor(m->internetLatencyMs)},
            {QStringLiteral("Packet Loss"), NumberFormatters::packetLoss(m->packetLossPercent),
                packetLossColor(m->packetLossPercent)},
            http,
        };
        model.detailsShown = showDetails;
        model.detailsToggleText = showDetails ? QStringLiteral("Hide details") : QStringLiteral("Show details");
        model.detailsToggleSymbol = showDetails ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down");
        if (showDetails) {
            model.details.push_back({QStringLiteral("Gateway"), m->gatewayIP.value_or(QStringLiteral("\u2014")),
                QStringLiteral("wifi.router")});
            model.details.push_back(
                {QStringLiteral("Gateway Latency"), NumberFormatters::latency(m->gatewayLatencyMs), std::nullopt});
            model.details.push_back({QStringLiteral("DNS Time"),
                m->dnsSuccess ? NumberFormatters::latency(m->dnsResolutionTimeMs) : failedText(), std::nullopt});
            if (m->jitterMs)
                model.details.push_back({QStringLiteral("Jitter"), NumberFormatters::latency(m->jitterMs), std::nullopt});
            if (m->ssid)
                model.details.push_back({QStringLiteral("Network"), *m->ssid, QStringLiteral("wifi")});
        }
    }

    // The problem under way comes first: a dip that a drop brings with it must not hide the drop.
    if (const auto &e = input.problem ? input.problem : input.newestEvent) {
        const LinkWording::Link link = input.problem ? input.problemLink : input.newestEventLink;
        model.event = QuickStatusModel::EventCard{
            LinkWording::eventTitle(e->eventType, link),
            LinkWording::eventIcon(e->eventType, link),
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
