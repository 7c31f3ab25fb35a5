// The settings window's state and actions without widgets: every edit saved and handed to the
// running state, refused text kept out, reset, clearing the history, launch at login and the test
// notification.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QDir>
#include <QFile>

#include "Platform/UserDefaults.h"
#include "Services/BandwidthMonitorService.h"
#include "Services/ConnectionHistoryService.h"
#include "Services/HealthCheckService.h"
#include "Views/Settings/SettingsViewModel.h"
#include "support/AppStateFakes.h"
#include "support/EventLoopWait.h"
#include "support/FakeNotificationServer.h"
#include "support/LoopbackHttpServer.h"
#include "support/PrivateDBus.h"
#include "support/QtPrinters.h"

namespace tesmar {
namespace {

using Delivery = DesktopNotifications::Delivery;

// Counts the emissions of a signal from now on.
class Emissions {
public:
    template <typename Sender, typename Signal> Emissions(Sender *sender, Signal signal)
    {
        connection_ = QObject::connect(sender, signal, [this] { ++count_; });
    }
    ~Emissions() { QObject::disconnect(connection_); }
    int count() const { return count_; }

private:
    int count_ = 0;
    QMetaObject::Connection connection_;
};

class SettingsModelTest : public testing::Test {
protected:
    void SetUp() override
    {
        AppSettings::reset();
        state = std::make_unique<AppState>(fakes.dependencies());
    }
    void TearDown() override
    {
        model.reset();
        state.reset();
        AppSettings::reset();
    }

    QString autostartFolder() const { return scratch.file(QStringLiteral("autostart")); }

    SettingsViewModel &open(SettingsViewModel::Options options = {})
    {
        if (!options.autostart)
            options.autostart = AutostartEntry(autostartFolder(), QStringLiteral("/usr/bin/tesmar"));
        if (!options.schedule) {
            options.schedule = [this](int ms, QObject *, std::function<void()> work) {
                EXPECT_EQ(ms, 3000);
                scheduled.push_back(std::move(work));
            };
        }
        model = std::make_unique<SettingsViewModel>(*state, std::move(options));
        return *model;
    }

    // The document as stored now.
    static std::optional<QByteArray> storedBytes() { return UserDefaults().data(QStringLiteral("AppSettings")); }
    static AppSettings stored() { return AppSettings::load(); }

    // One tick of the loop whose check yields a healthy sample changed by `change`, two seconds on.
    void tick(const std::function<void(NetworkMetric &)> &change = {})
    {
        fakes.clock.advance(2);
        state->performHealthCheck();
        fakes.healthCheck->deliver(test::healthySample(fakes.clock.now(), change));
    }

    test::AppStateFakes fakes;
    test::ScratchDir scratch;
    std::unique_ptr<AppState> state;
    std::unique_ptr<SettingsViewModel> model;
    std::vector<std::function<void()>> scheduled;
};

TEST_F(SettingsModelTest, EveryEditIsSavedAndHandedToTheRunningStateAtOnce)
{
    SettingsViewModel &m = open();
    Emissions published(state.get(), &AppState::settingsChanged);
    const SettingControlModel interval = *m.page(SettingsTab::general).item(QStringLiteral("healthCheckInterval"))->control;

    // Three stops of the check-interval slider: three saves, three publications.
    for (int position : {2, 3, 4}) {
        m.moveSlider(interval, position);
        EXPECT_EQ(stored().healthCheckInterval, position + 1.0);
        EXPECT_EQ(state->settings().healthCheckInterval, position + 1.0);
    }
    EXPECT_EQ(published.count(), 3);

    m.toggle(&AppSettings::notifyOnSlowHTTP, true);
    EXPECT_TRUE(stored().notifyOnSlowHTTP);
    EXPECT_TRUE(state->settings().notifyOnSlowHTTP);

    const SettingControlModel wifiDrop = *m.page(SettingsTab::thresholds).item(QStringLiteral("wifiDropThresholdSeconds"))->control;
    m.step(wifiDrop, +1);
    EXPECT_EQ(state->settings().wifiDropThresholdSeconds, 4);
    EXPECT_EQ(published.count(), 5);

    // Nothing new, nothing saved: a value off the control's stops is refused.
    m.setInteger(&AppSettings::latencyThreshold, 125);
    m.setInteger(&AppSettings::dataRetentionDays, 0);
    m.setHealthCheckInterval(0.5);
    m.toggle(&AppSettings::notifyOnSlowHTTP, true);
    EXPECT_EQ(published.count(), 5);
    EXPECT_EQ(stored(), m.settings());
}

TEST_F(SettingsModelTest, TextIsSavedOnlyWhenEditingFinishesWithAValidValue)
{
    SettingsViewModel &m = open();
    const SettingsPageModel general = m.page(SettingsTab::general);
    const SettingControlModel ping = *general.item(QStringLiteral("pingTarget"))->control;
    const SettingControlModel http = *general.item(QStringLiteral("httpTarget"))->control;
    Emissions published(state.get(), &AppState::settingsChanged);

    // Half-typed values never reach the probes.
    EXPECT_FALSE(m.commitText(ping, QStringLiteral("pingTarget"), QStringLiteral("8.")));
    EXPECT_FALSE(m.commitText(http, QStringLiteral("httpTarget"), QStringLiteral("https://")));
    EXPECT_EQ(published.count(), 0);
    EXPECT_FALSE(storedBytes()) << "nothing written";
    EXPECT_EQ(state->settings().pingTarget, AppSettings::defaultPingTarget());
    const SettingControlModel shown = *m.page(SettingsTab::general).item(QStringLiteral("pingTarget"))->control;
    EXPECT_TRUE(shown.invalid);
    EXPECT_EQ(shown.text, QStringLiteral("8.")) << "what was typed stays in the field";
    EXPECT_FALSE(shown.error.isEmpty());

    EXPECT_TRUE(m.commitText(ping, QStringLiteral("pingTarget"), QStringLiteral(" 9.9.9.9 ")));
    EXPECT_EQ(stored().pingTarget, QStringLiteral("9.9.9.9"));
    EXPECT_EQ(state->settings().pingTarget, QStringLiteral("9.9.9.9"));
    EXPECT_FALSE(m.page(SettingsTab::general).item(QStringLiteral("pingTarget"))->control->invalid);
    EXPECT_TRUE(m.page(SettingsTab::general).item(QStringLiteral("httpTarget"))->control->invalid) << "its own draft stays";

    // An emptied field is its default, as the placeholder shows.
    EXPECT_TRUE(m.commitText(ping, QStringLiteral("pingTarget"), QString()));
    EXPECT_EQ(stored().pingTarget, AppSettings::defaultPingTarget());

    const SettingControlModel download = *m.page(SettingsTab::speedTest).item(QStringLiteral("speedTestDownloadURL"))->control;
    EXPECT_FALSE(m.commitText(download, QStringLiteral("speedTestDownloadURL"), QStringLiteral("ftp://files.example.com/x")));
    EXPECT_EQ(stored().speedTestDownloadURL, AppSettings::defaultSpeedTestDownloadURL());
    EXPECT_EQ(published.count(), 2);
}

TEST_F(SettingsModelTest, ResetStoresExactlyTheDefaultsAndRemovesTheAutostartEntry)
{
    SettingsViewModel &m = open();
    m.setLaunchAtLogin(true);
    m.setInteger(&AppSettings::latencyThreshold, 300);
    m.toggle(&AppSettings::showNotifications, false);
    ASSERT_TRUE(m.commitText(*m.page(SettingsTab::general).item(QStringLiteral("dnsTarget"))->control,
        QStringLiteral("dnsTarget"), QStringLiteral("probe.example.net")));
    m.commitText(*m.page(SettingsTab::general).item(QStringLiteral("pingTarget"))->control, QStringLiteral("pingTarget"),
        QStringLiteral("8."));
    ASSERT_TRUE(QFile::exists(m.autostart().filePath()));

    m.selectTab(SettingsTab::about); // the reset works from any tab
    m.resetToDefaults();

    EXPECT_EQ(stored(), AppSettings());
    EXPECT_EQ(state->settings(), AppSettings());
    EXPECT_EQ(m.settings(), AppSettings());
    EXPECT_TRUE(m.drafts().empty());
    EXPECT_FALSE(QFile::exists(m.autostart().filePath()));

    // Again, with the defaults already in force: the document stays removed, nothing is published.
    Emissions published(state.get(), &AppState::settingsChanged);
    m.resetToDefaults();
    EXPECT_FALSE(storedBytes());
    EXPECT_EQ(published.count(), 0);
}

TEST_F(SettingsModelTest, LaunchAtLoginShowsWhatIsTrueAndTurnsBackWhenTheChangeFails)
{
    // Registered outside the window (or left over): the window opens showing it on.
    AutostartEntry entry(autostartFolder(), QStringLiteral("/usr/bin/tesmar"));
    ASSERT_EQ(entry.enable(), std::nullopt);
    SettingsViewModel &m = open();
    EXPECT_TRUE(m.settings().launchAtLogin);
    EXPECT_TRUE(m.page(SettingsTab::general).item(QStringLiteral("launchAtLogin"))->control->checked);

    m.toggle(&AppSettings::launchAtLogin, false);
    EXPECT_FALSE(QFile::exists(entry.filePath()));
    EXPECT_FALSE(stored().launchAtLogin);

    // The autostart folder cannot be made: the switch goes back off.
    ASSERT_TRUE(QDir(autostartFolder()).removeRecursively());
    QFile blocker(autostartFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Emissions redraws(&m, &SettingsViewModel::changed);
    m.toggle(&AppSettings::launchAtLogin, true);
    EXPECT_FALSE(m.settings().launchAtLogin);
    EXPECT_FALSE(m.page(SettingsTab::general).item(QStringLiteral("launchAtLogin"))->control->checked);
    EXPECT_FALSE(stored().launchAtLogin);
    EXPECT_GE(redraws.count(), 1) << "the switch is redrawn in its real state";
}

TEST_F(SettingsModelTest, AChangedThresholdChangesDetection)
{
    SettingsViewModel &m = open();
    // Latency of (4 + 176) / 2 = 90 ms: below the default 120 ms, for well over the 10 s window.
    const auto slow = [](NetworkMetric &m) { m.internetLatencyMs = 176; };
    for (int i = 0; i < 8; ++i)
        tick(slow);
    ASSERT_TRUE(state->recentEvents().empty());

    m.setInteger(&AppSettings::latencyThreshold, 50);
    for (int i = 0; i < 8; ++i)
        tick(slow);
    ASSERT_FALSE(state->recentEvents().empty());
    EXPECT_EQ(state->recentEvents().front().eventType, EventType::latencyDip);
    EXPECT_EQ(state->recentEvents().front().thresholdValue, 50.0);
}

TEST_F(SettingsModelTest, AChangedTargetIsProbedByTheNextCheck)
{
    test::LoopbackHttpServer server;
    ASSERT_TRUE(server.isListening());
    server.route("/health", {.status = 204});
    SettingsViewModel &m = open();
    const SettingsPageModel general = m.page(SettingsTab::general);
    for (const auto &[key, text] : {std::pair{"pingTarget", QStringLiteral("127.0.0.1")},
             std::pair{"httpTarget", server.url(QStringLiteral("/health"))}, std::pair{"dnsTarget", QStringLiteral("localhost")}}) {
        ASSERT_TRUE(m.commitText(*general.item(QLatin1String(key))->control, QLatin1String(key), text)) << key;
    }
    // Every probe now points at this machine; none of the public defaults is left.
    const AppSettings saved = stored();
    ASSERT_EQ(saved.pingTarget, QStringLiteral("127.0.0.1"));
    ASSERT_EQ(saved.httpTarget, server.url(QStringLiteral("/health")));
    ASSERT_EQ(saved.dnsTarget, QStringLiteral("localhost"));

    // The running health check has them for its next check; one made from what it holds probes
    // them (the app's own is a fake here).
    ASSERT_EQ(state->healthCheckService()->settings(), saved);
    HealthCheckService check(state->healthCheckService()->settings(), fakes.clock);
    check.setNetworkInfoProvider([] { return std::optional<NetworkInfo>(); }); // never the real gateway
    std::optional<NetworkMetric> metric;
    check.runHealthCheck([&](const NetworkMetric &result) { metric = result; });
    ASSERT_TRUE(test::waitUntil([&] { return metric.has_value(); }));
    EXPECT_EQ(server.requestCount("/health"), 1);
    EXPECT_EQ(metric->httpStatusCode, 204);
    EXPECT_TRUE(metric->dnsSuccess);
}

// --- Clearing ----------------------------------------------------------------------------------

TEST_F(SettingsModelTest, ClearAgainstALockedStoreShowsNoSuccessAndKeepsEverything)
{
    SettingsViewModel &m = open();
    tick();
    for (int i = 0; i < 7; ++i)
        tick([](NetworkMetric &metric) { metric.internetLatencyMs = 596; });
    ASSERT_FALSE(state->recentMetrics().empty());
    ASSERT_FALSE(state->recentEvents().empty());
    const std::size_t metrics = state->recentMetrics().size();
    UserDefaults defaults;
    ASSERT_TRUE(defaults.setData(ConnectionHistoryService::storageKey, QByteArray("[]")));
    ASSERT_TRUE(defaults.setData(BandwidthMonitorService::dailyUsageKey, QByteArray("[]")));

    // Another program holds the store's write lock.
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(state->databaseService()->path()).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    state->databaseService()->setBusyTimeout(50);

    m.requestClearAllData();
    ASSERT_TRUE(m.alert());
    EXPECT_EQ(m.alert()->title, QStringLiteral("Clear All Data"));
    m.confirmClearAllData();
    ASSERT_TRUE(test::waitUntil([&] { return !m.isClearing(); }));
    ASSERT_TRUE(m.alert());
    EXPECT_EQ(m.alert()->kind, SettingsAlertModel::Kind::clearFailed);
    EXPECT_NE(m.alert()->title, QStringLiteral("Data Cleared"));
    EXPECT_EQ(state->recentMetrics().size(), metrics);
    EXPECT_FALSE(state->recentEvents().empty());
    EXPECT_TRUE(defaults.contains(ConnectionHistoryService::storageKey)) << "nothing is deleted when the store was not";
    EXPECT_TRUE(defaults.contains(BandwidthMonitorService::dailyUsageKey));

    // Once the lock is gone the same steps clear everything.
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    m.dismissAlert();
    m.requestClearAllData();
    m.confirmClearAllData();
    ASSERT_TRUE(test::waitUntil([&] { return !m.isClearing(); }));
    ASSERT_TRUE(m.alert());
    EXPECT_EQ(m.alert()->title, QStringLiteral("Data Cleared"));
    EXPECT_EQ(m.alert()->message, QStringLiteral("All data has been successfully cleared."));
    EXPECT_TRUE(state->recentMetrics().empty());
    EXPECT_TRUE(state->recentEvents().empty());
    EXPECT_FALSE(defaults.contains(ConnectionHistoryService::storageKey));
    EXPECT_FALSE(defaults.contains(BandwidthMonitorService::dailyUsageKey));
    EXPECT_EQ(stored(), m.settings()) << "the settings stay";
}

TEST_F(SettingsModelTest, CancellingTheConfirmationDeletesNothing)
{
    SettingsViewModel &m = open();
    tick();
    m.requestClearAllData();
    m.cancelClearAllData();
    EXPECT_FALSE(m.alert());
    EXPECT_FALSE(m.isClearing());
    EXPECT_EQ(state->recentMetrics().size(), 1u);
    m.confirmClearAllData(); // no confirmation is open: nothing happens
    EXPECT_EQ(state->recentMetrics().size(), 1u);
}

// --- The test notification -----------------------------------------------------------------------

class TestNotification : public SettingsModelTest {
protected:
    void SetUp() override
    {
        SettingsModelTest::SetUp();
        if (!bus.isRunning())
            GTEST_SKIP() << "no private dbus-daemon: " << bus.error().toStdString();
        notifications = std::make_unique<DesktopNotifications>(bus.connect(QStringLiteral("client")));
        SettingsViewModel::Options options;
        options.sendNotification = [this](const QString &title, const QString &body, bool sound,
                                       std::function<void(const Delivery &)> done) {
            notifications->deliver(title, body, sound, std::move(done));
        };
        open(std::move(options));
    }
    void TearDown() override
    {
        model.reset();
        notifications.reset();
        SettingsModelTest::TearDown();
    }

    // Presses the button and waits for the outcome.
    NotificationTestStatus press()
    {
        Emissions changes(model.get(), &SettingsViewModel::changed);
        model->sendTestNotification();
        EXPECT_EQ(model->notificationStatus().kind, NotificationTestStatus::Kind::idle) << "the hint shows while it waits";
        test::waitUntil([&] { return changes.count() >= 2; });
        return model->notificationStatus();
    }

    QString statusText() const
    {
        return model->page(SettingsTab::notifications).item(QStringLiteral("testNotification"))->description;
    }
    QString statusColor() const
    {
        return model->page(SettingsTab::notifications).item(QStringLiteral("testNotification"))->color.name;
    }

    test::PrivateDBus bus;
    std::unique_ptr<DesktopNotifications> notifications;
};

TEST_F(TestNotification, SentWhenTheServerGaveAnIdAndClearedThreeSecondsLater)
{
    test::FakeNotificationServer server;
    ASSERT_TRUE(server.registerOn(bus.connect(QStringLiteral("server"))));
    model->toggle(&AppSettings::playNotificationSounds, false);

    EXPECT_EQ(press().kind, NotificationTestStatus::Kind::sent);
    EXPECT_EQ(statusText(), QStringLiteral("\u2713 Notification sent!"));
    EXPECT_EQ(statusColor(), QStringLiteral("StatusGood"));
    ASSERT_EQ(server.notifications().size(), 1u);
    EXPECT_EQ(server.notifications()[0].summary, QStringLiteral("Tesmar Test Notification"));
    EXPECT_EQ(server.notifications()[0].body, QStringLiteral("Notifications are working correctly! \U0001F389"));
    EXPECT_EQ(server.notifications()[0].hints.value(QStringLiteral("suppress-sound")), QVariant(true))
        << "the sound setting in force when it was sent";

    ASSERT_EQ(scheduled.size(), 1u);
    scheduled[0]();
    EXPECT_EQ(statusText(), QStringLiteral("Test that notifications are working"));
}

TEST_F(TestNotification, NoServerSaysSoAndAnErrorMentioningSentIsAWarning)
{
    // Nobody owns org.freedesktop.Notifications on this bus.
    EXPECT_EQ(press().kind, NotificationTestStatus::Kind::noServer);
    EXPECT_EQ(statusText(), QStringLiteral("No notification server is running"));
    EXPECT_EQ(statusColor(), QStringLiteral("StatusWarning"));
    EXPECT_TRUE(scheduled.empty());

    test::FakeNotificationServer server;
    ASSERT_TRUE(server.registerOn(bus.connect(QStringLiteral("server"))));
    server.failNotify(QStringLiteral("org.freedesktop.Notifications.Error.Quota"),
        QStringLiteral("Notification not sent: too many notifications"));
    EXPECT_EQ(press().kind, NotificationTestStatus::Kind::failed);
    EXPECT_EQ(statusText(), QStringLiteral("Failed: Notification not sent: too many notifications"));
    EXPECT_EQ(statusColor(), QStringLiteral("StatusWarning")) << "the outcome decides, not the word \"sent\"";
    EXPECT_TRUE(scheduled.empty()) << "a failure stays until the next press";
}

TEST_F(TestNotification, AnEarlierPressesClearNeverWipesALaterResult)
{
    test::FakeNotificationServer server;
    ASSERT_TRUE(server.registerOn(bus.connect(QStringLiteral("server"))));
    ASSERT_EQ(press().kind, NotificationTestStatus::Kind::sent);
    ASSERT_EQ(scheduled.size(), 1u);

    server.failNotify(QStringLiteral("org.freedesktop.DBus.Error.Failed"), QStringLiteral("Do not disturb"));
    ASSERT_EQ(press().kind, NotificationTestStatus::Kind::failed);
    scheduled[0](); // the first press's three seconds are up
    EXPECT_EQ(statusText(), QStringLiteral("Failed: Do not disturb"));

    server.failNotify(QString(), QString());
    ASSERT_EQ(press().kind, NotificationTestStatus::Kind::sent);
    scheduled[0]();
    EXPECT_EQ(model->notificationStatus().kind, NotificationTestStatus::Kind::sent) << "a later success is not cleared either";
    ASSERT_EQ(scheduled.size(), 2u);
    scheduled[1]();
    EXPECT_EQ(model->notificationStatus().kind, NotificationTestStatus::Kind::idle);
}

TEST_F(TestNotification, NothingIsSentWhileNotificationsAreOff)
{
    test::FakeNotificationServer server;
    ASSERT_TRUE(server.registerOn(bus.connect(QStringLiteral("server"))));
    model->toggle(&AppSettings::showNotifications, false);
    model->sendTestNotification();
    test::spin(100);
    EXPECT_TRUE(server.notifications().empty());
    EXPECT_EQ(model->notificationStatus().kind, NotificationTestStatus::Kind::idle);
}

} // namespace
} // namespace tesmar
