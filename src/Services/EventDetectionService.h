#pragma once

#include <map>
#include <optional>
#include <vector>

#include "Core/Protocols/SystemTimeProvider.h"
#include "Models/AppSettings.h"
#include "Models/LikelyCause.h"
#include "Models/NetworkEvent.h"
#include "Models/NetworkMetric.h"
#include "Models/Severity.h"
#include "Utilities/Date.h"

namespace tesmar {

// Turns the stream of health-check samples into events. Six detectors run in a fixed order
// (Wi-Fi, internet and DNS drops, counted in consecutive failing samples; latency, packet-loss and
// HTTP dips, timed by sample timestamps or averaged over a window); the first that fires gives the
// one event of the sample. Then every ongoing event whose condition has cleared is ended.
//
// Ended events are kept for the owner to collect (takeEndedEvents), and when the last ongoing drop
// ends a "Connection Restored" event is prepared (takeConnectionRestored).
//
// Main thread only; no locks.
class EventDetectionService {
public:
    explicit EventDetectionService(AppSettings settings, TimeProviding &clock = SystemTimeProvider::shared());

    // Processes one sample; `history` is the caller's list of recent samples, ending with `metric`.
    // Returns the new event, as built (no end time), or nothing.
    std::optional<NetworkEvent> analyzeMetric(const NetworkMetric &metric, const std::vector<NetworkMetric> &history,
        const AppSettings &settings);

    // The events ended since the last call, in the order they ended, each with its end time.
    std::vector<NetworkEvent> takeEndedEvents();
    // The "Connection Restored" event prepared when the last ongoing drop ended, once.
    std::optional<NetworkEvent> takeConnectionRestored();

    const std::map<EventType, NetworkEvent> &ongoingEvents() const { return ongoingEvents_; }
    // Events ended by the closing step, oldest first (the newest `maximumHistory`).
    const std::vector<NetworkEvent> &eventHistory() const { return eventHistory_; }
    const AppSettings &settings() const { return settings_; }

    qint64 consecutiveGatewayFailures() const { return consecutiveGatewayFailures_; }
    qint64 consecutiveInternetFailures() const { return consecutiveInternetFailures_; }
    qint64 consecutiveDNSFailures() const { return consecutiveDNSFailures_; }
    std::optional<Date> latencyDegradationStart() const { return latencyDegradationStart_; }
    std::optional<Date> packetLossDegradationStart() const { return packetLossDegradationStart_; }
    std::optional<Date> httpDegradationStart() const { return httpDegradationStart_; }

    static LikelyCause determineCause(const NetworkMetric &metric);
    static Severity calculateLatencySeverity(double latency, double threshold);
    static Severity calculatePacketLossSeverity(double lossPercent);
    static Severity calculateHTTPSeverity(double responseTime, double threshold);
    // Mean packet loss of the samples of `history` taken at or after `at` - `windowSeconds`;
    // absent when none falls in the window.
    static std::optional<double> windowPacketLoss(const std::vector<NetworkMetric> &history, Date at,
        double windowSeconds);

    static constexpr std::size_t maximumHistory = 1000;

private:
    std::optional<NetworkEvent> checkWifiDrop(const NetworkMetric &metric, const AppSettings &settings);
    std::optional<NetworkEvent> checkInternetDrop(const NetworkMetric &metric, const AppSettings &settings);
    std::optional<NetworkEvent> checkDNSDrop(const NetworkMetric &metric, const AppSettings &settings);
    std::optional<NetworkEvent> checkLatencyDip(const NetworkMetric &metric, const AppSettings &settings);
    std::optional<NetworkEvent> checkPacketLossDip(const NetworkMetric &metric,
        const std::vector<NetworkMetric> &history, const AppSettings &settings);
    std::optional<NetworkEvent> checkHTTPDip(const NetworkMetric &metric, const AppSettings &settings);
    void closeResolvedEvents(const NetworkMetric &metric, const std::vector<NetworkMetric> &history,
        const AppSettings &settings);

    std::optional<NetworkEvent> checkDrop(bool condition, qint64 &counter, qint64 thresholdSeconds, EventType type,
        Severity severity, LikelyCause cause, const QString &details, const AppSettings &settings);
    NetworkEvent makeEvent(EventType type, Severity severity, LikelyCause cause, QString details,
        std::optional<double> triggerValue, std::optional<double> thresholdValue);
    void endOngoing(EventType type);

    TimeProviding &clock_;

    std::map<EventType, NetworkEvent> ongoingEvents_;
    std::vector<NetworkEvent> eventHistory_;
    AppSettings settings_;
    qint64 consecutiveGatewayFailures_ = 0;
    qint64 consecutiveInternetFailures_ = 0;
    qint64 consecutiveDNSFailures_ = 0;
    std::optional<Date> latencyDegradationStart_;
    std::optional<Date> packetLossDegradationStart_;
    std::optional<Date> httpDegradationStart_;

    std::vector<NetworkEvent> endedSinceLastTake_;
    // The earliest drop ended while other drops were still ongoing: the outage being restored.
    std::optional<NetworkEvent> outageStart_;
    std::optional<NetworkEvent> connectionRestored_;
};

} // namespace tesmar
