#include <gtest/gtest.h>

#include <cmath>

#include <QJsonDocument>

#include "Models/NetworkEvent.h"
#include "Models/NetworkMetric.h"
#include "Models/SpeedTestResult.h"
#include "Utilities/Uuid.h"

using namespace tesmar;

namespace {

NetworkMetric fullMetric()
{
    NetworkMetric m;
    m.id = newUuid();
    m.timestamp = dateFromSecondsSince1970(1765564874.123456);
    m.gatewayReachable = true;
    m.internetReachable = true;
    m.gatewayLatencyMs = 3.25;
    m.internetLatencyMs = 17.5;
    m.packetLossPercent = 50;
    m.jitterMs = 1.0 / 3.0;
    m.httpStatusCode = 204;
    m.httpResponseTimeMs = 120.75;
    m.httpSuccess = true;
    m.dnsResolutionTimeMs = 8.5;
    m.dnsSuccess = true;
    m.ssid = QStringLiteral("Caf\u00e9, \"Guest\"");
    m.interfaceName = QStringLiteral("wlp2s0");
    m.localIP = QStringLiteral("192.168.1.20");
    m.gatewayIP = QStringLiteral("192.168.1.1");
    return m;
}

NetworkMetric minimalMetric()
{
    NetworkMetric m;
    m.id = newUuid();
    m.timestamp = dateFromSecondsSince1970(1765564874.5);
    return m;
}

template <typename Record> Record viaJsonText(const Record &record)
{
    const QByteArray bytes = QJsonDocument(record.toJson()).toJson(QJsonDocument::Compact);
    const auto decoded = Record::fromJson(QJsonDocument::fromJson(bytes).object());
    EXPECT_TRUE(decoded.has_value());
    return decoded.value_or(Record{});
}

} // namespace

TEST(NetworkMetric, LatencyIsMeanOfPresentValues)
{
    const struct {
        std::optional<double> gateway, internet;
        double expected;
    } cases[] = {{20, 40, 30}, {20, {}, 20}, {{}, 40, 40}, {{}, {}, 0}};
    for (const auto &c : cases) {
        NetworkMetric m = minimalMetric();
        m.gatewayLatencyMs = c.gateway;
        m.internetLatencyMs = c.internet;
        EXPECT_DOUBLE_EQ(m.latencyMs(), c.expected);
    }
}

TEST(NetworkMetric, StatusDescriptionFollowsTheLayers)
{
    const struct {
        bool gateway, internet, dns, http;
        const char *expected;
    } cases[] = {
        {false, true, true, true, "Wi-Fi disconnected"},
        {true, false, true, true, "No internet"},
        {true, true, false, false, "DNS failure"},
        {true, true, true, false, "HTTP failure"},
        {true, true, true, true, "Connected"},
    };
    for (const auto &c : cases) {
        NetworkMetric m = minimalMetric();
        m.gatewayReachable = c.gateway;
        m.internetReachable = c.internet;
        m.dnsSuccess = c.dns;
        m.httpSuccess = c.http;
        EXPECT_EQ(m.statusDescription(), QString::fromUtf8(c.expected));
    }
}

TEST(NetworkMetric, JsonRoundTripKeepsEveryField)
{
    for (const NetworkMetric &m : {fullMetric(), minimalMetric()})
        EXPECT_EQ(viaJsonText(m), m);
}

TEST(NetworkMetric, JsonLeavesOutAbsentMembersAndWritesUpperCaseIds)
{
    const NetworkMetric m = minimalMetric();
    const QJsonObject o = m.toJson();
    EXPECT_EQ(o.size(), 7);
    EXPECT_EQ(o.value(QStringLiteral("id")).toString(), uuidText(m.id));
    EXPECT_EQ(o.value(QStringLiteral("id")).toString(), o.value(QStringLiteral("id")).toString().toUpper());
}

TEST(NetworkMetric, JsonDecodingFailsOnWrongTypesAndMissingRequiredMembers)
{
    const QJsonObject good = fullMetric().toJson();
    const struct {
        const char *member;
        QJsonValue value; // Undefined: remove the member
    } cases[] = {
        {"gatewayReachable", QJsonValue(QJsonValue::Undefined)},
        {"gatewayReachable", QJsonValue(1)},
        {"internetLatencyMs", QJsonValue(QStringLiteral("17"))},
        {"httpStatusCode", QJsonValue(204.5)},
        {"id", QJsonValue(QStringLiteral("not-a-uuid"))},
        {"ssid", QJsonValue(5)},
    };
    for (const auto &c : cases) {
        QJsonObject o = good;
        if (c.value.isUndefined())
            o.remove(QLatin1String(c.member));
        else
            o.insert(QLatin1String(c.member), c.value);
        EXPECT_FALSE(NetworkMetric::fromJson(o).has_value()) << c.member;
    }
    QJsonObject extra = good;
    extra.insert(QStringLiteral("somethingElse"), 1);
    EXPECT_TRUE(NetworkMetric::fromJson(extra).has_value());
}

TEST(NetworkMetric, OptionalAbsentDiffersFromPresent)
{
    NetworkMetric a = minimalMetric();
    NetworkMetric b = a;
    b.ssid = QString();
    EXPECT_NE(a, b);
}

TEST(NetworkEvent, DurationStringAtRangeEdges)
{
    const struct {
        double seconds;
        const char *expected;
    } cases[] = {{59.9, "59s"}, {60, "1m 0s"}, {330, "5m 30s"}, {3599, "59m 59s"}, {3600, "1h 0m"},
        {7384, "2h 3m"}, {8130, "2h 15m"}, {0.5, "0s"}, {-5.5, "-5s"}, {45.7, "45s"}};
    for (const auto &c : cases) {
        NetworkEvent e;
        e.startTime = dateFromSecondsSince1970(1'700'000'000);
        e.endTime = addSeconds(e.startTime, c.seconds);
        EXPECT_EQ(e.durationString(), QString::fromUtf8(c.expected)) << c.seconds;
        EXPECT_FALSE(e.isOngoing());
    }
    NetworkEvent ongoing;
    EXPECT_EQ(ongoing.durationString(), QStringLiteral("Ongoing"));
    EXPECT_TRUE(ongoing.isOngoing());
    EXPECT_FALSE(ongoing.duration().has_value());
}

TEST(NetworkEvent, HugeOrNonFiniteDurationsDoNotCrash)
{
    NetworkEvent e;
    e.startTime = dateFromSecondsSince1970(0);
    for (double end : {1e300, -1e300, std::nan(""), double(INFINITY)}) {
        e.endTime = dateFromSecondsSince1970(end);
        EXPECT_FALSE(e.durationString().isEmpty());
    }
}

TEST(NetworkEvent, JsonRoundTripAndStrictEnumTexts)
{
    NetworkEvent e;
    e.id = newUuid();
    e.startTime = dateFromSecondsSince1970(1765564874.25);
    e.eventType = EventType::packetLossDip;
    e.severity = Severity::severe;
    e.likelyCause = LikelyCause::isp;
    e.details = QStringLiteral("Packet loss at 12.5%");
    e.triggerValue = 12.5;
    e.thresholdValue = 3;
    EXPECT_EQ(viaJsonText(e), e);

    NetworkEvent ended = e;
    ended.endTime = addSeconds(e.startTime, 42.125);
    EXPECT_EQ(viaJsonText(ended), ended);
    EXPECT_NE(ended, e);

    QJsonObject o = e.toJson();
    EXPECT_EQ(o.value(QStringLiteral("eventType")).toString(), QStringLiteral("Packet Loss Dip"));
    EXPECT_FALSE(o.contains(QStringLiteral("endTime")));
    o.insert(QStringLiteral("severity"), QStringLiteral("Severe"));
    EXPECT_FALSE(NetworkEvent::fromJson(o).has_value());

    QJsonObject bare = e.toJson();
    bare.remove(QStringLiteral("triggerValue"));
    bare.remove(QStringLiteral("thresholdValue"));
    bare.insert(QStringLiteral("endTime"), QJsonValue::Null);
    const auto decoded = NetworkEvent::fromJson(bare);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(decoded->isOngoing());
    EXPECT_FALSE(decoded->triggerValue.has_value());
}

TEST(Enumerations, ExactCaseSensitiveTexts)
{
    EXPECT_EQ(fromText<EventType>(QStringLiteral("Internet Drop")), EventType::internetDrop);
    EXPECT_FALSE(fromText<EventType>(QStringLiteral("internet drop")).has_value());
    EXPECT_FALSE(fromText<EventType>(QStringLiteral("Internet Drop ")).has_value());
    EXPECT_FALSE(fromText<Severity>(QStringLiteral("Minor")).has_value());
    EXPECT_EQ(displayName(Severity::minor), QStringLiteral("Minor"));
    EXPECT_EQ(fromText<SpeedTestTrigger>(QStringLiteral("After Degradation")), SpeedTestTrigger::degradation);
    EXPECT_FALSE(fromText<SpeedTestTrigger>(QStringLiteral("manual")).has_value());
    EXPECT_EQ(fromText<LikelyCause>(QStringLiteral("DNS Server")), LikelyCause::dns);

    // Every case's text maps back to the case.
    for (EventType t : allCases<EventType>())
        EXPECT_EQ(fromText<EventType>(text(t)), t);
    for (Severity s : allCases<Severity>())
        EXPECT_EQ(fromText<Severity>(text(s)), s);
    for (LikelyCause c : allCases<LikelyCause>())
        EXPECT_EQ(fromText<LikelyCause>(text(c)), c);
}

TEST(Enumerations, SeverityOrderColoursAndDrops)
{
    EXPECT_LT(Severity::minor, Severity::critical);
    EXPECT_GE(Severity::moderate, Severity::moderate);
    EXPECT_FALSE(Severity::critical < Severity::severe);
    EXPECT_EQ(color(Severity::minor), (NamedColor{QStringLiteral("StatusWarning"), 0.7}));
    EXPECT_EQ(color(Severity::severe), (NamedColor{QStringLiteral("StatusBad"), 0.8}));
    int drops = 0;
    for (EventType t : allCases<EventType>())
        drops += isDrop(t) ? 1 : 0;
    EXPECT_EQ(drops, 3);
    EXPECT_FALSE(isDrop(EventType::connectionRestored));
}

TEST(SpeedTestResult, FormattedSpeeds)
{
    const struct {
        std::optional<double> mbps;
        const char *expected;
    } cases[] = {{{}, "\u2014"}, {0, "0.0 Mbps"}, {94.26, "94.3 Mbps"}, {999.96, "1000.0 Mbps"},
        {1000, "1.0 Gbps"}, {1520, "1.5 Gbps"}, {std::nan(""), "\u2014"}};
    for (const auto &c : cases) {
        SpeedTestResult r;
        r.downloadSpeedMbps = c.mbps;
        r.uploadSpeedMbps = c.mbps;
        EXPECT_EQ(r.downloadSpeedFormatted(), QString::fromUtf8(c.expected));
        EXPECT_EQ(r.uploadSpeedFormatted(), QString::fromUtf8(c.expected));
    }
}

TEST(SpeedTestResult, JsonRoundTripWithRequiredMembersOnly)
{
    SpeedTestResult refused;
    refused.id = newUuid();
    refused.timestamp = dateFromSecondsSince1970(1765564874.75);
    refused.success = false;
    refused.trigger = SpeedTestTrigger::manual;
    QJsonObject o = refused.toJson();
    EXPECT_EQ(o.size(), 5);
    EXPECT_EQ(o.value(QStringLiteral("trigger")).toString(), QStringLiteral("Manual"));
    EXPECT_EQ(viaJsonText(refused), refused);

    SpeedTestResult full = refused;
    full.downloadSpeedMbps = 512.25;
    full.uploadSpeedMbps = 40.5;
    full.latencyMs = 12.0;
    full.jitterMs = 0.75;
    full.serverName = QStringLiteral("Lab");
    full.testDurationSeconds = 9.5;
    full.success = true;
    full.trigger = SpeedTestTrigger::degradation;
    EXPECT_EQ(viaJsonText(full), full);
    EXPECT_NE(full, refused);

    o.insert(QStringLiteral("trigger"), QStringLiteral("manual"));
    EXPECT_FALSE(SpeedTestResult::fromJson(o).has_value());
}
