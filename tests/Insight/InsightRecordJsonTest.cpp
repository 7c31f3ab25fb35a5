#include <functional>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include "Insight/AlertDigest.h"
#include "InsightFixtures.h"

namespace tesmar {
namespace {

using test::fixtureDate;

// One record type under test: a value with every optional field present, the same value with
// every optional field absent, the optional keys, and member values that must refuse the record.
struct RecordCase {
    const char *name;
    QJsonObject full;
    QJsonObject minimal;
    QSet<QString> optionalKeys;
    std::vector<std::pair<QString, QJsonValue>> refused;
    // Decodes and encodes again; nothing when the record is refused.
    std::function<std::optional<QJsonObject>(const QJsonObject &)> reencode;
    // Both values, written as JSON text and read back, equal what was written.
    std::function<bool()> roundTripsThroughText;
};

// Test output names the record type, not the bytes of the case.
void PrintTo(const RecordCase &c, std::ostream *os) { *os << c.name; }

template <typename T> std::optional<T> throughText(const T &value)
{
    const QByteArray bytes = QJsonDocument(value.toJson()).toJson(QJsonDocument::Compact);
    return T::fromJson(QJsonDocument::fromJson(bytes).object());
}

template <typename T>
RecordCase recordCase(const char *name, T full, T minimal, QSet<QString> optionalKeys,
    std::vector<std::pair<QString, QJsonValue>> refused = {})
{
    RecordCase c;
    c.name = name;
    c.full = full.toJson();
    c.minimal = minimal.toJson();
    c.optionalKeys = std::move(optionalKeys);
    c.refused = std::move(refused);
    c.reencode = [](const QJsonObject &o) -> std::optional<QJsonObject> {
        const std::optional<T> value = T::fromJson(o);
        if (!value)
            return std::nullopt;
        return value->toJson();
    };
    c.roundTripsThroughText = [full, minimal] { return throughText(full) == full && throughText(minimal) == minimal; };
    return c;
}

template <typename T> T without(T value, const std::function<void(T &)> &clear)
{
    clear(value);
    return value;
}

QJsonArray array(std::initializer_list<QJsonValue> values) { return QJsonArray(values); }

// A value of another JSON type than `value`.
QJsonValue otherType(const QJsonValue &value)
{
    if (value.isString())
        return 7;
    if (value.isDouble())
        return QStringLiteral("7");
    if (value.isBool())
        return 1;
    if (value.isArray())
        return QJsonObject();
    return QJsonArray();
}

std::vector<RecordCase> recordCases()
{
    const QJsonObject badEvidence = [] {
        QJsonObject o = test::fullEvidence().toJson();
        o.insert(QStringLiteral("type"), QStringLiteral("LatencyPattern"));
        return o;
    }();
    QJsonObject digestEventLowerCase = test::fullDigestEvent().toJson();
    digestEventLowerCase.insert(QStringLiteral("severity"), QStringLiteral("Critical"));

    return {
        recordCase("TracerouteHop", test::fullHop(),
            without<TracerouteHop>(test::fullHop(),
                [](TracerouteHop &h) {
                    h.address.reset();
                    h.hostname.reset();
                    h.latencyMs.reset();
                    h.asn.reset();
                    h.asnOrg.reset();
                    h.geoLocation.reset();
                    h.isTimeout = true;
                }),
            {"address", "hostname", "latencyMs", "asn", "asnOrg", "geoLocation"},
            {{"hopNumber", 2.5}, {"id", QStringLiteral("not-a-uuid")}}),
        recordCase("EvidenceItem", test::fullEvidence(), test::fullEvidence(), {},
            {{"type", QStringLiteral("LatencyPattern")}, {"type", QStringLiteral("latency pattern")}}),
        recordCase("CauseAttribution", test::fullAttribution(),
            without<CauseAttribution>(test::fullAttribution(), [](CauseAttribution &a) { a.suggestedAction.reset(); }),
            {"suggestedAction"},
            {{"cause", QStringLiteral("dns issue")}, {"cause", QStringLiteral("DNS  Issue")},
                {"cause", QStringLiteral("dnsHijacking")}, {"confidencePercent", 50.5},
                {"evidence", array({badEvidence})}, {"evidence", array({QStringLiteral("x")})}}),
        recordCase("RootCauseAnalysis", test::fullAnalysis(), test::fullAnalysis(), {},
            {{"confidence", QStringLiteral("very high")}, {"confidence", QStringLiteral("VeryHigh")},
                {"primaryCause", QJsonObject()}, {"contributingFactors", array({1})}}),
        recordCase("NetworkProfile", test::fullProfile(),
            without<NetworkProfile>(test::fullProfile(),
                [](NetworkProfile &p) {
                    p.annotationNotes.reset();
                    p.lastUsed.reset();
                }),
            {"annotationNotes", "lastUsed"},
            {{"matchingSSIDs", array({1})}, {"createdAt", QStringLiteral("2025-03-05T14:25:30Z")}}),
        recordCase("NetworkFingerprint", test::fullFingerprint(), NetworkFingerprint{},
            {"ssid", "gatewayIP", "gatewayMAC", "asn", "ispName", "publicIP"}),
        recordCase("NetworkBaseline", test::fullBaseline(), test::fullBaseline(), {},
            {{"hourlyLatencyAvg", array({QStringLiteral("x")})}, {"sampleCount", 1.5}}),
        recordCase("ISPHealthProfile", test::fullIspProfile(), test::fullIspProfile(), {},
            {{"peakCongestionHours", array({18.5})}, {"reliabilityScore", 85.5}}),
        recordCase("NetworkIncident", test::fullIncident(),
            without<NetworkIncident>(test::fullIncident(),
                [](NetworkIncident &i) {
                    i.endTime.reset();
                    i.analysis.reset();
                    i.resolutionTime.reset();
                    i.typicalDuration.reset();
                }),
            {"endTime", "analysis", "resolutionTime", "typicalDuration"},
            {{"primaryCause", QStringLiteral("DNS issue")}, {"severity", QStringLiteral("Severe")},
                {"contributingFactors", array({QStringLiteral("Unknown"), QStringLiteral("Nope")})},
                {"eventIds", array({QStringLiteral("not-a-uuid")})}, {"analysis", QJsonObject()}}),
        recordCase("IncidentAnalysis", test::fullIncidentAnalysis(), test::fullIncidentAnalysis(), {},
            {{"suggestedActions", array({QJsonObject()})}, {"evidenceItems", array({badEvidence})}}),
        recordCase("BlameTimelineEntry", test::fullBlameEntry(), test::fullBlameEntry(), {},
            {{"weakestLink", QStringLiteral("isp")}, {"weakestLink", QStringLiteral("Wifi")}, {"metricSnapshot", QJsonObject()}}),
        recordCase("MetricSnapshot", test::fullSnapshot(), MetricSnapshot(std::nullopt, 2.5, std::nullopt, std::nullopt, std::nullopt, true, false),
            {"latencyMs", "jitterMs", "dnsTimeMs", "httpTimeMs"}),
        recordCase("SuggestedAction", test::fullSuggestedAction(),
            without<SuggestedAction>(test::fullSuggestedAction(), [](SuggestedAction &a) { a.learnMoreTopic.reset(); }),
            {"learnMoreTopic"}, {{"priority", 1.5}}),
        recordCase("AffectedMetric", test::fullAffectedMetric(), test::fullAffectedMetric(), {},
            {{"trend", QStringLiteral("degrading")}, {"trend", QStringLiteral("Worse")}}),
        recordCase("AlertDigest", test::fullDigest(),
            without<AlertDigest>(test::fullDigest(),
                [](AlertDigest &d) {
                    d.topCause.reset();
                    d.comparedToPrevious.reset();
                }),
            {"topCause", "comparedToPrevious"},
            {{"digestType", QStringLiteral("daily")}, {"digestType", QStringLiteral("Monthly")},
                {"trend", QStringLiteral("stable")}, {"topCause", QStringLiteral("isp")},
                {"causeDistribution", array({QStringLiteral("ISP")})},
                {"causeDistribution", array({QStringLiteral("ISP"), 1, QStringLiteral("WiFi")})},
                {"causeDistribution", array({QStringLiteral("isp"), 1})},
                {"causeDistribution", array({QStringLiteral("ISP"), 1.5})},
                {"causeDistribution", array({1, QStringLiteral("ISP")})},
                {"causeDistribution", QJsonObject{{QStringLiteral("ISP"), 1}}},
                {"severityDistribution", array({QStringLiteral("Minor"), 1})},
                {"severityDistribution", array({QStringLiteral("minor"), 1, QStringLiteral("severe")})},
                {"significantEvents", array({digestEventLowerCase})}}),
        recordCase("DigestPeriod", test::fullDigestPeriod(), test::fullDigestPeriod(), {}, {{"incidentCount", 2.5}}),
        recordCase("DigestEvent", test::fullDigestEvent(), test::fullDigestEvent(), {},
            {{"severity", QStringLiteral("Critical")}, {"cause", QStringLiteral("dns")}}),
    };
}

class RecordJson : public testing::TestWithParam<RecordCase> {};

TEST_P(RecordJson, RoundTripsAndLeavesAbsentOptionalsOut)
{
    const RecordCase &c = GetParam();
    EXPECT_TRUE(c.roundTripsThroughText());
    EXPECT_EQ(c.reencode(c.full), c.full);
    EXPECT_EQ(c.reencode(c.minimal), c.minimal);
    // The minimal form is the full one without the optional keys, and nothing else.
    const QStringList fullKeys = c.full.keys();
    QSet<QString> expected(fullKeys.begin(), fullKeys.end());
    expected.subtract(c.optionalKeys);
    const QStringList minimalKeys = c.minimal.keys();
    EXPECT_EQ(QSet<QString>(minimalKeys.begin(), minimalKeys.end()), expected);
    for (const QString &key : c.optionalKeys)
        EXPECT_TRUE(c.full.contains(key)) << key.toStdString();
}

TEST_P(RecordJson, RequiredKeysMissingNullOrMistypedRefuse)
{
    const RecordCase &c = GetParam();
    for (const QString &key : c.full.keys()) {
        QJsonObject mistyped = c.full;
        mistyped.insert(key, otherType(c.full.value(key)));
        EXPECT_EQ(c.reencode(mistyped), std::nullopt) << key.toStdString();
        if (c.optionalKeys.contains(key))
            continue;
        QJsonObject missing = c.full;
        missing.remove(key);
        EXPECT_EQ(c.reencode(missing), std::nullopt) << key.toStdString();
        QJsonObject null = c.full;
        null.insert(key, QJsonValue::Null);
        EXPECT_EQ(c.reencode(null), std::nullopt) << key.toStdString();
    }
}

TEST_P(RecordJson, OptionalKeysMissingOrNullReadAsAbsent)
{
    const RecordCase &c = GetParam();
    for (const QString &key : c.optionalKeys) {
        QJsonObject expected = c.full;
        expected.remove(key);
        QJsonObject null = c.full;
        null.insert(key, QJsonValue::Null);
        EXPECT_EQ(c.reencode(null), expected) << key.toStdString();
        EXPECT_EQ(c.reencode(expected), expected) << key.toStdString();
    }
}

TEST_P(RecordJson, UnknownKeysAreIgnored)
{
    const RecordCase &c = GetParam();
    QJsonObject extra = c.full;
    extra.insert(QStringLiteral("addedLater"), QStringLiteral("anything"));
    extra.insert(QStringLiteral("nested"), QJsonObject{{QStringLiteral("a"), 1}});
    EXPECT_EQ(c.reencode(extra), c.full);
}

TEST_P(RecordJson, WrongEnumerationTextsAndMalformedValuesRefuse)
{
    const RecordCase &c = GetParam();
    for (const auto &[key, value] : c.refused) {
        QJsonObject bad = c.full;
        bad.insert(key, value);
        EXPECT_EQ(c.reencode(bad), std::nullopt)
            << key.toStdString() << " = " << QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Insight, RecordJson, testing::ValuesIn(recordCases()),
    [](const testing::TestParamInfo<RecordCase> &info) { return std::string(info.param.name); });

// --- particular forms -----------------------------------------------------------------------------

TEST(RecordJsonForms, DatesAreSecondsSince1970LikeEveryStoredRecord)
{
    const QJsonObject o = test::fullAnalysis().toJson();
    ASSERT_TRUE(o.value(QStringLiteral("timestamp")).isDouble());
    EXPECT_DOUBLE_EQ(o.value(QStringLiteral("timestamp")).toDouble(), 1741184730.25);
    EXPECT_EQ(o.value(QStringLiteral("confidence")).toString(), QStringLiteral("High"));
    EXPECT_EQ(o.value(QStringLiteral("primaryCause")).toObject().value(QStringLiteral("cause")).toString(),
        QStringLiteral("ISP Congestion"));
}

TEST(RecordJsonForms, EnumerationKeyedMapsAreFlatArrays)
{
    AlertDigest digest = test::fullDigest();
    digest.causeDistribution = {{CauseCategory::wifi, 1}, {CauseCategory::isp, 3}};
    const QJsonArray causes = digest.toJson().value(QStringLiteral("causeDistribution")).toArray();
    ASSERT_EQ(causes.size(), 4);

    // Either order of the pairs reads as the same map.
    for (const QJsonArray &order : {array({QStringLiteral("ISP"), 3, QStringLiteral("WiFi"), 1}),
             array({QStringLiteral("WiFi"), 1, QStringLiteral("ISP"), 3})}) {
        QJsonObject o = digest.toJson();
        o.insert(QStringLiteral("causeDistribution"), order);
        const auto read = AlertDigest::fromJson(o);
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, digest);
    }

    // A key given twice: the later pair wins.
    QJsonObject twice = digest.toJson();
    twice.insert(QStringLiteral("severityDistribution"),
        array({QStringLiteral("minor"), 1, QStringLiteral("critical"), 2, QStringLiteral("minor"), 7}));
    const auto read = AlertDigest::fromJson(twice);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->severityDistribution, (std::map<Severity, int>{{Severity::minor, 7}, {Severity::critical, 2}}));

    // An empty map is an empty array.
    digest.causeDistribution.clear();
    EXPECT_EQ(digest.toJson().value(QStringLiteral("causeDistribution")).toArray(), QJsonArray());
    EXPECT_EQ(throughText(digest), digest);
}

TEST(RecordJsonForms, EmptyObjectIsAFingerprintWithNothingKnown)
{
    const auto empty = NetworkFingerprint::fromJson(QJsonObject());
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, NetworkFingerprint{});
    EXPECT_TRUE(NetworkFingerprint{}.toJson().isEmpty());
}

TEST(RecordJsonForms, HopWithoutNameHasNoHostnameKey)
{
    TracerouteHop hop = test::fullHop();
    hop.hostname.reset();
    EXPECT_FALSE(hop.toJson().contains(QStringLiteral("hostname")));
    EXPECT_EQ(throughText(hop), hop);
}

} // namespace
} // namespace tesmar
