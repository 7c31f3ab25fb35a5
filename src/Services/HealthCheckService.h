#pragma once

#include <deque>
#include <functional>
#include <optional>

#include <QObject>

#include "Core/Protocols/SystemTimeProvider.h"
#include "Models/AppSettings.h"
#include "Models/NetworkMetric.h"
#include "Services/PingResult.h"
#include "Platform/NetworkInfo.h"

namespace tesmar {

class DNSService;
class HTTPService;
class PingService;

// One health check: four probes in parallel (gateway TCP, internet TCP, HTTP HEAD, DNS lookup),
// assembled into one NetworkMetric. Checks may overlap; each reports exactly once, on the thread
// that owns this object (the main thread in the app).
class HealthCheckService : public QObject {
    Q_OBJECT
public:
    using NetworkInfoProvider = std::function<std::optional<NetworkInfo>()>;

    explicit HealthCheckService(AppSettings settings, TimeProviding &clock = SystemTimeProvider::shared(),
        QObject *parent = nullptr);
    ~HealthCheckService() override;

    // Starts one check. `done` receives the sample; it is never called after this object is gone.
    // Each check loads the saved settings afresh (targets), reads the network information once,
    // then runs its probes: the gateway (2 s, only when a gateway is known), the ping target (3 s),
    // HEAD on the HTTP target (5 s) and a lookup of the DNS target.
    virtual void runHealthCheck(std::function<void(const NetworkMetric &)> done);

    const AppSettings &settings() const { return settings_; }

    // The samples the jitter is computed from: the newest 30, oldest first.
    const std::deque<NetworkMetric> &lastMetrics() const { return lastMetrics_; }

    // Where a check reads the network information (NetworkUtils::getNetworkInfo by default).
    // Tests point the gateway at loopback with it.
    void setNetworkInfoProvider(NetworkInfoProvider provider);

    // Population standard deviation of the internet latencies present in `history`; absent with
    // fewer than two samples or fewer than two latencies.
    static std::optional<double> calculateJitter(const std::deque<NetworkMetric> &history);

    // Share of the probes that ran and failed, in percent (0 without any probe).
    static double calculatePacketLoss(const std::optional<PingResult> &gateway, const std::optional<PingResult> &internet);

    static constexpr std::size_t historyLimit = 30;
    static constexpr double gatewayTimeout = 2.0;
    static constexpr double internetTimeout = 3.0;
    static constexpr double httpTimeout = 5.0;

protected:
    AppSettings settings_;
    TimeProviding &clock_;
    // Internet latencies of the (up to) 30 preceding samples, for the jitter.
    std::deque<NetworkMetric> lastMetrics_;

private:
    struct Check;
    void complete(Check &check);

    PingService *pingService_ = nullptr;
    DNSService *dnsService_ = nullptr;
    HTTPService *httpService_ = nullptr;
    NetworkInfoProvider networkInfoProvider_;
};

} // namespace tesmar
