#include <gtest/gtest.h>

#include "Core/Protocols/MockTimeProvider.h"
#include "Core/Protocols/SystemTimeProvider.h"

using namespace tesmar;

TEST(MockTimeProvider, StandsStillUntilMoved)
{
    MockTimeProvider clock(dateFromSecondsSince1970(1000));
    EXPECT_EQ(clock.now(), clock.now());
    clock.advance(2.5);
    EXPECT_DOUBLE_EQ(secondsSince1970(clock.now()), 1002.5);
    clock.sleep(10);
    EXPECT_DOUBLE_EQ(secondsSince1970(clock.now()), 1012.5);
    clock.set(dateFromSecondsSince1970(5));
    EXPECT_DOUBLE_EQ(secondsSince1970(clock.now()), 5);
}

// Time passing moves the uptime with the wall clock; the wall clock set, either way, does not.
TEST(MockTimeProvider, TheUptimeMovesOnlyAsTimePasses)
{
    MockTimeProvider clock(dateFromSecondsSince1970(1000));
    const double start = clock.uptimeSeconds();
    clock.advance(60);
    clock.sleep(1);
    EXPECT_DOUBLE_EQ(clock.uptimeSeconds() - start, 61);
    clock.set(dateFromSecondsSince1970(1000 + 2 * 86400.0));
    clock.advance(-3600);
    EXPECT_DOUBLE_EQ(clock.uptimeSeconds() - start, 61);
    EXPECT_DOUBLE_EQ(secondsSince1970(clock.now()), 1000 + 2 * 86400.0 - 3600);
}

TEST(SystemTimeProvider, ReadsTheWallClock)
{
    const double before = secondsSince1970(systemNow());
    const double now = secondsSince1970(SystemTimeProvider::shared().now());
    EXPECT_GE(now, before);
    EXPECT_LT(now - before, 60);
}
