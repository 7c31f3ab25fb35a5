#include "Views/Diagnostics/TracerouteTabPresenter.h"

#include <cmath>

#include "Views/Components/ThemeColors.h"

namespace tesmar {

namespace {

using Hop = NetworkDiagnosticsService::TracerouteHop;
using HopOutcome = NetworkDiagnosticsService::HopOutcome;

std::optional<double> measured(const Hop &hop)
{
    if (hop.latencyMs && std::isfinite(*hop.latencyMs))
        return hop.latencyMs;
    return std::nullopt;
}

bool isUnreachable(const Hop &hop) { return !hop.isTimeout && hop.outcome == HopOutcome::unreachable; }

std::optional<RouteOutcomeModel> outcomeOf(const TracerouteState &state)
{
    if (state.running || state.hops.isEmpty())
        return std::nullopt;
    const Hop &last = state.hops.constLast();
    const QString number = QString::number(last.hopNumber);
    const QString address = last.ipAddress.value_or(QStringLiteral("*"));
    if (!last.isTimeout && last.outcome == HopOutcome::destination) {
        return RouteOutcomeModel{QStringLiteral("checkmark.circle.fill"),
            QStringLiteral("Reached %1 at hop %2").arg(address, number), ThemeColors::statusGood()};
    }
    if (isUnreachable(last)) {
        return RouteOutcomeModel{QStringLiteral("xmark.circle.fill"),
            QStringLiteral("%1 reported the target unreachable at hop %2").arg(address, number), ThemeColors::statusBad()};
    }
    if (state.error)
        return std::nullopt; // the error says what happened
    if (state.cancelRequested) {
        return RouteOutcomeModel{QStringLiteral("info.circle"), QStringLiteral("Stopped at hop %1").arg(number),
            ThemeColors::textSecondary()};
    }
    return RouteOutcomeModel{QStringLiteral("exclamationmark.triangle"),
        QStringLiteral("No answer from the target within %1 hops").arg(number), ThemeColors::statusWarning()};
}

} // namespace

TracerouteState TracerouteState::of(const NetworkDiagnosticsService &service)
{
    TracerouteState state;
    state.host = service.tracerouteHost();
    state.running = service.isRunningTraceroute();
    state.cancelRequested = service.shouldCancelTraceroute();
    state.progress = service.tracerouteProgress();
    state.hops = service.tracerouteResults();
    state.error = service.tracerouteError();
    return state;
}

NamedColor TracerouteTabPresenter::latencyColor(double ms)
{
    if (ms < 50)
        return ThemeColors::statusGood();
    if (ms < 100)
        return ThemeColors::statusWarning();
    return ThemeColors::statusBad();
}

HopRowModel TracerouteTabPresenter::row(const Hop &hop, bool isLast)
{
    HopRowModel row;
    row.id = hop.id;
    row.number = QString::number(hop.hopNumber);
    row.address = hop.ipAddress.value_or(QStringLiteral("*"));
    row.addressColor = hop.isTimeout ? ThemeColors::textSecondary() : ThemeColors::textPrimary();
    row.hostname = hop.hostname.value_or(QStringLiteral("-"));
    if (const auto ms = measured(hop)) {
        row.latency = QString::number(*ms, 'f', 1) + QStringLiteral(" ms");
        row.latencyColor = latencyColor(*ms);
        row.latencyMeasured = true;
    } else {
        row.latency = hop.isTimeout ? QStringLiteral("timeout") : QStringLiteral("-");
        row.latencyColor = ThemeColors::textSecondary();
    }
    if (isUnreachable(hop)) {
        row.badge = QStringLiteral("Unreachable");
        row.badgeColor = ThemeColors::statusBad();
    }
    row.dividerBelow = !isLast;
    return row;
}

RouteNodeModel TracerouteTabPresenter::node(const Hop &hop, bool isLast)
{
    RouteNodeModel node;
    node.number = QString::number(hop.hopNumber);
    node.fill = hop.isTimeout || isUnreachable(hop) ? ThemeColors::statusBad() : ThemeColors::statusGood();
    if (const auto ms = measured(hop)) {
        node.latency = QString::number(*ms, 'f', 0);
        node.latencyColor = latencyColor(*ms);
    }
    node.connectorAfter = !isLast;
    return node;
}

TracerouteTabModel TracerouteTabPresenter::present(const TracerouteState &state)
{
    TracerouteTabModel m;
    m.running = state.running;
    if (state.running) {
        m.buttonText = QStringLiteral("Cancel");
        m.primaryButton = false;
        m.showsProgress = true;
        m.progressText = QStringLiteral("Tracing route to %1... Hop %2").arg(state.host).arg(state.progress);
    } else {
        m.buttonText = QStringLiteral("Trace");
        m.buttonIcon = QStringLiteral("play.fill");
    }
    m.errorText = state.error;

    const qsizetype count = state.hops.size();
    m.showsResults = count > 0;
    if (!m.showsResults)
        return m;
    m.routeTitle = QStringLiteral("Route to ") + state.host;
    m.hopCountText = QString::number(count) + QStringLiteral(" hops");
    m.outcome = outcomeOf(state);
    m.rows.reserve(static_cast<size_t>(count));
    for (qsizetype i = 0; i < count; ++i)
        m.rows.push_back(row(state.hops[i], i + 1 == count));
    m.showsDiagram = count >= diagramMinimumHops;
    if (m.showsDiagram) {
        m.nodes.reserve(static_cast<size_t>(count));
        for (qsizetype i = 0; i < count; ++i)
            m.nodes.push_back(node(state.hops[i], i + 1 == count));
    }
    return m;
}

} // namespace tesmar
