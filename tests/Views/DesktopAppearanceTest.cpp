// The desktop's light/dark preference through the freedesktop settings portal, served by a fake
// portal on a private bus.
#include <gtest/gtest.h>

#include <atomic>

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QThread>

#include "Views/Components/Theme.h"
#include "support/EventLoopWait.h"
#include "support/PrivateDBus.h"

namespace tesmar {
namespace {

class FakeSettingsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    std::atomic<uint> colorScheme = 0;

public slots:
    // The portal answers a variant that holds the value's variant.
    QDBusVariant Read(const QString &group, const QString &key)
    {
        if (group != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QString())));
        return QDBusVariant(QVariant::fromValue(QDBusVariant(colorScheme.load())));
    }
};

// The portal answers from a thread of its own, so that a blocking call of the main thread gets its
// reply as it would from another process.
struct Portal {
    test::PrivateDBus bus;
    QThread thread;
    FakeSettingsPortal portal;
    QDBusConnection service = bus.connect(QStringLiteral("portal"));
    QDBusConnection client = bus.connect(QStringLiteral("client"));

    ~Portal()
    {
        thread.quit();
        thread.wait();
    }

    bool start()
    {
        portal.moveToThread(&thread);
        thread.start();
        return bus.isRunning()
            && service.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal, QDBusConnection::ExportAllSlots)
            && service.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }

    void announce(uint value)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
        signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
               << QVariant::fromValue(QDBusVariant(value));
        service.send(signal);
    }
};

// The preference as read from the portal on `bus`, waited for.
std::optional<ColorScheme> readScheme(QDBusConnection bus)
{
    QObject context;
    std::optional<std::optional<ColorScheme>> answer;
    Theme::readDesktopColorScheme(bus, &context, [&](std::optional<ColorScheme> scheme) { answer = scheme; });
    EXPECT_TRUE(test::waitUntil([&] { return answer.has_value(); }, 10000)) << "no answer";
    return answer.value_or(std::nullopt);
}

TEST(DesktopAppearance, ReadsThePortalsPreference)
{
    Portal p;
    ASSERT_TRUE(p.start()) << p.bus.error().toStdString();
    struct Case {
        uint value;
        std::optional<ColorScheme> expected;
    };
    for (const Case &c : {Case{1, ColorScheme::dark}, Case{2, ColorScheme::light}, Case{0, std::nullopt}}) {
        p.portal.colorScheme = c.value;
        EXPECT_EQ(readScheme(p.client), c.expected) << c.value;
    }
}

TEST(DesktopAppearance, NoPortalMeansNoPreferenceAndNothingIsStarted)
{
    test::PrivateDBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    EXPECT_EQ(readScheme(bus.connect(QStringLiteral("client"))), std::nullopt);
    EXPECT_EQ(readScheme(QDBusConnection(QStringLiteral("not-connected"))), std::nullopt);
}

TEST(DesktopAppearance, FollowsThePortalWhenNothingOverridesIt)
{
    if (qEnvironmentVariableIsSet("TESMAR_COLOR_SCHEME"))
        GTEST_SKIP() << "the environment fixes the appearance";
    Portal p;
    ASSERT_TRUE(p.start()) << p.bus.error().toStdString();
    Theme::setColorSchemeOverride(std::nullopt);
    p.portal.colorScheme = 1;
    Theme::followDesktopAppearance(p.client);
    EXPECT_TRUE(test::waitUntil([] { return Theme::colorScheme() == ColorScheme::dark; }, 10000));

    int changes = 0;
    const auto connection = QObject::connect(&Theme::instance(), &Theme::colorSchemeChanged, [&] { ++changes; });
    p.announce(2);
    EXPECT_TRUE(test::waitUntil([] { return Theme::colorScheme() == ColorScheme::light; }, 5000));
    EXPECT_GE(changes, 1);

    // An override set by the program wins over the desktop.
    Theme::setColorSchemeOverride(ColorScheme::dark);
    p.announce(2);
    test::spin(100);
    EXPECT_EQ(Theme::colorScheme(), ColorScheme::dark);
    Theme::setColorSchemeOverride(std::nullopt);
    EXPECT_EQ(Theme::colorScheme(), ColorScheme::light);
    QObject::disconnect(connection);
}

TEST(DesktopAppearance, OnlyThePortalSpeaksForTheDesktop)
{
    if (qEnvironmentVariableIsSet("TESMAR_COLOR_SCHEME"))
        GTEST_SKIP() << "the environment fixes the appearance";
    Portal p;
    ASSERT_TRUE(p.start()) << p.bus.error().toStdString();
    Theme::setColorSchemeOverride(std::nullopt);
    p.portal.colorScheme = 2;
    Theme::followDesktopAppearance(p.client);
    ASSERT_TRUE(test::waitUntil([] { return Theme::colorScheme() == ColorScheme::light; }, 10000));

    // Another application on the bus sends the portal's signal.
    QDBusMessage forged = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
    forged << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
           << QVariant::fromValue(QDBusVariant(1u));
    test::deliverSignal(p.bus.connect(QStringLiteral("impostor")), forged, p.client);
    EXPECT_EQ(Theme::colorScheme(), ColorScheme::light);

    test::deliverSignal(p.service, forged, p.client);
    EXPECT_EQ(Theme::colorScheme(), ColorScheme::dark);
}

TEST(DesktopAppearance, FollowingThePortalWaitsForNoAnswer)
{
    Portal p;
    ASSERT_TRUE(p.start()) << p.bus.error().toStdString();
    EXPECT_TRUE(test::runsWhileBusIsFrozen(p.bus, [&] { Theme::followDesktopAppearance(p.client); }));
    test::settle(p.client);
}

} // namespace
} // namespace tesmar

#include "DesktopAppearanceTest.moc"
