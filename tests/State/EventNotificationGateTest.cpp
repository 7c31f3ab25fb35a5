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

Date at(double seconds) { return dateFromSecondsSince1970(1'700'000'000.0 + seconds); }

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
    ASSERT_TRUE(gate.shouldNotify(drop, at(0)));
    gate.recordNotification(drop, at(0));
    EXPECT_EQ(gate.activeIssueTypes(), std::set<QString>{QStringLiteral("Internet Drop")});

    EXPECT_FALSE(gate.shouldNotify(event(EventType::internetDrop), at(600))) << "active, whatever the time";
    EXPECT_TRUE(gate.shouldNotify(event(EventType::wifiDrop), at(1))) << "other types are independent";

    const auto restored = event(EventType::connectionRestored);
    ASSERT_TRUE(gate.shouldNotify(restored, at(610)));
    gate.recordNotification(restored, at(610));
    EXPECT_TRUE(gate.activeIssueTypes().empty());
    EXPECT_TRUE(gate.shouldNotify(event(EventType::internetDrop), at(611)));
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
        gate.recordNotification(event(c.type), at(0));
        gate.clear(c.type); // only the cooldown is left to hold it back
        EXPECT_FALSE(gate.shouldNotify(event(c.type), at(c.cooldown - 1)));
        EXPECT_FALSE(gate.shouldNotify(event(c.type), at(c.cooldown - 0.001)));
        EXPECT_TRUE(gate.shouldNotify(event(c.type), at(c.cooldown)));
    }
}

TEST(EventNotificationGate, RestoredNotificationsAreLimitedByTheirCooldownOnly)
{
    EventNotificationGate gate;
    gate.recordNotification(event(EventType::connectionRestored), at(0));
    EXPECT_FALSE(gate.shouldNotify(event(EventType::connectionRestored), at(119)));
    EXPECT_TRUE(gate.shouldNotify(event(EventType::connectionRestored), at(120)));
}

TEST(EventNotificationGate, NextDropAfterRestoredStillWaitsForItsCooldown)
{
    EventNotificationGate gate;
    gate.recordNotification(event(EventType::internetDrop), at(0));
    gate.recordNotification(event(EventType::connectionRestored), at(60));
    EXPECT_FALSE(gate.shouldNotify(event(EventType::internetDrop), at(179)));
    EXPECT_TRUE(gate.shouldNotify(event(EventType::internetDrop), at(180)));
}

TEST(EventNotificationGate, ClearingATypeFreesOnlyThatType)
{
    EventNotificationGate gate;
    gate.recordNotification(event(EventType::latencyDip), at(0));
    gate.recordNotification(event(EventType::wifiDrop), at(0));
    gate.clear(EventType::latencyDip);
    EXPECT_EQ(gate.activeIssueTypes(), std::set<QString>{QStringLiteral("Wi-Fi Drop")});
    EXPECT_FALSE(gate.shouldNotify(event(EventType::latencyDip), at(899)));
    EXPECT_TRUE(gate.shouldNotify(event(EventType::latencyDip), at(900)));
    EXPECT_FALSE(gate.shouldNotify(event(EventType::wifiDrop), at(10'000)));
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
            gate.recordNotification(event(type), at(when));
        EXPECT_EQ(gate.shouldNotify(event(restored), at(c.restoredAt)), c.expected);
    }

    // An issue whose notice the gate withheld owes no all-clear; its type's own cooldown stays.
    EventNotificationGate gate;
    gate.recordNotification(event(EventType::internetDrop), at(0));
    gate.recordNotification(event(restored), at(60));
    EXPECT_FALSE(gate.shouldNotify(event(EventType::internetDrop), at(100))) << "within its cooldown";
    EXPECT_FALSE(gate.shouldNotify(event(restored), at(110)));
    EXPECT_FALSE(gate.issueNotifiedSinceRestoration());
}
