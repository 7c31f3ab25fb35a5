#include <gtest/gtest.h>

#include "Services/EventDetectionService.h"
#include "State/EventNotificationGate.h"

using namespace tesmar;

namespace {

NetworkEvent event(EventType type)
{
    NetworkEvent e;
    e.id = QUuid::createUuid();
    e.eventType = type;
    e.severity = Severity::severe;
    return e;
}

Date gateAt(double seconds) { return dateFromSecondsSince1970(1'700'000'000.0 + seconds); }

} // namespace

TEST(EventNotificationGate, CooldownTable)
{
    const auto &table = EventNotificationGate::cooldownByType();
    EXPECT_EQ(table.size(), 7u);
    EXPECT_EQ(table.at(QStringLiteral("Internet Drop")), 180);
    EXPECT_EQ(table.at(QStringLiteral("Wi-Fi Drop")), 180);
    EXPECT_EQ(table.at(QStringLiteral("DNS Drop")), 180);
    EXPECT_EQ(table.at(QStringLiteral("Latency Dip")), 900);
    EXPECT_EQ(table.at(QStringLiteral("Packet Loss Dip")), 900);
    EXPECT_EQ(table.at(QStringLiteral("HTTP Dip")), 900);
    EXPECT_EQ(table.at(QStringLiteral("Connection Restored")), 120);
}

TEST(EventNotificationGate, AnActiveIssueTypeStaysQuietUntilRestored)
{
    EventNotificationGate gate;
    const auto drop = event(EventType::internetDrop);
    ASSERT_TRUE(gate.shouldNotify(drop, gateAt(0)));
    gate.recordNotification(drop, gateAt(0));
    EXPECT_EQ(gate.activeIssueTypes(), std::set<QString>{QStringLiteral("Internet Drop")});

    EXPECT_FALSE(gate.shouldNotify(event(EventType::internetDrop), gateAt(600))) << "active, whatever the time";
    EXPECT_TRUE(gate.shouldNotify(event(EventType::wifiDrop), gateAt(1))) << "other types are independent";

    const auto restored = event(EventType::connectionRestored);
    ASSERT_TRUE(gate.shouldNotify(restored, gateAt(610)));
    gate.recordNotification(restored, gateAt(610));
    EXPECT_TRUE(gate.activeIssueTypes().empty());
    EXPECT_TRUE(gate.shouldNotify(event(EventType::internetDrop), gateAt(611)));
}

TEST(EventNotificationGate, CooldownBoundaryPassesAtExactlyTheCooldown)
{
    struct Case {
        EventType type;
        double cooldown;
    };
    const Case cases[] = {{EventType::connectionRestored, 120}, {EventType::internetDrop, 180},
        {EventType::dnsDrop, 180}, {EventType::latencyDip, 900}, {EventType::httpDip, 900}};
    for (const Case &c : cases) {
        SCOPED_TRACE(text(c.type).toStdString());
        EventNotificationGate gate;
        gate.recordNotification(event(c.type), gateAt(0));
        gate.clear(c.type); // only the cooldown is left to hold it back
        EXPECT_FALSE(gate.shouldNotify(event(c.type), gateAt(c.cooldown - 1)));
        EXPECT_FALSE(gate.shouldNotify(event(c.type), gateAt(c.cooldown - 0.001)));
        EXPECT_TRUE(gate.shouldNotify(event(c.type), gateAt(c.cooldown)));
    }
}

TEST(EventNotificationGate, RestoredNotificationsAreLimitedByTheirCooldownOnly)
{
    EventNotificationGate gate;
    gate.recordNotification(event(EventType::connectionRestored), gateAt(0));
    EXPECT_FALSE(gate.shouldNotify(event(EventType::connectionRestored), gateAt(119)));
    EXPECT_TRUE(gate.shouldNotify(event(EventType::connectionRestored), gateAt(120)));
}

TEST(EventNotificationGate, NextDropAfterRestoredStillWaitsForItsCooldown)
{
    EventNotificationGate gate;
    gate.recordNotification(event(EventType::internetDrop), gateAt(0));
    gate.recordNotification(event(EventType::connectionRestored), gateAt(60));
    EXPECT_FALSE(gate.shouldNotify(event(EventType::internetDrop), gateAt(179)));
    EXPECT_TRUE(gate.shouldNotify(event(EventType::internetDrop), gateAt(180)));
}

TEST(EventNotificationGate, ClearingATypeFreesOnlyThatType)
{
    EventNotificationGate gate;
    gate.recordNotification(event(EventType::latencyDip), gateAt(0));
    gate.recordNotification(event(EventType::wifiDrop), gateAt(0));
    gate.clear(EventType::latencyDip);
    EXPECT_EQ(gate.activeIssueTypes(), std::set<QString>{QStringLiteral("Wi-Fi Drop")});
    EXPECT_FALSE(gate.shouldNotify(event(EventType::latencyDip), gateAt(899)));
    EXPECT_TRUE(gate.shouldNotify(event(EventType::latencyDip), gateAt(900)));
    EXPECT_FALSE(gate.shouldNotify(event(EventType::wifiDrop), gateAt(10'000)));
}

TEST(EventNotificationGate, EveryNotifiedIssueGetsItsAllClearWhateverTheCooldown)
{
    struct Case {
        const char *name;
        std::vector<std::pair<EventType, double>> notified; // recorded notifications, in order
        double restoredAt;
        bool expected;
    };
    const auto restored = EventType::connectionRestored;
    const Case cases[] = {
        {"first restoration of the run", {}, 0, true},
        {"drop 83 s after the last all-clear", {{restored, 0}, {EventType::wifiDrop, 83}}, 100, true},
        {"dip notified since the last all-clear", {{restored, 0}, {EventType::packetLossDip, 10}}, 30, true},
        {"issue notified before the run's first all-clear", {{EventType::internetDrop, 0}}, 5, true},
        {"nothing notified since the last all-clear", {{EventType::dnsDrop, 0}, {restored, 10}}, 60, false},
        {"nothing since, cooldown over", {{EventType::dnsDrop, 0}, {restored, 10}}, 130, true},
        {"the all-clear is owed once", {{restored, 0}, {EventType::internetDrop, 20}, {restored, 40}}, 50, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EventNotificationGate gate;
        for (const auto &[type, when] : c.notified)
            gate.recordNotification(event(type), gateAt(when));
        EXPECT_EQ(gate.shouldNotify(event(restored), gateAt(c.restoredAt)), c.expected);
    }

    // An issue whose notice the gate withheld owes no all-clear; its type's own cooldown stays.
    EventNotificationGate gate;
    gate.recordNotification(event(EventType::internetDrop), gateAt(0));
    gate.recordNotification(event(restored), gateAt(60));
    EXPECT_FALSE(gate.shouldNotify(event(EventType::internetDrop), gateAt(100))) << "within its cooldown";
    EXPECT_FALSE(gate.shouldNotify(event(restored), gateAt(110)));
    EXPECT_FALSE(gate.issueNotifiedSinceRestoration());
}

// After a takeover, an event of a type the other session's Tesmar left open was told of there when
// the condition that raised it (a drop's run of failing samples, a dip's degradation) began with
// this Tesmar's first sample or before; one that began later, one of another type, or one before
// any sample was judged, was not.
TEST(EventNotificationGate, AnOutageLeftOpenInTheOtherSessionWasToldThereWhileItGoesOn)
{
    const auto starting = [](EventType type, double at) {
        NetworkEvent e = event(type);
        e.startTime = gateAt(at);
        return e;
    };
    const std::vector<NetworkEvent> leftOpen{starting(EventType::internetDrop, -60), starting(EventType::latencyDip, -30),
        starting(EventType::connectionRestored, -90)};
    const struct {
        const char *name;
        NetworkEvent detected;
        double since; // when the condition that raised it began
        std::optional<double> firstSample;
        bool told;
    } cases[] = {
        {"the same drop, from the first sample", starting(EventType::internetDrop, 2), 2, 2, true},
        {"a drop whose run began after the first sample", starting(EventType::internetDrop, 4), 4, 2, false},
        {"a drop of another type", starting(EventType::wifiDrop, 2), 2, 2, false},
        {"the same dip, degraded since the first sample", starting(EventType::latencyDip, 12), 2, 2, true},
        {"the same dip, degraded since before it", starting(EventType::latencyDip, 2), -10, 2, true},
        {"a dip degraded since a later sample", starting(EventType::latencyDip, 14), 4, 2, false},
        {"a dip of another type", starting(EventType::httpDip, 12), 2, 2, false},
        {"no sample judged yet", starting(EventType::internetDrop, 2), 2, std::nullopt, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EventNotificationGate gate;
        gate.takeOver(leftOpen);
        if (c.firstSample) {
            gate.noteSample(gateAt(*c.firstSample));
            gate.noteSample(gateAt(*c.firstSample + 2)); // only the first counts
        }
        EXPECT_EQ(gate.toldElsewhere(c.detected, gateAt(c.since)), c.told);
    }

    // Once recorded it is an issue notified here: quiet while it goes on, its end told; the next
    // one of its type is a new outage.
    EventNotificationGate gate;
    gate.takeOver(leftOpen);
    gate.noteSample(gateAt(2));
    const NetworkEvent going = starting(EventType::internetDrop, 2);
    ASSERT_TRUE(gate.toldElsewhere(going, going.startTime));
    gate.recordNotification(going, gateAt(6));
    EXPECT_TRUE(gate.issueNotifiedSinceRestoration());
    EXPECT_FALSE(gate.toldElsewhere(going, going.startTime));
    EXPECT_FALSE(gate.shouldNotify(starting(EventType::internetDrop, 8), gateAt(8)));

    // A takeover of a history with nothing left open starts from nothing told.
    gate.takeOver({});
    EXPECT_FALSE(gate.toldElsewhere(starting(EventType::latencyDip, 2), gateAt(2)));
}

// When the condition that raised an event began: a drop at its start, a dip where detection saw
// its degradation begin.
TEST(EventNotificationGate, AConditionBeganWhereDetectionSawItBegin)
{
    AppSettings settings;
    EventDetectionService detection(settings);
    std::vector<NetworkMetric> history;
    NetworkEvent dip;
    for (int i = 0; i < 8 && dip.id.isNull(); ++i) {
        NetworkMetric m;
        m.id = QUuid::createUuid();
        m.timestamp = gateAt(2.0 * i);
        m.gatewayReachable = m.internetReachable = m.httpSuccess = m.dnsSuccess = true;
        m.gatewayLatencyMs = 4;
        m.internetLatencyMs = i == 0 ? 20 : 400;
        m.httpResponseTimeMs = 80;
        history.push_back(m);
        if (const auto raised = detection.analyzeMetric(m, history, settings))
            dip = *raised;
    }
    ASSERT_EQ(dip.eventType, EventType::latencyDip);
    EXPECT_EQ(EventNotificationGate::conditionSince(dip, detection), gateAt(2)) << "its first degraded sample";
    EXPECT_LT(gateAt(2), dip.startTime);

    NetworkEvent drop = event(EventType::dnsDrop);
    drop.startTime = gateAt(30);
    EXPECT_EQ(EventNotificationGate::conditionSince(drop, detection), gateAt(30));
}
