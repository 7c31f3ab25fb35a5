// The settings window's state and actions without widgets: every edit saved and handed to the
// running state, refused text kept out, reset, clearing the history, launch at login and the test
// notification.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>

#include "Platform/UserDefaults.h"
#include "Services/BandwidthMonitorService.h"
#include "Services/ConnectionHistoryService.h"
#include "Services/HealthCheckService.h"
#include "Views/Settings/SettingsViewModel.h"
#include "support/AppStateFakes.h"
#include "support/EventLoopWait.h"
#include "support/FakeNotificationServer.h"
#include "support/FileSystemFaults.h"
#include "support/IsolatedNetwork.h"
#include "support/LoopbackHttpServer.h"
#include "support/PrivateDBus.h"
#include "support/QtPrinters.h"
#include "State/StoredSettings.h"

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
        // The settings as a history's first run stores them.
        StoredSettings::remove();
        ASSERT_TRUE(StoredSettings::storeAll(AppSettings()));
        state = std::make_unique<AppState>(fakes.dependencies());
    }
    void TearDown() override
    {
        model.reset();
        state.reset();
        StoredSettings::remove();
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

    // Once the saves asked for have been written (they are written off the main thread).
    void saved()
    {
        if (state) {
            ASSERT_TRUE(test::waitUntil([&] { return !state->storedSettings().isSaving(); }));
        }
    }
    // The document as stored now, once the saves asked for have been written.
    std::optional<QByteArray> storedBytes()
    {
        saved();
        return UserDefaults().data(QStringLiteral("AppSettings"));
    }
    AppSettings stored()
    {
        saved();
        return StoredSettings::read().settings;
    }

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
    const std::optional<QByteArray> before = storedBytes();

    // Half-typed values never reach the probes.
    EXPECT_FALSE(m.commitText(ping, QStringLiteral("pingTarget"), QStringLiteral("8.")));
    EXPECT_FALSE(m.commitText(http, QStringLiteral("httpTarget"), QStringLiteral("https://")));
    EXPECT_EQ(published.count(), 0);
    EXPECT_EQ(storedBytes(), before) << "nothing written";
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

    // Again, with the defaults already in force but a value changed in the file meanwhile: the
    // defaults shown are stored, nothing new is published.
    AppSettings edited;
    edited.latencyThreshold = 400;
    ASSERT_TRUE(StoredSettings::storeAll(edited));
    Emissions published(state.get(), &AppState::settingsChanged);
    m.resetToDefaults();
    EXPECT_EQ(storedBytes(), QJsonDocument(AppSettings().toJson()).toJson(QJsonDocument::Compact));
    EXPECT_TRUE(StoredSettings::read().retentionIsUsable()) << "the default retention is stored, not a removal";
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

// --- What an edit writes ----------------------------------------------------------------------------

// Found in use: the window read the settings once when it opened and each edit saved the whole of
// them, so a retention stored meanwhile was written back with the window's old value (365 days ->
// 30 after a click on Launch at Login), and the next prune deleted the history beyond 30 days. An
// edit writes what the user changed onto the settings as they are stored then, and nothing else;
// the open window shows what is stored.
TEST_F(SettingsModelTest, AnEditWritesOnlyWhatTheUserChangedOntoTheSettingsAsStoredThen)
{
    const QString path = UserDefaults::standardFilePath();
    const QString folder = QFileInfo(path).absolutePath();
    const QString dotfiles = scratch.file(QStringLiteral("dotfiles/tesmar/.config/Tesmar"));
    // The settings as changed under the open window: a year's retention, a threshold, and a member
    // of a later version.
    const auto changedDocument = [] {
        QJsonObject o = AppSettings().toJson();
        o.insert(QStringLiteral("dataRetentionDays"), 365);
        o.insert(QStringLiteral("latencyThreshold"), 250);
        o.insert(QStringLiteral("aSettingOfALaterVersion"), true);
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    };
    const struct {
        const char *what;
        std::function<void()> change;
    } cases[] = {
        {"by hand, in an editor (the file rewritten in place)",
         [&] {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             QByteArray text = file.readAll();
             ASSERT_TRUE(text.contains("dataRetentionDays\\\":30,")) << text.toStdString();
             text.replace("dataRetentionDays\\\":30,", "dataRetentionDays\\\":365,");
             text.replace("latencyThreshold\\\":120,", "latencyThreshold\\\":250,");
             text.replace("@ByteArray({", "@ByteArray({\\\"aSettingOfALaterVersion\\\":true,");
             ASSERT_TRUE(file.seek(0));
             file.write(text);
             file.resize(text.size());
         }},
        {"by another session's window",
         [&] { ASSERT_TRUE(UserDefaults().setData(QStringLiteral("AppSettings"), changedDocument())); }},
        {"by a dotfile manager (GNU Stow links the folder)",
         [&] {
             ASSERT_TRUE(QDir().mkpath(dotfiles));
             UserDefaults linked(dotfiles + QStringLiteral("/Tesmar.conf"));
             ASSERT_TRUE(linked.setData(QStringLiteral("AppSettings"), changedDocument()));
             ASSERT_TRUE(QDir(folder).removeRecursively());
             ASSERT_TRUE(QFile::link(dotfiles, folder));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        AppSettings month;
        month.dataRetentionDays = 30;
        ASSERT_TRUE(StoredSettings::storeAll(month));
        // A Tesmar started with the month stored.
        model.reset();
        state = std::make_unique<AppState>(fakes.dependencies());
        SettingsViewModel &m = open();
        ASSERT_EQ(m.page(SettingsTab::data).item(QStringLiteral("dataRetentionDays"))->control->valueText, QStringLiteral("30 days"));

        c.change();
        if (HasFatalFailure())
            return;
        // Within seconds (here: at once) the running Tesmar and the open window show what is stored.
        state->takeUpStoredSettings();
        EXPECT_EQ(m.page(SettingsTab::data).item(QStringLiteral("dataRetentionDays"))->control->valueText, QStringLiteral("365 days"));
        EXPECT_EQ(m.settings().latencyThreshold, 250);

        m.setLaunchAtLogin(true);
        EXPECT_FALSE(m.alert()) << "nothing to ask: the retention is not touched";
        const QJsonObject after = QJsonDocument::fromJson(*storedBytes()).object();
        EXPECT_EQ(after.value(QStringLiteral("launchAtLogin")), true);
        EXPECT_EQ(after.value(QStringLiteral("dataRetentionDays")).toInteger(), 365) << "the stored retention stays";
        EXPECT_EQ(after.value(QStringLiteral("latencyThreshold")).toInteger(), 250);
        EXPECT_EQ(after.value(QStringLiteral("aSettingOfALaterVersion")), true);
        EXPECT_EQ(state->settings().latencyThreshold, 250);
        EXPECT_TRUE(state->settings().launchAtLogin);

        m.setLaunchAtLogin(false);
        model.reset();
        if (QFileInfo(folder).isSymLink()) {
            ASSERT_TRUE(QFile::remove(folder));
            ASSERT_TRUE(QDir().mkpath(folder));
            EXPECT_EQ(UserDefaults(dotfiles + QStringLiteral("/Tesmar.conf")).data(QStringLiteral("AppSettings")).has_value(), true)
                << "written through the link";
        }
    }
}

// Found in use: a save waited on the main thread for the settings' update lock, and one left by a
// Tesmar on another computer (whose process cannot be told gone) is only given up after 10 s: the
// window froze that long. The save waits for its turn on a thread of its own: the window goes on,
// the change is in force at once, and it is stored once the turn comes.
TEST_F(SettingsModelTest, ASaveWaitingForItsTurnNeverHoldsTheWindow)
{
    // The turn of a Tesmar on another computer, just taken (as QLockFile writes it).
    const QString turn = UserDefaults::standardFilePath() + QStringLiteral(".update-lock");
    {
        QFile lock(turn);
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write("4242\ntesmar\nanother-computer\n");
    }
    SettingsViewModel &m = open();
    m.toggle(&AppSettings::notifyOnSlowHTTP, true);
    EXPECT_TRUE(state->settings().notifyOnSlowHTTP) << "in force at once";
    EXPECT_TRUE(state->storedSettings().isSaving()) << "the save waits for its turn, not the window";
    bool windowWentOn = false;
    QTimer::singleShot(0, [&] { windowWentOn = true; });
    ASSERT_TRUE(test::waitUntil([&] { return windowWentOn; }));
    EXPECT_TRUE(state->storedSettings().isSaving());
    EXPECT_FALSE(StoredSettings::read().settings.notifyOnSlowHTTP);

    // The other computer's save ends: this one is written.
    ASSERT_TRUE(QFile::remove(turn));
    EXPECT_TRUE(stored().notifyOnSlowHTTP);
    EXPECT_FALSE(m.alert());
}

// Where another Tesmar (another session's) monitors the history, a retention confirmed here is
// deleted by that one, once it has stood there: the question says so, and promises no more.
TEST_F(SettingsModelTest, ARetentionConfirmedWhereTheHistoryIsMonitoredElsewhereSaysWhoDeletesAndWhen)
{
    {
        DatabaseService store(fakes.dir.file(QStringLiteral("metrics.db")), fakes.clock);
        ASSERT_TRUE(store.initialize());
        for (double days : {20.0, 0.5})
            ASSERT_TRUE(store.saveMetric(test::healthySample(addSeconds(fakes.clock.now(), -days * 86400.0))));
    }
    AppSettings month;
    month.dataRetentionDays = 30;
    ASSERT_TRUE(StoredSettings::storeAll(month));
    state.reset();
    AppState::Dependencies monitoring = fakes.dependencies();
    monitoring.monitorLockRetryMs = 50;
    auto monitor = std::make_unique<AppState>(std::move(monitoring));
    test::waitForHistory(*monitor);
    AppState::Dependencies waiting = fakes.dependencies();
    waiting.monitorLockRetryMs = 50;
    state = std::make_unique<AppState>(std::move(waiting));
    ASSERT_TRUE(state->monitoredElsewhere());

    SettingsViewModel &m = open();
    m.setInteger(&AppSettings::dataRetentionDays, 7);
    ASSERT_TRUE(test::waitUntil([&] { return m.alert().has_value(); }));
    EXPECT_EQ(m.alert()->message,
        QStringLiteral("Keeping 7 days of history deletes 1 health check stored before then. This cannot be undone. Tesmar in "
                       "your other session monitors this history: it deletes them about a minute after you confirm."));
    m.confirmRetentionChange();
    EXPECT_EQ(stored().dataRetentionDays, 7);
    const auto samples = [&] {
        test::flushStore(*monitor);
        DatabaseService reader(fakes.dir.file(QStringLiteral("metrics.db")), fakes.clock);
        reader.initialize();
        return reader.getTableCount(DatabaseService::Table::healthChecks);
    };
    monitor->takeUpStoredSettings();
    EXPECT_EQ(samples(), 2) << "not at once";
    fakes.clock.advance(61);
    monitor->takeUpStoredSettings();
    EXPECT_EQ(samples(), 1) << "once it has stood";
    model.reset();
    state.reset();
    monitor.reset();
}

// With the clock ten days ahead of a history six and a half days deep, a shorter retention deletes
// nothing (the prune counts from the history's newest record): the question, which said every
// sample would go, is not asked, and nothing goes.
TEST_F(SettingsModelTest, ARetentionChosenWithTheClockAheadOfTheHistoryCountsWhatThePruneDeletes)
{
    state.reset();
    {
        DatabaseService store(fakes.dir.file(QStringLiteral("metrics.db")), fakes.clock);
        ASSERT_TRUE(store.initialize());
        for (int i = 0; i < 14; ++i) // every twelve hours, the newest a minute old
            ASSERT_TRUE(store.saveMetric(test::healthySample(addSeconds(fakes.clock.now(), -60.0 - i * 43200.0))));
    }
    AppSettings month;
    month.dataRetentionDays = 30;
    ASSERT_TRUE(StoredSettings::storeAll(month));
    fakes.clock.set(addSeconds(fakes.clock.now(), 10 * 86400.0));
    state = std::make_unique<AppState>(fakes.dependencies());
    test::waitForHistory(*state);

    SettingsViewModel &m = open();
    m.setInteger(&AppSettings::dataRetentionDays, 7);
    ASSERT_TRUE(test::waitUntil([&] { return !m.isRetentionPending() || m.alert(); }));
    ASSERT_FALSE(m.alert()) << m.alert()->message.toStdString();
    EXPECT_EQ(stored().dataRetentionDays, 7);
    EXPECT_EQ(state->retentionInForce().days, 7);
    test::flushStore(*state);
    DatabaseService reader(fakes.dir.file(QStringLiteral("metrics.db")), fakes.clock);
    ASSERT_TRUE(reader.initialize());
    EXPECT_EQ(reader.getTableCount(DatabaseService::Table::healthChecks), 14);
}

// Found in use: a new machine's first run stored the default settings; the history restored from
// a backup was then pruned to 7 days without a question. It is kept, and the Data page says so in
// plain words; an edit of another setting asks nothing (it stores nothing about the retention);
// choosing a retention asks, and the answer applies to the history restored.
TEST_F(SettingsModelTest, AHistoryRestoredBesideAFirstRunsDefaultsIsKeptUntilARetentionIsChosen)
{
    const QString store = fakes.dir.file(QStringLiteral("metrics.db"));
    state.reset();
    StoredSettings::remove();
    QFile::remove(store);
    const auto launch = [&] {
        AppState::Dependencies d = fakes.dependencies();
        d.settings.reset(); // as the app: loaded, and stored on a new history's first run
        state = std::make_unique<AppState>(std::move(d));
        test::waitForHistory(*state);
    };
    launch(); // the first run: the defaults are stored for the history it begins
    EXPECT_EQ(state->retentionInForce().reason, RetentionInForce::Reason::firstRunDefault);
    state.reset();
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(store + QLatin1String(suffix));
    {
        // The backup put in its place: a history of its own, older than a week.
        DatabaseService backup(store, fakes.clock);
        ASSERT_TRUE(backup.initialize());
        for (double days : {20.0, 10.0, 0.5})
            ASSERT_TRUE(backup.saveMetric(test::healthySample(addSeconds(fakes.clock.now(), -days * 86400.0))));
    }
    launch();
    SettingsViewModel &m = open();
    const SettingsItemModel retention = *m.page(SettingsTab::data).item(QStringLiteral("dataRetentionDays"));
    EXPECT_EQ(retention.control->valueText, QStringLiteral("All kept"));
    EXPECT_FALSE(retention.control->showsValue) << "no day value until one is chosen";
    EXPECT_EQ(retention.description,
        QStringLiteral("Nothing is deleted: this history was put in place after Tesmar first stored its default data "
                       "retention (as a restored backup is). Choose how long to keep history"));

    // Another setting is saved alone: nothing about the retention is stored, nothing is asked.
    m.toggle(&AppSettings::notifyOnSlowHTTP, true);
    EXPECT_TRUE(stored().notifyOnSlowHTTP);
    EXPECT_FALSE(m.alert());
    EXPECT_FALSE(m.isRetentionPending());
    EXPECT_EQ(state->retentionInForce().reason, RetentionInForce::Reason::otherHistory);

    // The question comes when the user chooses a retention.
    m.setInteger(&AppSettings::dataRetentionDays, 7);
    ASSERT_TRUE(test::waitUntil([&] { return m.alert().has_value(); }));
    EXPECT_EQ(m.alert()->message,
        QStringLiteral("This history was put in place after Tesmar first stored its default data retention (as a restored "
                       "backup is), so no history has been deleted. Keeping 7 days of history deletes 2 health checks "
                       "stored before then. This cannot be undone."));
    m.confirmRetentionChange();
    saved();
    EXPECT_EQ(state->retentionInForce().reason, RetentionInForce::Reason::chosen);
    test::flushStore(*state);
    DatabaseService reader(store, fakes.clock);
    ASSERT_TRUE(reader.initialize());
    EXPECT_EQ(reader.getTableCount(DatabaseService::Table::healthChecks), 1) << "pruned at once";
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

    // Another program holds the store's write lock once the samples above are written. Like any
    // program that shares a SQLite file, it waits for that lock: after its last write Tesmar's
    // writer still holds the file for a moment, while it empties the log and closes its connection.
    test::flushStore(*state);
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(state->databaseService()->path()).constData(), &other), SQLITE_OK);
    sqlite3_busy_timeout(other, 5000);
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

// Found in use: the interval moved two stops in quick succession (3, then 4: a slider moved on, two
// arrow-key presses) went 3, 4, 3, 4 in force: the window showed 3 again for a moment and the
// monitoring loop was re-timed to 3, as the first save came back with the value it had stored. A
// save coming back never puts back what the window changed since.
TEST_F(SettingsModelTest, TwoQuickChangesNeverFlipBack)
{
    const struct {
        const char *what;
        std::function<void(SettingsViewModel &)> change; // one change, made twice in a row
        std::function<double(const AppSettings &)> value;
        std::vector<double> seen; // in force, change by change
    } cases[] = {
        {"the interval slider",
         [](SettingsViewModel &m) {
             const SettingControlModel slider = *m.page(SettingsTab::general).item(QStringLiteral("healthCheckInterval"))->control;
             m.moveSlider(slider, static_cast<int>(m.settings().healthCheckInterval)); // the next stop
         },
         [](const AppSettings &s) { return s.healthCheckInterval; }, {3, 4}},
        {"a stepper",
         [](SettingsViewModel &m) { m.step(*m.page(SettingsTab::thresholds).item(QStringLiteral("wifiDropThresholdSeconds"))->control, +1); },
         [](const AppSettings &s) { return double(s.wifiDropThresholdSeconds); }, {4, 5}},
    };
    SettingsViewModel &m = open();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> seen;
        std::vector<double> loop;
        const QMetaObject::Connection watch = QObject::connect(state.get(), &AppState::settingsChanged, [&] {
            seen.push_back(c.value(state->settings()));
            loop.push_back(state->healthCheckInterval());
        });
        // Both asked before the first save comes back.
        c.change(m);
        c.change(m);
        saved();
        state->takeUpStoredSettings(); // and a look at the file after both
        QObject::disconnect(watch);
        EXPECT_EQ(seen, c.seen);
        EXPECT_EQ(c.value(stored()), c.seen.back());
        EXPECT_EQ(c.value(m.settings()), c.seen.back());
        if (std::string(c.what) == "the interval slider") {
            EXPECT_EQ(loop, c.seen) << "the loop is timed as the window shows";
        }
    }
}

// Settings the running Tesmar reads as QSettings does are in force and are built on; a document
// that cannot be parsed (a hand edit left a trailing comma) leaves those in force, the next switch
// is saved onto them, never onto the defaults, and the window says where the file as it was is
// kept.
TEST_F(SettingsModelTest, ASwitchOverAFileThatQSettingsReadsOrThatCannotBeParsedKeepsTheUsersSettings)
{
    const AppSettings users = test::usersOwnSettings(1);
    const QByteArray document = QJsonDocument(users.toJson()).toJson(QJsonDocument::Compact);
    const QString path = UserDefaults::standardFilePath();
    const auto write = [&](const QByteArray &text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    const auto line = &test::settingsFileLine;
    const QByteArray log = "ConnectionHistory=@ByteArray([])\n";
    const struct {
        const char *what;
        QByteArray atStart;
        QByteArray handEdit; // written while Tesmar runs; empty: none
        bool kept;
    } cases[] = {
        {"a byte order mark", "\xef\xbb\xbf[General]\n" + line(document) + log, {}, false},
        {"Windows line breaks", "[General]\r\n" + line(document).chopped(1) + "\r\n" + log, {}, false},
        {"a trailing comma after a hand edit", "[General]\n" + line(document) + log,
         "[General]\n" + line(document.chopped(1) + ",}") + log, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        model.reset();
        state.reset();
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        write(c.atStart);
        AppState::Dependencies dependencies = fakes.dependencies();
        dependencies.settings.reset(); // as stored
        state = std::make_unique<AppState>(std::move(dependencies));
        EXPECT_EQ(state->settings(), users) << "what the file holds is in force";
        if (!c.handEdit.isEmpty()) {
            write(c.handEdit);
            state->takeUpStoredSettings();
            EXPECT_EQ(state->settings(), users) << "what cannot be read changes nothing";
        }
        SettingsViewModel &m = open();
        m.toggle(&AppSettings::showNotifications, false);
        saved();

        AppSettings expected = users;
        expected.showNotifications = false;
        // A retention that could not be read is stored only when chosen: none is in force.
        expected.dataRetentionDays = c.kept ? AppSettings().dataRetentionDays : users.dataRetentionDays;
        EXPECT_EQ(state->settings(), expected);
        const AppSettingsInspection now = StoredSettings::read();
        ASSERT_TRUE(now.readable);
        EXPECT_EQ(now.settings, expected) << "the user's settings, with the switch";
        EXPECT_EQ(now.retentionIsUsable(), !c.kept);
        EXPECT_EQ(state->retentionInForce().days, c.kept ? std::nullopt : std::optional<qint64>(365));
        EXPECT_TRUE(UserDefaults().contains(QStringLiteral("ConnectionHistory")));
        const QStringList aside
            = QDir(QFileInfo(path).absolutePath()).entryList({QStringLiteral("Tesmar.conf.unreadable-*")}, QDir::Files);
        ASSERT_EQ(aside.size(), c.kept ? 1 : 0);
        if (!c.kept) {
            EXPECT_FALSE(m.alert());
            continue;
        }
        ASSERT_TRUE(m.alert());
        EXPECT_EQ(m.alert()->kind, SettingsAlertModel::Kind::unreadableKept);
        EXPECT_EQ(m.alert()->title, QStringLiteral("Settings File Kept"));
        // Why, once, with where in the file the reader stopped; and what is in the kept copy alone.
        const QString &message = m.alert()->message;
        EXPECT_EQ(message.count(QStringLiteral("object is missing after a comma")), 1) << message.toStdString();
        EXPECT_EQ(message.count(QRegularExpression(QStringLiteral("\\bread\\b"))), 1) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("\nLine 2, near \u201c\u2026"))) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("No data retention is saved: no history is deleted until you choose one")))
            << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("in that copy alone, and not in force: dataRetentionDays 365.")))
            << message.toStdString();
        EXPECT_FALSE(message.contains(QStringLiteral("showNotifications"))) << "the change is saved";
        EXPECT_TRUE(m.alert()->message.contains(aside.first())) << m.alert()->message.toStdString();
        QFile former(QFileInfo(path).absolutePath() + QLatin1Char('/') + aside.first());
        ASSERT_TRUE(former.open(QIODevice::ReadOnly));
        EXPECT_EQ(former.readAll(), c.handEdit);
        m.dismissAlert();
        EXPECT_FALSE(m.alert());
    }
}

// --- A stored retention that cannot be used ---------------------------------------------------------

class UnusableRetention : public SettingsModelTest {
protected:
    void SetUp() override
    {
        SettingsModelTest::SetUp();
        DatabaseService store(fakes.dir.file(QStringLiteral("metrics.db")), fakes.clock);
        ASSERT_TRUE(store.initialize());
        for (double days : {20.0, 10.0, 0.5})
            ASSERT_TRUE(store.saveMetric(test::healthySample(addSeconds(fakes.clock.now(), -days * 86400.0))));
    }
    void TearDown() override
    {
        SettingsModelTest::TearDown();
        QFile::remove(UserDefaults::standardFilePath());
    }

    // Settings in which the retention cannot be used: a document whose retention is -3 days, or a
    // settings file of binary junk.
    static void storeUnusable(bool junkFile)
    {
        const QString path = UserDefaults::standardFilePath();
        QFile::remove(path);
        if (!junkFile) {
            QJsonObject document = AppSettings().toJson();
            document.insert(QStringLiteral("dataRetentionDays"), -3);
            ASSERT_TRUE(UserDefaults().setData(QStringLiteral("AppSettings"), QJsonDocument(document).toJson()));
            return;
        }
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile junk(path);
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        for (int i = 0; i < 4096; ++i)
            junk.putChar(static_cast<char>(i * 37));
    }

    // The samples left after a prune.
    qint64 samplesAfterAPrune()
    {
        state->pruneData();
        test::flushStore(*state);
        DatabaseService reader(fakes.dir.file(QStringLiteral("metrics.db")), fakes.clock);
        reader.initialize();
        return reader.getTableCount(DatabaseService::Table::healthChecks);
    }
};

// Found in use: with the stored retention unusable, Reset to Defaults and any other change stored
// the 7 days shown in its place, and the next prune deleted the older history without a question;
// then the first edit of another setting (Notification Sounds) asked "Delete Older History?
// Keeping 7 days...". An edit stores only what it changed: nothing about the retention, nothing
// asked. (A junk file is kept beside the new one, and the window says so.)
TEST_F(UnusableRetention, AnEditOfAnotherSettingStoresNoRetentionAndAsksNothing)
{
    for (const bool junkFile : {false, true}) {
        // Each pass a text of its own: the one of the pass before is in force still.
        const QString dns = junkFile ? QStringLiteral("probe.junk.test") : QStringLiteral("probe.lab.test");
        bool sounds = false; // the switch as flipped
        const struct {
            const char *name;
            std::function<void(SettingsViewModel &)> make;
            std::function<bool(const AppSettings &)> kept; // the edit is in force
        } edits[] = {
            {"a switch",
             [&](SettingsViewModel &m) {
                 sounds = !m.settings().playNotificationSounds;
                 m.toggle(&AppSettings::playNotificationSounds, sounds);
             },
             [&](const AppSettings &s) { return s.playNotificationSounds == sounds; }},
            {"a stepper",
             [](SettingsViewModel &m) { m.step(*m.page(SettingsTab::thresholds).item(QStringLiteral("latencyThreshold"))->control, +1); },
             [](const AppSettings &s) { return s.latencyThreshold != AppSettings().latencyThreshold; }},
            {"a text",
             [&](SettingsViewModel &m) {
                 m.commitText(*m.page(SettingsTab::general).item(QStringLiteral("dnsTarget"))->control, QStringLiteral("dnsTarget"), dns);
             },
             [&](const AppSettings &s) { return s.dnsTarget == dns; }},
        };
        for (const auto &edit : edits) {
            SCOPED_TRACE(std::string(junkFile ? "a junk settings file, " : "a retention of -3 days, ") + edit.name);
            storeUnusable(junkFile);
            SettingsViewModel &m = open();
            EXPECT_EQ(samplesAfterAPrune(), 3);

            edit.make(m);
            EXPECT_TRUE(edit.kept(stored())) << "saved";
            EXPECT_TRUE(edit.kept(state->settings())) << "in force";
            if (junkFile) {
                ASSERT_TRUE(m.alert());
                EXPECT_EQ(m.alert()->kind, SettingsAlertModel::Kind::unreadableKept) << "no question";
                m.dismissAlert();
            }
            EXPECT_FALSE(m.alert());
            EXPECT_FALSE(m.isRetentionPending()) << "no count under way either";
            EXPECT_FALSE(StoredSettings::read().retentionIsUsable());
            EXPECT_FALSE(state->retentionInForce().days);
            EXPECT_EQ(m.page(SettingsTab::data).item(QStringLiteral("dataRetentionDays"))->control->valueText,
                QStringLiteral("All kept"));
            EXPECT_EQ(samplesAfterAPrune(), 3);
            model.reset();
        }
    }
}

// Choosing a retention, or Reset to Defaults (which chooses the default), asks before it deletes
// the history kept so far, and says why nothing was deleted; a yes stores it and prunes at once.
TEST_F(UnusableRetention, ChoosingARetentionAsksFirstAndSaysWhyNothingWasDeletedSoFar)
{
    const QString notValid
        = QStringLiteral("The stored data retention is not a number of days from 1 to 3650, so no history has been deleted. ");
    const QString unreadable = QStringLiteral("The settings stored in your settings file cannot be read, so no history has been deleted. ");
    const QString notStored = QStringLiteral("No data retention is stored in your settings, so no history has been deleted. ");
    const QString deletes = QStringLiteral("Keeping 7 days of history deletes 2 health checks stored before then. This cannot be undone.");
    const struct {
        bool junkFile;
        bool reset;
        QString question;
    } cases[] = {
        {false, false, notValid + deletes},
        {false, true, notValid + deletes}, // the -3 days stay stored: Reset stores no retention
        {true, false, unreadable + deletes},
        {true, true, notStored + deletes}, // the junk replaced by the defaults, without a retention
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.junkFile ? "a junk settings file, " : "a retention of -3 days, ") + (c.reset ? "reset" : "the slider"));
        storeUnusable(c.junkFile);
        SettingsViewModel &m = open();
        if (c.reset)
            m.resetToDefaults();
        else
            m.setInteger(&AppSettings::dataRetentionDays, 7);
        // A junk file reset is kept beside the new one first: the window says so after the question.
        ASSERT_TRUE(test::waitUntil(
            [&] { return m.alert().has_value() && m.alert()->kind != SettingsAlertModel::Kind::unreadableKept; }));
        EXPECT_EQ(m.alert()->kind, SettingsAlertModel::Kind::retentionConfirmation);
        EXPECT_EQ(m.alert()->message, c.question);
        EXPECT_FALSE(StoredSettings::read().retentionIsUsable()) << "nothing stored before the answer";
        EXPECT_EQ(samplesAfterAPrune(), 3);

        m.cancelRetentionChange();
        if (c.junkFile && c.reset) {
            ASSERT_TRUE(m.alert());
            EXPECT_EQ(m.alert()->kind, SettingsAlertModel::Kind::unreadableKept);
        }
        saved();
        EXPECT_FALSE(StoredSettings::read().retentionIsUsable());
        EXPECT_EQ(samplesAfterAPrune(), 3);
        model.reset();
    }

    // A yes stores the retention and prunes at once.
    storeUnusable(false);
    SettingsViewModel &m = open();
    m.setInteger(&AppSettings::dataRetentionDays, 7);
    ASSERT_TRUE(test::waitUntil([&] { return m.alert().has_value(); }));
    m.confirmRetentionChange();
    EXPECT_EQ(stored().dataRetentionDays, 7);
    EXPECT_TRUE(StoredSettings::read().retentionIsUsable());
    test::flushStore(*state);
    EXPECT_EQ(samplesAfterAPrune(), 1);
}

// With nothing older than the default, it deletes nothing today, yet it is no choice either: the
// edit is saved without a question and the retention stays unchosen.
TEST_F(UnusableRetention, ADefaultThatWouldDeleteNothingIsNeitherAskedNorStored)
{
    {
        DatabaseService store(fakes.dir.file(QStringLiteral("metrics.db")), fakes.clock);
        ASSERT_TRUE(store.initialize());
        ASSERT_TRUE(store.clearAllData());
        ASSERT_TRUE(store.saveMetric(test::healthySample(addSeconds(fakes.clock.now(), -86400.0))));
    }
    storeUnusable(false);
    SettingsViewModel &m = open();
    m.toggle(&AppSettings::notifyOnSlowHTTP, true);
    ASSERT_TRUE(test::waitUntil([&] { return !m.isRetentionPending(); }));
    EXPECT_FALSE(m.alert());
    EXPECT_TRUE(stored().notifyOnSlowHTTP);
    EXPECT_FALSE(StoredSettings::read().retentionIsUsable());
}

// Opening the window changes no setting: settings that cannot be read stay as they are, also when
// the window shows the launch-at-login switch as the session has it.
TEST_F(UnusableRetention, OpeningTheWindowLeavesSettingsThatCannotBeReadAsTheyAre)
{
    storeUnusable(true);
    QFile file(UserDefaults::standardFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray junk = file.readAll();
    file.close();
    AutostartEntry entry(autostartFolder(), QStringLiteral("/usr/bin/tesmar"));
    ASSERT_EQ(entry.enable(), std::nullopt);

    SettingsViewModel &m = open();
    EXPECT_TRUE(m.settings().launchAtLogin);
    EXPECT_TRUE(state->settings().launchAtLogin);
    EXPECT_FALSE(m.isRetentionPending()) << "no question is on its way";
    EXPECT_FALSE(m.alert());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), junk);
}

// --- Settings that cannot be saved -------------------------------------------------------------------

// What is at a path, to see that it was left as it is: its kind, mode and size, and a regular
// file's content when it can be read.
std::string settingsPathNow(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    std::string now = std::to_string(st.st_mode) + ' ' + std::to_string(st.st_size);
    QFile file(path);
    if (S_ISREG(st.st_mode) && file.open(QIODevice::ReadOnly))
        now += ' ' + file.readAll().toStdString();
    return now;
}

class SettingsNotSaved : public UnusableRetention {
protected:
    // The notice for the settings file and `why` ("It is a FIFO"): the file on a line of its own,
    // then why and what to do, in plain words.
    static QString notice(const QString &why, bool retentionOnly = false)
    {
        const QString file = SettingsWindowPresenter::shortPath(UserDefaults::standardFilePath(), QDir::homePath());
        return QStringLiteral("Tesmar cannot save your settings in this file:\n") + file + QLatin1Char('\n') + why
            + QStringLiteral(".\n\nTesmar needs a file of yours there that it can read and write, in a folder it can write. "
                             "Change or remove what is there, then change the setting again.\n\n")
            + (retentionOnly ? QStringLiteral("The data retention you chose is not in force until it is saved: it deletes no history.")
                             : QStringLiteral("Your changes apply until Tesmar quits. A data retention that is not saved deletes no "
                                              "history."));
    }
};

// Found in use: with a settings file that cannot be replaced (a link into a read-only store of
// another user's, a FIFO, a folder, mode 000), every edit asked "Keeping 7 days deletes N health
// checks", "Delete Older History" saved and deleted nothing, and the next edit asked again; the
// window never said that nothing was kept. Now it says so once, with the file and why; the changes
// apply for this run; and no question promises a deletion: what prunes is the retention stored.
TEST_F(SettingsNotSaved, IsSaidOnceTheChangesApplyForThisRunAndNothingIsAsked)
{
    const QString path = UserDefaults::standardFilePath();
    const QString elsewhere = scratch.file(QStringLiteral("elsewhere/Tesmar.conf"));
    const struct {
        const char *what;
        const char *why;
        std::function<void()> make;
    } cases[] = {
        {"a link to a file of another user", "It is a link to a file of another user",
         [&] {
             ASSERT_TRUE(QDir().mkpath(QFileInfo(elsewhere).absolutePath()));
             AppSettings month;
             month.dataRetentionDays = 30;
             UserDefaults other(elsewhere);
             ASSERT_TRUE(StoredSettings::storeAll(month, other));
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown(QFile::encodeName(elsewhere).constData(), 65534, 65534), 0);
             }
             ASSERT_TRUE(QFile::link(::geteuid() == 0 ? elsewhere : QStringLiteral("/etc/passwd"), path));
         }},
        {"a FIFO", "It is a FIFO", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); }},
        {"a folder", "It is a folder", [&] { ASSERT_TRUE(QDir().mkpath(path)); }},
        {"a file of mode 000", "It cannot be read: Permission denied",
         [&] {
             AppSettings month;
             month.dataRetentionDays = 30;
             ASSERT_TRUE(StoredSettings::storeAll(month));
             ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0), 0);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path);
        QDir(path).removeRecursively();
        c.make();
        if (HasFatalFailure())
            return;
        // A file of mode 000 cannot be read by its owner, unless the owner is root.
        test::ModesHoldForRoot modes;
        ASSERT_TRUE(modes.ok());
        const std::string before = settingsPathNow(path);
        SettingsViewModel &m = open();
        EXPECT_FALSE(m.alert()) << "opening the window changes nothing";

        m.toggle(&AppSettings::notifyOnSlowHTTP, true);
        EXPECT_TRUE(state->settings().notifyOnSlowHTTP) << "in force at once, while it is saved";
        ASSERT_TRUE(test::waitUntil([&] { return m.alert().has_value(); }));
        EXPECT_EQ(m.alert()->kind, SettingsAlertModel::Kind::notSaved);
        EXPECT_EQ(m.alert()->title, QStringLiteral("Settings Not Saved"));
        EXPECT_EQ(m.alert()->message, notice(QLatin1String(c.why)));
        EXPECT_EQ(m.alert()->cancelButton, QStringLiteral("OK"));
        EXPECT_TRUE(m.alert()->confirmButton.isEmpty());
        EXPECT_TRUE(state->settings().notifyOnSlowHTTP) << "the change applies for this run";
        EXPECT_FALSE(m.isRetentionPending()) << "no question about the retention";
        m.dismissAlert();

        // Said once: the next edits apply without a word.
        m.step(*m.page(SettingsTab::thresholds).item(QStringLiteral("latencyThreshold"))->control, +1);
        saved();
        EXPECT_FALSE(m.alert());
        EXPECT_EQ(state->settings().latencyThreshold, m.settings().latencyThreshold);
        EXPECT_NE(state->settings().latencyThreshold, AppSettings().latencyThreshold);

        // A shorter retention: never asked about, and it deletes nothing. It is not in force, and
        // the Data page does not show it as if it were.
        m.setInteger(&AppSettings::dataRetentionDays, 1);
        EXPECT_FALSE(m.alert());
        EXPECT_FALSE(m.isRetentionPending());
        EXPECT_EQ(m.retentionInForce().days, std::nullopt);
        const SettingsItemModel retention = *m.page(SettingsTab::data).item(QStringLiteral("dataRetentionDays"));
        EXPECT_EQ(retention.control->valueText, QStringLiteral("All kept"));
        EXPECT_EQ(retention.description, QStringLiteral("1 day could not be saved; history is kept until a retention is saved"));
        EXPECT_EQ(samplesAfterAPrune(), 3);

        m.resetToDefaults();
        EXPECT_FALSE(m.alert());
        EXPECT_FALSE(m.isRetentionPending());
        EXPECT_EQ(state->settings(), AppSettings());
        EXPECT_EQ(samplesAfterAPrune(), 3);
        EXPECT_EQ(settingsPathNow(path), before) << "left as it is";
        model.reset();
    }
    QFile::remove(path);
    QDir(path).removeRecursively();
}

// A settings file that can be read, with a retention of 30 days, but not written (a read-only
// mount, as a store of another tool's makes it): the retention slider at 1 day asked "Delete Older
// History?", and the answer deleted 29 days of history with a retention that was never stored.
TEST_F(SettingsNotSaved, AReadOnlyFilesRetentionStaysTheOneThatPrunes)
{
    TESMAR_RUN_TEST_ISOLATED();
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can mount a file read-only";
    const QString path = UserDefaults::standardFilePath();
    QFile::remove(path);
    AppSettings month;
    month.dataRetentionDays = 30;
    ASSERT_TRUE(StoredSettings::storeAll(month));
    test::ReadOnlyFile readOnly(path);
    ASSERT_TRUE(readOnly.ok());

    SettingsViewModel &m = open();
    EXPECT_EQ(m.settings().dataRetentionDays, 30);
    m.setInteger(&AppSettings::dataRetentionDays, 1);
    ASSERT_TRUE(m.alert());
    EXPECT_EQ(m.alert()->kind, SettingsAlertModel::Kind::notSaved) << "no question";
    EXPECT_EQ(m.alert()->message, notice(QStringLiteral("It cannot be written: Read-only file system"), true));
    EXPECT_FALSE(m.isRetentionPending());
    EXPECT_EQ(m.retentionInForce().days, 30);
    const SettingsItemModel retention = *m.page(SettingsTab::data).item(QStringLiteral("dataRetentionDays"));
    EXPECT_EQ(retention.control->valueText, QStringLiteral("30 days")) << "the retention in force is shown";
    EXPECT_EQ(retention.description, QStringLiteral("1 day could not be saved; the retention in force is 30 days"));
    EXPECT_EQ(samplesAfterAPrune(), 3) << "the stored 30 days prune";
    EXPECT_EQ(stored().dataRetentionDays, 30);

    // Writable again: the next change is saved, and the retention is asked about as it should be.
    readOnly.makeWritable();
    m.dismissAlert();
    m.setInteger(&AppSettings::dataRetentionDays, 7);
    ASSERT_TRUE(test::waitUntil([&] { return m.alert().has_value(); }));
    EXPECT_EQ(m.alert()->kind, SettingsAlertModel::Kind::retentionConfirmation);
    m.confirmRetentionChange();
    EXPECT_EQ(stored().dataRetentionDays, 7);
    EXPECT_EQ(samplesAfterAPrune(), 1);
}

// Found in use: a retention of 1 day chosen while the settings file could not be replaced (a link
// to another user's file) deleted nothing, as the window said; but once the file was a usable one
// of 30 days again, the next change of another setting saved the 1 day without a question, and the
// next prune deleted 29 days of history. That retention is asked about when settings can be saved.
TEST_F(SettingsNotSaved, ARetentionTakenWhileNothingCouldBeSavedIsAskedAboutOnceSettingsCanBe)
{
    const QString path = UserDefaults::standardFilePath();
    QFile::remove(path);
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    SettingsViewModel &m = open();
    m.setInteger(&AppSettings::dataRetentionDays, 1);
    ASSERT_TRUE(m.alert());
    EXPECT_EQ(m.alert()->kind, SettingsAlertModel::Kind::notSaved);
    m.dismissAlert();
    EXPECT_EQ(m.retentionInForce().days, std::nullopt) << "it deletes nothing";

    // The user mends the file: a month's retention, stored by hand, in force once it has stood.
    ASSERT_TRUE(QFile::remove(path));
    AppSettings month;
    month.dataRetentionDays = 30;
    ASSERT_TRUE(StoredSettings::storeAll(month));
    state->takeUpStoredSettings();
    fakes.clock.advance(61);
    state->takeUpStoredSettings();
    ASSERT_EQ(m.retentionInForce().days, 30);

    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm ? "confirmed" : "cancelled");
        if (confirm) {
            // Chosen again: a retention that deletes is asked about as always.
            m.setInteger(&AppSettings::dataRetentionDays, 1);
        } else {
            m.toggle(&AppSettings::notifyOnSlowHTTP, !m.settings().notifyOnSlowHTTP);
            EXPECT_EQ(stored().notifyOnSlowHTTP, m.settings().notifyOnSlowHTTP) << "the other setting is saved";
        }
        ASSERT_TRUE(test::waitUntil([&] { return m.alert().has_value(); }));
        EXPECT_EQ(m.alert()->kind, SettingsAlertModel::Kind::retentionConfirmation);
        EXPECT_EQ(stored().dataRetentionDays, 30) << "not stored before the answer";
        EXPECT_EQ(m.settings().dataRetentionDays, 30) << "the retention in force is shown";
        EXPECT_EQ(state->settings().dataRetentionDays, 30);
        if (confirm)
            break;
        // The question says which retention it is about, and what a cancel keeps.
        EXPECT_EQ(m.alert()->message,
            QStringLiteral("You chose to keep 1 day of history while your settings could not be saved; they can be now. "
                           "Keeping 1 day of history deletes 2 health checks stored before then. This cannot be undone. "
                           "If you cancel, the stored data retention of 30 days stays."));
        m.cancelRetentionChange();
        EXPECT_EQ(stored().dataRetentionDays, 30);
        EXPECT_EQ(samplesAfterAPrune(), 3) << "the month kept";

        // Later changes keep the month too.
        m.step(*m.page(SettingsTab::thresholds).item(QStringLiteral("latencyThreshold"))->control, +1);
        EXPECT_FALSE(m.alert());
        EXPECT_EQ(stored().dataRetentionDays, 30);
    }
    m.confirmRetentionChange();
    EXPECT_EQ(stored().dataRetentionDays, 1);
    EXPECT_EQ(samplesAfterAPrune(), 1);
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
            ++sends;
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
        EXPECT_EQ(changes.count(), 1);
        // The outcome, not any redraw: a save finishing meanwhile redraws too.
        EXPECT_TRUE(test::waitUntil([&] { return model->notificationStatus().kind != NotificationTestStatus::Kind::idle; }));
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
    int sends = 0; // notifications handed to the bus
};

TEST_F(TestNotification, SentWhenTheServerGaveAnIdAndClearedThreeSecondsLater)
{
    test::FakeNotificationServer server;
    ASSERT_TRUE(server.registerOn(bus.connect(QStringLiteral("server"))));
    model->toggle(&AppSettings::playNotificationSounds, false);
    saved();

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
    saved();
    Emissions redraws(model.get(), &SettingsViewModel::changed);
    model->sendTestNotification();
    EXPECT_EQ(sends, 0) << "nothing was handed to the bus, so nothing can arrive";
    EXPECT_EQ(redraws.count(), 0);
    EXPECT_EQ(model->notificationStatus().kind, NotificationTestStatus::Kind::idle);
    EXPECT_TRUE(server.notifications().empty());
}

} // namespace
} // namespace tesmar
