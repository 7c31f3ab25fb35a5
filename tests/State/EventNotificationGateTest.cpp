#include <gtest/gtest.h>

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

// After a takeover, a drop of a type the other session's Tesmar left open was told of there when
// its run of failing samples began with this Tesmar's first sample; one that began later, a dip, a
// drop of another type, or one before any sample was judged, was not.
TEST(EventNotificationGate, ADropLeftOpenInTheOtherSessionWasToldThereWhileItGoesOn)
{
    const auto starting = [](EventType type, double at) {
        NetworkEvent e = event(type);
        e.startTime = gateAt(at);
        return e;
    };
    const std::vector<NetworkEvent> leftOpen{starting(EventType::internetDrop, -60), starting(EventType::latencyDip, -30)};
    const struct {
        const char *name;
        NetworkEvent detected;
        std::optional<double> firstSample;
        bool told;
    } cases[] = {
        {"the same outage, from the first sample", starting(EventType::internetDrop, 2), 2, true},
        {"a run that began after the first sample", starting(EventType::internetDrop, 4), 2, false},
        {"a drop of another type", starting(EventType::wifiDrop, 2), 2, false},
        {"a dip left open", starting(EventType::latencyDip, 2), 2, false},
        {"no sample judged yet", starting(EventType::internetDrop, 2), std::nullopt, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EventNotificationGate gate;
        gate.takeOver(leftOpen);
        if (c.firstSample) {
            gate.noteSample(gateAt(*c.firstSample));
            gate.noteSample(gateAt(*c.firstSample + 2)); // only the first counts
        }
        EXPECT_EQ(gate.toldElsewhere(c.detected), c.told);
    }

    // Once recorded it is an issue notified here: quiet while it goes on, its end told; the next
    // drop of its type is a new outage.
    EventNotificationGate gate;
    gate.takeOver(leftOpen);
    gate.noteSample(gateAt(2));
    const NetworkEvent going = starting(EventType::internetDrop, 2);
    ASSERT_TRUE(gate.toldElsewhere(going));
    gate.recordNotification(going, gateAt(6));
    EXPECT_TRUE(gate.issueNotifiedSinceRestoration());
    EXPECT_FALSE(gate.toldElsewhere(going));
    EXPECT_FALSE(gate.shouldNotify(starting(EventType::internetDrop, 8), gateAt(8)));

    // A takeover of a history with nothing left open starts from nothing told.
    gate.takeOver({});
    EXPECT_FALSE(gate.toldElsewhere(going));
}
