#include <algorithm>
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "Insight/AlertDigest.h"
#include "Insight/DigestSchedule.h"
#include "Insight/NarrativeNotification.h"
#include "Insight/ReportType.h"
#include "Insight/TracerouteResult.h"
#include "InsightFixtures.h"
#include "support/PinnedLocaleAndZone.h"
#include "support/QtPrinters.h"

namespace tesmar {
namespace {

using Category = TracerouteHop::HopCategory;

TracerouteHop hop(int number, std::optional<QString> address, std::optional<QString> hostname = std::nullopt,
    std::optional<double> latencyMs = std::nullopt)
{
    TracerouteHop h;
    h.id = newUuid();
    h.hopNumber = number;
    h.address = std::move(address);
    h.hostname = std::move(hostname);
    h.latencyMs = latencyMs;
    h.isTimeout = !h.address && !latencyMs;
    return h;
}

TracerouteHop timeoutHop(int number) { return hop(number, std::nullopt); }

// --- traceroute records -------------------------------------------------------------------------

TEST(TracerouteHopCategory, RulesInOrder)
{
    const struct {
        int hopNumber;
        std::optional<QString> address;
        std::optional<QString> hostname;
        Category expected;
    } cases[] = {
        {1, std::nullopt, QStringLiteral("gw.example.net"), Category::unknown}, // no address wins over the name
        {1, QStringLiteral("192.168.1.1"), std::nullopt, Category::localGateway},
        {2, QStringLiteral("192.168.1.1"), std::nullopt, Category::localNetwork},
        {1, QStringLiteral("10.0.0.1"), std::nullopt, Category::localGateway},
        {2, QStringLiteral("172.16.0.1"), QStringLiteral("core"), Category::localNetwork}, // private wins over the name
        {2, QStringLiteral("172.31.255.1"), std::nullopt, Category::localNetwork},
        {2, QStringLiteral("172.20.1.1"), std::nullopt, Category::localNetwork},
        {2, QStringLiteral("172.29.1.1"), std::nullopt, Category::localNetwork},
        {2, QStringLiteral("172.15.0.1"), std::nullopt, Category::ispInfrastructure}, // not private
        {5, QStringLiteral("172.32.0.1"), std::nullopt, Category::internet},          // not private
        {5, QStringLiteral("172.1.0.1"), std::nullopt, Category::internet},           // "172.1" is no private prefix
        {5, QStringLiteral("1921.168.0.1"), std::nullopt, Category::internet},
        {2, QStringLiteral("203.0.113.1"), QStringLiteral("pop1.city.example"), Category::ispInfrastructure},
        {9, QStringLiteral("203.0.113.1"), QStringLiteral("dsl-pool-7.example"), Category::ispInfrastructure},
        {9, QStringLiteral("203.0.113.1"), QStringLiteral("cable-modem.example"), Category::ispInfrastructure},
        {9, QStringLiteral("203.0.113.1"), QStringLiteral("edge-gw2.example"), Category::ispInfrastructure},
        {7, QStringLiteral("203.0.113.1"), QStringLiteral("transit.example"), Category::backbone},
        {7, QStringLiteral("203.0.113.1"), QStringLiteral("backbone-9.example"), Category::backbone},
        {2, QStringLiteral("203.0.113.1"), QStringLiteral("core1.example"), Category::backbone},
        {7, QStringLiteral("203.0.113.1"), QStringLiteral("core-gw.example"), Category::ispInfrastructure}, // both: rule 3 first
        {7, QStringLiteral("203.0.113.1"), std::nullopt, Category::internet},
        {4, QStringLiteral("203.0.113.1"), std::nullopt, Category::internet},
        {3, QStringLiteral("203.0.113.1"), std::nullopt, Category::ispInfrastructure},
        {5, QStringLiteral("203.0.113.1"), QStringLiteral("Core.example"), Category::internet}, // no case folding
        {5, QStringLiteral("203.0.113.1"), QStringLiteral("EDGE-GW.example"), Category::internet},
        {2, QStringLiteral("203.0.113.1"), QStringLiteral("web.example"), Category::ispInfrastructure},
    };
    for (const auto &c : cases) {
        const TracerouteHop h = hop(c.hopNumber, c.address, c.hostname, 5.0);
        EXPECT_EQ(h.category(), c.expected)
            << c.hopNumber << " " << c.address.value_or(QStringLiteral("-")).toStdString() << " "
            << c.hostname.value_or(QStringLiteral("-")).toStdString();
    }
}

TEST(TracerouteHopCategory, TextsAreExact)
{
    const QStringList texts{QStringLiteral("Local Gateway"), QStringLiteral("Local Network"),
        QStringLiteral("ISP Infrastructure"), QStringLiteral("Internet Backbone"), QStringLiteral("Internet"),
        QStringLiteral("Unknown")};
    ASSERT_EQ(allCases<Category>().size(), static_cast<std::size_t>(texts.size()));
    for (std::size_t i = 0; i < allCases<Category>().size(); ++i) {
        EXPECT_EQ(text(allCases<Category>()[i]), texts[static_cast<qsizetype>(i)]);
        EXPECT_EQ(fromText<Category>(texts[static_cast<qsizetype>(i)]), allCases<Category>()[i]);
    }
    EXPECT_EQ(fromText<Category>(QStringLiteral("internet backbone")), std::nullopt);
    EXPECT_EQ(fromText<Category>(QStringLiteral("backbone")), std::nullopt);
}

TEST(TracerouteResultAnalysis, FirstBadHopIndex)
{
    auto answering = [](std::initializer_list<double> latencies) {
        std::vector<TracerouteHop> hops;
        int n = 0;
        for (double ms : latencies) {
            ++n;
            hops.push_back(hop(n, QStringLiteral("203.0.113.%1").arg(n), std::nullopt, ms));
        }
        return hops;
    };
    const struct {
        const char *name;
        std::vector<TracerouteHop> hops;
        std::optional<std::size_t> expected;
    } cases[] = {
        {"no hops", {}, std::nullopt},
        {"one timed-out hop", {timeoutHop(1)}, std::nullopt},
        {"jump of 110 ms", answering({10, 20, 130}), 2},
        {"jump of exactly 100 ms", answering({10, 20, 120}), std::nullopt},
        {"first hop is never judged", {timeoutHop(1), hop(2, QStringLiteral("10.0.0.1"), {}, 8), hop(3, QStringLiteral("203.0.113.3"), {}, 12)}, std::nullopt},
        {"timeout after an answer", {hop(1, QStringLiteral("192.168.1.1"), {}, 2), timeoutHop(2), hop(3, QStringLiteral("203.0.113.3"), {}, 12)}, 1},
        {"predecessor without latency", {timeoutHop(1), hop(2, QStringLiteral("203.0.113.2"), {}, 500)}, std::nullopt},
        {"all timed out", {timeoutHop(1), timeoutHop(2), timeoutHop(3)}, 1},
        {"falling latency", answering({300, 20}), std::nullopt},
        {"first of two", answering({1, 150, 400}), 1},
    };
    for (const auto &c : cases) {
        TracerouteResult r;
        r.hops = c.hops;
        EXPECT_EQ(r.firstBadHopIndex(), c.expected) << c.name;
    }
}

TEST(TracerouteResultAnalysis, ReachedDestination)
{
    TracerouteResult r;
    r.completed = true;
    EXPECT_FALSE(r.reachedDestination()); // no hops
    r.hops = {hop(1, QStringLiteral("192.168.1.1"), {}, 2), timeoutHop(2)};
    EXPECT_FALSE(r.reachedDestination()); // the last hop has no address
    r.hops.back() = hop(2, QStringLiteral("203.0.113.2"), {}, 9);
    EXPECT_TRUE(r.reachedDestination());
    r.completed = false;
    EXPECT_FALSE(r.reachedDestination());
}

// --- enumerations ---------------------------------------------------------------------------------

// Every case's text reads back as that case; a changed letter case reads as nothing.
template <typename E> void expectTexts(const char *name, const QStringList &texts)
{
    SCOPED_TRACE(name);
    ASSERT_EQ(allCases<E>().size(), static_cast<std::size_t>(texts.size()));
    for (std::size_t i = 0; i < allCases<E>().size(); ++i) {
        const QString &t = texts[static_cast<qsizetype>(i)];
        EXPECT_EQ(text(allCases<E>()[i]), t);
        EXPECT_EQ(fromText<E>(t), allCases<E>()[i]);
        if (t.toLower() != t) {
            EXPECT_EQ(fromText<E>(t.toLower()), std::nullopt) << t.toStdString();
        }
        if (t.toUpper() != t) {
            EXPECT_EQ(fromText<E>(t.toUpper()), std::nullopt) << t.toStdString();
        }
    }
    EXPECT_EQ(fromText<E>(QString()), std::nullopt);
}

TEST(InsightEnumerations, TextsInDeclarationOrder)
{
    expectTexts<NetworkIssueCause>("NetworkIssueCause",
        {"Weak WiFi Signal", "WiFi Interference", "WiFi Roaming", "WiFi Driver Issue", "Router Overloaded", "Router Issue",
            "LAN Congestion", "Device Bandwidth Congestion", "ISP Outage", "ISP Congestion", "ISP Routing Issue",
            "DNS Server Issue", "DNS Issue", "Remote Site Down", "Remote Site Slow", "Peak Hours Congestion",
            "Internet Backbone Issue", "Unknown"});
    expectTexts<CauseCategory>("CauseCategory", {"WiFi", "Local Network", "ISP", "DNS", "Remote", "Unknown"});
    expectTexts<ConfidenceLevel>("ConfidenceLevel", {"Very Low", "Low", "Moderate", "High", "Very High"});
    expectTexts<EvidenceType>("EvidenceType",
        {"gatewayReachability", "internetReachability", "latencyPattern", "packetLossPattern", "dnsResolution",
            "httpResponse", "jitterPattern", "roamingEvent", "signalStrength", "timeOfDay", "historicalPattern",
            "tracerouteHop", "bandwidthUsage", "deviceActivity"});
    expectTexts<AffectedMetric::MetricTrend>("MetricTrend", {"Improving", "Stable", "Degrading"});
    expectTexts<AlertDigest::DigestType>("DigestType", {"Daily", "Weekly"});
    expectTexts<AlertDigest::DigestTrend>("DigestTrend", {"Improving", "Stable", "Degrading"});
    expectTexts<NotificationUrgency>("NotificationUrgency", {"Low", "Medium", "High"});
    expectTexts<NotificationCategory>("NotificationCategory", {"Drop", "Dip", "Recovery", "Digest", "SpeedTest", "PathChange"});
    expectTexts<DigestSchedule>("DigestSchedule", {"Daily", "Weekly", "Disabled"});
    expectTexts<ReportType>("ReportType", {"isp_complaint", "it_support", "landlord", "story", "weekly"});

    EXPECT_EQ(fromText<NetworkIssueCause>(QStringLiteral("DNS Issue")), NetworkIssueCause::dnsHijacking);
    EXPECT_EQ(fromText<NetworkIssueCause>(QStringLiteral("Router Issue")), NetworkIssueCause::routerFirmware);
    EXPECT_EQ(fromText<NetworkIssueCause>(QStringLiteral("dnsHijacking")), std::nullopt);
    EXPECT_EQ(fromText<NotificationCategory>(QStringLiteral("Speed Test")), std::nullopt);
    EXPECT_EQ(fromText<NotificationCategory>(QStringLiteral("Path Change")), std::nullopt);
    EXPECT_EQ(fromText<ReportType>(QStringLiteral("IT_SUPPORT")), std::nullopt);
}

TEST(InsightEnumerations, ConfidenceLevelsOrderByDeclaration)
{
    EXPECT_LT(ConfidenceLevel::low, ConfidenceLevel::moderate);
    EXPECT_GT(ConfidenceLevel::veryHigh, ConfidenceLevel::high);
    EXPECT_LE(ConfidenceLevel::moderate, ConfidenceLevel::moderate);
    EXPECT_GE(ConfidenceLevel::moderate, ConfidenceLevel::moderate);
    // By text "High" < "Low" < "Moderate" < "Very High" < "Very Low": the order must not be that.
    EXPECT_LT(ConfidenceLevel::veryLow, ConfidenceLevel::high);
    std::vector<ConfidenceLevel> shuffled(allCases<ConfidenceLevel>().begin(), allCases<ConfidenceLevel>().end());
    std::mt19937 rng(42);
    for (int round = 0; round < 5; ++round) {
        std::shuffle(shuffled.begin(), shuffled.end(), rng);
        std::sort(shuffled.begin(), shuffled.end());
        EXPECT_TRUE(std::equal(shuffled.begin(), shuffled.end(), allCases<ConfidenceLevel>().begin()));
    }
}

TEST(InsightEnumerations, CausesBelongToTheirPartOfTheNetwork)
{
    const std::pair<NetworkIssueCause, CauseCategory> cases[] = {
        {NetworkIssueCause::wifiSignalWeak, CauseCategory::wifi},
        {NetworkIssueCause::wifiDriverIssue, CauseCategory::wifi},
        {NetworkIssueCause::routerFirmware, CauseCategory::localNetwork},
        {NetworkIssueCause::deviceCongestion, CauseCategory::localNetwork},
        {NetworkIssueCause::ispOutage, CauseCategory::isp},
        {NetworkIssueCause::peakHoursCongestion, CauseCategory::isp},
        {NetworkIssueCause::dnsHijacking, CauseCategory::dns},
        {NetworkIssueCause::remoteSiteSlow, CauseCategory::remote},
        {NetworkIssueCause::internetBackbone, CauseCategory::remote},
        {NetworkIssueCause::unknown, CauseCategory::unknown},
    };
    for (const auto &[cause, expected] : cases)
        EXPECT_EQ(category(cause), expected) << text(cause).toStdString();
}

// --- equality -------------------------------------------------------------------------------------

TEST(InsightRecordEquality, EveryFieldAndEveryOrderCounts)
{
    const RootCauseAnalysis analysis = test::fullAnalysis();
    const NetworkProfile profile = test::fullProfile();
    const IncidentAnalysis incidentAnalysis = test::fullIncidentAnalysis();
    const AlertDigest digest = test::fullDigest();
    const MetricSnapshot snapshot = test::fullSnapshot();
    const EvidenceItem evidence = test::fullEvidence();

    const struct {
        const char *name;
        std::function<bool()> equal;
        bool expected;
    } cases[] = {
        {"copies are equal", [&] { return analysis == RootCauseAnalysis(analysis); }, true},
        {"analyses differing only in the simplest account",
            [&] {
                RootCauseAnalysis other = analysis;
                other.elifExplanation += QLatin1Char('.');
                return other == analysis;
            },
            false},
        {"evidence with the same content and another id",
            [&] {
                EvidenceItem other = evidence;
                other.id = newUuid();
                return other == evidence;
            },
            false},
        {"profiles with network names in another order",
            [&] {
                NetworkProfile other = profile;
                std::reverse(other.matchingSSIDs.begin(), other.matchingSSIDs.end());
                return other == profile;
            },
            false},
        {"analyses with suggested actions in another order",
            [&] {
                IncidentAnalysis other = incidentAnalysis;
                std::reverse(other.suggestedActions.begin(), other.suggestedActions.end());
                return other == incidentAnalysis;
            },
            false},
        {"digests with worst periods in another order",
            [&] {
                AlertDigest other = digest;
                std::reverse(other.worstPeriods.begin(), other.worstPeriods.end());
                return other == digest;
            },
            false},
        {"digests whose maps were filled in another order",
            [&] {
                AlertDigest other = digest;
                other.causeDistribution.clear();
                other.causeDistribution[CauseCategory::wifi] = 1;
                other.causeDistribution[CauseCategory::isp] = 3;
                return other == digest;
            },
            true},
        {"snapshots, jitter absent against present",
            [&] { return MetricSnapshot(35.5, 2.5, std::nullopt, 12.0, 150.0, true, false) == snapshot; }, false},
        {"snapshots, both without jitter",
            [] {
                return MetricSnapshot(35.5, 2.5, std::nullopt, 12.0, 150.0, true, false)
                    == MetricSnapshot(35.5, 2.5, std::nullopt, 12.0, 150.0, true, false);
            },
            true},
        {"hops differing in location only",
            [] {
                const TracerouteHop a = test::fullHop();
                TracerouteHop b = a;
                b.geoLocation.reset();
                return a == b;
            },
            false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.equal(), c.expected) << c.name;
}

TEST(InsightRecordDerivedValues, AllCausesIncidentDurationAndSnapshotFromSample)
{
    const RootCauseAnalysis analysis = test::fullAnalysis();
    const auto causes = analysis.allCauses();
    ASSERT_EQ(causes.size(), 2u);
    EXPECT_EQ(causes[0], analysis.primaryCause);
    EXPECT_EQ(causes[1], analysis.contributingFactors[0]);

    NetworkIncident incident = test::fullIncident();
    EXPECT_EQ(incident.duration(), 900.0);
    EXPECT_FALSE(incident.isOngoing());
    incident.endTime.reset();
    EXPECT_EQ(incident.duration(), std::nullopt);
    EXPECT_TRUE(incident.isOngoing());

    NetworkMetric m;
    m.gatewayReachable = true;
    m.internetReachable = false;
    m.gatewayLatencyMs = 3;
    m.internetLatencyMs = 41;
    m.packetLossPercent = 6;
    m.jitterMs = 5;
    m.httpResponseTimeMs = 300;
    m.dnsResolutionTimeMs = 22;
    EXPECT_EQ(MetricSnapshot(m), MetricSnapshot(41.0, 6, 5.0, 22.0, 300.0, true, false));
}

// --- fingerprints ---------------------------------------------------------------------------------

TEST(NetworkFingerprintHash, InputsTellFieldsApart)
{
    const NetworkFingerprint full = test::fullFingerprint();
    EXPECT_EQ(full.hashInput(), NetworkFingerprint(full).hashInput());
    EXPECT_EQ(qHash(full, 7), qHash(NetworkFingerprint(full), 7));
    EXPECT_EQ(std::hash<NetworkFingerprint>{}(full), std::hash<NetworkFingerprint>{}(NetworkFingerprint(full)));

    // Six marker bytes, all 0, for the empty fingerprint.
    EXPECT_EQ(NetworkFingerprint{}.hashInput(), QByteArray(6, '\0'));

    NetworkFingerprint ssidOnly;
    ssidOnly.ssid = QStringLiteral("Home");
    NetworkFingerprint gatewayOnly;
    gatewayOnly.gatewayIP = QStringLiteral("Home");
    EXPECT_NE(ssidOnly.hashInput(), gatewayOnly.hashInput());
    // Marker, length, text: 1, 0 0 0 0 0 0 0 4, "Home", then five absent markers.
    EXPECT_EQ(ssidOnly.hashInput(), QByteArray("\x01\0\0\0\0\0\0\0\x04Home\0\0\0\0\0", 18));

    // An empty text is not an absent one.
    NetworkFingerprint emptyName;
    emptyName.ssid = QString();
    EXPECT_NE(emptyName.hashInput(), NetworkFingerprint{}.hashInput());

    // Texts that only concatenate alike.
    NetworkFingerprint a;
    a.ssid = QStringLiteral("ab");
    a.gatewayIP = QStringLiteral("c");
    NetworkFingerprint b;
    b.ssid = QStringLiteral("a");
    b.gatewayIP = QStringLiteral("bc");
    EXPECT_NE(a.hashInput(), b.hashInput());

    QSet<NetworkFingerprint> set{full, NetworkFingerprint(full), ssidOnly, gatewayOnly};
    EXPECT_EQ(set.size(), 3);
}

// --- provider profiles ----------------------------------------------------------------------------

TEST(ISPHealthProfileTexts, Grades)
{
    const std::pair<int, const char *> cases[] = {{101, "F"}, {100, "A"}, {90, "A"}, {89, "B"}, {80, "B"}, {79, "C"},
        {70, "C"}, {69, "D"}, {60, "D"}, {59, "F"}, {0, "F"}, {-1, "F"}};
    for (const auto &[score, grade] : cases) {
        ISPHealthProfile p = test::fullIspProfile();
        p.reliabilityScore = score;
        EXPECT_EQ(p.reliabilityGrade(), QString::fromLatin1(grade)) << score;
    }
}

TEST(ISPHealthProfileTexts, HoursInTheUsersLocale)
{
    test::PinnedLocaleAndZone english;
    const std::pair<int, const char *> cases[] = {
        {0, "12AM"}, {9, "9AM"}, {11, "11AM"}, {12, "12PM"}, {15, "3PM"}, {23, "11PM"}, {24, "24:00"}, {-1, "-1:00"}};
    for (const auto &[hour, expected] : cases)
        EXPECT_EQ(ISPHealthProfile::formatHour(hour), QString::fromLatin1(expected)) << hour;

    ISPHealthProfile p = test::fullIspProfile();
    p.peakCongestionHours = {18, 19, 20};
    p.offPeakHours = {};
    EXPECT_EQ(p.peakHoursDescription(), QStringLiteral("6PM, 7PM, 8PM"));
    EXPECT_EQ(p.offPeakHoursDescription(), QString());
    p.offPeakHours = {4, 3};
    EXPECT_EQ(p.offPeakHoursDescription(), QStringLiteral("4AM, 3AM")); // in the order given
}

TEST(ISPHealthProfileTexts, HoursFollowTheLocalesDayPeriods)
{
    test::PinnedLocaleAndZone korean("ko_KR");
    const QString afternoon = ISPHealthProfile::formatHour(15);
    EXPECT_TRUE(afternoon.startsWith(QLatin1Char('3'))) << afternoon.toStdString();
    EXPECT_TRUE(afternoon.endsWith(QLocale(QStringLiteral("ko_KR")).pmText())) << afternoon.toStdString();
}

} // namespace
} // namespace tesmar
