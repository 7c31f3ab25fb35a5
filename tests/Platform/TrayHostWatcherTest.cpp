// Whether a panel shows tray icons, followed on a private bus as a fake panel's watcher and its
// hosts come and go.

#include <gtest/gtest.h>

#include <vector>

#include "Platform/TrayHostWatcher.h"
#include "support/EventLoopWait.h"
#include "support/FakeStatusNotifierWatcher.h"
#include "support/PrivateDBus.h"

namespace tesmar::test {
namespace {

using State = TrayHostWatcher::State;

TEST(TrayHostWatcher, FollowsThePanelsWatcherAndItsHosts)
{
    PrivateDBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    const QDBusConnection app = bus.connect(QStringLiteral("app"));
    TrayHostWatcher hosts(app);
    std::vector<State> seen;
    QObject::connect(&hosts, &TrayHostWatcher::stateChanged, [&](State state) { seen.push_back(state); });
    EXPECT_EQ(hosts.state(), State::unknown);
    ASSERT_TRUE(waitUntil([&] { return hosts.state() == State::absent; })) << "no watcher runs";

    // A watcher without a host (the panel's service is up, the panel is not): no tray yet.
    auto watcher = std::make_unique<FakeStatusNotifierWatcher>();
    ASSERT_TRUE(watcher->registerOn(bus.connect(QStringLiteral("panel"))));
    ASSERT_TRUE(waitUntil([&] { return watcher->hostQuestions() >= 1; }));
    FakeStatusNotifierWatcher::settle(app);
    EXPECT_EQ(hosts.state(), State::absent);

    watcher->setHostRegistered(true);
    ASSERT_TRUE(waitUntil([&] { return hosts.state() == State::present; }));
    watcher->setHostRegistered(false);
    ASSERT_TRUE(waitUntil([&] { return hosts.state() == State::absent; }));
    watcher->setHostRegistered(true);
    ASSERT_TRUE(waitUntil([&] { return hosts.state() == State::present; }));

    // The panel quits, and starts again with its host.
    watcher.reset();
    ASSERT_TRUE(waitUntil([&] { return hosts.state() == State::absent; }));
    FakeStatusNotifierWatcher again;
    again.setHostRegistered(true);
    ASSERT_TRUE(again.registerOn(bus.connect(QStringLiteral("panel-again"))));
    ASSERT_TRUE(waitUntil([&] { return hosts.state() == State::present; }));

    EXPECT_EQ(seen, (std::vector<State>{State::absent, State::present, State::absent, State::present, State::absent,
                        State::present}));
}

TEST(TrayHostWatcher, WithoutASessionBusThereIsNoTray)
{
    TrayHostWatcher hosts(QDBusConnection(QStringLiteral("no-such-connection")));
    ASSERT_TRUE(waitUntil([&] { return hosts.state() == State::absent; }));
}

} // namespace
} // namespace tesmar::test
