#pragma once

#include <optional>
#include <vector>

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include "Utilities/Date.h"

namespace tesmar {

// What is normal for one network: latency spread, loss, jitter, service times, uptime, and latency
// by hour of day and by weekday. Times in milliseconds, shares in percent.
struct NetworkBaseline {
    QUuid id;
    QString networkId;
    Date createdAt;
    Date lastUpdatedAt;
    int sampleCount = 0;
    double avgLatencyMs = 0;
    double minLatencyMs = 0;
    double maxLatencyMs = 0;
    double latencyStdDev = 0;
    double latencyP95 = 0;
    double avgPacketLossPercent = 0;
    double maxPacketLossPercent = 0;
    double avgJitterMs = 0;
    double maxJitterMs = 0;
    double avgHttpResponseMs = 0;
    double httpSuccessRate = 0;
    double avgDnsTimeMs = 0;
    double dnsSuccessRate = 0;
    double uptimePercent = 0;
    std::vector<double> hourlyLatencyAvg;
    std::vector<double> hourlyPacketLossAvg;
    std::vector<double> weekdayLatencyAvg;

    bool operator==(const NetworkBaseline &) const = default;

    // Every field by its name, all required.
    QJsonObject toJson() const;
    static std::optional<NetworkBaseline> fromJson(const QJsonObject &object);
};

} // namespace tesmar
