// The theme follows the desktop's light/dark preference from the freedesktop settings portal (a
// fake portal on a private bus), unless the environment or the program sets the appearance.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>

#include "Views/Components/Theme.h"
#include "support/EventLoopWait.h"
#include "support/FakeSettingsPortal.h"
#include "support/PrivateDBus.h"

namespace tesmar::test {
namespace {

// The preference as read from the portal on `bus`, waited for.
std::optional<ColorScheme> readScheme(QDBusConnection bus)
{
    QObject context;
    std::optional<std::optional<ColorScheme>> answer;
    Theme::readDesktopColorScheme(bus, &context, [&](std::optional<ColorScheme> scheme) { answer = scheme; });
    EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }, 10000)) << "no answer";
    return answer.value_or(std::nullopt);
}

TEST(ThemeAppearance, ReadsThePortalsPreference)
{
    SettingsPortalBus p;
    ASSERT_TRUE(p.start()) << p.bus.error().toStdString();
    struct Case {
        uint value;
        std::optional<ColorScheme> expected;
    };
    for (const Case &c : {Case{1, ColorScheme::dark}, Case{2, ColorScheme::light}, Case{0, std::nullopt}}) {
        p.portal.colorScheme = c.value;
        EXPECT_EQ(readScheme(p.client), c.expected) << c.value;
    }
    EXPECT_EQ(readScheme(QDBusConnection(QStringLiteral("not-connected"))), std::nullopt);
}

// The theme following a portal that prefers dark (unlike the palette of the offscreen platform),
// its first answer come: nothing but the portal sets the appearance.
class FollowingThePortal : public testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsSet("TESMAR_COLOR_SCHEME"))
            GTEST_SKIP() << "the environment fixes the appearance";
        ASSERT_TRUE(p.start()) << p.bus.error().toStdString();
        Theme::setColorSchemeOverride(std::nullopt);
        p.portal.colorScheme = 1;
        Theme::followDesktopAppearance(p.client);
        ASSERT_TRUE(waitUntil([] { return Theme::colorScheme() == ColorScheme::dark; }, 10000));
    }

    SettingsPortalBus p;
};

TEST_F(FollowingThePortal, EachChangeUnlessTheProgramOverridesIt)
{
    int changes = 0;
    const auto connection = QObject::connect(&Theme::instance(), &Theme::colorSchemeChanged, [&] { ++changes; });
    p.announce(2);
    EXPECT_EQ(Theme::colorScheme(), ColorScheme::light);
    EXPECT_GE(changes, 1);
    // A change to no preference is a change to light.
    p.announce(1);
    p.announce(0);
    EXPECT_EQ(Theme::colorScheme(), ColorScheme::light);

    // An override set by the program wins over the desktop.
    Theme::setColorSchemeOverride(ColorScheme::dark);
    p.announce(2);
    EXPECT_EQ(Theme::colorScheme(), ColorScheme::dark);
    Theme::setColorSchemeOverride(std::nullopt);
    EXPECT_EQ(Theme::colorScheme(), ColorScheme::light);
    QObject::disconnect(connection);
}

TEST_F(FollowingThePortal, OnlyThePortalSpeaksForTheDesktop)
{
    // Another application on the bus sends the portal's signal.
    deliverSignal(p.bus.connect(QStringLiteral("impostor")), SettingsPortalBus::changeSignal(2), p.client);
    EXPECT_EQ(Theme::colorScheme(), ColorScheme::dark);

    deliverSignal(p.service, SettingsPortalBus::changeSignal(2), p.client);
    EXPECT_EQ(Theme::colorScheme(), ColorScheme::light);
}

TEST(ThemeAppearance, FollowingThePortalWaitsForNoAnswer)
{
    SettingsPortalBus p;
    ASSERT_TRUE(p.start()) << p.bus.error().toStdString();
    EXPECT_TRUE(runsWhileBusIsFrozen(p.bus, [&] { Theme::followDesktopAppearance(p.client); }));
    settle(p.client);
}

} // namespace
} // namespace tesmar::test
