#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include <QObject>

#include "Core/Protocols/SystemTimeProvider.h"
#include "Models/AppSettings.h"
#include "Models/NetworkMetric.h"
#include "Services/GatewayPresence.h"
#include "Services/PingResult.h"
#include "Platform/NeighbourTable.h"
#include "Platform/NetworkInfo.h"
#include "Platform/RouteLookup.h"

namespace tesmar {

class DNSService;
class HTTPService;
class NameLookup;
class PingService;

// One health check: four probes in parallel (gateway TCP, internet TCP, HTTP HEAD, DNS lookup),
// assembled into one NetworkMetric. A sample stands for the moment its check started and carries
// that time. Checks may overlap; each reports exactly once, on the thread that owns this object
// (the main thread in the app), by its deadline whatever its probes do.
//
// Two facts of the check weigh on more than their own probe:
//  - A gateway that does not answer is still there when something of its own answered (see
//    GatewayPresence): the internet probe reached its target through it in the same check (the
//    kernel's route for that probe's connection, asked as the probe connected with what policy
//    rules may route by: protocol, ports, source address and mark, leaves by the interface of the
//    default route and hands the traffic to that gateway; a VPN, another interface or another
//    router that carried it proves nothing about this router), an ICMP error from it came back for
//    a probe's packets, or its neighbour entry was confirmed since it was last in doubt. Routers
//    that forward everything but ignore connections to themselves are common (a virtual machine's
//    host, a cloud network's router, a router whose own ports are filtered). The sample then has
//    the gateway reachable without a latency, and its unanswered probe is not counted as lost.
//  - An HTTP probe that failed because the resolver failed to look its host up (no answer in time,
//    a server failure or a refusal) is a failure of names, not of the web: the sample's DNS verdict
//    fails with it, whatever the DNS probe's own name did. A host that the resolver says does not
//    exist (or has no address) is the HTTP check's own failure, and leaves the DNS verdict to the
//    DNS probe.
class HealthCheckService : public QObject {
    Q_OBJECT
public:
    using NetworkInfoProvider = std::function<std::optional<NetworkInfo>()>;
    using RouteProvider = std::function<std::optional<RouteLookup::Route>(const RouteLookup::Flow &flow)>;
    using NeighbourProvider
        = std::function<std::optional<NeighbourTable::Entry>(const QString &address, const QString &interfaceName)>;

    // `lookups`: where the DNS probe's and the HTTP probe's lookups run (NameLookup::shared() when
    // null).
    explicit HealthCheckService(AppSettings settings, TimeProviding &clock = SystemTimeProvider::shared(),
        QObject *parent = nullptr, NameLookup *lookups = nullptr);
    ~HealthCheckService() override;

    // Starts one check. `done` receives the sample at the latest `checkDeadline` seconds after the
    // start; it is never called after this object is gone. The check reads the network
    // information once, then runs its probes against the targets of `settings()`: the gateway
    // (2 s, only when the default route has one), the ping target (3 s), HEAD on the HTTP target
    // (5 s, its host's lookup 5 s apart) and a lookup of the DNS target (5 s). A probe that has not
    // answered by the deadline counts as failed, like one that ran out of its own time.
    virtual void runHealthCheck(std::function<void(const NetworkMetric &)> done);

    const AppSettings &settings() const { return settings_; }
    // The settings the checks started from now on probe with; running checks keep theirs.
    void setSettings(const AppSettings &settings) { settings_ = settings; }

    // The samples the jitter is computed from: those of the newest 30 checks, in the order the checks
    // started (not by their dates: a wall clock set back dates the next ones earlier), oldest first.
    const std::deque<NetworkMetric> &lastMetrics() const { return lastMetrics_; }

    // Where a check reads the network information (NetworkUtils::getNetworkInfo by default).
    // Tests point the gateway at loopback with it.
    void setNetworkInfoProvider(NetworkInfoProvider provider);
    // Where a check asks which way the internet probe's connection went, as it connects
    // (RouteLookup::routeOf by default).
    void setRouteProvider(RouteProvider provider);
    // Where a check reads the gateway's neighbour entry (NeighbourTable::lookup by default).
    void setNeighbourProvider(NeighbourProvider provider);

    // Population standard deviation of the internet latencies present among the first `count`
    // samples of `history` (all when absent), the last `historyLimit` of them; absent with fewer than
    // two samples or fewer than two latencies.
    static std::optional<double> calculateJitter(const std::deque<NetworkMetric> &history,
        std::optional<std::size_t> count = std::nullopt);

    // Share of the probes that ran and failed, in percent (0 without any probe).
    static double calculatePacketLoss(const std::optional<PingResult> &gateway, const std::optional<PingResult> &internet);

    static constexpr std::size_t historyLimit = 30;
    static constexpr double gatewayTimeout = 2.0;
    static constexpr double internetTimeout = 3.0;
    static constexpr double httpTimeout = 5.0;
    static constexpr double dnsTimeout = 5.0;
    // The probes report by their own time-outs; the longest is the HTTP probe's, whose host lookup
    // and request have 5 s each. This is the backstop.
    static constexpr double checkDeadline = 2 * httpTimeout + 0.25;

protected:
    AppSettings settings_;
    TimeProviding &clock_;
    // Internet latencies of the (up to) 30 preceding samples, for the jitter; and the place of each
    // one's check in the order the checks started.
    std::deque<NetworkMetric> lastMetrics_;
    std::deque<quint64> lastMetricsOrder_;
    quint64 checksStarted_ = 0;

private:
    struct Check;
    void complete(const std::shared_ptr<Check> &check);
    // Whether the gateway that kept silent was there all the same.
    bool gatewayThere(const Check &check, const PingResult &gateway, const PingResult &internet);
    // Whether the probe's connection left by the default route's interface through its gateway.
    static bool trafficCrossesGateway(const PingResult &probe, const NetworkInfo &info);

    PingService *pingService_ = nullptr;
    DNSService *dnsService_ = nullptr;
    HTTPService *httpService_ = nullptr;
    NetworkInfoProvider networkInfoProvider_;
    RouteProvider routeProvider_;
    NeighbourProvider neighbourProvider_;
    GatewayPresence presence_;
};

} // namespace tesmar
