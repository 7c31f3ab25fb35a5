// The desktop's light/dark preference through the freedesktop settings portal, served by a fake
// portal on a private bus.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>

#include "Platform/DesktopAppearance.h"
#include "support/EventLoopWait.h"
#include "support/FakeSettingsPortal.h"
#include "support/PrivateDBus.h"

namespace tesmar::test {
namespace {

using Preference = DesktopAppearance::Preference;

// The preference as read from the portal on `bus`, waited for.
std::optional<Preference> readPreference(QDBusConnection bus)
{
    QObject context;
    std::optional<Preference> answer;
    DesktopAppearance::read(bus, &context, [&](Preference preference) { answer = preference; });
    EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }, 10000)) << "no answer";
    return answer;
}

// What a followed portal has said: its first answer, then its changes.
struct Heard {
    std::optional<Preference> read;
    std::vector<Preference> changes;

    void listen(DesktopAppearance &appearance)
    {
        QObject::connect(&appearance, &DesktopAppearance::preferenceRead, [this](Preference p) { read = p; });
        QObject::connect(&appearance, &DesktopAppearance::preferenceChanged, [this](Preference p) { changes.push_back(p); });
    }
};

TEST(DesktopAppearance, ReadsThePortalsPreference)
{
    SettingsPortalBus p;
    ASSERT_TRUE(p.start()) << p.bus.error().toStdString();
    for (const auto &[value, expected] : {std::pair{1u, Preference::dark}, std::pair{2u, Preference::light},
             std::pair{0u, Preference::none}, std::pair{7u, Preference::none}}) {
        p.portal.colorScheme = value;
        EXPECT_EQ(readPreference(p.client), expected) << value;
    }
}

TEST(DesktopAppearance, NoPortalMeansNoPreferenceAndNothingIsStarted)
{
    PrivateDBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    QDBusConnection client = bus.connect(QStringLiteral("client"));
    EXPECT_EQ(readPreference(client), Preference::none);
    EXPECT_EQ(readPreference(QDBusConnection(QStringLiteral("not-connected"))), Preference::none);

    // Followed where no portal runs: nothing is said.
    DesktopAppearance appearance(client);
    Heard heard;
    heard.listen(appearance);
    settle(client);
    EXPECT_FALSE(heard.read.has_value());
    EXPECT_TRUE(heard.changes.empty());
}

// Followed, the portal's answer and its changes are passed on; the same signal from anyone else on
// the bus is not.
TEST(DesktopAppearance, FollowsOnlyThePortal)
{
    SettingsPortalBus p;
    ASSERT_TRUE(p.start()) << p.bus.error().toStdString();
    p.portal.colorScheme = 1;
    DesktopAppearance appearance(p.client);
    Heard heard;
    heard.listen(appearance);
    ASSERT_TRUE(waitUntil([&] { return heard.read.has_value(); }, 10000));
    EXPECT_EQ(heard.read, Preference::dark);

    p.announce(2);
    p.announce(0);
    EXPECT_EQ(heard.changes, (std::vector<Preference>{Preference::light, Preference::none}));

    deliverSignal(p.bus.connect(QStringLiteral("impostor")), SettingsPortalBus::changeSignal(1), p.client);
    // Another setting of the portal's.
    QDBusMessage other = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
    other << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("accent-color") << QVariant::fromValue(QDBusVariant(1u));
    deliverSignal(p.service, other, p.client);
    EXPECT_EQ(heard.changes, (std::vector<Preference>{Preference::light, Preference::none}));

    deliverSignal(p.service, SettingsPortalBus::changeSignal(1), p.client);
    EXPECT_EQ(heard.changes, (std::vector<Preference>{Preference::light, Preference::none, Preference::dark}));
}

TEST(DesktopAppearance, AskingAndFollowingWaitForNoAnswer)
{
    SettingsPortalBus p;
    ASSERT_TRUE(p.start()) << p.bus.error().toStdString();
    QObject context;
    std::unique_ptr<DesktopAppearance> appearance;
    EXPECT_TRUE(runsWhileBusIsFrozen(p.bus, [&] {
        DesktopAppearance::read(p.client, &context, [](Preference) {});
        appearance = std::make_unique<DesktopAppearance>(p.client);
    }));
    settle(p.client);
}

} // namespace
} // namespace tesmar::test
