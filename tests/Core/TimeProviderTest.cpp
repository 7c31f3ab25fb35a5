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

TEST(SystemTimeProvider, ReadsTheWallClock)
{
    const double before = secondsSince1970(systemNow());
    const double now = secondsSince1970(SystemTimeProvider::shared().now());
    EXPECT_GE(now, before);
    EXPECT_LT(now - before, 60);
}
