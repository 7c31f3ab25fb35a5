#pragma once

// Records with every field set, for the insight tests.

#include <ostream>

#include <QJsonDocument>
#include <QJsonObject>

#include "Insight/AlertDigest.h"
#include "Insight/ISPHealthProfile.h"
#include "Insight/NetworkBaseline.h"
#include "Insight/NetworkFingerprint.h"
#include "Insight/NetworkIncident.h"
#include "Insight/NetworkProfile.h"
#include "Insight/RootCauseAnalysis.h"
#include "Insight/TracerouteHop.h"
#include "Utilities/Uuid.h"

// Readable GoogleTest messages for JSON objects (found by argument-dependent lookup).
inline void PrintTo(const QJsonObject &object, std::ostream *os)
{
    *os << QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

namespace tesmar::test {

// 2025-03-05 14:25:30.25 UTC: a fraction of a second, so a date that loses precision shows.
inline Date fixtureDate(double offsetSeconds = 0) { return dateFromSecondsSince1970(1741184730.25 + offsetSeconds); }

inline TracerouteHop fullHop()
{
    return TracerouteHop{newUuid(), 3, QStringLiteral("203.0.113.9"), QStringLiteral("core1.example.net"), 14.5, false,
        QStringLiteral("AS64500"), QStringLiteral("Example Transit"), QStringLiteral("Frankfurt")};
}

inline EvidenceItem fullEvidence(EvidenceType type = EvidenceType::latencyPattern)
{
    return EvidenceItem{newUuid(), type, QStringLiteral("Latency rose fivefold"), QStringLiteral("240 ms"), 0.75};
}

inline CauseAttribution fullAttribution(NetworkIssueCause cause = NetworkIssueCause::ispCongestion)
{
    return CauseAttribution{newUuid(), cause, 72, {fullEvidence(), fullEvidence(EvidenceType::timeOfDay)},
        QStringLiteral("Call your provider")};
}

inline RootCauseAnalysis fullAnalysis()
{
    return RootCauseAnalysis{fixtureDate(), fullAttribution(), {fullAttribution(NetworkIssueCause::wifiSignalWeak)},
        ConfidenceLevel::high, QStringLiteral("2 findings"), QStringLiteral("The provider's line is congested."),
        QStringLiteral("Too many people use the same road.")};
}

inline NetworkProfile fullProfile()
{
    NetworkProfile p;
    p.id = newUuid();
    p.name = QStringLiteral("Home");
    p.icon = QStringLiteral("house");
    p.isActive = true;
    p.autoSwitchEnabled = true;
    p.matchingSSIDs = {QStringLiteral("Home"), QStringLiteral("Home 5G")};
    p.matchingNetworkFingerprints = {QStringLiteral("fp-1")};
    p.latencyThresholdMultiplier = 1.5;
    p.packetLossThresholdMultiplier = 2.0;
    p.dropThresholdMultiplier = 0.5;
    p.enableAutoSpeedTest = true;
    p.enableNotifications = false;
    p.enableAutoTraceroute = true;
    p.travelModeEnabled = false;
    p.annotationNotes = QStringLiteral("Router in the hall");
    p.createdAt = fixtureDate();
    p.lastUsed = fixtureDate(3600);
    return p;
}

inline NetworkFingerprint fullFingerprint()
{
    return NetworkFingerprint{QStringLiteral("Home"), QStringLiteral("192.168.1.1"), QStringLiteral("02:00:00:00:00:01"),
        QStringLiteral("AS64500"), QStringLiteral("Example ISP"), QStringLiteral("198.51.100.7")};
}

inline NetworkBaseline fullBaseline()
{
    NetworkBaseline b;
    b.id = newUuid();
    b.networkId = QStringLiteral("Home");
    b.createdAt = fixtureDate();
    b.lastUpdatedAt = fixtureDate(60);
    b.sampleCount = 1200;
    b.avgLatencyMs = 21.5;
    b.minLatencyMs = 9;
    b.maxLatencyMs = 310;
    b.latencyStdDev = 6.25;
    b.latencyP95 = 44;
    b.avgPacketLossPercent = 0.4;
    b.maxPacketLossPercent = 12;
    b.avgJitterMs = 2.5;
    b.maxJitterMs = 30;
    b.avgHttpResponseMs = 180;
    b.httpSuccessRate = 0.99;
    b.avgDnsTimeMs = 14;
    b.dnsSuccessRate = 0.995;
    b.uptimePercent = 99.2;
    b.hourlyLatencyAvg = std::vector<double>(24, 20.0);
    b.hourlyPacketLossAvg = std::vector<double>(24, 0.5);
    b.weekdayLatencyAvg = {20, 21, 22, 23, 24, 25, 26};
    return b;
}

inline ISPHealthProfile fullIspProfile()
{
    return ISPHealthProfile{QStringLiteral("Home"), 21.5, 44.25, 0.42, 99.15, 85, {18, 19, 20}, {3, 4}, fixtureDate(), 1200};
}

inline SuggestedAction fullSuggestedAction(int priority = 1)
{
    return SuggestedAction{newUuid(), priority, QStringLiteral("Restart the router"), QStringLiteral("It clears its tables"),
        QStringLiteral("router-basics")};
}

inline AffectedMetric fullAffectedMetric()
{
    return AffectedMetric{newUuid(), QStringLiteral("Latency"), 20, 240, 11, AffectedMetric::MetricTrend::degrading};
}

inline MetricSnapshot fullSnapshot() { return MetricSnapshot(35.5, 2.5, 4.0, 12.0, 150.0, true, false); }

inline BlameTimelineEntry fullBlameEntry()
{
    return BlameTimelineEntry{newUuid(), fixtureDate(30), CauseCategory::isp, 64, fullSnapshot()};
}

inline IncidentAnalysis fullIncidentAnalysis()
{
    return IncidentAnalysis{fixtureDate(), {fullEvidence()}, {fullBlameEntry()},
        {fullSuggestedAction(1), fullSuggestedAction(2)}, {fullAffectedMetric()}};
}

inline NetworkIncident fullIncident()
{
    NetworkIncident i;
    i.id = newUuid();
    i.startTime = fixtureDate();
    i.endTime = fixtureDate(900);
    i.primaryCause = NetworkIssueCause::dnsHijacking;
    i.confidence = 80;
    i.severity = Severity::severe;
    i.eventIds = {newUuid(), newUuid()};
    i.contributingFactors = {NetworkIssueCause::routerFirmware, NetworkIssueCause::unknown};
    i.analysis = fullIncidentAnalysis();
    i.linkedTracerouteIds = {newUuid()};
    i.linkedSpeedTestIds = {newUuid()};
    i.narrativeTitle = QStringLiteral("Name lookups failed");
    i.narrativeDescription = QStringLiteral("For 15 minutes no name could be looked up.");
    i.elifDescription = QStringLiteral("The phone book was closed.");
    i.isResolved = true;
    i.resolutionTime = fixtureDate(960);
    i.typicalDuration = 600;
    return i;
}

inline DigestPeriod fullDigestPeriod(const QString &description = QStringLiteral("Evening"))
{
    return DigestPeriod{newUuid(), fixtureDate(), fixtureDate(7200), 3, description};
}

inline DigestEvent fullDigestEvent()
{
    return DigestEvent{newUuid(), fixtureDate(100), QStringLiteral("Internet dropped"), Severity::critical, CauseCategory::isp};
}

inline AlertDigest fullDigest()
{
    AlertDigest d;
    d.id = newUuid();
    d.periodStart = fixtureDate(-86400);
    d.periodEnd = fixtureDate();
    d.digestType = AlertDigest::DigestType::weekly;
    d.generatedAt = fixtureDate(5);
    d.totalIncidents = 4;
    d.totalEvents = 9;
    d.dropsCount = 3;
    d.dipsCount = 6;
    d.totalDowntimeSeconds = 1250.5;
    d.longestIncidentSeconds = 600;
    d.causeDistribution = {{CauseCategory::isp, 3}, {CauseCategory::wifi, 1}};
    d.topCause = CauseCategory::isp;
    d.severityDistribution = {{Severity::minor, 5}, {Severity::critical, 2}};
    d.worstPeriods = {fullDigestPeriod(QStringLiteral("Evening")), fullDigestPeriod(QStringLiteral("Night"))};
    d.significantEvents = {fullDigestEvent()};
    d.trend = AlertDigest::DigestTrend::degrading;
    d.comparedToPrevious = -12.5;
    return d;
}

} // namespace tesmar::test
