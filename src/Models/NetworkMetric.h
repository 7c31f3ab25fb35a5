#pragma once

#include <optional>

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include "Utilities/Date.h"

namespace tesmar {

// One health-check sample: what one check measured at one moment. Never changes after it is made.
struct NetworkMetric {
    QUuid id;
    Date timestamp;
    bool gatewayReachable = false;
    bool internetReachable = false;
    std::optional<double> gatewayLatencyMs;
    std::optional<double> internetLatencyMs;
    double packetLossPercent = 0;
    std::optional<double> jitterMs;
    std::optional<int> httpStatusCode;
    std::optional<double> httpResponseTimeMs;
    bool httpSuccess = false;
    std::optional<double> dnsResolutionTimeMs;
    bool dnsSuccess = false;
    std::optional<QString> ssid;
    std::optional<QString> interfaceName;
    std::optional<QString> localIP;
    std::optional<QString> gatewayIP;

    // Whether the sample has a gateway verdict. A link whose default route needs no gateway
    // (point-to-point: PPP, WireGuard, many mobile modems) has none to ask: its interface is known
    // and its gateway absent. Without any default route the gateway counts as not answering.
    bool hasGatewayVerdict() const { return gatewayIP.has_value() || !interfaceName.has_value(); }
    // The local network answered: the gateway did, or the link has none to ask.
    bool localNetworkReachable() const { return !hasGatewayVerdict() || gatewayReachable; }

    // Mean of the two latencies when both are present, else the one present, else 0.
    double latencyMs() const;

    // The HTTP response time and the DNS lookup time as measurements: absent when the probe
    // failed, as the time it took to fail is no response time.
    std::optional<double> measuredHttpTimeMs() const { return httpSuccess ? httpResponseTimeMs : std::nullopt; }
    std::optional<double> measuredDnsTimeMs() const { return dnsSuccess ? dnsResolutionTimeMs : std::nullopt; }

    // "Wi-Fi disconnected", "No internet", "DNS failure", "Connected" or "HTTP failure".
    QString statusDescription() const;

    bool operator==(const NetworkMetric &) const = default;

    QJsonObject toJson() const;
    static std::optional<NetworkMetric> fromJson(const QJsonObject &object);
};

} // namespace tesmar
