#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QString>

namespace tesmar {

// The results of the probing protocol below.

struct PingProbeResult {
    bool success = false;
    std::optional<double> latencyMs;
    std::optional<QString> error;

    static PingProbeResult succeeded(double latencyMs) { return {true, latencyMs, std::nullopt}; }
    static PingProbeResult failed(const QString &error) { return {false, std::nullopt, error}; }

    bool operator==(const PingProbeResult &) const = default;
};

struct HTTPProbeResult {
    bool success = false;
    std::optional<int> statusCode;
    std::optional<double> responseTimeMs;
    std::optional<QString> error;

    static HTTPProbeResult succeeded(int statusCode, double responseTimeMs)
    {
        return {true, statusCode, responseTimeMs, std::nullopt};
    }
    static HTTPProbeResult failed(std::optional<int> statusCode, const QString &error)
    {
        return {false, statusCode, std::nullopt, error};
    }

    bool operator==(const HTTPProbeResult &) const = default;
};

struct DNSProbeResult {
    bool success = false;
    std::optional<double> resolutionTimeMs;
    std::vector<QString> addresses;
    std::optional<QString> error;

    static DNSProbeResult succeeded(double resolutionTimeMs, std::vector<QString> addresses)
    {
        return {true, resolutionTimeMs, std::move(addresses), std::nullopt};
    }
    static DNSProbeResult failed(const QString &error) { return {false, std::nullopt, {}, error}; }

    bool operator==(const DNSProbeResult &) const = default;
};

struct NetworkInfoResult {
    std::optional<QString> ssid;
    std::optional<QString> interfaceName;
    std::optional<QString> localIP;
    std::optional<QString> gatewayIP;
    std::optional<QString> bssid;

    bool operator==(const NetworkInfoResult &) const = default;
};

// The four health-check probes behind one interface, so an analysis can run on a mock. Every
// completion runs exactly once, later (never inside the call), on the prober's thread from its
// event loop, never after the prober is destroyed. Timeouts are in seconds. Nothing in the running
// program probes through this interface yet: the health check has its own services.
class NetworkProbing {
public:
    template <typename Result> using Completion = std::function<void(const Result &)>;

    virtual ~NetworkProbing() = default;

    virtual void ping(const QString &host, double timeout, Completion<PingProbeResult> completion) = 0;
    virtual void httpCheck(const QString &url, double timeout, Completion<HTTPProbeResult> completion) = 0;
    virtual void dnsResolve(const QString &domain, double timeout, Completion<DNSProbeResult> completion) = 0;
    virtual std::optional<NetworkInfoResult> getNetworkInfo() = 0;
};

} // namespace tesmar
