#pragma once

#include <map>
#include <optional>

#include <QObject>

#include "Insight/NetworkProbing.h"

namespace tesmar {

// A prober that sends nothing: each probe answers with the result set for its host, URL or domain,
// else with the default of its kind. Answers come from the event loop, like real probes'.
//
// A new probe (and `reset()`) answers as a healthy home network: pings 12 ms, HTTP 200 in 80 ms,
// DNS in 15 ms to one documentation address, and a Wi-Fi connection behind 192.168.1.1.
class MockNetworkProbe final : public QObject, public NetworkProbing {
    Q_OBJECT
public:
    explicit MockNetworkProbe(QObject *parent = nullptr);

    void ping(const QString &host, double timeout, Completion<PingProbeResult> completion) override;
    void httpCheck(const QString &url, double timeout, Completion<HTTPProbeResult> completion) override;
    void dnsResolve(const QString &domain, double timeout, Completion<DNSProbeResult> completion) override;
    std::optional<NetworkInfoResult> getNetworkInfo() override { return networkInfo; }

    // Pings of `host` (every host without a result of its own when absent) take `latencyMs`.
    void setHighLatency(double latencyMs, const std::optional<QString> &host = std::nullopt);
    // Pings of the gateway (`networkInfo`'s gateway address) fail.
    void setGatewayUnreachable();
    // Pings and HTTP checks of every host without a result of its own fail.
    void setInternetUnreachable();
    void reset();

    std::map<QString, PingProbeResult> pingResults;
    std::map<QString, HTTPProbeResult> httpResults;
    std::map<QString, DNSProbeResult> dnsResults;
    std::optional<NetworkInfoResult> networkInfo;
    PingProbeResult defaultPingResult;
    HTTPProbeResult defaultHTTPResult;
    DNSProbeResult defaultDNSResult;

private:
    template <typename Result> void answer(const Result &result, Completion<Result> completion);
};

} // namespace tesmar
