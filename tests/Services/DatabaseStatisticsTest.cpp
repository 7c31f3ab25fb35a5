#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>

#include "Core/Protocols/MockTimeProvider.h"
#include "Services/DatabaseService.h"
#include "Services/StoreTestSupport.h"
#include "support/TestEnvironment.h"

namespace tesmar {
namespace {

using test::makeMetric;
using test::RawDb;
using UptimeStats = DatabaseService::UptimeStats;
using LatencyStats = DatabaseService::LatencyStats;
using Score = DatabaseService::NetworkQualityScore;

constexpr double kStatisticsNow = 1'700'000'000.0;

// MARK: - Straightforward reference implementations

// Two connected samples further apart than this are two runs (two of the longest interval between
// checks).
constexpr double kRunGap = 120;

struct ReferenceRuns {
    double longest = 0; // of the runs closed
    std::optional<double> runStart;
    std::optional<double> lastConnected;
};

// The runs of connected samples over `samples` (oldest first) dated no later than `upTo`.
ReferenceRuns referenceRuns(const std::vector<NetworkMetric> &samples, double upTo)
{
    ReferenceRuns r;
    const auto close = [&r] {
        if (r.runStart)
            r.longest = std::max(r.longest, *r.lastConnected - *r.runStart);
        r.runStart.reset();
        r.lastConnected.reset();
    };
    for (const NetworkMetric &m : samples) {
        const double t = secondsSince1970(m.timestamp);
        if (t > upTo)
            break;
        if (!m.internetReachable) {
            close();
            continue;
        }
        if (r.lastConnected && t - *r.lastConnected > kRunGap)
            close();
        if (!r.runStart)
            r.runStart = t;
        r.lastConnected = t;
    }
    return r;
}

// `lastAdded`: the date of the row added last. The run going on is the one open at the newest
// sample, or else the one open at the last sample dated no later than the row added last, while
// its last sample lies within a run's gap of now.
UptimeStats referenceUptime(const std::vector<NetworkMetric> &samples, Date now, double lastAdded)
{
    UptimeStats s;
    s.totalChecks = static_cast<qint64>(samples.size());
    s.connectedChecks = std::count_if(samples.begin(), samples.end(), [](const NetworkMetric &m) { return m.internetReachable; });
    s.uptimePercentage = samples.empty() ? 0.0 : double(s.connectedChecks) / double(s.totalChecks) * 100.0;
    const ReferenceRuns all = referenceRuns(samples, std::numeric_limits<double>::infinity());
    s.longestUptimeSeconds = all.runStart ? std::max(all.longest, *all.lastConnected - *all.runStart) : all.longest;
    const double at = secondsSince1970(now);
    const auto goingOn = [at](const ReferenceRuns &r) -> std::optional<double> {
        if (!r.runStart || std::abs(at - *r.lastConnected) > kRunGap)
            return std::nullopt;
        return std::max(0.0, at - *r.runStart);
    };
    s.currentUptimeSeconds = goingOn(all).value_or(goingOn(referenceRuns(samples, lastAdded)).value_or(0.0));
    if (!samples.empty()) {
        s.firstCheckTime = samples.front().timestamp;
        s.lastCheckTime = samples.back().timestamp;
    }
    return s;
}

// Every sample of the last `hours`, oldest first.
std::vector<NetworkMetric> windowSamples(DatabaseService &db, int hours)
{
    std::vector<NetworkMetric> samples;
    db.forEachMetric(hours, DatabaseService::unlimited, [&samples](const NetworkMetric &m) { samples.push_back(m); });
    return samples;
}

std::optional<LatencyStats> referenceLatency(const std::vector<NetworkMetric> &samples)
{
    std::vector<double> values;
    for (const NetworkMetric &m : samples) {
        if (m.internetLatencyMs)
            values.push_back(*m.internetLatencyMs);
    }
    if (values.empty())
        return std::nullopt;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    LatencyStats s;
    s.minimum = values.front();
    s.maximum = values.back();
    double sum = 0;
    for (double v : values)
        sum += v;
    s.average = sum / double(n);
    s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    s.p95 = values[std::min(size_t(std::trunc(double(n) * 0.95)), n - 1)];
    double squares = 0;
    for (double v : values)
        squares += std::pow(v - s.average, 2);
    s.standardDeviation = std::sqrt(squares / double(n));
    s.sampleCount = qint64(n);
    return s;
}

// The date of the row added last (-infinity without rows), exactly.
double lastAddedTimestamp(RawDb &raw)
{
    const std::string text = raw.value("SELECT printf('%.17g', timestamp) FROM health_checks ORDER BY rowid DESC LIMIT 1");
    return text.empty() ? -std::numeric_limits<double>::infinity() : std::stod(text);
}

void expectMatchesReference(DatabaseService &db, RawDb &raw, const MockTimeProvider &clock, int hours)
{
    ASSERT_EQ(db.getUptimeStats(), referenceUptime(db.loadAllMetrics(), clock.now(), lastAddedTimestamp(raw)));
    ASSERT_EQ(db.getLatencyStats(hours), referenceLatency(windowSamples(db, hours)));
}

// MARK: - Against the reference

// Two store objects and a plain connection (as another program's, without recursive triggers) on
// one scratch file, the clock at kStatisticsNow.
struct SharedStore {
    SharedStore()
    {
        EXPECT_TRUE(a.initialize());
        EXPECT_TRUE(b.initialize());
        raw.emplace(path);
    }

    test::ScratchDir dir;
    const QString path = dir.file(QStringLiteral("metrics.db"));
    MockTimeProvider clock{dateFromSecondsSince1970(kStatisticsNow)};
    DatabaseService a{path, clock};
    DatabaseService b{path, clock};
    std::optional<RawDb> raw;
};


// Small random histories changed between calls by this object, by another object on the same file
// and by a plain connection that has no recursive triggers (as another program would).
TEST(StatisticsReference, RandomHistoriesChangedByEveryKindOfWriter)
{
    for (unsigned seed = 1; seed <= 16; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        SharedStore store;
        MockTimeProvider &clock = store.clock;
        DatabaseService &a = store.a;
        DatabaseService &b = store.b;
        RawDb &raw = *store.raw;
        std::mt19937 rng(seed);
        auto uniform = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

        double t = kStatisticsNow - 3 * 86400.0; // time of the newest sample appended so far
        auto sample = [&](double ts) {
            const bool connected = uniform(0, 3) != 0;
            std::optional<double> latency;
            if (uniform(0, 4) != 0)
                latency = uniform(1, 60) + (uniform(0, 1) ? 0.5 : 0.0); // ties on purpose
            NetworkMetric m = makeMetric(ts, connected, latency);
            m.jitterMs = uniform(0, 5);
            return m;
        };
        auto nextTime = [&]() {
            const double gaps[] = {0, 0.5, 2, 2, 2, 2, 30, 600, 3600, 20000};
            t += gaps[uniform(0, 9)];
            if (clock.now() < dateFromSecondsSince1970(t))
                clock.set(dateFromSecondsSince1970(t + uniform(0, 3)));
            return t;
        };
        auto anyStoredId = [&]() -> std::optional<std::string> {
            const std::string id = raw.value("SELECT id FROM health_checks ORDER BY random() LIMIT 1");
            if (id.empty())
                return std::nullopt;
            return id;
        };

        for (int step = 0; step < 70; ++step) {
            const int op = uniform(0, 99);
            if (op < 35) {
                for (int i = uniform(1, 6); i > 0; --i)
                    ASSERT_TRUE(a.saveMetric(sample(nextTime())));
            } else if (op < 45) {
                for (int i = uniform(1, 4); i > 0; --i)
                    ASSERT_TRUE(b.saveMetric(sample(nextTime())));
            } else if (op < 53) {
                // Out of order: earlier than the newest sample.
                ASSERT_TRUE(b.saveMetric(sample(t - uniform(0, 4 * 86400))));
            } else if (op < 57) {
                // The same sample saved again with other values.
                if (auto id = anyStoredId()) {
                    NetworkMetric m = sample(std::stod(raw.value("SELECT timestamp FROM health_checks WHERE id = '" + *id + "'")));
                    m.id = *uuidFromText(QString::fromStdString(*id));
                    ASSERT_TRUE(b.saveMetric(m));
                }
            } else if (op < 61) {
                // Another program replaces a row without recursive triggers.
                if (auto id = anyStoredId()) {
                    ASSERT_EQ(raw.exec("INSERT OR REPLACE INTO health_checks SELECT id, timestamp + 1, gateway_reachable, "
                                       "1 - internet_reachable, gateway_latency_ms, internet_latency_ms + 7, packet_loss_percent, "
                                       "jitter_ms, http_status_code, http_response_time_ms, http_success, dns_resolution_time_ms, "
                                       "dns_success, ssid, interface_name, local_ip, gateway_ip FROM health_checks WHERE id = '" +
                                       *id + "'"),
                              "");
                }
            } else if (op < 64) {
                if (auto id = anyStoredId()) {
                    ASSERT_EQ(raw.exec("UPDATE health_checks SET internet_reachable = 1 - internet_reachable, "
                                       "internet_latency_ms = NULL WHERE id = '" + *id + "'"),
                              "");
                }
            } else if (op < 67) {
                if (auto id = anyStoredId()) {
                    ASSERT_EQ(raw.exec("DELETE FROM health_checks WHERE id = '" + *id + "'"), "");
                }
            } else if (op < 71) {
                ASSERT_TRUE(b.pruneOldData(uniform(1, 3)));
            } else if (op < 73) {
                ASSERT_TRUE(b.clearAllData());
            } else if (op < 77) {
                // A row no load can read: not a sample for the statistics either.
                ASSERT_EQ(raw.exec("INSERT INTO health_checks (id, timestamp, gateway_reachable, internet_reachable, "
                                   "internet_latency_ms, packet_loss_percent, http_success, dns_success) VALUES ('bad-" +
                                   std::to_string(step) + "', " + std::to_string(nextTime()) + ", 1, 1, 999, 0, 1, 1)"),
                          "");
            } else if (op < 81) {
                clock.advance(-uniform(1, 7200)); // the wall clock was set back
            } else if (op < 85) {
                raw.insertSamples({sample(t), sample(t)}); // equal timestamps, appended by another program
            } else if (op < 90) {
                // A run with the clock days ahead, set right after it: its samples stay dated ahead
                // of those that follow (which catch up with them in the end).
                const Date right = clock.now();
                double at = t + uniform(1, 3) * 86400.0 + uniform(0, 3600);
                for (int i = uniform(1, 5); i > 0; --i, at += 2) {
                    clock.set(dateFromSecondsSince1970(at + 1));
                    ASSERT_TRUE((uniform(0, 1) ? a : b).saveMetric(sample(at)));
                }
                expectMatchesReference(a, raw, clock, 24);
                if (HasFatalFailure())
                    return;
                clock.set(right);
            } else {
                clock.advance(uniform(0, 30000));
            }
            const int hours = uniform(0, 5) == 0 ? 1 : 24;
            expectMatchesReference(a, raw, clock, hours);
            if (HasFatalFailure())
                return;
        }
    }
}

TEST(StatisticsReference, TheLatencyWindowHoldsEverySampleOfItsRangeAndFollowsAppends)
{
    test::ScratchDir dir;
    const QString path = dir.file(QStringLiteral("metrics.db"));
    MockTimeProvider clock{dateFromSecondsSince1970(kStatisticsNow)};
    DatabaseService db(path, clock);
    ASSERT_TRUE(db.initialize());
    std::vector<NetworkMetric> metrics;
    for (int i = 0; i < DatabaseService::recentMetricsLimit + 10; ++i)
        metrics.push_back(makeMetric(kStatisticsNow - 3500 + i * 0.3, true, i % 3 ? std::optional<double>(i % 97) : std::nullopt));
    RawDb(path).insertSamples(metrics);
    auto expectWindowMatches = [&] { ASSERT_EQ(db.getLatencyStats(1), referenceLatency(windowSamples(db, 1))); };
    // More samples than a window load returns: the statistics count every one of them.
    expectWindowMatches();
    EXPECT_EQ(db.getLatencyStats(1)->sampleCount, (DatabaseService::recentMetricsLimit + 10) * 2 / 3);

    // Each append joins the window.
    for (int tick = 0; tick < 6; ++tick) {
        clock.advance(2);
        ASSERT_TRUE(db.saveMetric(makeMetric(secondsSince1970(clock.now()), true, tick % 3 ? 1000.0 + tick : 0.0)));
        expectWindowMatches();
    }
    // Most of the window ages out, then all of it.
    clock.advance(3000);
    expectWindowMatches();
    clock.advance(3600);
    EXPECT_FALSE(db.getLatencyStats(1).has_value());
}

// A run with the clock a day ahead left samples dated then; with the clock set right, every sample
// after them is dated earlier. The first of these changes the history (it is dated before the one
// added before it), and those that follow append to it: the history's change counter stays, so
// the statistics follow them without a pass over the history, and they stay those of a full walk,
// also once the clock catches up with the samples dated ahead. A sample put into the past is
// still a change.
TEST(StatisticsReference, SamplesDatedAheadChangeTheHistoryOnceAndTheStatisticsFollowTheAppends)
{
    SharedStore store;
    MockTimeProvider &clock = store.clock;
    DatabaseService &monitor = store.a;
    DatabaseService &dashboard = store.b;
    RawDb &raw = *store.raw;
    std::vector<NetworkMetric> history;
    for (int i = 0; i < 600; ++i)
        history.push_back(makeMetric(kStatisticsNow - 1202 + 2 * i, i % 97 != 0, 20.0 + i % 13));
    raw.insertSamples(history);
    const auto take = [&](double at, bool connected, double latency) {
        clock.set(dateFromSecondsSince1970(at + 0.3));
        ASSERT_TRUE(monitor.saveMetric(makeMetric(at, connected, latency)));
    };
    const double ahead = kStatisticsNow + 86400;
    for (int i = 0; i < 30; ++i)
        take(ahead + 2 * i, i < 20, 300.0 + i);
    expectMatchesReference(dashboard, raw, clock, 1);

    const std::optional<DatabaseService::HistoryTip> before = monitor.historyTip();
    ASSERT_TRUE(before);
    for (int tick = 0; tick < 40; ++tick) {
        take(kStatisticsNow + 2 * tick, tick % 11 != 5, 25.0 + tick);
        EXPECT_EQ(monitor.historyTip()->generation, before->generation + 1) << "only the first one is a change";
        expectMatchesReference(dashboard, raw, clock, 1);
        if (HasFatalFailure())
            return;
    }
    // A day later the samples taken sort among those dated ahead, then after them.
    for (int tick = 0; tick < 60; ++tick) {
        take(ahead - 21 + 2 * tick, true, 40.0 + tick % 7);
        EXPECT_EQ(monitor.historyTip()->generation, before->generation + 1);
        expectMatchesReference(dashboard, raw, clock, tick % 2 ? 1 : 24);
        if (HasFatalFailure())
            return;
    }
    raw.insertSamples({makeMetric(kStatisticsNow - 5000)});
    EXPECT_EQ(monitor.historyTip()->generation, before->generation + 2) << "a sample put into the past";
    expectMatchesReference(dashboard, raw, clock, 24);
}

// The 24-hour window holds the samples dated ahead by a clock that ran fast along with those taken
// since: these leave it when they are a window old, whatever lies ahead of them.
TEST(StatisticsReference, TheLatencyWindowLetsSamplesGoThatAreOlderThanOnesDatedAhead)
{
    test::ScratchDir dir;
    const QString path = dir.file(QStringLiteral("metrics.db"));
    MockTimeProvider clock{dateFromSecondsSince1970(kStatisticsNow + 3 * 3600)};
    DatabaseService db(path, clock);
    ASSERT_TRUE(db.initialize());
    RawDb raw(path);
    ASSERT_TRUE(db.saveMetric(makeMetric(kStatisticsNow + 5 * 3600, true, 500.0)));
    clock.set(dateFromSecondsSince1970(kStatisticsNow));
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(db.saveMetric(makeMetric(kStatisticsNow + 600 * i, true, 10.0 + i)));
        clock.set(dateFromSecondsSince1970(kStatisticsNow + 600 * i + 1));
        expectMatchesReference(db, raw, clock, 1);
        if (HasFatalFailure())
            return;
    }
    EXPECT_EQ(db.getLatencyStats(1)->sampleCount, 7) << "the last hour's six and the one dated ahead";
}

// MARK: - Uptime

struct UptimeCase {
    const char *name;
    std::vector<std::pair<double, bool>> samples; // seconds after the base, connected
    double now;                                   // seconds after the base
    qint64 connected;
    double longest;
    double current;
};

TEST(UptimeStats, FollowsTheRunsOfConnectedSamples)
{
    const double base = kStatisticsNow - 10000;
    const UptimeCase cases[] = {
        {"empty store", {}, 10, 0, 0, 0},
        {"run closed by a drop, one-sample open run", {{0, true}, {2, true}, {4, false}, {6, true}}, 10, 3, 2, 4},
        {"connected throughout", {{0, true}, {50, true}, {100, true}}, 130, 3, 100, 130},
        {"ends disconnected", {{0, true}, {10, true}, {20, false}}, 100, 2, 10, 0},
        {"never connected", {{0, false}, {5, false}}, 100, 0, 0, 0},
        {"the longer run is the open one", {{0, true}, {1, true}, {2, false}, {3, true}, {40, true}}, 45, 4, 37, 42},
        // The time the checks did not run is no uptime; two of the longest interval between checks
        // are still one run.
        {"a gap between checks ends a run", {{0, true}, {2, true}, {4, true}, {200, true}, {202, true}}, 203, 5, 4, 3},
        {"two minutes between checks", {{0, true}, {120, true}}, 121, 2, 120, 121},
        {"nothing checked for long since", {{0, true}, {2, true}}, 1000, 2, 2, 0},
        // A run with the clock a day ahead, then the clock set right: the samples stay, each run
        // stays apart, and the run going on now is the one of the samples taken since.
        {"samples dated a day ahead, then the clock set right",
            {{0, true}, {2, true}, {86400, true}, {86402, false}, {4, true}, {6, true}}, 7, 5, 6, 7},
        {"the newest sample dated ahead and connected", {{0, true}, {2, true}, {86400, true}, {4, true}}, 5, 4, 4, 5},
    };
    for (const UptimeCase &c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir dir;
        MockTimeProvider clock{dateFromSecondsSince1970(base + c.now)};
        DatabaseService db(dir.file(QStringLiteral("metrics.db")), clock);
        ASSERT_TRUE(db.initialize());
        for (const auto &[offset, connected] : c.samples)
            ASSERT_TRUE(db.saveMetric(makeMetric(base + offset, connected)));

        const UptimeStats s = db.getUptimeStats();
        EXPECT_EQ(s.totalChecks, qint64(c.samples.size()));
        EXPECT_EQ(s.connectedChecks, c.connected);
        EXPECT_EQ(s.uptimePercentage, c.samples.empty() ? 0.0 : double(c.connected) / double(c.samples.size()) * 100.0);
        EXPECT_EQ(s.longestUptimeSeconds, c.longest);
        EXPECT_EQ(s.currentUptimeSeconds, c.current);
        if (c.samples.empty()) {
            EXPECT_FALSE(s.firstCheckTime.has_value());
            EXPECT_FALSE(s.lastCheckTime.has_value());
        } else {
            const auto [oldest, newest] = std::minmax_element(c.samples.begin(), c.samples.end());
            EXPECT_EQ(s.firstCheckTime, dateFromSecondsSince1970(base + oldest->first));
            EXPECT_EQ(s.lastCheckTime, dateFromSecondsSince1970(base + newest->first));
        }
    }
}

TEST(UptimeStats, CurrentUptimeFollowsTheClockBetweenCalls)
{
    test::ScratchDir dir;
    MockTimeProvider clock{dateFromSecondsSince1970(kStatisticsNow)};
    DatabaseService db(dir.file(QStringLiteral("metrics.db")), clock);
    ASSERT_TRUE(db.initialize());
    ASSERT_TRUE(db.saveMetric(makeMetric(kStatisticsNow - 30)));
    EXPECT_EQ(db.getUptimeStats().currentUptimeSeconds, 30);
    clock.advance(60);
    EXPECT_EQ(db.getUptimeStats().currentUptimeSeconds, 90);
}

// MARK: - Latency

struct LatencyCase {
    const char *name;
    std::vector<double> values; // in the order stored
    double average, minimum, maximum, median, p95, deviation;
};

TEST(LatencyStats, FollowTheIndexRules)
{
    std::vector<double> twenty, hundred;
    for (int i = 1; i <= 20; ++i)
        twenty.push_back(i);
    for (int i = 100; i >= 1; --i)
        hundred.push_back(i);
    const LatencyCase cases[] = {
        {"four values", {10, 20, 30, 40}, 25, 10, 40, 25, 40, std::sqrt(125.0)},
        {"four values out of order", {40, 10, 30, 20}, 25, 10, 40, 25, 40, std::sqrt(125.0)},
        {"one value", {50}, 50, 50, 50, 50, 50, 0},
        {"odd count", {3, 1, 2}, 2, 1, 3, 2, 3, std::sqrt(2.0 / 3.0)},
        {"twenty values: p95 is element 19", twenty, 10.5, 1, 20, 10.5, 20, std::sqrt(33.25)},
        {"a hundred values: p95 is element 95", hundred, 50.5, 1, 100, 50.5, 96, std::sqrt(833.25)},
    };
    for (const LatencyCase &c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir dir;
        MockTimeProvider clock{dateFromSecondsSince1970(kStatisticsNow)};
        DatabaseService db(dir.file(QStringLiteral("metrics.db")), clock);
        ASSERT_TRUE(db.initialize());
        double t = kStatisticsNow - 3000;
        for (double v : c.values) {
            ASSERT_TRUE(db.saveMetric(makeMetric(t += 1, true, v)));
            ASSERT_TRUE(db.saveMetric(makeMetric(t += 1, false, std::nullopt))); // no latency: left out
        }
        const auto s = db.getLatencyStats(24);
        ASSERT_TRUE(s.has_value());
        EXPECT_DOUBLE_EQ(s->average, c.average);
        EXPECT_EQ(s->minimum, c.minimum);
        EXPECT_EQ(s->maximum, c.maximum);
        EXPECT_EQ(s->median, c.median);
        EXPECT_EQ(s->p95, c.p95);
        EXPECT_DOUBLE_EQ(s->standardDeviation, c.deviation);
        EXPECT_EQ(s->sampleCount, qint64(c.values.size()));
    }
}

TEST(LatencyStats, EmptyWithoutLatenciesInTheWindow)
{
    test::ScratchDir dir;
    MockTimeProvider clock{dateFromSecondsSince1970(kStatisticsNow)};
    DatabaseService db(dir.file(QStringLiteral("metrics.db")), clock);
    ASSERT_TRUE(db.initialize());
    EXPECT_FALSE(db.getLatencyStats(24).has_value());
    ASSERT_TRUE(db.saveMetric(makeMetric(kStatisticsNow - 10, false, std::nullopt)));
    ASSERT_TRUE(db.saveMetric(makeMetric(kStatisticsNow - 24 * 3600, true, 30.0))); // exactly at the cut-off
    EXPECT_FALSE(db.getLatencyStats(24).has_value());
    EXPECT_EQ(db.getLatencyStats(25)->sampleCount, 1);
}

TEST(LatencyStats, Texts)
{
    LatencyStats s{12.345, 0, 1234.56, 7.24, 99.99, 1, 3};
    EXPECT_EQ(s.averageFormatted(), QStringLiteral("12.3 ms"));
    EXPECT_EQ(s.minimumFormatted(), QStringLiteral("0.0 ms"));
    EXPECT_EQ(s.maximumFormatted(), QStringLiteral("1234.6 ms"));
    EXPECT_EQ(s.medianFormatted(), QStringLiteral("7.2 ms"));
    EXPECT_EQ(s.p95Formatted(), QStringLiteral("100.0 ms"));

    UptimeStats u;
    u.uptimePercentage = 200.0 / 3.0;
    u.currentUptimeSeconds = 130;
    u.longestUptimeSeconds = 8100;
    EXPECT_EQ(u.uptimeFormatted(), QStringLiteral("66.7%"));
    EXPECT_EQ(u.currentUptimeFormatted(), QStringLiteral("2m 10s"));
    EXPECT_EQ(u.longestUptimeFormatted(), QStringLiteral("2h 15m"));
    EXPECT_EQ(UptimeStats{}.uptimeFormatted(), QStringLiteral("0.0%"));
}

// MARK: - Quality score

NetworkMetric scored(std::optional<double> latency, double loss, std::optional<double> jitter, bool connected = true)
{
    NetworkMetric m = makeMetric(kStatisticsNow, connected, latency);
    m.packetLossPercent = loss;
    m.jitterMs = jitter;
    return m;
}

TEST(QualityScore, WeighsFourClampedComponents)
{
    struct Case {
        const char *name;
        std::vector<NetworkMetric> metrics;
        Score expected;
    };
    const Case cases[] = {
        {"no samples", {}, {0, 0, 0, 0, 0}},
        {"perfect", {scored(20, 0, 0), scored(10, 0, 0)}, {100, 100, 100, 100, 100}},
        {"latency 15 clamps to 100; loss 2.5 and jitter 10", {scored(15, 2.5, 10)}, {89, 100, 75, 80, 100}},
        {"mean latency 270 gives 0", {scored(240, 0, 0), scored(300, 0, 0)}, {70, 0, 100, 100, 100}},
        {"latency far beyond 270 stays 0", {scored(5000, 0, 0)}, {70, 0, 100, 100, 100}},
        {"no latency and no jitter", {scored(std::nullopt, 0, std::nullopt)}, {50, 0, 100, 0, 100}},
        {"loss above 10 % clamps to 0", {scored(20, 50, 0, false), scored(20, 0, 0, true)}, {62, 100, 0, 100, 50}},
        {"means use only present values", {scored(30, 0, std::nullopt), scored(std::nullopt, 0, 5), scored(std::nullopt, 0, std::nullopt, false)},
         {88, 96, 100, 90, 66}},
        {"infinite latency", {scored(std::numeric_limits<double>::infinity(), 0, 0)}, {70, 0, 100, 100, 100}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DatabaseService::calculateNetworkQualityScore(c.metrics), c.expected);
    }
}

TEST(QualityScore, GradeBands)
{
    const std::tuple<int, const char *, const char *> bands[] = {
        {100, "A+", "Excellent"}, {90, "A+", "Excellent"}, {89, "A", "Very Good"}, {80, "A", "Very Good"},
        {79, "B", "Good"}, {70, "B", "Good"}, {69, "C", "Fair"}, {60, "C", "Fair"}, {59, "D", "Poor"},
        {50, "D", "Poor"}, {49, "F", "Very Poor"}, {0, "F", "Very Poor"}, {101, "F", "Very Poor"}, {-1, "F", "Very Poor"},
    };
    for (const auto &[overall, grade, description] : bands) {
        Score s;
        s.overallScore = overall;
        EXPECT_EQ(s.grade(), QString::fromUtf8(grade)) << overall;
        EXPECT_EQ(s.gradeDescription(), QString::fromUtf8(description)) << overall;
    }
}

// MARK: - Data usage

TEST(DataUsage, CountsSizeAndRange)
{
    test::ScratchDir dir;
    MockTimeProvider clock{dateFromSecondsSince1970(kStatisticsNow)};
    DatabaseService db(dir.file(QStringLiteral("metrics.db")), clock);
    ASSERT_TRUE(db.initialize());
    for (double t : {kStatisticsNow - 30, kStatisticsNow - 90.5, kStatisticsNow - 10.25})
        ASSERT_TRUE(db.saveMetric(makeMetric(t)));
    for (int i = 0; i < 2; ++i) {
        NetworkEvent e;
        e.id = newUuid();
        e.startTime = dateFromSecondsSince1970(kStatisticsNow - 1000); // outside the sample range: not counted there
        ASSERT_TRUE(db.saveEvent(e));
    }
    SpeedTestResult r;
    r.id = newUuid();
    ASSERT_TRUE(db.saveSpeedTest(r));

    const auto usage = db.getDataUsageStats();
    EXPECT_EQ(usage.healthCheckCount, 3);
    EXPECT_EQ(usage.eventCount, 2);
    EXPECT_EQ(usage.speedTestCount, 1);
    EXPECT_EQ(usage.totalRecords(), 6);
    EXPECT_EQ(usage.databaseSizeBytes, db.getDatabaseSize());
    EXPECT_GT(usage.databaseSizeBytes, 0);
    EXPECT_EQ(usage.oldestRecord, dateFromSecondsSince1970(kStatisticsNow - 90.5));
    EXPECT_EQ(usage.newestRecord, dateFromSecondsSince1970(kStatisticsNow - 10.25));
}

TEST(DataUsage, SizeTextUsesDecimalUnits)
{
    const std::pair<qint64, const char *> cases[] = {
        {0, "0 KB"}, {999, "1 KB"}, {12'345, "12 KB"}, {999'499, "999 KB"}, {999'500, "1 MB"},
        {1'000'000, "1 MB"}, {3'400'000, "3.4 MB"}, {999'949'999, "999.9 MB"}, {999'950'000, "1 GB"},
        {1'234'567'890, "1.23 GB"}, {2'000'000'000, "2 GB"}, {45'600'000'000, "45.6 GB"},
    };
    for (const auto &[bytes, text] : cases) {
        DatabaseService::DataUsageStats s;
        s.databaseSizeBytes = bytes;
        EXPECT_EQ(s.formattedSize(), QString::fromUtf8(text)) << bytes;
    }
}

} // namespace
} // namespace tesmar
