#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <QTimer>

#include "Core/Protocols/MockTimeProvider.h"
#include "Utilities/DateFormatters.h"
#include "Views/Components/ChartAxis.h"
#include "Views/Components/LatencyHistogramView.h"
#include "Views/Components/LatencyStatsPresenter.h"
#include "Views/Components/LatencyStatsView.h"
#include "Views/Components/NetworkQualityScorePresenter.h"
#include "Views/Components/NetworkQualityScoreView.h"
#include "Views/Components/ProgressRing.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/UptimeStatsPresenter.h"
#include "Views/Components/UptimeStatsView.h"
#include "Views/Components/ViewNumbers.h"
#include "support/EventLoopWait.h"

namespace tesmar {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

NetworkMetric sample(std::optional<double> latency)
{
    NetworkMetric m;
    m.internetLatencyMs = latency;
    return m;
}

std::vector<NetworkMetric> samples(std::initializer_list<std::optional<double>> latencies)
{
    std::vector<NetworkMetric> list;
    for (const auto &l : latencies)
        list.push_back(sample(l));
    return list;
}

std::vector<qint64> counts(const std::vector<LatencyStatsPresenter::LatencyBucket> &buckets)
{
    std::vector<qint64> c;
    for (const auto &b : buckets)
        c.push_back(b.count);
    return c;
}

// MARK: - Conversions

TEST(ViewNumbers, ConversionsOfAbsurdValuesStayInRange)
{
    struct Case {
        double value;
        int expected;
    };
    const Case cases[] = {{nan, -7}, {inf, 100}, {-inf, 0}, {1e300, 100}, {-1e300, 0}, {42.5, 43}, {99.4, 99}};
    for (const Case &c : cases)
        EXPECT_EQ(ViewNumbers::roundedInt(c.value, 0, 100, -7), c.expected) << c.value;
    EXPECT_EQ(ViewNumbers::fraction(nan), 0);
    EXPECT_EQ(ViewNumbers::fraction(inf), 1);
    EXPECT_EQ(ViewNumbers::fraction(-3), 0);
    EXPECT_EQ(ViewNumbers::fraction(0.25), 0.25);
}

// MARK: - Quality score

TEST(NetworkQualityScorePresenter, BandsColourTheScoreAndEachComponent)
{
    struct Case {
        int value;
        NamedColor expected;
    };
    const Case cases[] = {{100, ThemeColors::statusGood()}, {80, ThemeColors::statusGood()}, {79, ThemeColors::statusWarning()},
        {60, ThemeColors::statusWarning()}, {59, ThemeColors::statusBad()}, {0, ThemeColors::statusBad()},
        {101, ThemeColors::statusBad()}, {-1, ThemeColors::statusBad()}};
    for (const Case &c : cases) {
        EXPECT_EQ(NetworkQualityScorePresenter::bandColor(c.value), c.expected) << c.value;
        const NetworkQualityScorePresenter p(DatabaseService::NetworkQualityScore{c.value, 0, 0, 0, 0});
        EXPECT_EQ(p.scoreColor(), c.expected) << c.value;
        NamedColor faded = c.expected;
        faded.opacity = 0.8;
        EXPECT_EQ(p.scoreGradient(), (ColorGradient{{c.expected, faded}})) << c.value;
    }
}

TEST(NetworkQualityScorePresenter, ComponentsInOrderWithBarsFromEmptyToFull)
{
    const NetworkQualityScorePresenter p(DatabaseService::NetworkQualityScore{75, 0, 100, 150, -5});
    const auto c = p.components();
    ASSERT_EQ(c.size(), 4u);
    const char *titles[] = {"Latency", "Packet Loss", "Stability", "Uptime"};
    const char *icons[] = {"clock", "arrow.down.circle", "waveform.path", "checkmark.circle"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(c[i].title, QString::fromLatin1(titles[i]));
        EXPECT_EQ(c[i].icon, QString::fromLatin1(icons[i]));
    }
    EXPECT_EQ(c[0].fill, 0.0);
    EXPECT_EQ(c[0].color, ThemeColors::statusBad());
    EXPECT_EQ(c[1].fill, 1.0);
    EXPECT_EQ(c[1].valueText, QStringLiteral("100"));
    EXPECT_EQ(c[2].fill, 1.0); // a value past 100 never overflows its bar
    EXPECT_EQ(c[3].fill, 0.0);
    EXPECT_EQ(p.grade(), DatabaseService::NetworkQualityScore{75}.grade());
}

TEST(NetworkQualityScorePresenter, RingAndNumberFollowTheAnimatedValueWithinTheTarget)
{
    EXPECT_EQ(NetworkQualityScorePresenter::ringFraction(0), 0.0);
    EXPECT_EQ(NetworkQualityScorePresenter::ringFraction(86), 0.86);
    EXPECT_EQ(NetworkQualityScorePresenter::ringFraction(103), 1.0);
    EXPECT_EQ(NetworkQualityScorePresenter::ringFraction(nan), 0.0);
    EXPECT_EQ(NetworkQualityScorePresenter::centreText(42.4, 86), QStringLiteral("42"));
    EXPECT_EQ(NetworkQualityScorePresenter::centreText(88.1, 86), QStringLiteral("86")); // spring overshoot
    EXPECT_EQ(NetworkQualityScorePresenter::centreText(nan, 86), QStringLiteral("0"));
    // On the way down from 82 to 40 the number stays between the two, overshoot or not.
    EXPECT_EQ(NetworkQualityScorePresenter::centreText(60.4, 82, 40), QStringLiteral("60"));
    EXPECT_EQ(NetworkQualityScorePresenter::centreText(37.2, 82, 40), QStringLiteral("40"));
    EXPECT_EQ(NetworkQualityScorePresenter::centreText(nan, 82, 40), QStringLiteral("82"));
}

// The number in the ring and the grade under it tell of one score: a new score on screen sweeps the
// ring and its number to it, as the grade, verdict and bars change at once.
TEST(NetworkQualityScoreView, SweepsToTheScoreAfterAppearingAndFollowsANewScore)
{
    NetworkQualityScoreView view(DatabaseService::NetworkQualityScore{82, 90, 100, 60, 50});
    EXPECT_EQ(view.centreText(), QStringLiteral("0"));
    EXPECT_EQ(view.gradeDescriptionText(), QStringLiteral("Very Good"));
    view.show();
    EXPECT_EQ(view.animatedScore(), 0.0); // nothing moves before the delay
    EXPECT_TRUE(view.isSweeping());
    // The spring overshoots: the value passes the score on its way, so the sweep is awaited to its end.
    int highest = 0;
    ASSERT_TRUE(test::waitUntil([&] {
        highest = std::max(highest, view.centreText().toInt());
        return !view.isSweeping();
    }, 5000));
    EXPECT_DOUBLE_EQ(view.animatedScore(), 82);
    EXPECT_EQ(view.centreText(), QStringLiteral("82"));
    EXPECT_EQ(highest, 82) << "the number showed the overshoot";

    view.setScore(DatabaseService::NetworkQualityScore{40, 10, 20, 30, 100});
    EXPECT_EQ(view.gradeDescriptionText(), DatabaseService::NetworkQualityScore{40}.gradeDescription());
    const auto readings = view.componentReadings();
    ASSERT_EQ(readings.size(), 4u);
    EXPECT_EQ(readings[3].first, QStringLiteral("100"));
    EXPECT_DOUBLE_EQ(readings[3].second, 1.0);
    // On its way down the number never shows more than it swept from, nor less than it sweeps to.
    EXPECT_TRUE(view.isSweeping());
    int lowest = 82;
    highest = 0;
    ASSERT_TRUE(test::waitUntil([&] {
        lowest = std::min(lowest, view.centreText().toInt());
        highest = std::max(highest, view.centreText().toInt());
        return !view.isSweeping();
    }, 5000));
    EXPECT_LE(highest, 82);
    EXPECT_EQ(lowest, 40);
    EXPECT_DOUBLE_EQ(view.animatedScore(), 40);
    EXPECT_EQ(view.centreText(), QStringLiteral("40"));
    EXPECT_NEAR(view.ring()->fraction(), 0.40, 0.001);

    // A score that changes only its parts leaves the ring where it is.
    view.setScore(DatabaseService::NetworkQualityScore{40, 90, 90, 90, 90});
    EXPECT_FALSE(view.isSweeping());
    EXPECT_DOUBLE_EQ(view.animatedScore(), 40);
}

// MARK: - Latency statistics

TEST(LatencyStatsPresenter, BucketsAreHalfOpenAndEverythingFromTheLastBoundIsInTheLastBucket)
{
    struct Case {
        double latency;
        int bucket;
    };
    const Case cases[] = {{0, 0}, {19.999, 0}, {20, 1}, {49.9, 1}, {50, 2}, {99.99, 2}, {100, 3}, {199.9, 3}, {200, 4},
        {9999, 4}, {10000, 4}, {1e9, 4}};
    for (const Case &c : cases) {
        std::vector<qint64> expected(5, 0);
        expected[c.bucket] = 1;
        EXPECT_EQ(counts(LatencyStatsPresenter::calculateBuckets(samples({c.latency}))), expected) << c.latency;
    }
}

TEST(LatencyStatsPresenter, EachLatencyCountsOnceAndUnreadableValuesNotAtAll)
{
    const auto buckets = LatencyStatsPresenter::calculateBuckets(
        samples({5, 20, 50, 100, 200, std::nullopt, nan, inf, -inf, -3, 12000, 4.9}));
    ASSERT_EQ(buckets.size(), 5u);
    EXPECT_EQ(counts(buckets), (std::vector<qint64>{2, 1, 1, 1, 2}));
    const char *labels[] = {"0-20", "20-50", "50-100", "100-200", "200+"};
    const double midpoints[] = {10, 35, 75, 150, 250};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(buckets[i].range, QString::fromLatin1(labels[i]));
        EXPECT_EQ(buckets[i].midpoint, midpoints[i]);
    }
    // Near 5 ms: all five bars laid out, four of them empty.
    EXPECT_EQ(counts(LatencyStatsPresenter::calculateBuckets(samples({5, 5.2, 4.8}))), (std::vector<qint64>{3, 0, 0, 0, 0}));
    // No sample with a latency: no buckets; no samples at all: none either.
    EXPECT_TRUE(LatencyStatsPresenter::calculateBuckets(samples({std::nullopt, std::nullopt})).empty());
    EXPECT_TRUE(LatencyStatsPresenter::calculateBuckets({}).empty());
}

TEST(LatencyStatsPresenter, BucketColoursByMidpoint)
{
    struct Case {
        double midpoint;
        NamedColor expected;
    };
    const Case cases[] = {{10, ThemeColors::statusGood()}, {29.9, ThemeColors::statusGood()}, {30, ThemeColors::statusGood(0.7)},
        {35, ThemeColors::statusGood(0.7)}, {75, ThemeColors::statusWarning()}, {149.9, ThemeColors::statusWarning()},
        {150, ThemeColors::statusBad()}, {250, ThemeColors::statusBad()}, {-1, ThemeColors::statusBad()}};
    for (const Case &c : cases)
        EXPECT_EQ(LatencyStatsPresenter::bucketColor(c.midpoint), c.expected) << c.midpoint;
}

TEST(LatencyStatsPresenter, StatBoxesAndCountTexts)
{
    DatabaseService::LatencyStats stats{123.456, 0, 999.95, 20.04, 61.25, 0.05, 1};
    const LatencyStatsPresenter p(stats, {});
    EXPECT_EQ(p.sampleCountText(), QStringLiteral("1 samples"));
    const auto boxes = p.statBoxes();
    ASSERT_EQ(boxes.size(), 6u);
    const std::pair<const char *, NamedColor> expected[] = {{"Average", ThemeColors::primaryPurple()},
        {"Minimum", ThemeColors::statusGood()}, {"Maximum", ThemeColors::statusBad()}, {"Median", ThemeColors::accentOrange()},
        {"95th %ile", ThemeColors::statusWarning()}, {"Std Dev", ThemeColors::textSecondary()}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(boxes[i].title, QString::fromLatin1(expected[i].first));
        EXPECT_EQ(boxes[i].color, expected[i].second);
        EXPECT_TRUE(boxes[i].value.endsWith(QStringLiteral(" ms")));
    }
    EXPECT_EQ(boxes[0].value, QStringLiteral("123.5 ms"));
    EXPECT_EQ(boxes[1].value, QStringLiteral("0.0 ms"));
    EXPECT_EQ(boxes[5].value, QStringLiteral("0.1 ms"));
    EXPECT_FALSE(p.showsHistogram());
    EXPECT_TRUE(LatencyStatsPresenter(stats, samples({std::nullopt})).showsHistogram());
}

TEST(LatencyStatsView, HistogramSectionOnlyWithRecentSamples)
{
    DatabaseService::LatencyStats stats{20, 5, 90, 18, 60, 9, 3};
    LatencyStatsView view(stats, {});
    EXPECT_EQ(view.sampleCountText(), QStringLiteral("3 samples"));
    EXPECT_EQ(view.statBoxTexts().size(), 6u);
    EXPECT_EQ(view.statBoxTexts()[4], std::make_pair(QStringLiteral("95th %ile"), QStringLiteral("60.0 ms")));
    EXPECT_FALSE(view.showsHistogram());

    view.setData(stats, samples({std::nullopt}));
    EXPECT_TRUE(view.showsHistogram()); // an empty chart with its axes
    EXPECT_TRUE(view.histogram()->buckets().empty());

    view.setData(stats, samples({5, 25, 250}));
    view.resize(500, view.sizeHint().height());
    ASSERT_EQ(view.histogram()->buckets().size(), 5u);
    EXPECT_EQ(view.histogram()->height(), LatencyHistogramView::chartHeight);
}

TEST(LatencyHistogramView, BarsGrowWithTheirCountsWithinThePlot)
{
    LatencyHistogramView chart;
    chart.resize(400, LatencyHistogramView::chartHeight);
    chart.setBuckets(LatencyStatsPresenter::calculateBuckets(samples({5, 6, 7, 8, 30, 30, 300})));
    const auto bars = chart.barRects();
    ASSERT_EQ(bars.size(), 5u);
    EXPECT_GT(bars[0].height(), bars[1].height());
    EXPECT_GT(bars[1].height(), bars[4].height());
    EXPECT_EQ(bars[2].height(), 0);
    for (std::size_t i = 1; i < bars.size(); ++i)
        EXPECT_GT(bars[i].left(), bars[i - 1].right()); // in order, apart
    EXPECT_DOUBLE_EQ(bars[0].bottom(), bars[4].bottom());
    EXPECT_GE(bars[0].top(), 0);
}

// MARK: - Uptime

TEST(UptimeStatsPresenter, GradientBands)
{
    using G = ColorGradient;
    const G good{{ThemeColors::statusGood(), ThemeColors::statusGood(0.8)}};
    const G goodToWarning{{ThemeColors::statusGood(0.8), ThemeColors::statusWarning()}};
    const G warning{{ThemeColors::statusWarning(), ThemeColors::statusWarning(0.8)}};
    const G bad{{ThemeColors::statusBad(), ThemeColors::statusBad(0.8)}};
    struct Case {
        double p;
        G expected;
    };
    const Case cases[] = {{100, good}, {99, good}, {98.99, goodToWarning}, {95, goodToWarning}, {94.99, warning},
        {90, warning}, {89.99, bad}, {0, bad}, {100.01, bad}, {-1, bad}, {nan, bad}};
    for (const Case &c : cases)
        EXPECT_EQ(UptimeStatsPresenter::gradient(c.p), c.expected) << c.p;
}

TEST(UptimeStatsPresenter, EmptyStoreShowsZerosAndNoFooter)
{
    const UptimeStatsPresenter p(DatabaseService::UptimeStats{});
    EXPECT_EQ(p.centreText(), QStringLiteral("0.0%"));
    const auto rows = p.rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (UptimeStatsPresenter::Row{QStringLiteral("checkmark.circle.fill"), QStringLiteral("Connected Checks"),
                           QStringLiteral("0 / 0"), ThemeColors::statusGood()}));
    EXPECT_EQ(rows[1], (UptimeStatsPresenter::Row{QStringLiteral("clock.fill"), QStringLiteral("Current Uptime"),
                           DateFormatters::formatDuration(0), ThemeColors::primaryPurple()}));
    EXPECT_EQ(rows[2], (UptimeStatsPresenter::Row{QStringLiteral("trophy.fill"), QStringLiteral("Longest Uptime"),
                           DateFormatters::formatDuration(0), ThemeColors::accentOrange()}));
    EXPECT_EQ(p.gradient(), UptimeStatsPresenter::gradient(0));
    EXPECT_FALSE(p.footer(dateFromSecondsSince1970(1e9)).has_value());
}

// Found in use: "Current Uptime 2m 4s" above "Longest Uptime 2m 2s", the longest run counted only
// to the newest sample and the current one to now.
TEST(UptimeStatsPresenter, TheLongestUptimeIsNeverShorterThanTheCurrentOne)
{
    const struct {
        double longest, current;
        double shown;
    } cases[] = {
        {122, 124, 124},    // the open run is the longest: counted to now
        {7200, 124, 7200},  // an earlier run was longer
        {100, 0, 100},      // nothing open
    };
    for (const auto &c : cases) {
        DatabaseService::UptimeStats stats;
        stats.longestUptimeSeconds = c.longest;
        stats.currentUptimeSeconds = c.current;
        const auto rows = UptimeStatsPresenter(stats).rows();
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[1].value, DateFormatters::formatDuration(c.current));
        EXPECT_EQ(rows[2].value, DateFormatters::formatDuration(c.shown)) << c.longest << " / " << c.current;
    }
}

TEST(UptimeStatsPresenter, FooterNeedsBothCheckTimes)
{
    const Date now = dateFromSecondsSince1970(1'800'000'000);
    DatabaseService::UptimeStats stats;
    stats.totalChecks = 1000;
    stats.connectedChecks = 995;
    stats.uptimePercentage = 99.5;
    stats.firstCheckTime = now - std::chrono::duration<double>(86400 * 3);
    EXPECT_FALSE(UptimeStatsPresenter(stats).footer(now).has_value());
    stats.lastCheckTime = now - std::chrono::duration<double>(7200);
    const auto footer = UptimeStatsPresenter(stats).footer(now);
    ASSERT_TRUE(footer.has_value());
    EXPECT_EQ(footer->monitoringSince, DateFormatters::readable(*stats.firstCheckTime));
    EXPECT_EQ(footer->lastCheck, QStringLiteral("2h ago"));
    EXPECT_EQ(UptimeStatsPresenter(stats).rows()[0].value, QStringLiteral("995 / 1000"));
    stats.firstCheckTime.reset();
    EXPECT_FALSE(UptimeStatsPresenter(stats).footer(now).has_value());
}

TEST(UptimeStatsView, ArcSpringsToThePercentageAfterAppearingWhileTheTextShowsItAtOnce)
{
    MockTimeProvider clock(dateFromSecondsSince1970(1'800'000'000));
    DatabaseService::UptimeStats stats;
    stats.uptimePercentage = 97.3;
    stats.totalChecks = 1000;
    stats.connectedChecks = 973;
    UptimeStatsView view(stats, clock);
    EXPECT_FALSE(view.showsFooter());
    EXPECT_EQ(view.ring()->fraction(), 0.0);
    ASSERT_FALSE(view.ring()->centreLines().empty());
    EXPECT_EQ(view.ring()->centreLines().front().text, QStringLiteral("97.3%"));
    view.show();
    EXPECT_TRUE(view.isSweeping());
    // The spring overshoots: the value passes 97.3 on its way, so the arc is awaited to its end.
    ASSERT_TRUE(test::waitUntil([&] { return !view.isSweeping(); }, 5000));
    EXPECT_DOUBLE_EQ(view.animatedUptime(), 97.3);
    EXPECT_NEAR(view.ring()->fraction(), 0.973, 0.001);

    stats.uptimePercentage = 50;
    stats.firstCheckTime = clock.now() - std::chrono::duration<double>(600);
    stats.lastCheckTime = clock.now();
    view.setStats(stats);
    EXPECT_NEAR(view.ring()->fraction(), 0.973, 0.001); // the arc stays until the card reappears
    EXPECT_EQ(view.ring()->centreLines().front().text, QStringLiteral("50.0%"));
    EXPECT_EQ(view.ring()->gradient(), UptimeStatsPresenter::gradient(50));
    EXPECT_TRUE(view.showsFooter());
    EXPECT_EQ(view.footerTexts().second, QStringLiteral("Just now"));
}

// With monitoring paused no new statistics come: the last check's age is still told afresh while
// the card is on screen, and when it comes back on screen, instead of "Just now" for ever.
TEST(UptimeStatsView, TheLastChecksAgeGrowsWithoutNewStatistics)
{
    MockTimeProvider clock(dateFromSecondsSince1970(1'800'000'000));
    DatabaseService::UptimeStats stats;
    stats.uptimePercentage = 99;
    stats.firstCheckTime = clock.now() - std::chrono::duration<double>(3600);
    stats.lastCheckTime = clock.now();
    UptimeStatsView view(stats, clock);
    EXPECT_FALSE(view.ageTimer()->isActive()) << "nothing to tell off screen";
    view.show();
    EXPECT_EQ(view.footerTexts().second, QStringLiteral("Just now"));
    ASSERT_TRUE(view.ageTimer()->isActive());
    EXPECT_LE(view.ageTimer()->interval(), 60'000);

    clock.advance(5 * 60 + 10);
    view.ageTimer()->setInterval(0); // its next turn now rather than in its own time
    ASSERT_TRUE(test::waitUntil([&] { return view.footerTexts().second == QStringLiteral("5m ago"); }, 5000));

    view.hide();
    EXPECT_FALSE(view.ageTimer()->isActive());
    clock.advance(2 * 3600);
    view.show();
    EXPECT_EQ(view.footerTexts().second, QStringLiteral("2h ago"));
}

TEST(UptimeStatsView, PercentageThatIsNotANumberLeavesTheArcEmpty)
{
    DatabaseService::UptimeStats stats;
    stats.uptimePercentage = nan;
    UptimeStatsView view(stats);
    view.show();
    test::spin(UptimeStatsView::appearDelayMs + 100);
    EXPECT_EQ(view.ring()->fraction(), 0.0);
}

} // namespace
} // namespace tesmar

namespace tesmar {
namespace {

TEST(ChartAxis, NiceTicksCoverTheMaximumInRoundSteps)
{
    struct Case {
        double maximum;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {0, {0, 1}},
        {-4, {0, 1}},
        {std::numeric_limits<double>::quiet_NaN(), {0, 1}},
        {std::numeric_limits<double>::infinity(), {0, 1}},
        {1, {0, 1}},
        {3, {0, 1, 2, 3}},
        {10, {0, 5, 10}},
        {11, {0, 5, 10, 15}},
        {97, {0, 50, 100}},
        {1234, {0, 500, 1000, 1500}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ChartAxis::niceTicks(c.maximum, 3), c.expected) << c.maximum;
}

} // namespace
} // namespace tesmar
