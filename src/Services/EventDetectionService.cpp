#include "Services/EventDetectionService.h"

#include <algorithm>
#include <utility>

#include "Models/LinkWording.h"
#include "Utilities/Uuid.h"

namespace tesmar {

namespace {

constexpr EventType dropTypes[] = {EventType::wifiDrop, EventType::internetDrop, EventType::dnsDrop};

} // namespace

EventDetectionService::EventDetectionService(AppSettings settings) : settings_(std::move(settings)) {}

std::optional<NetworkEvent> EventDetectionService::analyzeMetric(const NetworkMetric &metric,
    const std::vector<NetworkMetric> &history, const AppSettings &settings, std::optional<double> uptime)
{
    sample_ = ClockReading{metric.timestamp, uptime.value_or(secondsSince1970(metric.timestamp))};
    std::optional<NetworkEvent> event = checkWifiDrop(metric, settings);
    if (!event)
        event = checkInternetDrop(metric, settings);
    if (!event)
        event = checkDNSDrop(metric, settings);
    if (!event)
        event = checkLatencyDip(metric, settings);
    if (!event)
        event = checkPacketLossDip(metric, history, settings);
    if (!event)
        event = checkHTTPDip(metric, settings);

    closeResolvedEvents(metric, history, settings);
    return event;
}

std::vector<NetworkEvent> EventDetectionService::takeEndedEvents() { return std::exchange(endedSinceLastTake_, {}); }

std::optional<NetworkEvent> EventDetectionService::takeConnectionRestored()
{
    return std::exchange(connectionRestored_, std::nullopt);
}

std::vector<NetworkEvent> EventDetectionService::forgetOpenEvents()
{
    std::vector<NetworkEvent> forgotten;
    forgottenSince_.clear();
    for (auto &[type, event] : ongoingEvents_) {
        const ClockReading since = ongoingSince_.at(type);
        // The outage goes on without its stored drop: its restoration still comes, timed from it.
        if (isDrop(type) && (!outageStart_ || event.startTime < outageStart_->startTime)) {
            outageStart_ = event;
            outageSince_ = since;
        }
        forgottenSince_.emplace(event.id, since);
        forgotten.push_back(event);
    }
    ongoingEvents_.clear();
    ongoingSince_.clear();
    endedSinceLastTake_.clear();
    eventHistory_.clear();
    // A drop raised anew starts with the first failing sample after the clear.
    for (FailureRun *run : {&gatewayFailures_, &internetFailures_, &dnsFailures_}) {
        if (run->count > 0)
            run->since.reset();
    }
    return forgotten;
}

void EventDetectionService::adoptOpenEvents(const std::vector<NetworkEvent> &events)
{
    for (const NetworkEvent &event : events) {
        if (!ongoingEvents_.try_emplace(event.eventType, event).second)
            continue;
        const auto since = forgottenSince_.find(event.id);
        // One this service never forgot began, by the time that has passed, as long before the
        // last sample as its date says.
        ongoingSince_[event.eventType] = since != forgottenSince_.end()
            ? since->second
            : ClockReading{event.startTime, sample_.uptime - secondsBetween(event.startTime, sample_.date)};
    }
}

// MARK: Drops

std::optional<NetworkEvent> EventDetectionService::checkDrop(const NetworkMetric &metric, bool condition,
    FailureRun &run, qint64 thresholdSeconds, EventType type, Severity severity, LikelyCause cause,
    const QString &details, const AppSettings &settings)
{
    if (!condition) {
        run = {};
        return std::nullopt;
    }
    ++run.count;
    if (!run.since)
        run.since = sample_;
    const double threshold = static_cast<double>(thresholdSeconds);
    if (settings.healthCheckInterval * static_cast<double>(run.count) < threshold)
        return std::nullopt;
    if (ongoingEvents_.contains(type))
        return std::nullopt;
    // The drop began with the first failing sample, not when it had lasted long enough to tell.
    return makeEvent(*run.since, type, severity, cause, details, std::nullopt, threshold);
}

bool EventDetectionService::lastedFor(const std::optional<ClockReading> &since, qint64 windowSeconds) const
{
    return since && !(sample_.uptime - since->uptime < static_cast<double>(windowSeconds));
}

std::optional<NetworkEvent> EventDetectionService::checkWifiDrop(const NetworkMetric &metric, const AppSettings &settings)
{
    const bool failing = metric.hasGatewayVerdict() && !metric.gatewayReachable;
    return checkDrop(metric, failing, gatewayFailures_, settings.wifiDropThresholdSeconds, EventType::wifiDrop,
        Severity::critical, LikelyCause::wifiLink, LinkWording::routerLostDetails(link_), settings);
}

std::optional<NetworkEvent> EventDetectionService::checkInternetDrop(const NetworkMetric &metric,
    const AppSettings &settings)
{
    // HTTP speaks for the internet only while names work: an HTTP check whose host the resolver
    // failed to look up belongs to the name outage, which the DNS drop tells.
    const bool failing = metric.localNetworkReachable()
        && (!metric.internetReachable || (!metric.httpSuccess && metric.dnsSuccess));
    return checkDrop(metric, failing, internetFailures_, settings.dropThresholdSeconds, EventType::internetDrop,
        Severity::severe, determineCause(metric),
        QStringLiteral("Internet unreachable while local network is connected"), settings);
}

std::optional<NetworkEvent> EventDetectionService::checkDNSDrop(const NetworkMetric &metric, const AppSettings &settings)
{
    const bool failing = metric.localNetworkReachable() && metric.internetReachable && !metric.dnsSuccess;
    return checkDrop(metric, failing, dnsFailures_, settings.dnsDropThresholdSeconds, EventType::dnsDrop,
        Severity::moderate, LikelyCause::dns, QStringLiteral("DNS resolution failing"), settings);
}

LikelyCause EventDetectionService::determineCause(const NetworkMetric &metric)
{
    if (!metric.localNetworkReachable())
        return LikelyCause::wifiLink;
    if (!metric.internetReachable)
        return LikelyCause::isp;
    if (!metric.dnsSuccess)
        return LikelyCause::dns;
    if (!metric.httpSuccess)
        return LikelyCause::remoteSite;
    return LikelyCause::unknown;
}

// MARK: Dips

std::optional<NetworkEvent> EventDetectionService::checkLatencyDip(const NetworkMetric &metric,
    const AppSettings &settings)
{
    const double threshold = static_cast<double>(settings.latencyThreshold);
    const double latency = metric.latencyMs();
    if (!(latency > threshold)) {
        latencyDegradationStart_.reset();
        return std::nullopt;
    }
    if (!latencyDegradationStart_)
        latencyDegradationStart_ = sample_;
    if (!lastedFor(latencyDegradationStart_, settings.latencyDipWindowSeconds))
        return std::nullopt;
    if (ongoingEvents_.contains(EventType::latencyDip))
        return std::nullopt;

    const LikelyCause cause
        = metric.gatewayLatencyMs.value_or(0.0) > threshold * 0.5 ? LikelyCause::wifiLink : LikelyCause::isp;
    const QString details = QStringLiteral("Latency exceeded ") + QString::number(settings.latencyThreshold)
        + QStringLiteral("ms for ") + QString::number(settings.latencyDipWindowSeconds) + QStringLiteral(" seconds");
    return makeEvent(sample_, EventType::latencyDip, calculateLatencySeverity(latency, threshold), cause,
        details, latency, threshold);
}

std::optional<double> EventDetectionService::windowPacketLoss(const std::vector<NetworkMetric> &history, Date at,
    double windowSeconds)
{
    const Date from = addSeconds(at, -windowSeconds);
    double sum = 0;
    std::size_t count = 0;
    for (const NetworkMetric &sample : history) {
        if (sample.timestamp >= from) {
            sum += sample.packetLossPercent;
            ++count;
        }
    }
    if (count == 0)
        return std::nullopt;
    return sum / static_cast<double>(count);
}

std::optional<NetworkEvent> EventDetectionService::checkPacketLossDip(const NetworkMetric &metric,
    const std::vector<NetworkMetric> &history, const AppSettings &settings)
{
    const double threshold = static_cast<double>(settings.packetLossThreshold);
    const double window = static_cast<double>(settings.packetLossWindowSeconds);
    const auto mean = windowPacketLoss(history, metric.timestamp, window);
    if (!mean)
        return std::nullopt;
    if (!(*mean > threshold)) {
        packetLossDegradationStart_.reset();
        return std::nullopt;
    }
    if (!packetLossDegradationStart_) {
        const Date from = addSeconds(metric.timestamp, -window);
        for (const NetworkMetric &sample : history) {
            if (sample.timestamp >= from) {
                packetLossDegradationStart_ = sample.timestamp;
                break;
            }
        }
    }
    if (ongoingEvents_.contains(EventType::packetLossDip))
        return std::nullopt;

    const QString details = QStringLiteral("Packet loss exceeded ") + QString::number(settings.packetLossThreshold)
        + QStringLiteral("% over ") + QString::number(settings.packetLossWindowSeconds) + QStringLiteral(" seconds");
    return makeEvent(sample_, EventType::packetLossDip, calculatePacketLossSeverity(*mean),
        LikelyCause::wifiLink, details, *mean, threshold);
}

std::optional<NetworkEvent> EventDetectionService::checkHTTPDip(const NetworkMetric &metric, const AppSettings &settings)
{
    if (!metric.httpResponseTimeMs)
        return std::nullopt;
    const double threshold = static_cast<double>(settings.httpTimeThreshold);
    const double responseTime = *metric.httpResponseTimeMs;
    if (!(responseTime > threshold)) {
        httpDegradationStart_.reset();
        return std::nullopt;
    }
    if (!httpDegradationStart_)
        httpDegradationStart_ = sample_;
    if (!lastedFor(httpDegradationStart_, settings.httpDipWindowSeconds))
        return std::nullopt;
    if (ongoingEvents_.contains(EventType::httpDip))
        return std::nullopt;

    const QString details = QStringLiteral("HTTP response time exceeded ") + QString::number(settings.httpTimeThreshold)
        + QStringLiteral("ms");
    return makeEvent(sample_, EventType::httpDip, calculateHTTPSeverity(responseTime, threshold),
        LikelyCause::remoteSite, details, responseTime, threshold);
}

// The ratio to the threshold; a threshold of 0 makes any positive value infinitely bad.
static double ratio(double value, double threshold) { return value / threshold; }

Severity EventDetectionService::calculateLatencySeverity(double latency, double threshold)
{
    const double r = ratio(latency, threshold);
    if (r > 4.0)
        return Severity::critical;
    if (r > 2.5)
        return Severity::severe;
    if (r > 1.5)
        return Severity::moderate;
    return Severity::minor;
}

Severity EventDetectionService::calculatePacketLossSeverity(double lossPercent)
{
    if (lossPercent > 20)
        return Severity::critical;
    if (lossPercent > 10)
        return Severity::severe;
    if (lossPercent > 5)
        return Severity::moderate;
    return Severity::minor;
}

Severity EventDetectionService::calculateHTTPSeverity(double responseTime, double threshold)
{
    const double r = ratio(responseTime, threshold);
    if (r > 5.0)
        return Severity::critical;
    if (r > 3.0)
        return Severity::severe;
    if (r > 2.0)
        return Severity::moderate;
    return Severity::minor;
}

NetworkEvent EventDetectionService::makeEvent(const ClockReading &start, EventType type, Severity severity,
    LikelyCause cause, QString details, std::optional<double> triggerValue, std::optional<double> thresholdValue)
{
    NetworkEvent event;
    event.id = newUuid();
    event.startTime = start.date;
    event.eventType = type;
    event.severity = severity;
    event.likelyCause = cause;
    event.details = std::move(details);
    event.triggerValue = triggerValue;
    event.thresholdValue = thresholdValue;
    ongoingEvents_.insert_or_assign(type, event);
    ongoingSince_.insert_or_assign(type, start);
    return event;
}

// MARK: Closing

void EventDetectionService::endOngoing(EventType type)
{
    const auto found = ongoingEvents_.find(type);
    if (found == ongoingEvents_.end())
        return;
    NetworkEvent ended = found->second;
    ongoingEvents_.erase(found);
    const ClockReading since = ongoingSince_.at(type);
    ongoingSince_.erase(type);
    // Its start plus the time that passed, should the clock have been set meanwhile.
    ended.endTime = dateCountedFrom(since, sample_);

    if (isDrop(type) && (!outageStart_ || ended.startTime < outageStart_->startTime)) {
        outageStart_ = ended;
        outageSince_ = since;
    }

    eventHistory_.push_back(ended);
    if (eventHistory_.size() > maximumHistory)
        eventHistory_.erase(eventHistory_.begin(), eventHistory_.begin() + (eventHistory_.size() - maximumHistory));
    endedSinceLastTake_.push_back(std::move(ended));
}

void EventDetectionService::closeResolvedEvents(const NetworkMetric &metric, const std::vector<NetworkMetric> &history,
    const AppSettings &settings)
{
    if (metric.localNetworkReachable())
        endOngoing(EventType::wifiDrop);
    if (metric.internetReachable && metric.httpSuccess)
        endOngoing(EventType::internetDrop);
    if (metric.dnsSuccess)
        endOngoing(EventType::dnsDrop);

    // The thresholds in force, the same the detectors raised with.
    if (metric.latencyMs() <= static_cast<double>(settings.latencyThreshold))
        endOngoing(EventType::latencyDip);

    // A dip ends on the measure that raised it: the mean over the window. Judging the sample's own
    // loss would end the dip on the first clean probe while the window mean, still above the
    // threshold, raises a new one on the next sample.
    if (ongoingEvents_.contains(EventType::packetLossDip)) {
        const double loss
            = windowPacketLoss(history, metric.timestamp, static_cast<double>(settings.packetLossWindowSeconds))
                  .value_or(metric.packetLossPercent);
        if (loss <= static_cast<double>(settings.packetLossThreshold))
            endOngoing(EventType::packetLossDip);
    }

    if (metric.httpResponseTimeMs && *metric.httpResponseTimeMs <= static_cast<double>(settings.httpTimeThreshold))
        endOngoing(EventType::httpDip);

    prepareRestoration(metric);
}

void EventDetectionService::prepareRestoration(const NetworkMetric &metric)
{
    if (!outageStart_)
        return;
    // Over only when no drop goes on and everything answers again: a router that is back while its
    // uplink is not has not restored the connection.
    for (EventType type : dropTypes) {
        if (ongoingEvents_.contains(type))
            return;
    }
    const bool answers = metric.localNetworkReachable() && metric.internetReachable && metric.httpSuccess
        && metric.dnsSuccess;
    if (!answers)
        return;

    NetworkEvent outage = *std::exchange(outageStart_, std::nullopt);
    // Counted from the outage's start, as its drops' ends are: the restoration is never dated
    // before the outage began, and tells how long it really lasted.
    const Date at = dateCountedFrom(outageSince_, sample_);
    outage.endTime = at;

    NetworkEvent restored;
    restored.id = newUuid();
    restored.startTime = at;
    restored.endTime = at;
    restored.eventType = EventType::connectionRestored;
    restored.severity = Severity::moderate;
    restored.likelyCause = outage.likelyCause;
    restored.details = QStringLiteral("Connection restored after ") + outage.durationString();
    connectionRestored_ = std::move(restored);
}

} // namespace tesmar
