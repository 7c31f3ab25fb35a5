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
