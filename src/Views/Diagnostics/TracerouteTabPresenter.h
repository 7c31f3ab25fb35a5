#pragma once

#include <optional>
#include <vector>

#include <QList>
#include <QString>
#include <QUuid>

#include "Services/NetworkDiagnosticsService.h"
#include "Utilities/NamedColor.h"

namespace tesmar {

// What the Traceroute tab reads of the service: the run as the service publishes it.
struct TracerouteState {
    QString host; // the host the current or last run measured
    bool running = false;
    bool cancelRequested = false;
    int progress = 0; // the hop being probed
    QList<NetworkDiagnosticsService::TracerouteHop> hops;
    std::optional<QString> error;

    static TracerouteState of(const NetworkDiagnosticsService &service);
    bool operator==(const TracerouteState &) const = default;
};

// One row of the hop table.
struct HopRowModel {
    QUuid id;
    QString number;  // "3"
    QString address; // "10.0.0.1", "*" when nobody answered
    NamedColor addressColor;
    QString hostname; // "-" when there is none
    QString latency;  // "12.3 ms", or "timeout" / "-" when nothing was measured
    NamedColor latencyColor;
    bool latencyMeasured = false;  // a figure (monospaced) rather than a word (caption)
    std::optional<QString> badge;  // "Unreachable": the hop reported the target unreachable
    NamedColor badgeColor;
    bool dividerBelow = false;
    bool operator==(const HopRowModel &) const = default;
};

// One node of the route diagram.
struct RouteNodeModel {
    QString number; // "3"
    NamedColor fill;
    std::optional<QString> latency; // "12" (whole milliseconds, no unit)
    NamedColor latencyColor;
    bool connectorAfter = false;
    bool operator==(const RouteNodeModel &) const = default;
};

// How the finished route ended, in one line under its heading.
struct RouteOutcomeModel {
    QString icon;
    QString text; // "Reached 10.0.0.9 at hop 4", "10.0.0.2 reported the target unreachable at hop 2", ...
    NamedColor color;
    bool operator==(const RouteOutcomeModel &) const = default;
};

struct TracerouteTabModel {
    // Input card
    bool running = false;
    QString buttonText; // "Trace" / "Cancel"
    QString buttonIcon; // "play.fill"; empty for Cancel
    bool primaryButton = true;
    bool showsProgress = false;
    QString progressText; // "Tracing route to example.com... Hop 3"
    std::optional<QString> errorText;

    // Results card
    bool showsResults = false;
    QString routeTitle;   // "Route to example.com"
    QString hopCountText; // "4 hops"
    std::optional<RouteOutcomeModel> outcome;
    std::vector<HopRowModel> rows;

    // Route diagram (3 hops and more)
    bool showsDiagram = false;
    std::vector<RouteNodeModel> nodes;

    bool operator==(const TracerouteTabModel &) const = default;
};

class TracerouteTabPresenter {
public:
    TracerouteTabPresenter() = delete;

    static TracerouteTabModel present(const TracerouteState &state);
    static HopRowModel row(const NetworkDiagnosticsService::TracerouteHop &hop, bool isLast);
    static RouteNodeModel node(const NetworkDiagnosticsService::TracerouteHop &hop, bool isLast);

    // Below 50 ms good, below 100 ms warning, otherwise (and for a value that is not a number) bad.
    static NamedColor latencyColor(double ms);

    static constexpr int maxHops = 30;
    // The diagram is drawn from this many hops on.
    static constexpr int diagramMinimumHops = 3;
};

} // namespace tesmar
