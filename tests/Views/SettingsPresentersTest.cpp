// The settings window's tabs and information pages as their presenters describe them: captions,
// visibility, texts and figures, without widgets.
#include <gtest/gtest.h>

#include <functional>

#include <QDir>
#include <QRegularExpression>
#include <QLocale>

#include "Views/Components/Symbols.h"
#include "Views/Settings/AboutPresenter.h"
#include "Views/Settings/AlertSettingsPresenter.h"
#include "Views/Settings/DataSettingsPresenter.h"
#include "Views/Settings/DataUsagePresenter.h"
#include "Views/Settings/GeneralSettingsPresenter.h"
#include "Views/Settings/NotificationSettingsPresenter.h"
#include "Views/Settings/PrivacyPresenter.h"
#include "Views/Settings/SettingsWindowPresenter.h"
#include "Views/Settings/SpeedTestSettingsPresenter.h"
#include "Views/Settings/ThresholdSettingsPresenter.h"
#include "support/QtPrinters.h"

namespace tesmar {
namespace {

QString valueOf(const SettingsPageModel &page, const char *key)
{
    const SettingsItemModel *item = page.item(QLatin1String(key));
    if (!item || !item->control)
        return QStringLiteral("<no control %1>").arg(QLatin1String(key));
    return item->control->valueText;
}

TEST(SettingsTab, RawValuesAreTheSidebarLabelsAndOnlyExactTextsNameATab)
{
    QStringList labels;
    for (const SettingsTab tab : allCases<SettingsTab>())
        labels << text(tab);
    EXPECT_EQ(labels, (QStringList{"General", "Thresholds", "Notifications", "Alerts", "Speed Test", "Data", "Usage",
                          "Privacy", "About"}));
    const struct {
        const char *text;
        std::optional<SettingsTab> tab;
    } cases[] = {
        {"Speed Test", SettingsTab::speedTest},
        {"About", SettingsTab::about},
        {"general", std::nullopt},
        {"Speed test", std::nullopt},
        {"SpeedTest", std::nullopt},
        {" General", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fromText<SettingsTab>(QString::fromUtf8(c.text)), c.tab) << c.text;
}

TEST(SettingsSidebar, HighlightsOnlyTheSelectedTabAndEveryIconResolves)
{
    const SettingsSidebarModel model = SettingsWindowPresenter::sidebar(SettingsTab::data);
    ASSERT_EQ(model.tabs.size(), 9u);
    for (const auto &tab : model.tabs) {
        EXPECT_EQ(tab.selected, tab.tab == SettingsTab::data) << tab.title.toStdString();
        EXPECT_EQ(tab.color.name, tab.selected ? QStringLiteral("PrimaryPurple") : QStringLiteral("TextSecondary"));
        EXPECT_TRUE(Symbols::has(tab.icon)) << tab.icon.toStdString();
    }
    EXPECT_EQ(model.resetTitle, QStringLiteral("Reset to Defaults"));
}

TEST(SettingsCaptions, DefaultSettingsReadTheDefaultCaptions)
{
    const AppSettings defaults;
    const SettingsPageModel general = GeneralSettingsPresenter::present(defaults);
    const SettingsPageModel thresholds = ThresholdSettingsPresenter::present(defaults);
    const SettingsPageModel data = DataSettingsPresenter::present(defaults, QStringLiteral("/data"));
    const SettingsPageModel alerts = AlertSettingsPresenter::present(defaults);
    const struct {
        const SettingsPageModel *page;
        const char *key;
        const char *caption;
    } cases[] = {
        {&general, "healthCheckInterval", "2s"},
        {&thresholds, "dropThresholdSeconds", "5s"},
        {&thresholds, "wifiDropThresholdSeconds", "3s"},
        {&thresholds, "dnsDropThresholdSeconds", "5s"},
        {&thresholds, "latencyThreshold", "120 ms"},
        {&thresholds, "latencyDipWindowSeconds", "10s"},
        {&thresholds, "packetLossThreshold", "3%"},
        {&thresholds, "httpTimeThreshold", "2000 ms"},
        {&data, "dataRetentionDays", "7 days"},
        {&alerts, "alertLatencyThreshold", "200 ms"},
        {&alerts, "alertPacketLossThreshold", "5%"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(valueOf(*c.page, c.key), QLatin1String(c.caption)) << c.key;
}

TEST(SettingsCaptions, ACaptionShowsTheStoredValueEvenOutsideItsControlsStops)
{
    AppSettings s;
    s.healthCheckInterval = 90.7;
    s.latencyThreshold = 7;
    s.httpTimeThreshold = 10000;
    s.dataRetentionDays = 365;
    s.dropThresholdSeconds = 45;
    const SettingsPageModel general = GeneralSettingsPresenter::present(s);
    const SettingsPageModel thresholds = ThresholdSettingsPresenter::present(s);
    const SettingsPageModel data = DataSettingsPresenter::present(s, QStringLiteral("/data"));

    EXPECT_EQ(valueOf(general, "healthCheckInterval"), QStringLiteral("90s"));
    EXPECT_EQ(valueOf(thresholds, "latencyThreshold"), QStringLiteral("7 ms"));
    EXPECT_EQ(valueOf(thresholds, "httpTimeThreshold"), QStringLiteral("10000 ms")) << "no grouping separator";
    EXPECT_EQ(valueOf(data, "dataRetentionDays"), QStringLiteral("365 days"));

    // The slider sits at the nearest end; the stepper can only come back into its range.
    EXPECT_EQ(general.item(QStringLiteral("healthCheckInterval"))->control->sliderPosition(), 59);
    EXPECT_EQ(thresholds.item(QStringLiteral("latencyThreshold"))->control->sliderPosition(), 0);
    const SettingControlModel &drop = *thresholds.item(QStringLiteral("dropThresholdSeconds"))->control;
    EXPECT_FALSE(drop.canIncrement);
    EXPECT_TRUE(drop.canDecrement);
}

TEST(SettingsCaptions, SlidersStopOnTheirGridOnly)
{
    const AppSettings defaults;
    const SettingsPageModel thresholds = ThresholdSettingsPresenter::present(defaults);
    const struct {
        const char *key;
        qint64 minimum, maximum, step, stops;
    } cases[] = {
        {"latencyThreshold", 50, 500, 10, 46},
        {"packetLossThreshold", 1, 20, 1, 20},
        {"httpTimeThreshold", 500, 10000, 100, 96},
        {"wifiDropThresholdSeconds", 1, 15, 1, 15},
        {"latencyDipWindowSeconds", 5, 60, 1, 56},
    };
    for (const auto &c : cases) {
        const SettingValidation::Range range = thresholds.item(QLatin1String(c.key))->control->range;
        EXPECT_EQ(range.minimum, c.minimum) << c.key;
        EXPECT_EQ(range.maximum, c.maximum) << c.key;
        EXPECT_EQ(range.step, c.step) << c.key;
        EXPECT_EQ(range.stops(), c.stops) << c.key;
    }
}

TEST(SpeedTestSettings, IntervalCaptionsAreMinutesBelowAnHourThenWholeHours)
{
    const struct {
        qint64 minutes;
        const char *caption;
    } cases[] = {
        {0, "0 min"}, {5, "5 min"}, {30, "30 min"}, {55, "55 min"}, {59, "59 min"}, {60, "1 hr"},
        {90, "1 hr"}, {115, "1 hr"}, {120, "2 hr"}, {1440, "24 hr"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SpeedTestSettingsPresenter::intervalText(c.minutes), QLatin1String(c.caption)) << c.minutes;
}

TEST(SpeedTestSettings, TheIntervalRowIsThereOnlyWhileTheScheduleIsOn)
{
    AppSettings s;
    EXPECT_FALSE(SpeedTestSettingsPresenter::present(s).item(QStringLiteral("speedTestIntervalMinutes"))->visible);
    s.speedTestScheduleEnabled = true;
    const SettingsPageModel on = SpeedTestSettingsPresenter::present(s);
    EXPECT_TRUE(on.item(QStringLiteral("speedTestIntervalMinutes"))->visible);
    EXPECT_EQ(valueOf(on, "speedTestIntervalMinutes"), QStringLiteral("30 min"));
}

TEST(AlertSettings, ThresholdRowsFollowTheirSwitches)
{
    AppSettings s;
    EXPECT_EQ(AlertSettingsPresenter::present(s).visibleKeys(),
        (QStringList{"header-Custom Alerts", "alertsCaption", "notActedOnNote", "alertOnHighLatency", "alertLatencyThreshold",
            "divider-latency", "alertOnPacketLoss", "alertPacketLossThreshold", "divider-loss", "alertOnDisconnect"}));
    s.alertOnHighLatency = false;
    s.alertOnPacketLoss = false;
    EXPECT_EQ(AlertSettingsPresenter::present(s).visibleKeys(),
        (QStringList{"header-Custom Alerts", "alertsCaption", "notActedOnNote", "alertOnHighLatency", "divider-latency", "alertOnPacketLoss",
            "divider-loss", "alertOnDisconnect"}));
}

// The speed-test schedule, the test after a dip and the custom alerts are kept but nothing acts
// on them: their page says so beside their switches, whatever the switches show.
TEST(SettingsNothingActsOn, TheirPagesSayTheyAreRecordedAndNotActedOn)
{
    AppSettings on;
    on.speedTestScheduleEnabled = true;
    on.speedTestAfterDegradation = true;
    AppSettings off;
    off.speedTestScheduleEnabled = false;
    off.speedTestAfterDegradation = false;
    off.alertOnHighLatency = false;
    off.alertOnPacketLoss = false;
    off.alertOnDisconnect = false;
    const struct {
        const char *page;
        SettingsPageModel (*present)(const AppSettings &);
        const char *before; // the switch the note follows
        const char *text;
    } cases[] = {
        {"Speed Test", [](const AppSettings &s) { return SpeedTestSettingsPresenter::present(s); }, "speedTestAfterDegradation",
            "Scheduled Tests and Test After Degradation are recorded but not acted on: every speed test is one you start."},
        {"Alerts", [](const AppSettings &s) { return AlertSettingsPresenter::present(s); }, "alertsCaption",
            "These alerts are recorded but not acted on: notifications follow the Notifications tab."},
    };
    for (const auto &c : cases) {
        for (const AppSettings &s : {on, off}) {
            SCOPED_TRACE(c.page);
            const SettingsPageModel page = c.present(s);
            const SettingsItemModel *note = page.item(QStringLiteral("notActedOnNote"));
            ASSERT_NE(note, nullptr);
            EXPECT_TRUE(note->visible);
            EXPECT_EQ(note->kind, SettingsItemModel::Kind::note);
            EXPECT_TRUE(Symbols::has(note->icon));
            EXPECT_EQ(note->description, QLatin1String(c.text));
            const QStringList keys = page.visibleKeys();
            EXPECT_EQ(keys.indexOf(QStringLiteral("notActedOnNote")), keys.indexOf(QLatin1String(c.before)) + 1);
        }
    }
}

TEST(NotificationSettings, OffShowsOnlyTheMasterSwitchAndADisabledTestButton)
{
    AppSettings s;
    s.showNotifications = false;
    const SettingsPageModel page = NotificationSettingsPresenter::present(s);
    EXPECT_EQ(page.visibleKeys(), (QStringList{"header-Notification Settings", "notificationsCaption", "showNotifications",
                                      "divider-test", "testNotification"}));
    const SettingsItemModel *test = page.item(QStringLiteral("testNotification"));
    EXPECT_FALSE(test->buttonEnabled);
    EXPECT_EQ(test->description, QStringLiteral("Test that notifications are working"));

    s.showNotifications = true;
    const SettingsPageModel on = NotificationSettingsPresenter::present(s);
    EXPECT_EQ(on.visibleKeys().size(), on.items.size());
    EXPECT_TRUE(on.item(QStringLiteral("testNotification"))->buttonEnabled);
}

TEST(NotificationSettings, TheStatusColourComesFromTheOutcomeNotFromItsWords)
{
    using Kind = NotificationTestStatus::Kind;
    const struct {
        NotificationTestStatus status;
        const char *text;
        const char *color;
    } cases[] = {
        {{Kind::idle, {}}, "Test that notifications are working", "TextSecondary"},
        {{Kind::sent, {}}, "\u2713 Notification sent!", "StatusGood"},
        {{Kind::noServer, {}}, "No notification server is running", "StatusWarning"},
        {{Kind::failed, QStringLiteral("Request not sent: quota exceeded")}, "Failed: Request not sent: quota exceeded",
            "StatusWarning"},
    };
    for (const auto &c : cases) {
        const SettingsPageModel page = NotificationSettingsPresenter::present(AppSettings(), c.status);
        const SettingsItemModel *item = page.item(QStringLiteral("testNotification"));
        EXPECT_EQ(item->description, QString::fromUtf8(c.text));
        EXPECT_EQ(item->color.name, QLatin1String(c.color)) << c.text;
    }
}

TEST(GeneralSettings, ShortcutsNameTheControlKeyAndRefusedTextStaysMarked)
{
    const SettingsPageModel page = GeneralSettingsPresenter::present(AppSettings(),
        {{QStringLiteral("pingTarget"), {QStringLiteral("8."), QStringLiteral("Enter an IPv4 address")}}});
    const SettingsItemModel *shortcuts = page.item(QStringLiteral("shortcuts"));
    ASSERT_TRUE(shortcuts);
    QStringList keys;
    for (const auto &[k, d] : shortcuts->shortcuts)
        keys << k;
    EXPECT_EQ(keys, (QStringList{"Ctrl+,", "Ctrl+D", "Ctrl+R", "Ctrl+E"}));

    const SettingControlModel &ping = *page.item(QStringLiteral("pingTarget"))->control;
    EXPECT_TRUE(ping.invalid);
    EXPECT_EQ(ping.text, QStringLiteral("8."));
    const SettingControlModel &http = *page.item(QStringLiteral("httpTarget"))->control;
    EXPECT_FALSE(http.invalid);
    EXPECT_EQ(http.text, AppSettings::defaultHttpTarget());
    EXPECT_EQ(http.placeholder, AppSettings::defaultHttpTarget());
}

TEST(DataSettings, TheDataLocationIsTheStoreFolderWithTheHomeShortened)
{
    const struct {
        const char *folder;
        const char *home;
        const char *shown;
    } cases[] = {
        {"/home/ana/.local/share/Tesmar", "/home/ana", "~/.local/share/Tesmar/"},
        {"/home/ana/.local/share/Tesmar/", "/home/ana/", "~/.local/share/Tesmar/"},
        {"/home/anabel/data/Tesmar", "/home/ana", "/home/anabel/data/Tesmar/"},
        {"/srv/tesmar", "/home/ana", "/srv/tesmar/"},
        {"/data/Tesmar", "/", "/data/Tesmar/"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DataSettingsPresenter::displayPath(QLatin1String(c.folder), QLatin1String(c.home)), QLatin1String(c.shown));
}

// --- Data usage ---------------------------------------------------------------------------------

TEST(DataUsageFigures, HealthCheckEstimateBands)
{
    const struct {
        qint64 checks;
        const char *text;
    } cases[] = {
        {0, "0.0 KB"}, {1, "2.1 KB"}, {476, "999.6 KB"}, {477, "1.0 MB"}, {476'190, "1000.0 MB"}, {476'191, "1.00 GB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HealthCheckDataUsage{c.checks}.formattedUsage(), QLatin1String(c.text)) << c.checks;
}

TEST(DataUsageFigures, SpeedTestEstimateBands)
{
    const struct {
        qint64 tests;
        const char *text;
    } cases[] = {{0, "0.0 MB"}, {1, "26.0 MB"}, {38, "988.0 MB"}, {39, "1.01 GB"}};
    for (const auto &c : cases)
        EXPECT_EQ(SpeedTestDataUsage::forTests(c.tests).formattedTotal(), QLatin1String(c.text)) << c.tests;
}

TEST(DataUsageFigures, TotalAddsBothEstimates)
{
    const struct {
        qint64 checks;
        qint64 tests;
        const char *text;
    } cases[] = {{0, 0, "0.0 KB"}, {100, 0, "210.0 KB"}, {43'200, 2, "142.7 MB"}, {0, 40, "1.04 GB"}};
    for (const auto &c : cases)
        EXPECT_EQ(DataUsagePresenter::formatTotalUsage(SpeedTestDataUsage::forTests(c.tests), HealthCheckDataUsage{c.checks}),
            QLatin1String(c.text))
            << c.checks << " checks, " << c.tests << " tests";
}

// The page's sizes are in one unit system, the store's decimal one: the checks' estimate plus the
// speed tests' is the total, and a megabyte of checks is a megabyte of the store.
TEST(DataUsageFigures, EverySizeIsInTheStoresDecimalUnits)
{
    const struct {
        qint64 checks;
        qint64 tests;
        const char *checksText;
        const char *testsText;
        const char *totalText;
        const char *storeText; // a store of as many bytes as the checks' estimate
    } cases[] = {
        {10'000, 1, "21.0 MB", "26.0 MB", "47.0 MB", "21 MB"},
        {500'000, 0, "1.05 GB", "0.0 MB", "1.05 GB", "1.05 GB"},
        {1'000, 0, "2.1 MB", "0.0 MB", "2.1 MB", "2.1 MB"},
    };
    for (const auto &c : cases) {
        const HealthCheckDataUsage checks{c.checks};
        const SpeedTestDataUsage tests = SpeedTestDataUsage::forTests(c.tests);
        EXPECT_EQ(checks.formattedUsage(), QLatin1String(c.checksText)) << c.checks;
        EXPECT_EQ(tests.formattedTotal(), QLatin1String(c.testsText)) << c.tests;
        EXPECT_EQ(DataUsagePresenter::formatTotalUsage(tests, checks), QLatin1String(c.totalText)) << c.checks;
        DatabaseService::DataUsageStats store;
        store.databaseSizeBytes = c.checks * 2100;
        EXPECT_EQ(store.formattedSize(), QLatin1String(c.storeText)) << c.checks;
    }
}

TEST(DataUsageFigures, DateRangeCountsWholeElapsedDays)
{
    const Date oldest = dateFromSecondsSince1970(1'700'000'000.0);
    const struct {
        double seconds;
        const char *text;
    } cases[] = {
        {0, "Today"}, {86'399, "Today"}, {86'400, "1 day"}, {172'799, "1 day"}, {172'800, "2 days"}, {864'000, "10 days"},
        {-5, "Today"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DataUsagePresenter::formatDateRange(oldest, addSeconds(oldest, c.seconds)), QLatin1String(c.text)) << c.seconds;
}

TEST(DataUsagePage, EmptyHistoryReadsZerosAndHidesTheDateRange)
{
    const DataUsagePageModel model = DataUsagePresenter::present(false, DatabaseService::DataUsageStats{}, QLocale::c());
    EXPECT_TRUE(model.showCards);
    EXPECT_FALSE(model.loading);
    ASSERT_EQ(model.storage.size(), 3u);
    EXPECT_EQ(model.storage[1].value, QStringLiteral("0"));
    EXPECT_FALSE(model.storage[2].visible);
    for (const auto &record : model.records)
        EXPECT_EQ(record.count, QStringLiteral("0")) << record.title.toStdString();
    ASSERT_EQ(model.usage.size(), 2u);
    EXPECT_EQ(model.usage[0].caption, QStringLiteral("0 checks \u00D7 ~2.1 KB each (TCP + HTTP + DNS)"));
    EXPECT_EQ(model.usage[0].value, QStringLiteral("0.0 KB"));
    EXPECT_EQ(model.usage[1].caption, QStringLiteral("0 tests \u00D7 ~26 MB each (25 MB down + 1 MB up)"));
    EXPECT_EQ(model.usage[1].value, QStringLiteral("0.0 MB"));
    EXPECT_EQ(model.totalValue, QStringLiteral("0.0 KB"));
}

TEST(DataUsagePage, CountsAreGroupedByTheLocaleExceptTheSpeedTestCaption)
{
    DatabaseService::DataUsageStats stats;
    stats.healthCheckCount = 43'200;
    stats.eventCount = 1'250;
    stats.speedTestCount = 1'001;
    stats.oldestRecord = dateFromSecondsSince1970(1'700'000'000.0);
    stats.newestRecord = addSeconds(*stats.oldestRecord, 3 * 86'400 + 60);
    const DataUsagePageModel model = DataUsagePresenter::present(false, stats, QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(model.storage[1].value, QStringLiteral("45,451"));
    EXPECT_TRUE(model.storage[2].visible);
    EXPECT_EQ(model.storage[2].value, QStringLiteral("3 days"));
    EXPECT_EQ(model.records[0].count, QStringLiteral("43,200"));
    EXPECT_EQ(model.records[1].count, QStringLiteral("1,250"));
    EXPECT_EQ(model.usage[0].caption, QStringLiteral("43,200 checks \u00D7 ~2.1 KB each (TCP + HTTP + DNS)"));
    EXPECT_EQ(model.usage[1].caption, QStringLiteral("1001 tests \u00D7 ~26 MB each (25 MB down + 1 MB up)"));

    stats.speedTestCount = 1;
    EXPECT_EQ(DataUsagePresenter::present(false, stats).usage[1].caption,
        QStringLiteral("1 test \u00D7 ~26 MB each (25 MB down + 1 MB up)"));
}

TEST(DataUsagePage, WhileLoadingOnlyTheLoadingRowShows)
{
    const DataUsagePageModel loading = DataUsagePresenter::present(true, DatabaseService::DataUsageStats{});
    EXPECT_TRUE(loading.loading);
    EXPECT_FALSE(loading.showCards);
    EXPECT_EQ(loading.loadingText, QStringLiteral("Loading statistics..."));
    EXPECT_FALSE(DataUsagePresenter::present(false, std::nullopt).showCards);
}

// The Data page shows the retention in force, and only it: while none is, it says the history is
// kept until one is chosen, and why; a retention that could not be saved is not shown as in force.
TEST(DataSettings, TheRetentionRowSaysWhatIsInForce)
{
    using Reason = RetentionInForce::Reason;
    AppSettings s; // the default, 7 days, in the settings in force
    const struct {
        const char *what;
        RetentionInForce retention;
        std::optional<qint64> notSaved;
        const char *caption;
        const char *description;
        bool showsValue; // the slider shows a day value
        QString settingsProblem = {};
        std::optional<DataSettingsPresenter::WaitingRetention> waiting = {};
    } cases[] = {
        {"chosen", {30, Reason::chosen}, std::nullopt, "30 days", "How long to keep historical data", true},
        {"a first run's default", {7, Reason::firstRunDefault}, std::nullopt, "7 days", "How long to keep historical data", true},
        {"none stored", {std::nullopt, Reason::noSettings}, std::nullopt, "All kept",
         "Nothing is deleted: no data retention is stored in your settings. Choose how long to keep history", false},
        {"a document without one", {std::nullopt, Reason::notStored}, std::nullopt, "All kept",
         "Nothing is deleted: no data retention is stored in your settings. Choose how long to keep history", false},
        {"a document that cannot be read", {std::nullopt, Reason::unreadable}, std::nullopt, "All kept",
         "Nothing is deleted: the settings stored in your settings file cannot be read. Choose how long to keep history",
         false},
        {"another user's settings file", {std::nullopt, Reason::unreadable}, std::nullopt, "All kept",
         "Nothing is deleted: your settings file cannot be used (it belongs to another user). Make it a file of "
         "yours that Tesmar can read, or remove it, then choose how long to keep history",
         false, SettingsWindowPresenter::reasonOf(QStringLiteral("/home/ann/.config/Tesmar/Tesmar.conf belongs to another user"),
                    QStringLiteral("/home/ann/.config/Tesmar/Tesmar.conf"))},
        {"a retention out of range", {std::nullopt, Reason::notValid}, std::nullopt, "All kept",
         "Nothing is deleted: the stored data retention is not a number of days from 1 to 3650. Choose how long to keep "
         "history",
         false},
        {"a history restored since the first run", {std::nullopt, Reason::otherHistory}, std::nullopt, "All kept",
         "Nothing is deleted: this history was put in place after Tesmar first stored its default data retention (as a "
         "restored backup is). Choose how long to keep history",
         false},
        {"1 day chosen, not saved, 30 in force", {30, Reason::chosen}, 1, "30 days",
         "1 day could not be saved; the retention in force is 30 days", true},
        {"2 days chosen, not saved, none in force", {std::nullopt, Reason::unreadable}, 2, "All kept",
         "2 days could not be saved; history is kept until a retention is saved", false},
        // Found in use: for the minute a retention stored by hand stands before it deletes, the page
        // said none was stored.
        {"365 days stored by hand, none in force, standing", {std::nullopt, Reason::notStored}, std::nullopt, "All kept",
         "Nothing is deleted yet: the data retention of 365 days stored in your settings is in force in 42 seconds", false,
         {}, DataSettingsPresenter::WaitingRetention{365, 42}},
        {"7 days stored by hand, 30 in force, standing", {30, Reason::chosen}, std::nullopt, "30 days",
         "7 days is stored in your settings and in force in 1 second; until then history is kept for 30 days", true, {},
         DataSettingsPresenter::WaitingRetention{7, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const SettingsPageModel data
            = DataSettingsPresenter::present(s, QStringLiteral("/data"), false, c.retention, c.notSaved, std::nullopt, c.settingsProblem,
                c.waiting);
        const SettingsItemModel &row = *data.item(QStringLiteral("dataRetentionDays"));
        EXPECT_EQ(row.control->valueText, QLatin1String(c.caption));
        EXPECT_EQ(row.description, QLatin1String(c.description));
        EXPECT_EQ(row.control->showsValue, c.showsValue);
        if (c.retention.days) {
            EXPECT_EQ(row.control->sliderPosition(), *c.retention.days - 1);
        }
    }
}

// The "Settings Not Saved" notice names the file on a line of its own, home written "~", and says
// why and what to do in plain words; it says nothing of changes applying when the only change was
// a retention, which does not apply until it is saved.
TEST(SettingsNotice, NamesTheFileOnALineOfItsOwnAndSaysWhyAndWhatToDo)
{
    const QString file = QDir::homePath() + QStringLiteral("/.config/Tesmar/Tesmar.conf");
    const struct {
        const char *problem;
        const char *why;
    } cases[] = {
        {" is a FIFO", "It is a FIFO."},
        {": its folder is a link to nothing", "Its folder is a link to nothing."},
        {" cannot be written: Read-only file system", "It cannot be written: Read-only file system."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.problem);
        for (const bool retentionOnly : {false, true}) {
            const SettingsAlertModel notice = SettingsWindowPresenter::notSaved(file + QLatin1String(c.problem), file, retentionOnly);
            EXPECT_EQ(notice.title, QStringLiteral("Settings Not Saved"));
            const QStringList lines = notice.message.split(QLatin1Char('\n'));
            ASSERT_GE(lines.size(), 3);
            EXPECT_EQ(lines[1], QStringLiteral("~/.config/Tesmar/Tesmar.conf"));
            EXPECT_EQ(lines[2], QLatin1String(c.why));
            EXPECT_FALSE(lines[0].contains(QLatin1Char('/')));
            EXPECT_EQ(notice.message.contains(QStringLiteral("Your changes apply until Tesmar quits")), !retentionOnly);
            EXPECT_TRUE(notice.message.contains(QStringLiteral("deletes no history")));
        }
    }
    // A problem that is not about the file: said as it is.
    EXPECT_TRUE(SettingsWindowPresenter::notSaved(QStringLiteral("a number is not finite"), file)
                    .message.startsWith(QStringLiteral("Tesmar cannot save your settings: a number is not finite.")));
}

// Found in use: the "Settings File Kept" notice said why twice ("could not read your settings file
// ... could not be read (object is missing after a comma)"), and that the change was saved "with
// the other settings shown here" while the retention the file held was saved nowhere. It says why
// once (where in the file the reader stopped), and what is in the kept copy alone.
TEST(SettingsNotice, TheKeptNoticeSaysWhyOnceAndWhatIsInTheCopyAlone)
{
    const QString file = QDir::homePath() + QStringLiteral("/.config/Tesmar/Tesmar.conf");
    const QString keptAs = file + QStringLiteral(".unreadable-20250102-030405");
    const QString stopped = QStringLiteral("line 2, near \u201c\u2026Seconds\\\":3,})\"\u201d: object is missing after a comma");
    const struct {
        const char *what;
        QString why;
        QStringList onlyKept;
        bool retentionSaved;
        const char *heading;
        QString reason;
        const char *copy;
    } cases[] = {
        {"a document that cannot be parsed", stopped, {QStringLiteral("dataRetentionDays 365"), QStringLiteral("latencyThreshold 300")},
         false, "Tesmar could not read the settings in this file:",
         QStringLiteral("Line 2, near \u201c\u2026Seconds\\\":3,})\"\u201d: object is missing after a comma."),
         "These values are in that copy alone, and not in force: dataRetentionDays 365, latencyThreshold 300."},
        {"a retention chosen over it", stopped, {QStringLiteral("latencyThreshold 300")}, true,
         "Tesmar could not read the settings in this file:",
         QStringLiteral("Line 2, near \u201c\u2026Seconds\\\":3,})\"\u201d: object is missing after a comma."),
         "These values are in that copy alone, and not in force: latencyThreshold 300."},
        {"a file that is not Tesmar's", file + QStringLiteral(" holds none of Tesmar's settings"), {}, false,
         "Tesmar could not use this settings file:", QStringLiteral("It holds none of Tesmar's settings."),
         "What it held is in that copy alone."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const SettingsAlertModel notice = SettingsWindowPresenter::unreadableKept(keptAs, c.why, file, c.onlyKept, c.retentionSaved);
        EXPECT_EQ(notice.title, QStringLiteral("Settings File Kept"));
        const QStringList lines = notice.message.split(QLatin1Char('\n'));
        ASSERT_GE(lines.size(), 3);
        EXPECT_EQ(lines[0], QLatin1String(c.heading));
        EXPECT_EQ(lines[1], QStringLiteral("~/.config/Tesmar/Tesmar.conf"));
        EXPECT_EQ(lines[2], c.reason);
        const QRegularExpression read(QStringLiteral("\\bread\\b"));
        EXPECT_EQ(notice.message.count(read), QString::fromLatin1(c.heading).count(read))
            << "why is said once: " << notice.message.toStdString();
        EXPECT_TRUE(notice.message.contains(QStringLiteral("\n~/.config/Tesmar/Tesmar.conf.unreadable-20250102-030405\n")));
        EXPECT_TRUE(notice.message.contains(QLatin1String(c.copy))) << notice.message.toStdString();
        EXPECT_EQ(notice.message.contains(QStringLiteral("No data retention is saved: no history is deleted until you choose one.")),
            !c.retentionSaved);
        EXPECT_FALSE(notice.message.contains(QStringLiteral("with the other settings shown here")));
    }
}

// --- Privacy and About ------------------------------------------------------------------------

TEST(PrivacyPage, TheSentenceOnAutomaticDeletionFollowsTheRetentionInForce)
{
    const auto cleanup = [](bool inForce) {
        const PrivacyPageModel model = PrivacyPresenter::present(QStringLiteral("~/d/"), QStringLiteral("~/c/"), inForce);
        for (const auto &section : model.sections) {
            for (const auto &row : section.rows) {
                if (row.title == QStringLiteral("Automatic Cleanup"))
                    return row.text;
            }
        }
        return QString();
    };
    EXPECT_EQ(cleanup(true), QStringLiteral("Data older than your retention setting is automatically deleted. Default is 7 days."));
    // With none in force, no default is named beside it: nothing is deleted until one is chosen.
    EXPECT_EQ(cleanup(false),
        QStringLiteral("No data retention is in force for your history, so nothing is deleted automatically until you choose "
                       "one in Settings \u2192 Data."));
}

TEST(PrivacyPage, SaysWhereThisComputerKeepsTheDataAndWhomTesmarContacts)
{
    const PrivacyPageModel model = PrivacyPresenter::present(QStringLiteral("~/.local/share/Tesmar/"), QStringLiteral("~/.config/Tesmar/"));
    QStringList titles;
    QString all = model.subtitle;
    for (const auto &section : model.sections) {
        titles << section.title;
        EXPECT_TRUE(Symbols::has(section.icon)) << section.icon.toStdString();
        for (const auto &row : section.rows) {
            EXPECT_TRUE(Symbols::has(row.icon)) << row.icon.toStdString();
            all += QLatin1Char('\n') + row.title + QLatin1Char('\n') + row.text;
        }
    }
    EXPECT_EQ(titles.size(), 6);
    EXPECT_TRUE(all.contains(QStringLiteral("~/.local/share/Tesmar/")));
    EXPECT_TRUE(all.contains(QStringLiteral("~/.config/Tesmar/")));
    EXPECT_TRUE(all.contains(QStringLiteral("Markdown")));
    EXPECT_TRUE(all.contains(QStringLiteral("Default is 7 days.")));
    for (const char *macOnly : {"Mac", "App Store", "sandbox", "PDF"})
        EXPECT_FALSE(all.contains(QLatin1String(macOnly), Qt::CaseInsensitive)) << macOnly;
    EXPECT_FALSE(model.footerText.contains(QStringLiteral("App Store")));

    const QStringList lines = PrivacyPresenter::connectionList().split(QLatin1Char('\n'));
    EXPECT_EQ(lines.front(), QStringLiteral("Tesmar only connects to:"));
    const QString list = lines.join(QLatin1Char('\n'));
    for (const QString &named : {AppSettings::defaultPingTarget() + QStringLiteral(":443"), QStringLiteral("www.example.com"),
             QStringLiteral("DNS"), QStringLiteral("speed.cloudflare.com"), QStringLiteral("tools")})
        EXPECT_TRUE(list.contains(named)) << named.toStdString();
    for (qsizetype i = 1; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].startsWith(QStringLiteral("\u2022 "))) << lines[i].toStdString();
}

// The page names what Tesmar connects to as the settings in force have it: in the default words
// while the defaults are in force, and each target the user set, with its port, beside its default.
TEST(PrivacyPage, NamesTheTargetsInForce)
{
    const QString cloudflare = QStringLiteral("Download and upload speeds measured using Cloudflare's infrastructure, when you "
                                              "start a test.");
    const struct {
        const char *name;
        std::function<void(AppSettings &)> set;
        QStringList lines;   // of the connection list, whole
        QString speedTests;  // the description of the speed test results
        QStringList absent;  // named nowhere on the page
    } cases[] = {
        {"the defaults", {},
            {"1.1.1.1:443 (TCP connect for internet reachability)", "Configurable HTTP endpoint (default: www.example.com)",
                "Your system's DNS resolver, to look up the DNS target (default: www.example.com)",
                "speed.cloudflare.com, and 1.1.1.1 for latency (only during speed tests you start)"},
            cloudflare, {}},
        {"another resolver to ping", [](AppSettings &s) { s.pingTarget = QStringLiteral("192.0.2.53"); },
            {"192.0.2.53:443 (TCP connect for internet reachability)"}, cloudflare, {"1.1.1.1:443"}},
        {"a ping target on the local network", [](AppSettings &s) { s.pingTarget = QStringLiteral("10.9.0.1"); },
            {"10.9.0.1:80 (TCP connect for internet reachability)"}, cloudflare, {"1.1.1.1:443"}},
        {"an IPv6 ping target", [](AppSettings &s) { s.pingTarget = QStringLiteral("2606:4700:4700::1111"); },
            {"[2606:4700:4700::1111]:443 (TCP connect for internet reachability)"}, cloudflare, {"1.1.1.1:443"}},
        {"an IPv6 ping target in brackets", [](AppSettings &s) { s.pingTarget = QStringLiteral("[fd77:1::1]"); },
            {"[fd77:1::1]:80 (TCP connect for internet reachability)"}, cloudflare, {"1.1.1.1:443"}},
        {"another HTTP endpoint", [](AppSettings &s) { s.httpTarget = QStringLiteral("http://intranet.example:8080/health"); },
            {"Configurable HTTP endpoint: intranet.example:8080 (default: www.example.com)"}, cloudflare, {}},
        {"another DNS target", [](AppSettings &s) { s.dnsTarget = QStringLiteral("printer.example"); },
            {"Your system's DNS resolver, to look up the DNS target: printer.example (default: www.example.com)"}, cloudflare, {}},
        {"another speed-test host",
            [](AppSettings &s) {
                s.speedTestDownloadURL = QStringLiteral("https://speed.lab.example/down?bytes=1000");
                s.speedTestUploadURL = QStringLiteral("https://speed.lab.example/up");
            },
            {"speed.lab.example, and 1.1.1.1 for latency (only during speed tests you start)"},
            QStringLiteral("Download and upload speeds measured against speed.lab.example, when you start a test."),
            {"speed.cloudflare.com", "Cloudflare"}},
        {"a host for each direction",
            [](AppSettings &s) {
                s.speedTestDownloadURL = QStringLiteral("http://down.example/file");
                s.speedTestUploadURL = QStringLiteral("http://up.example:8080/");
            },
            {"down.example and up.example:8080, and 1.1.1.1 for latency (only during speed tests you start)"},
            QStringLiteral("Download and upload speeds measured against down.example and up.example:8080, when you start a test."),
            {"speed.cloudflare.com"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings settings;
        if (c.set)
            c.set(settings);
        const PrivacyPageModel model = PrivacyPresenter::present(QStringLiteral("~/d/"), QStringLiteral("~/c/"), true, settings);
        QString all;
        QString list, speedTests;
        for (const auto &section : model.sections) {
            for (const auto &row : section.rows) {
                all += row.title + QLatin1Char('\n') + row.text + QLatin1Char('\n');
                if (row.title == QStringLiteral("Minimal Outbound Connections"))
                    list = row.text;
                if (row.title == QStringLiteral("Speed Test Results"))
                    speedTests = row.text;
            }
        }
        EXPECT_EQ(list, PrivacyPresenter::connectionList(settings));
        const QStringList lines = list.split(QLatin1Char('\n'));
        for (const QString &line : c.lines)
            EXPECT_TRUE(lines.contains(QStringLiteral("\u2022 ") + line)) << line.toStdString() << "\n" << list.toStdString();
        EXPECT_EQ(speedTests, c.speedTests);
        for (const QString &gone : c.absent)
            EXPECT_FALSE(all.contains(gone)) << gone.toStdString();
    }
}

TEST(AboutPage, ShowsTheBuildsVersionAndTheMachinesSystem)
{
    const AboutPageModel model = AboutPresenter::present(
        QStringLiteral("0.1.0"), QStringLiteral("1a2b3c4d5e"), QStringLiteral("Debian GNU/Linux 12 (bookworm)"), QStringLiteral("aarch64"));
    EXPECT_EQ(model.versionLine, QStringLiteral("Version 0.1.0 (1a2b3c4d5e)"));
    ASSERT_EQ(model.systemInfo.size(), 2u) << "no sandbox row";
    EXPECT_EQ(model.systemInfo[0], std::make_pair(QStringLiteral("Operating System"), QStringLiteral("Debian GNU/Linux 12 (bookworm)")));
    EXPECT_EQ(model.systemInfo[1], std::make_pair(QStringLiteral("Architecture"), QStringLiteral("aarch64")));
    ASSERT_EQ(model.features.size(), 6u);
    for (const auto &[icon, text] : model.features)
        EXPECT_TRUE(Symbols::has(icon)) << icon.toStdString();
    QString acknowledged;
    for (const auto &section : model.acknowledgements)
        acknowledged += section.items.join(QLatin1Char('\n'));
    for (const char *name : {"Qt", "SQLite", "libnl", "Material Icons"})
        EXPECT_TRUE(acknowledged.contains(QLatin1String(name))) << name;
    EXPECT_FALSE(acknowledged.contains(QStringLiteral("SwiftUI")));

    EXPECT_EQ(AboutPresenter::present({}, {}, {}, {}).versionLine, QStringLiteral("Version unknown (unknown)"));
    // This binary's own: the project's version and a build identifier.
    EXPECT_FALSE(AboutPresenter::buildVersion().isEmpty());
    EXPECT_FALSE(AboutPresenter::buildNumber().isEmpty());
}

} // namespace
} // namespace tesmar
