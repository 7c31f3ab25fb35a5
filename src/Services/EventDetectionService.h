#pragma once

#include <map>
#include <optional>
#include <vector>

#include "Models/AppSettings.h"
#include "Models/ConnectionType.h"
#include "Models/LikelyCause.h"
#include "Models/NetworkEvent.h"
#include "Models/NetworkMetric.h"
#include "Models/Severity.h"
#include "Core/Protocols/ClockReading.h"
#include "Utilities/Date.h"

namespace tesmar {

// Turns the stream of health-check samples into events. Six detectors run in a fixed order
// (Wi-Fi, internet and DNS drops, counted in consecutive failing samples; latency, packet-loss and
// HTTP dips, timed by sample timestamps or averaged over a window); the first that fires gives the
// one event of the sample. Then every ongoing event whose condition has cleared is ended.
//
// Samples come in the order their checks started, and every time here is a sample's time: a drop
// starts with the first failing sample of its run, a dip with the sample that raised it, and an
// event ends with the sample that cleared it. How long a dip's excess has lasted, and how long an
// event lasted, is the time that passed between its samples (their uptimes): a wall clock set
// meanwhile changes neither. An event's end is dated from its start by the time that passed when
// the clock was set while it went on, so the stored duration is the one the user lived through.
//
// A sample of a link without a gateway (hasGatewayVerdict() false) gives no gateway verdict: it
// neither raises nor continues a Wi-Fi drop, and the internet and DNS drops judge it as if the
// gateway had answered.
//
// The internet is failing when its probe fails, or when HTTP fails while names work. An HTTP
// failure while names fail (the resolver failed its host's lookup, HealthCheckService) is the name
// outage's, told once, as a DNS drop.
//
// Ended events are kept for the owner to collect (takeEndedEvents). Once every drop of an outage
// has ended and a sample shows the gateway, the internet, HTTP and DNS all answering again, one
// "Connection Restored" event is prepared (takeConnectionRestored).
//
// Main thread only; no locks.
class EventDetectionService {
public:
    explicit EventDetectionService(AppSettings settings);

    // Processes one sample with the settings in force (thresholds, and the interval the samples come
    // at); `history` is the caller's list of recent samples, ending with `metric`. Returns the new
    // event, as built (no end time), or nothing. `uptime`: the uptime (TimeProviding::uptimeSeconds())
    // when the sample's check started, which measures how long passed between samples; without it
    // the samples' dates do (a caller gives it with every sample or with none).
    std::optional<NetworkEvent> analyzeMetric(const NetworkMetric &metric, const std::vector<NetworkMetric> &history,
        const AppSettings &settings, std::optional<double> uptime = std::nullopt);

    // The events ended since the last call, in the order they ended, each with its end time.
    std::vector<NetworkEvent> takeEndedEvents();
    // The "Connection Restored" event prepared when the last ongoing drop ended, once.
    std::optional<NetworkEvent> takeConnectionRestored();

    // The stored history is being deleted: forgets every ongoing event (returned, as they were)
    // and the ended ones not yet collected, so none of them is handed out again. A condition that
    // still holds raises a new event with the next sample that shows it, dated from that sample; an
    // outage under way is still followed by its "Connection Restored".
    std::vector<NetworkEvent> forgetOpenEvents();
    // Takes back events forgotten by a clear that did not happen, for the types that have no
    // ongoing event meanwhile.
    void adoptOpenEvents(const std::vector<NetworkEvent> &events);

    // The link in use: the details of a drop of the link to the router are written in its words
    // ("Wired connection to router lost"). Unknown until told: neutral words.
    void setLink(ConnectionType link) { link_ = link; }
    ConnectionType link() const { return link_; }

    const std::map<EventType, NetworkEvent> &ongoingEvents() const { return ongoingEvents_; }
    // Events ended by the closing step, oldest first (the newest `maximumHistory`).
    const std::vector<NetworkEvent> &eventHistory() const { return eventHistory_; }
    const AppSettings &settings() const { return settings_; }

    qint64 consecutiveGatewayFailures() const { return gatewayFailures_.count; }
    qint64 consecutiveInternetFailures() const { return internetFailures_.count; }
    qint64 consecutiveDNSFailures() const { return dnsFailures_.count; }
    std::optional<Date> latencyDegradationStart() const { return dateOf(latencyDegradationStart_); }
    std::optional<Date> packetLossDegradationStart() const { return packetLossDegradationStart_; }
    std::optional<Date> httpDegradationStart() const { return dateOf(httpDegradationStart_); }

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

    // A drop detector's run of consecutive failing samples.
    struct FailureRun {
        qint64 count = 0;
        std::optional<ClockReading> since; // the first failing sample's
    };
    std::optional<NetworkEvent> checkDrop(const NetworkMetric &metric, bool condition, FailureRun &run,
        qint64 thresholdSeconds, EventType type, Severity severity, LikelyCause cause, const QString &details,
        const AppSettings &settings);
    // Whether a dip's excess, begun at `since`, has lasted `windowSeconds` by the sample under analysis.
    bool lastedFor(const std::optional<ClockReading> &since, qint64 windowSeconds) const;
    NetworkEvent makeEvent(const ClockReading &start, EventType type, Severity severity, LikelyCause cause,
        QString details, std::optional<double> triggerValue, std::optional<double> thresholdValue);
    void endOngoing(EventType type);
    void prepareRestoration(const NetworkMetric &metric);
    static std::optional<Date> dateOf(const std::optional<ClockReading> &reading)
    {
        return reading ? std::optional<Date>(reading->date) : std::nullopt;
    }

    // The sample under analysis, on both clocks.
    ClockReading sample_;
    std::map<EventType, NetworkEvent> ongoingEvents_;
    // When each ongoing event started, on both clocks.
    std::map<EventType, ClockReading> ongoingSince_;
    // Those of the events a clear forgot, by id, should they be taken back.
    std::map<QUuid, ClockReading> forgottenSince_;
    std::vector<NetworkEvent> eventHistory_;
    AppSettings settings_;
    ConnectionType link_ = ConnectionType::unknown;
    FailureRun gatewayFailures_;
    FailureRun internetFailures_;
    FailureRun dnsFailures_;
    std::optional<ClockReading> latencyDegradationStart_;
    std::optional<Date> packetLossDegradationStart_;
    std::optional<ClockReading> httpDegradationStart_;

    std::vector<NetworkEvent> endedSinceLastTake_;
    // The earliest drop of the outage not yet restored: ended, while other drops are ongoing or the
    // connection does not fully answer yet; and when it started, on both clocks.
    std::optional<NetworkEvent> outageStart_;
    ClockReading outageSince_;
    std::optional<NetworkEvent> connectionRestored_;
};

} // namespace tesmar
