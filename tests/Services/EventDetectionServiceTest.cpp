#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "Services/EventDetectionService.h"
#include "support/AppStateFakes.h"

using namespace tesmar;

namespace {

constexpr double t0 = 1'700'000'000.0;

class Detection : public testing::Test {
protected:
    // A healthy sample `seconds` after t0, changed by `change`.
    static NetworkMetric at(double seconds, const std::function<void(NetworkMetric &)> &change = {})
    {
        NetworkMetric m;
        m.id = QUuid::createUuid();
        m.timestamp = dateFromSecondsSince1970(t0 + seconds);
        m.gatewayReachable = true;
        m.internetReachable = true;
        m.gatewayLatencyMs = 5;
        m.internetLatencyMs = 15;
        m.httpStatusCode = 200;
        m.httpResponseTimeMs = 100;
        m.httpSuccess = true;
        m.dnsResolutionTimeMs = 10;
        m.dnsSuccess = true;
        if (change)
            change(m);
        return m;
    }

    // Feeds one sample the way the application does: the history ends with the sample.
    std::optional<NetworkEvent> feed(const NetworkMetric &m)
    {
        history.push_back(m);
        return service.analyzeMetric(m, history, settings);
    }

    AppSettings settings;
    EventDetectionService service{settings};
    std::vector<NetworkMetric> history;
};

const auto gatewayDown = [](NetworkMetric &m) {
    m.gatewayReachable = false;
    m.gatewayLatencyMs.reset();
};

} // namespace

TEST_F(Detection, WifiDropNeedsEnoughFailingSamplesAndEndsWhenTheGatewayAnswers)
{
    service.setLink(ConnectionType::wifi);
    EXPECT_FALSE(feed(at(0, gatewayDown)));
    const auto drop = feed(at(2, gatewayDown));
    ASSERT_TRUE(drop);
    EXPECT_EQ(drop->eventType, EventType::wifiDrop);
    EXPECT_EQ(drop->severity, Severity::critical);
    EXPECT_EQ(drop->likelyCause, LikelyCause::wifiLink);
    EXPECT_EQ(drop->details, QStringLiteral("Wi-Fi connection to router lost"));
    EXPECT_EQ(drop->thresholdValue, 3.0);
    EXPECT_FALSE(drop->triggerValue);
    EXPECT_FALSE(drop->endTime);
    EXPECT_EQ(drop->startTime, dateFromSecondsSince1970(t0)) << "starts with its first failing sample";

    EXPECT_FALSE(feed(at(4, gatewayDown))) << "no second event while one is ongoing";
    EXPECT_EQ(service.consecutiveGatewayFailures(), 3);
    EXPECT_TRUE(service.takeEndedEvents().empty());

    EXPECT_FALSE(feed(at(6)));
    EXPECT_EQ(service.consecutiveGatewayFailures(), 0);
    const auto ended = service.takeEndedEvents();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].id, drop->id);
    EXPECT_EQ(ended[0].endTime, dateFromSecondsSince1970(t0 + 6));
    EXPECT_TRUE(service.takeEndedEvents().empty()) << "each ended event is handed over once";
    EXPECT_TRUE(service.ongoingEvents().empty());

    // A new outage counts from the beginning.
    EXPECT_FALSE(feed(at(8, gatewayDown)));
    EXPECT_TRUE(feed(at(10, gatewayDown)));
}

// The loss of the router is written down in the words of the link in use when it is detected; the
// stored type and cause stay those of the link to the router.
TEST_F(Detection, ARouterLostIsWrittenDownInTheWordsOfTheLinkInUse)
{
    const struct {
        ConnectionType link;
        const char *details;
    } cases[] = {
        {ConnectionType::wifi, "Wi-Fi connection to router lost"},
        {ConnectionType::wired, "Wired connection to router lost"},
        {ConnectionType::cellular, "Connection to router lost"},
        {ConnectionType::unknown, "Connection to router lost"},
    };
    double t = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(text(c.link).toStdString());
        service.setLink(c.link);
        EXPECT_FALSE(feed(at(t, gatewayDown)));
        const auto drop = feed(at(t + 2, gatewayDown));
        ASSERT_TRUE(drop);
        EXPECT_EQ(drop->eventType, EventType::wifiDrop);
        EXPECT_EQ(drop->likelyCause, LikelyCause::wifiLink);
        EXPECT_EQ(drop->details, QString::fromLatin1(c.details));
        // Ended with the same words, so the row replaced at its end keeps them.
        service.setLink(ConnectionType::wifi);
        EXPECT_FALSE(feed(at(t + 4)));
        const auto ended = service.takeEndedEvents();
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0].details, QString::fromLatin1(c.details));
        t += 600;
    }
}

TEST_F(Detection, DropDurationFollowsTheIntervalPassedWithTheSample)
{
    // One failing sample at a 5 s interval already covers the 3 s threshold.
    settings.healthCheckInterval = 5;
    EXPECT_TRUE(feed(at(0, gatewayDown)));
}

// The wall clock set an hour either way while an uplink outage is open, samples every second: each
// event lasts as long as the samples' uptimes say, its end dated from its start; a dip's window is
// the time that passed too. Seen before: the drop and its dips stored as 3,628 s with the clock
// set ahead, 0 s with it set back.
TEST_F(Detection, AClockSetDuringAnOutageChangesNoDurationAndNoWindow)
{
    settings.healthCheckInterval = 1;
    const struct {
        const char *what;
        double set;       // seconds the clock is set by, after the sample at `setAfter`
        double setAfter;  // seconds into the outage
        double outage;    // seconds
    } cases[] = {
        {"set ahead an hour", 3600, 10.5, 30},
        {"set back an hour", -3600, 20.5, 55},
        {"set back a minute", -60, 3.5, 30},
        {"not set", 0, 0, 30},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EventDetectionService fresh(settings);
        std::vector<NetworkMetric> h;
        std::vector<NetworkEvent> raised;
        std::optional<NetworkEvent> restored;
        std::vector<NetworkEvent> ended;
        // Uptime u: healthy before 0 and from `outage` on; the clock's dates are set after `setAfter`.
        // The packet-loss window needs 30 s of clean samples after the outage to end its dip.
        for (double u = -5; u <= c.outage + 40; u += 1) {
            const double date = u + (u > c.setAfter ? c.set : 0);
            NetworkMetric m = at(date, u >= 0 && u < c.outage ? std::function<void(NetworkMetric &)>(test::uplinkCut)
                                                                : std::function<void(NetworkMetric &)>());
            // The history as the application keeps it: no sample dated after the newest.
            std::erase_if(h, [&m](const NetworkMetric &earlier) { return m.timestamp < earlier.timestamp; });
            h.push_back(m);
            if (const auto event = fresh.analyzeMetric(m, h, settings, 1'000 + u))
                raised.push_back(*event);
            for (NetworkEvent &e : fresh.takeEndedEvents())
                ended.push_back(std::move(e));
            if (auto r = fresh.takeConnectionRestored())
                restored = r;
        }
        std::set<EventType> types;
        for (const NetworkEvent &e : raised)
            types.insert(e.eventType);
        EXPECT_EQ(types, (std::set<EventType>{EventType::internetDrop, EventType::packetLossDip, EventType::httpDip}));
        ASSERT_EQ(ended.size(), raised.size());
        for (const NetworkEvent &e : ended) {
            SCOPED_TRACE(text(e.eventType).toStdString());
            ASSERT_TRUE(e.duration());
            // Each began with a sample of the outage, and ended at most a window after it.
            EXPECT_GT(*e.duration(), 0);
            EXPECT_LE(*e.duration(), c.outage + settings.packetLossWindowSeconds);
            if (e.eventType == EventType::internetDrop) {
                EXPECT_EQ(e.startTime, dateFromSecondsSince1970(t0)) << "dated by its first failing sample";
                EXPECT_DOUBLE_EQ(*e.duration(), c.outage);
            }
        }
        ASSERT_TRUE(restored);
        NetworkEvent lived;
        lived.endTime = addSeconds(lived.startTime, c.outage);
        EXPECT_EQ(restored->details, QStringLiteral("Connection restored after ") + lived.durationString());
        EXPECT_EQ(restored->startTime, dateFromSecondsSince1970(t0 + c.outage)) << "when the outage ended, by its start";

        // The HTTP dip came once its excess had lasted its window of 10 s, not at the step: from the
        // second sample (the packet-loss dip raised on the first stopped the chain before it).
        const auto http = std::find_if(raised.begin(), raised.end(), [](const NetworkEvent &e) {
            return e.eventType == EventType::httpDip;
        });
        ASSERT_NE(http, raised.end());
        const double httpRaisedAt = secondsBetween(dateFromSecondsSince1970(t0), http->startTime);
        EXPECT_EQ(httpRaisedAt, 11 + (11 > c.setAfter ? c.set : 0));
    }
}

TEST_F(Detection, ALatencyDipWaitsOutItsWindowByTheTimeThatPassed)
{
    settings.healthCheckInterval = 1;
    const auto slow = [](NetworkMetric &m) { m.internetLatencyMs = 400; };
    for (double set : {3600.0, -3600.0}) {
        SCOPED_TRACE(set);
        EventDetectionService fresh(settings);
        std::vector<NetworkMetric> h;
        std::optional<double> raisedAt; // uptime
        for (double u = 0; u <= 15 && !raisedAt; u += 1) {
            h.push_back(at(u + (u >= 3 ? set : 0), slow));
            if (fresh.analyzeMetric(h.back(), h, settings, u))
                raisedAt = u;
        }
        EXPECT_EQ(raisedAt, 10.0) << "the 10 s window, from the first slow sample";
    }
}

TEST_F(Detection, TheDetectorThatFiresStopsTheChainButAnOngoingTypeDoesNot)
{
    settings.wifiDropThresholdSeconds = 2; // fires on the first failing sample
    feed(at(0, [](NetworkMetric &m) { m.internetReachable = false; }));
    EXPECT_EQ(service.consecutiveInternetFailures(), 1);

    ASSERT_TRUE(feed(at(2, gatewayDown)));
    EXPECT_EQ(service.consecutiveInternetFailures(), 1) << "the internet detector did not run";

    EXPECT_FALSE(feed(at(4, gatewayDown)));
    EXPECT_EQ(service.consecutiveInternetFailures(), 0) << "the chain went on past the ongoing Wi-Fi drop";
}

TEST_F(Detection, InternetDropNamesTheFirstFailingLayer)
{
    struct Case {
        const char *name;
        bool internet, dns, http;
        LikelyCause cause;
    };
    const Case cases[] = {
        {"HTTP failing", true, true, false, LikelyCause::remoteSite},
        {"internet unreachable", false, true, true, LikelyCause::isp},
        {"internet unreachable, DNS failing", false, false, false, LikelyCause::isp},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EventDetectionService fresh(settings);
        std::vector<NetworkMetric> h;
        std::optional<NetworkEvent> event;
        for (int i = 0; i < 3; ++i) { // 2 s x 3 = 6 s >= 5 s
            const auto m = at(i * 2, [&](NetworkMetric &s) {
                s.internetReachable = c.internet;
                s.dnsSuccess = c.dns;
                s.httpSuccess = c.http;
            });
            h.push_back(m);
            event = fresh.analyzeMetric(m, h, settings);
            if (i < 2) {
                EXPECT_FALSE(event);
            }
        }
        ASSERT_TRUE(event);
        EXPECT_EQ(event->eventType, EventType::internetDrop);
        EXPECT_EQ(event->severity, Severity::severe);
        EXPECT_EQ(event->likelyCause, c.cause);
        EXPECT_EQ(event->thresholdValue, 5.0);
        EXPECT_EQ(event->startTime, dateFromSecondsSince1970(t0)) << "starts with its first failing sample";
        EXPECT_EQ(event->details, QStringLiteral("Internet unreachable while local network is connected"));
    }
}

TEST_F(Detection, DnsDropNeedsGatewayAndInternet)
{
    const auto dnsDown = [](NetworkMetric &m) { m.dnsSuccess = false; };
    EXPECT_FALSE(feed(at(0, dnsDown)));
    EXPECT_FALSE(feed(at(2, dnsDown)));
    const auto drop = feed(at(4, dnsDown));
    ASSERT_TRUE(drop);
    EXPECT_EQ(drop->eventType, EventType::dnsDrop);
    EXPECT_EQ(drop->severity, Severity::moderate);
    EXPECT_EQ(drop->likelyCause, LikelyCause::dns);
    EXPECT_EQ(drop->details, QStringLiteral("DNS resolution failing"));
    EXPECT_EQ(drop->startTime, dateFromSecondsSince1970(t0));

    // With the gateway gone the DNS counter restarts (the internet one too).
    EventDetectionService other(settings);
    std::vector<NetworkMetric> h{at(0, dnsDown)};
    other.analyzeMetric(h.back(), h, settings);
    EXPECT_EQ(other.consecutiveDNSFailures(), 1);
    h.push_back(at(2, [](NetworkMetric &m) {
        m.gatewayReachable = false;
        m.dnsSuccess = false;
    }));
    other.analyzeMetric(h.back(), h, settings);
    EXPECT_EQ(other.consecutiveDNSFailures(), 0);
    EXPECT_EQ(other.consecutiveInternetFailures(), 0);
}

// Names fail while the internet answers: the HTTP check cannot find its host (no status, no
// response time: nothing was asked of the server), and the DNS probe fails. One outage, one DNS
// drop, ended with a "Connection Restored" once names work again; the HTTP check's failures are
// neither an internet drop nor a slow web response.
TEST_F(Detection, AnHttpCheckThatCannotFindItsHostIsPartOfTheNameOutage)
{
    const auto namesFail = [](NetworkMetric &m) {
        m.dnsSuccess = false;
        m.httpSuccess = false;
        m.httpStatusCode.reset();
        m.httpResponseTimeMs.reset();
    };
    std::vector<NetworkEvent> raised;
    for (int second = 0; second <= 40; second += 2) {
        if (const auto event = feed(at(second, namesFail)))
            raised.push_back(*event);
        EXPECT_EQ(service.consecutiveInternetFailures(), 0) << second;
    }
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].eventType, EventType::dnsDrop);
    EXPECT_EQ(raised[0].startTime, dateFromSecondsSince1970(t0));
    EXPECT_EQ(raised[0].likelyCause, LikelyCause::dns);

    EXPECT_FALSE(feed(at(42)));
    const auto ended = service.takeEndedEvents();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].id, raised[0].id);
    EXPECT_EQ(ended[0].endTime, dateFromSecondsSince1970(t0 + 42));
    const auto restored = service.takeConnectionRestored();
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->details, QStringLiteral("Connection restored after 42s"));

    // HTTP that fails for a reason of its own while names work is the internet's, as before.
    std::optional<NetworkEvent> drop;
    for (int second = 50; second <= 54; second += 2)
        drop = feed(at(second, [](NetworkMetric &m) {
            m.httpSuccess = false;
            m.httpStatusCode.reset();
        }));
    ASSERT_TRUE(drop);
    EXPECT_EQ(drop->eventType, EventType::internetDrop);
}

TEST(DetectionRules, DetermineCauseTestsLayersInOrder)
{
    struct Case {
        bool gateway, internet, dns, http;
        LikelyCause cause;
    };
    const Case cases[] = {
        {false, false, false, false, LikelyCause::wifiLink},
        {true, false, false, false, LikelyCause::isp},
        {true, true, false, false, LikelyCause::dns},
        {true, true, true, false, LikelyCause::remoteSite},
        {true, true, true, true, LikelyCause::unknown},
    };
    for (const Case &c : cases) {
        NetworkMetric m;
        m.gatewayReachable = c.gateway;
        m.internetReachable = c.internet;
        m.dnsSuccess = c.dns;
        m.httpSuccess = c.http;
        EXPECT_EQ(EventDetectionService::determineCause(m), c.cause);
    }
}

TEST(DetectionRules, SeverityBandsUseStrictGreaterThan)
{
    struct Case {
        const char *rule;
        double value, threshold;
        Severity expected;
    };
    const Case latency[] = {
        {"latency", 480.0, 120, Severity::severe}, // ratio exactly 4.0
        {"latency", 480.1, 120, Severity::critical},
        {"latency", 300.0, 120, Severity::moderate}, // 2.5
        {"latency", 300.1, 120, Severity::severe},
        {"latency", 180.0, 120, Severity::minor}, // 1.5
        {"latency", 180.1, 120, Severity::moderate},
        {"latency", 1.0, 0, Severity::critical},
    };
    for (const Case &c : latency)
        EXPECT_EQ(EventDetectionService::calculateLatencySeverity(c.value, c.threshold), c.expected)
            << c.value << " / " << c.threshold;

    const Case http[] = {
        {"http", 10000.0, 2000, Severity::severe}, // 5.0
        {"http", 10000.5, 2000, Severity::critical},
        {"http", 6000.0, 2000, Severity::moderate}, // 3.0
        {"http", 6000.5, 2000, Severity::severe},
        {"http", 4000.0, 2000, Severity::minor}, // 2.0
        {"http", 4000.5, 2000, Severity::moderate},
        {"http", 1.0, 0, Severity::critical},
    };
    for (const Case &c : http)
        EXPECT_EQ(EventDetectionService::calculateHTTPSeverity(c.value, c.threshold), c.expected)
            << c.value << " / " << c.threshold;

    const Case loss[] = {
        {"loss", 20.0, 0, Severity::severe},
        {"loss", 20.01, 0, Severity::critical},
        {"loss", 10.0, 0, Severity::moderate},
        {"loss", 10.01, 0, Severity::severe},
        {"loss", 5.0, 0, Severity::minor},
        {"loss", 5.01, 0, Severity::moderate},
    };
    for (const Case &c : loss)
        EXPECT_EQ(EventDetectionService::calculatePacketLossSeverity(c.value), c.expected) << c.value;
}

TEST_F(Detection, LatencyDipAfterItsWindowWithCauseFromTheGatewayLatency)
{
    struct Case {
        std::optional<double> gateway;
        double internet;
        LikelyCause cause;
    };
    // Latency 200 ms either way: mean of 70 and 330, or the internet's 200 alone.
    const Case cases[] = {{70.0, 330.0, LikelyCause::wifiLink}, {std::nullopt, 200.0, LikelyCause::isp}};
    for (const Case &c : cases) {
        EventDetectionService fresh(settings);
        std::vector<NetworkMetric> h;
        std::optional<NetworkEvent> event;
        for (int s = 0; s <= 10; s += 2) {
            h.push_back(at(s, [&](NetworkMetric &m) {
                m.gatewayLatencyMs = c.gateway;
                m.internetLatencyMs = c.internet;
            }));
            event = fresh.analyzeMetric(h.back(), h, settings);
            if (s < 10) {
                EXPECT_FALSE(event) << "at " << s << " s";
            }
        }
        ASSERT_TRUE(event);
        EXPECT_EQ(event->eventType, EventType::latencyDip);
        EXPECT_EQ(event->severity, Severity::moderate);
        EXPECT_EQ(event->likelyCause, c.cause);
        EXPECT_EQ(event->triggerValue, 200.0);
        EXPECT_EQ(event->thresholdValue, 120.0);
        EXPECT_EQ(event->details, QStringLiteral("Latency exceeded 120ms for 10 seconds"));
        EXPECT_EQ(event->startTime, dateFromSecondsSince1970(t0 + 10)) << "dated by the sample that raised it";
    }
}

TEST_F(Detection, LatencyEqualToTheThresholdIsNormal)
{
    settings.latencyDipWindowSeconds = 0;
    const auto slow = [](NetworkMetric &m) { m.internetLatencyMs = 235; }; // mean 120 with 5 ms
    const auto slower = [](NetworkMetric &m) { m.internetLatencyMs = 300; };
    ASSERT_TRUE(feed(at(0, slower)));
    EXPECT_TRUE(service.latencyDegradationStart());
    EXPECT_FALSE(feed(at(2, slow)));
    EXPECT_FALSE(service.latencyDegradationStart());
    EXPECT_EQ(service.takeEndedEvents().size(), 1u);
}

TEST_F(Detection, ZeroThresholdGivesCriticalDipsOnceTheWindowHasPassed)
{
    settings.latencyThreshold = 0;
    settings.latencyDipWindowSeconds = 0;
    const auto latency = feed(at(0));
    ASSERT_TRUE(latency);
    EXPECT_EQ(latency->severity, Severity::critical);

    settings.latencyThreshold = 120;
    settings.httpTimeThreshold = 0;
    settings.httpDipWindowSeconds = 2;
    EventDetectionService fresh(settings);
    std::vector<NetworkMetric> h{at(0)};
    EXPECT_FALSE(fresh.analyzeMetric(h.back(), h, settings));
    h.push_back(at(2));
    const auto http = fresh.analyzeMetric(h.back(), h, settings);
    ASSERT_TRUE(http);
    EXPECT_EQ(http->eventType, EventType::httpDip);
    EXPECT_EQ(http->severity, Severity::critical);
}

TEST_F(Detection, PacketLossDipFromTheWindowMean)
{
    // The 50 % sample comes last of fifteen within 30 s, so the window mean first exceeds 3 % there.
    for (int i = 0; i < 14; ++i)
        EXPECT_FALSE(feed(at(i * 2)));
    const auto dip = feed(at(28, [](NetworkMetric &m) { m.packetLossPercent = 50; }));
    ASSERT_TRUE(dip);
    EXPECT_EQ(dip->eventType, EventType::packetLossDip);
    EXPECT_EQ(dip->severity, Severity::minor);
    EXPECT_EQ(dip->likelyCause, LikelyCause::wifiLink);
    EXPECT_NEAR(*dip->triggerValue, 50.0 / 15.0, 1e-9);
    EXPECT_EQ(dip->thresholdValue, 3.0);
    EXPECT_EQ(dip->details, QStringLiteral("Packet loss exceeded 3% over 30 seconds"));
    EXPECT_EQ(service.packetLossDegradationStart(), dateFromSecondsSince1970(t0 + 0));
}

TEST_F(Detection, OneLostProbeGivesOneDipNotOnePerSample)
{
    for (int i = 0; i < 14; ++i)
        feed(at(i * 2));
    ASSERT_TRUE(feed(at(28, [](NetworkMetric &m) { m.packetLossPercent = 50; })));

    // Clean samples follow; the lost probe stays in the window (mean above 3 %) for a while.
    int dips = 0;
    double s = 30;
    for (; s <= 40; s += 2) {
        if (feed(at(s)))
            ++dips;
        EXPECT_TRUE(service.takeEndedEvents().empty()) << "the window mean is still above the threshold at " << s;
    }
    EXPECT_EQ(dips, 0) << "no new dip while the first one lasts";

    // Once the mean is back at or below 3 % (the window holds more clean samples), the dip ends.
    bool ended = false;
    for (; s <= 60 && !ended; s += 2) {
        feed(at(s));
        ended = !service.takeEndedEvents().empty();
    }
    EXPECT_TRUE(ended);
}

TEST_F(Detection, EmptyPacketLossWindowChangesNothing)
{
    std::vector<NetworkMetric> h{at(0, [](NetworkMetric &m) { m.packetLossPercent = 100; })};
    ASSERT_TRUE(service.analyzeMetric(h.back(), h, settings));
    const auto start = service.packetLossDegradationStart();
    ASSERT_TRUE(start);
    // A sample whose window holds nothing of the history (an empty history).
    const std::vector<NetworkMetric> empty;
    EXPECT_FALSE(service.analyzeMetric(at(100), empty, settings));
    EXPECT_EQ(service.packetLossDegradationStart(), start);
}

TEST_F(Detection, HttpDipWindowAndMissingResponseTimes)
{
    const auto slow = [](NetworkMetric &m) { m.httpResponseTimeMs = 5000; };
    const auto noTime = [](NetworkMetric &m) { m.httpResponseTimeMs.reset(); };
    EXPECT_FALSE(feed(at(0, slow)));
    EXPECT_EQ(service.httpDegradationStart(), dateFromSecondsSince1970(t0));
    EXPECT_FALSE(feed(at(4, noTime)));
    EXPECT_EQ(service.httpDegradationStart(), dateFromSecondsSince1970(t0)) << "kept without a response time";
    const auto dip = feed(at(10, slow));
    ASSERT_TRUE(dip);
    EXPECT_EQ(dip->eventType, EventType::httpDip);
    EXPECT_EQ(dip->severity, Severity::moderate); // ratio 2.5
    EXPECT_EQ(dip->likelyCause, LikelyCause::remoteSite);
    EXPECT_EQ(dip->triggerValue, 5000.0);
    EXPECT_EQ(dip->details, QStringLiteral("HTTP response time exceeded 2000ms"));

    EXPECT_FALSE(feed(at(12, noTime)));
    EXPECT_TRUE(service.takeEndedEvents().empty()) << "no response time ends nothing";
    EXPECT_FALSE(feed(at(14, [](NetworkMetric &m) { m.httpResponseTimeMs = 2000; })));
    EXPECT_FALSE(service.httpDegradationStart());
    EXPECT_EQ(service.takeEndedEvents().size(), 1u);
}

TEST_F(Detection, ClosingStepJudgesWithTheThresholdsInForce)
{
    // Detection judges by the settings handed to it with each sample.
    settings.latencyDipWindowSeconds = 0;
    const auto slow = [](NetworkMetric &m) { m.internetLatencyMs = 395; }; // mean 200
    const auto dip = feed(at(0, slow));
    ASSERT_TRUE(dip);
    EXPECT_FALSE(dip->endTime) << "returned as built";
    EXPECT_TRUE(service.takeEndedEvents().empty()) << "raised and ended by two different thresholds";
    EXPECT_TRUE(service.ongoingEvents().contains(EventType::latencyDip));

    // A threshold changed while the dip lasts ends it on the next sample.
    settings.latencyThreshold = 250;
    EXPECT_FALSE(feed(at(2, slow)));
    const auto ended = service.takeEndedEvents();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].id, dip->id);
    EXPECT_EQ(ended[0].endTime, dateFromSecondsSince1970(t0 + 2));
}

TEST_F(Detection, ConnectionRestoredWhenTheLastDropEnds)
{
    ASSERT_FALSE(feed(at(0, gatewayDown)));
    ASSERT_TRUE(feed(at(2, gatewayDown)));
    EXPECT_FALSE(service.takeConnectionRestored());
    feed(at(67));
    const auto restored = service.takeConnectionRestored();
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->eventType, EventType::connectionRestored);
    EXPECT_EQ(restored->severity, Severity::moderate);
    EXPECT_EQ(restored->likelyCause, LikelyCause::wifiLink);
    EXPECT_EQ(restored->details, QStringLiteral("Connection restored after 1m 7s")) << "from the first failing sample";
    EXPECT_EQ(restored->startTime, dateFromSecondsSince1970(t0 + 67));
    EXPECT_EQ(restored->endTime, restored->startTime);
    EXPECT_FALSE(service.takeConnectionRestored()) << "handed over once";
    EXPECT_TRUE(service.ongoingEvents().empty()) << "a restored event is never ongoing";

    // A dip that ends restores nothing.
    settings.latencyDipWindowSeconds = 0;
    ASSERT_TRUE(feed(at(70, [](NetworkMetric &m) { m.internetLatencyMs = 500; })));
    feed(at(72));
    EXPECT_EQ(service.takeEndedEvents().size(), 2u);
    EXPECT_FALSE(service.takeConnectionRestored());
}

TEST_F(Detection, ConnectionRestoredWaitsForEveryDropAndCountsFromTheFirst)
{
    settings.dropThresholdSeconds = 2;
    settings.wifiDropThresholdSeconds = 2;
    const auto internetDown = [](NetworkMetric &m) { m.internetReachable = false; };
    const auto allDown = [](NetworkMetric &m) {
        m.gatewayReachable = false;
        m.internetReachable = false;
        m.httpSuccess = false;
    };
    const auto drop = feed(at(0, internetDown));
    ASSERT_TRUE(drop);
    EXPECT_EQ(drop->eventType, EventType::internetDrop);
    ASSERT_TRUE(feed(at(10, allDown))); // Wi-Fi drop on top
    feed(at(20, internetDown));             // router back, internet still down
    EXPECT_EQ(service.takeEndedEvents().size(), 1u);
    EXPECT_FALSE(service.takeConnectionRestored()) << "the internet drop is still ongoing";
    feed(at(130));
    const auto restored = service.takeConnectionRestored();
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->details, QStringLiteral("Connection restored after 2m 10s"));
    EXPECT_EQ(restored->likelyCause, LikelyCause::isp);
}

TEST_F(Detection, RestoredOnlyWhenGatewayInternetAndDnsAllAnswerAgain)
{
    // A router reboots: the local link comes back first, the uplink later, and DNS last of all.
    const auto allDown = [](NetworkMetric &m) {
        m.gatewayReachable = false;
        m.internetReachable = false;
        m.httpSuccess = false;
        m.dnsSuccess = false;
    };
    const auto uplinkDown = [](NetworkMetric &m) {
        m.internetReachable = false;
        m.httpSuccess = false;
        m.dnsSuccess = false;
    };
    const auto dnsDown = [](NetworkMetric &m) { m.dnsSuccess = false; };
    feed(at(0, allDown));
    const auto wifi = feed(at(2, allDown));
    ASSERT_TRUE(wifi);
    EXPECT_EQ(wifi->eventType, EventType::wifiDrop);

    EXPECT_FALSE(feed(at(4, uplinkDown)));
    ASSERT_EQ(service.takeEndedEvents().size(), 1u) << "the router answers again";
    EXPECT_FALSE(service.takeConnectionRestored()) << "the internet does not";
    EXPECT_FALSE(feed(at(6, uplinkDown)));
    const auto internet = feed(at(8, uplinkDown));
    ASSERT_TRUE(internet);
    EXPECT_EQ(internet->eventType, EventType::internetDrop);
    EXPECT_EQ(internet->startTime, dateFromSecondsSince1970(t0 + 4));

    EXPECT_FALSE(feed(at(10, dnsDown)));
    EXPECT_EQ(service.takeEndedEvents().size(), 1u);
    EXPECT_FALSE(service.takeConnectionRestored()) << "DNS does not answer yet";

    EXPECT_FALSE(feed(at(12)));
    const auto restored = service.takeConnectionRestored();
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->startTime, dateFromSecondsSince1970(t0 + 12));
    EXPECT_EQ(restored->details, QStringLiteral("Connection restored after 12s")) << "the whole outage";
    EXPECT_EQ(restored->likelyCause, LikelyCause::wifiLink);

    feed(at(14));
    EXPECT_FALSE(service.takeConnectionRestored()) << "one restoration per outage";
}

TEST_F(Detection, ALinkWithoutAGatewayIsJudgedByItsInternetAndDns)
{
    // A point-to-point link (PPP, WireGuard, a mobile modem): a default route without a gateway.
    const auto pointToPoint = [](NetworkMetric &m) {
        m.interfaceName = QStringLiteral("wwan0");
        m.gatewayIP.reset();
        m.gatewayReachable = false;
        m.gatewayLatencyMs.reset();
    };
    for (int s = 0; s < 20; s += 2)
        EXPECT_FALSE(feed(at(s, pointToPoint))) << "at " << s << " s: no gateway is no Wi-Fi drop";
    EXPECT_EQ(service.consecutiveGatewayFailures(), 0);

    const auto internetDown = [&](NetworkMetric &m) {
        pointToPoint(m);
        m.internetReachable = false;
        m.httpSuccess = false;
        m.internetLatencyMs.reset();
    };
    feed(at(20, internetDown));
    feed(at(22, internetDown));
    const auto internet = feed(at(24, internetDown));
    ASSERT_TRUE(internet);
    EXPECT_EQ(internet->eventType, EventType::internetDrop);
    EXPECT_EQ(internet->likelyCause, LikelyCause::isp);
    EXPECT_EQ(internet->startTime, dateFromSecondsSince1970(t0 + 20));

    const auto dnsDown = [&](NetworkMetric &m) {
        pointToPoint(m);
        m.dnsSuccess = false;
    };
    feed(at(26, dnsDown));
    feed(at(28, dnsDown));
    const auto dns = feed(at(30, dnsDown));
    ASSERT_TRUE(dns);
    EXPECT_EQ(dns->eventType, EventType::dnsDrop);

    feed(at(32, pointToPoint));
    EXPECT_TRUE(service.takeConnectionRestored());
}

TEST_F(Detection, NoDefaultRouteAtAllIsAGatewayThatDoesNotAnswer)
{
    // The Wi-Fi link is gone: no route, no interface, no gateway. A point-to-point link coming up
    // in its place ends the Wi-Fi drop.
    const auto noRoute = [](NetworkMetric &m) {
        m.interfaceName.reset();
        m.gatewayIP.reset();
        m.gatewayReachable = false;
        m.internetReachable = false;
        m.httpSuccess = false;
        m.dnsSuccess = false;
    };
    feed(at(0, noRoute));
    const auto wifi = feed(at(2, noRoute));
    ASSERT_TRUE(wifi);
    EXPECT_EQ(wifi->eventType, EventType::wifiDrop);
    EXPECT_EQ(wifi->likelyCause, LikelyCause::wifiLink);

    feed(at(4, [](NetworkMetric &m) {
        m.interfaceName = QStringLiteral("ppp0");
        m.gatewayIP.reset();
        m.gatewayReachable = false;
    }));
    ASSERT_EQ(service.takeEndedEvents().size(), 1u);
    EXPECT_TRUE(service.takeConnectionRestored());
}
