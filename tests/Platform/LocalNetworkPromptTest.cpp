#include <gtest/gtest.h>

#include "Platform/LocalNetworkPrompt.h"
#include "support/EventLoopWait.h"
#include "support/FakeAvahiServer.h"
#include "support/PrivateDBus.h"

using tesmar::LocalNetworkPrompt;
using tesmar::test::FakeAvahiServer;
using tesmar::test::PrivateDBus;

namespace {

class LocalNetworkPromptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!bus.isRunning())
            GTEST_SKIP() << "no private bus: " << bus.error().toStdString();
    }

    // Starts a prompt on the private bus and waits for its end: whether it browsed.
    std::optional<bool> run(int browseMs)
    {
        LocalNetworkPrompt prompt(bus.connect(QStringLiteral("app")));
        std::optional<bool> browsed;
        QObject::connect(&prompt, &LocalNetworkPrompt::finished, [&](bool b) { browsed = b; });
        prompt.start(browseMs);
        prompt.start(browseMs); // a second start while one runs does nothing
        tesmar::test::waitUntil([&] { return browsed.has_value(); }, 10000);
        return browsed;
    }

    PrivateDBus bus;
    FakeAvahiServer server;
};

} // namespace

TEST_F(LocalNetworkPromptTest, BrowsesHttpServicesForAWhileThenFreesTheBrowser)
{
    server.addService({"Router admin", "_http._tcp", "10.0.0.1", 80});
    ASSERT_TRUE(server.registerOn(bus.connect(QStringLiteral("avahi"))));
    EXPECT_EQ(run(200), std::optional<bool>(true));
    EXPECT_EQ(server.browsedTypes(), QStringList{QStringLiteral("_http._tcp")});
    EXPECT_EQ(server.browsersCreated(), 1);
    EXPECT_TRUE(tesmar::test::waitUntil([&] { return server.browsersFreed() == 1; }, 5000));
}

TEST_F(LocalNetworkPromptTest, NothingHappensWithoutARunningDaemon)
{
    // Nobody owns org.freedesktop.Avahi: the prompt must not call it (which could start a
    // daemon through bus activation) and ends at once.
    EXPECT_EQ(run(5000), std::optional<bool>(false));
    EXPECT_EQ(server.browsersCreated(), 0);
}
