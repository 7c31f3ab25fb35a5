#include <gtest/gtest.h>

#include "Models/EventType.h"

using namespace tesmar;

TEST(EnumText, Placeholder) { EXPECT_EQ(fromText<EventType>(QStringLiteral("Internet Drop")), EventType::internetDrop); }
