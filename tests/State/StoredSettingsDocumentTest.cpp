// The settings document as it is stored: read member by member, bad values and documents taking
// their defaults (and said in the log), written only where named, onto what is stored then, with
// the mark of a first run's default retention.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include "Models/AppSettings.h"
#include "Models/RetentionInForce.h"
#include "Platform/UserDefaults.h"
#include "State/StoredSettings.h"
#include "support/EventLoopWait.h"
#include "support/TestEnvironment.h"

using namespace tesmar;

namespace {

class AppSettingsStore : public testing::Test {
protected:
    test::ScratchDir dir;
    UserDefaults defaults{dir.file(QStringLiteral("Tesmar/Tesmar.conf"))};

    void storeDocument(const QJsonObject &object)
    {
        defaults.setData(QStringLiteral("AppSettings"), QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
    void storeBytes(const QByteArray &bytes) { defaults.setData(QStringLiteral("AppSettings"), bytes); }

    // The running Tesmar's owner of the settings on this file, which says what it reads in the log;
    // it reads again only when asked.
    StoredSettings &owner()
    {
        if (!owner_) {
            StoredSettings::Options options;
            options.checkIntervalMs = 0;
            options.filePath = defaults.filePath();
            owner_ = std::make_unique<StoredSettings>(options);
        }
        return *owner_;
    }

private:
    std::unique_ptr<StoredSettings> owner_;
};

} // namespace

TEST_F(AppSettingsStore, NothingStoredGivesDefaultsAndWritesNothing)
{
    EXPECT_EQ(StoredSettings::load(defaults), AppSettings());
    EXPECT_FALSE(QFileInfo::exists(defaults.filePath()));
}

TEST_F(AppSettingsStore, SaveThenLoadRoundTrips)
{
    AppSettings s;
    s.healthCheckInterval = 3.5;
    s.pingTarget = QStringLiteral("127.0.0.2");
    s.latencyThreshold = 250;
    s.notifyOnSlowHTTP = true;
    s.dataRetentionDays = 30;
    ASSERT_TRUE(StoredSettings::storeAll(s, defaults));
    EXPECT_EQ(StoredSettings::load(defaults), s);
    // The stored file is private to the user.
    EXPECT_EQ(QFileInfo(defaults.filePath()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);

    StoredSettings::remove(defaults);
    EXPECT_EQ(StoredSettings::load(defaults), AppSettings());
}

TEST_F(AppSettingsStore, OneBadMemberKeepsEveryOtherMember)
{
    AppSettings stored;
    stored.latencyThreshold = 300;
    stored.showNotifications = false;
    stored.dataRetentionDays = 14;
    stored.healthCheckInterval = 5;

    const struct {
        const char *member;
        QJsonValue value; // Undefined: the member is missing
    } cases[] = {
        {"notifyOnSpeedDegradation", QJsonValue(QJsonValue::Undefined)},
        {"latencyThreshold", QJsonValue(120.5)},
        {"showNotifications", QJsonValue(QStringLiteral("false"))},
        {"healthCheckInterval", QJsonValue(QStringLiteral("2"))},
        {"dataRetentionDays", QJsonValue::Null},
    };
    for (const auto &c : cases) {
        QJsonObject o = stored.toJson();
        if (c.value.isUndefined())
            o.remove(QLatin1String(c.member));
        else
            o.insert(QLatin1String(c.member), c.value);
        storeDocument(o);
        const AppSettings loaded = StoredSettings::load(defaults);

        // The bad member takes its default...
        const QJsonObject expectedMember = AppSettings().toJson();
        EXPECT_EQ(loaded.toJson().value(QLatin1String(c.member)), expectedMember.value(QLatin1String(c.member)))
            << c.member;
        // ...and every other member survives.
        QJsonObject rest = loaded.toJson();
        QJsonObject storedRest = stored.toJson();
        rest.remove(QLatin1String(c.member));
        storedRest.remove(QLatin1String(c.member));
        EXPECT_EQ(rest, storedRest) << c.member;
    }
}

TEST_F(AppSettingsStore, UnreadableDocumentsGiveDefaults)
{
    for (const QByteArray &bytes : {QByteArray("not json"), QByteArray("[1,2]"), QByteArray(""), QByteArray("{\"x\":")}) {
        storeBytes(bytes);
        EXPECT_EQ(StoredSettings::load(defaults), AppSettings()) << bytes.constData();
    }
    // A value that is not bytes at all.
    QFile file(defaults.filePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[General]\nAppSettings=42\n");
    file.close();
    const AppSettingsInspection found = StoredSettings::read(defaults);
    EXPECT_EQ(found.settings, AppSettings());
    EXPECT_TRUE(found.stored);
    EXPECT_FALSE(found.readable);
}

TEST_F(AppSettingsStore, ExtraMembersAreIgnored)
{
    QJsonObject o = AppSettings().toJson();
    o.insert(QStringLiteral("futureSetting"), true);
    o.insert(QStringLiteral("latencyThreshold"), 99);
    storeDocument(o);
    EXPECT_EQ(StoredSettings::load(defaults).latencyThreshold, 99);
}

TEST_F(AppSettingsStore, ProbeTargetsAreCorrectedButNotWrittenBack)
{
    const struct {
        const char *member;
        const char *stored;
        bool replaced;
    } cases[] = {
        {"pingTarget", "router", true},
        {"pingTarget", "", true},
        {"pingTarget", "ping.lab.test", false},
        {"httpTarget", "example.org", true},
        {"httpTarget", "HTTPS://example.org", true},
        {"httpTarget", "httpgarbage", false},
        {"dnsTarget", "", true},
        {"dnsTarget", " ", false},
    };
    for (const auto &c : cases) {
        QJsonObject o = AppSettings().toJson();
        o.insert(QLatin1String(c.member), QString::fromUtf8(c.stored));
        storeDocument(o);
        const QJsonObject loaded = StoredSettings::load(defaults).toJson();
        const QString expected = c.replaced ? AppSettings().toJson().value(QLatin1String(c.member)).toString()
                                            : QString::fromUtf8(c.stored);
        EXPECT_EQ(loaded.value(QLatin1String(c.member)).toString(), expected) << c.member << " " << c.stored;
        // The stored document keeps what it had.
        const auto bytes = defaults.data(QStringLiteral("AppSettings"));
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(QJsonDocument::fromJson(*bytes).object().value(QLatin1String(c.member)).toString(),
            QString::fromUtf8(c.stored));
    }
}

TEST_F(AppSettingsStore, NonFiniteNumbersAreNeverSaved)
{
    AppSettings good;
    good.latencyThreshold = 150;
    ASSERT_TRUE(StoredSettings::storeAll(good, defaults));
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        AppSettings s;
        s.healthCheckInterval = bad;
        EXPECT_FALSE(StoredSettings::storeAll(s, defaults));
        EXPECT_EQ(StoredSettings::load(defaults), good);
    }
}

// MARK: - Bad documents

namespace {

// Lines of standard output that `body` writes with the tag "[Settings]".
int settingsLines(const std::function<void()> &body)
{
    testing::internal::CaptureStdout();
    body();
    const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
    return static_cast<int>(out.count(QStringLiteral("[Settings]")));
}

} // namespace

TEST_F(AppSettingsStore, AValueOutOfRangeOrOfTheWrongKindTakesThatFieldsDefaultNeverTheMostDestructiveReading)
{
    AppSettings chosen;
    chosen.latencyThreshold = 300;
    chosen.dataRetentionDays = 30;
    chosen.pingTarget = QStringLiteral("10.1.2.3");
    const struct {
        const char *member;
        QJsonValue value;
    } cases[] = {
        {"dataRetentionDays", 0},
        {"dataRetentionDays", -3},
        {"dataRetentionDays", 2.5},
        {"dataRetentionDays", 1e30},
        {"dataRetentionDays", 9.2e18},
        {"dataRetentionDays", 100000},
        {"dataRetentionDays", QStringLiteral("30")},
        {"dataRetentionDays", QJsonValue::Undefined},
        {"healthCheckInterval", 0},
        {"healthCheckInterval", 0.001},
        {"healthCheckInterval", -2},
        {"healthCheckInterval", 1e300},
        {"latencyThreshold", 0},
        {"latencyThreshold", -120},
        {"dropThresholdSeconds", 100000000},
        {"packetLossWindowSeconds", 0},
        {"speedTestIntervalMinutes", true},
        {"showNotifications", 1},
        {"pingTarget", 42},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.member) + " = " + QJsonDocument(QJsonArray{c.value}).toJson(QJsonDocument::Compact).toStdString());
        // Mended between two cases: each is said as it happens.
        ASSERT_TRUE(StoredSettings::storeAll(chosen, defaults));
        EXPECT_EQ(settingsLines([&] { owner().check(true); }), 0) << "nothing to say";
        QJsonObject o = chosen.toJson();
        if (c.value.isUndefined())
            o.remove(QLatin1String(c.member));
        else
            o.insert(QLatin1String(c.member), c.value);
        storeDocument(o);

        testing::internal::CaptureStdout();
        owner().check(true);
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(QString::fromStdString(said).count(QStringLiteral("[Settings]")), 1) << "said in the log: " << said;
        EXPECT_EQ(settingsLines([&] { owner().check(true); }), 0) << "once";
        // A retention that cannot be used never takes its default: it deletes nothing, and is said so.
        const bool retention = std::string(c.member) == "dataRetentionDays";
        EXPECT_EQ(said.find("No history is deleted until a data retention is chosen: ") != std::string::npos, retention) << said;
        EXPECT_EQ(said.find("dataRetentionDays"), std::string::npos) << said;
        const AppSettings loaded = owner().current().settings;
        QJsonObject expected = chosen.toJson();
        expected.insert(QLatin1String(c.member), AppSettings().toJson().value(QLatin1String(c.member)));
        EXPECT_EQ(loaded.toJson(), expected) << "only that field takes its default";
        // Pruning only ever uses a retention the user chose.
        EXPECT_EQ(StoredSettings::read(defaults).retentionIsUsable(), std::string(c.member) != "dataRetentionDays");
    }
}

TEST_F(AppSettingsStore, BrokenDocumentsGiveTheDefaultsAndAreSaidInTheLogOnce)
{
    AppSettings lab;
    lab.pingTarget = QStringLiteral("10.231.2.2");
    const QByteArray whole = QJsonDocument(lab.toJson()).toJson(QJsonDocument::Compact);
    const QByteArray cases[] = {
        QByteArray("\x00\xff garbage \x01", 12),
        whole.left(whole.size() / 2), // cut off while it was written
        QByteArray("[\"pingTarget\", \"10.231.2.2\"]"),
        QByteArray("null"),
    };
    for (const QByteArray &bytes : cases) {
        SCOPED_TRACE(bytes.toStdString());
        storeBytes(bytes);
        AppSettings loaded;
        EXPECT_EQ(settingsLines([&] { owner().check(true); }), 1);
        loaded = owner().current().settings;
        EXPECT_EQ(loaded, AppSettings()) << "the defaults, public targets included";
        EXPECT_EQ(settingsLines([&] { owner().check(true); }), 0);
        EXPECT_FALSE(StoredSettings::read(defaults).retentionIsUsable()) << "the default retention is no choice";
        // The stored entry is left as it is.
        EXPECT_EQ(defaults.data(QStringLiteral("AppSettings")), bytes);
    }
    // Nothing stored is no choice either: a new history's first run stores its settings (AppState).
    StoredSettings::remove(defaults);
    EXPECT_FALSE(StoredSettings::read(defaults).retentionIsUsable());
    ASSERT_TRUE(StoredSettings::storeAll(AppSettings(), defaults));
    EXPECT_TRUE(StoredSettings::read(defaults).retentionIsUsable());
}

// A document may hold only a few settings (written by hand): the log says which stored values are
// wrong apart from those merely not there, and a retention that is not there is still no choice.
TEST_F(AppSettingsStore, SettingsNotStoredAreToldApartFromStoredValuesThatCannotBeUsed)
{
    QJsonObject few;
    few.insert(QStringLiteral("healthCheckInterval"), 1);
    few.insert(QStringLiteral("latencyThreshold"), -5);
    few.insert(QStringLiteral("pingTarget"), QStringLiteral("10.1.2.3"));
    storeDocument(few);

    testing::internal::CaptureStdout();
    owner().check(true);
    const AppSettingsInspection found = owner().current();
    const QStringList lines = QString::fromStdString(testing::internal::GetCapturedStdout()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);

    ASSERT_EQ(lines.size(), 3) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("[Settings] These stored settings cannot be used and take their defaults: "
                                       "latencyThreshold (-5 is outside 1 to 60000)"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("[Settings] Not stored, so at their defaults: "))) << lines[1].toStdString();
    const QStringList absent = lines[1].section(QStringLiteral(": "), 1).split(QStringLiteral(", "));
    EXPECT_EQ(absent.size(), 36);
    // The retention does not take its default: nothing is deleted (HistoryRetention), and the log says that.
    EXPECT_FALSE(absent.contains(QStringLiteral("dataRetentionDays")));
    EXPECT_EQ(lines[2], QStringLiteral("[Settings] No history is deleted until a data retention is chosen: "
                                       "no data retention is stored in your settings"));
    EXPECT_FALSE(absent.contains(QStringLiteral("latencyThreshold")));
    EXPECT_FALSE(lines.join(QString()).contains(QStringLiteral("missing")));

    EXPECT_EQ(found.settings.healthCheckInterval, 1.0);
    EXPECT_EQ(found.settings.pingTarget, QStringLiteral("10.1.2.3"));
    EXPECT_EQ(found.settings.latencyThreshold, AppSettings().latencyThreshold);
    EXPECT_TRUE(found.isAbsent("dataRetentionDays"));
    EXPECT_FALSE(found.isAbsent("latencyThreshold"));
    EXPECT_FALSE(found.retentionIsUsable()) << "a retention not stored prunes nothing";
}

TEST_F(AppSettingsStore, TenMegabyteFieldsTakeTheirDefaultsAndTheRestIsKept)
{
    AppSettings chosen;
    chosen.latencyThreshold = 250;
    chosen.dnsTarget = QStringLiteral("probe.lab.test");
    QJsonObject o = chosen.toJson();
    const QString tenMegabytes(10 * 1024 * 1024, QLatin1Char('a'));
    o.insert(QStringLiteral("pingTarget"), tenMegabytes + QStringLiteral(".test"));
    o.insert(QStringLiteral("httpTarget"), QStringLiteral("http://") + tenMegabytes);
    o.insert(QStringLiteral("speedTestUploadURL"), QStringLiteral("https://") + tenMegabytes);
    storeDocument(o);

    EXPECT_EQ(settingsLines([&] { owner().check(true); }), 1);
    const AppSettings loaded = owner().current().settings;
    EXPECT_EQ(loaded.pingTarget, AppSettings::defaultPingTarget());
    EXPECT_EQ(loaded.httpTarget, AppSettings::defaultHttpTarget());
    EXPECT_EQ(loaded.speedTestUploadURL, AppSettings::defaultSpeedTestUploadURL());
    EXPECT_EQ(loaded.dnsTarget, QStringLiteral("probe.lab.test"));
    EXPECT_EQ(loaded.latencyThreshold, 250);
    EXPECT_TRUE(StoredSettings::read(defaults).retentionIsUsable());
    // Read again: the same document is not said again.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(settingsLines([&] { owner().check(true); }), 0);

    // Texts up to the bounds are kept.
    AppSettings longest;
    longest.dnsTarget = QString(AppSettings::maximumHostLength, QLatin1Char('d'));
    longest.httpTarget = QStringLiteral("https://") + QString(AppSettings::maximumURLLength - 8, QLatin1Char('h'));
    ASSERT_TRUE(StoredSettings::storeAll(longest, defaults));
    EXPECT_EQ(StoredSettings::load(defaults), longest);
}

TEST(AppSettingsFiles, ASettingsFileOthersCanReadIsTightenedAndItsFolderIsPrivate)
{
    test::ScratchDir dir;
    UserDefaults defaults(dir.file(QStringLiteral("Tesmar/Tesmar.conf")));
    ASSERT_TRUE(StoredSettings::storeAll(AppSettings(), defaults));
    EXPECT_EQ(QFileInfo(dir.file(QStringLiteral("Tesmar"))).permissions() & 0x0077, 0) << "the folder made for it is private";
    ASSERT_TRUE(QFile::setPermissions(defaults.filePath(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    testing::internal::CaptureStdout();
    StoredSettings::load(defaults);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(QFileInfo(defaults.filePath()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    EXPECT_NE(log.find("could be read by other users"), std::string::npos) << log;
}

// A writer stores what it changed onto the document as stored at that moment: a value stored
// meanwhile by another writer (a hand edit, another session's window) stays, and so does a member
// this version does not know. The retention is stored only when it is named, and naming it makes
// it the user's choice.
TEST_F(AppSettingsStore, OnlyTheMembersNamedAreWrittenOntoWhatIsStoredThen)
{
    const QLatin1String mark(AppSettings::firstRunHistoryMember);
    AppSettings edited; // what a window shows: opened before the file changed
    edited.launchAtLogin = true;
    edited.dataRetentionDays = 30;
    const struct {
        const char *what;
        std::function<void()> store; // what is stored before the write
        QStringList names;
        std::function<void(const QJsonObject &)> check;
    } cases[] = {
        {"a readable document: the others stay as stored",
         [&] {
             QJsonObject stored = AppSettings().toJson();
             stored.insert(QStringLiteral("dataRetentionDays"), 365);
             stored.insert(QStringLiteral("latencyThreshold"), 250);
             stored.insert(QStringLiteral("aSettingOfALaterVersion"), QStringLiteral("kept"));
             storeDocument(stored);
         },
         {QStringLiteral("launchAtLogin")},
         [](const QJsonObject &o) {
             EXPECT_EQ(o.value(QStringLiteral("launchAtLogin")), true);
             EXPECT_EQ(o.value(QStringLiteral("dataRetentionDays")).toInteger(), 365);
             EXPECT_EQ(o.value(QStringLiteral("latencyThreshold")).toInteger(), 250);
             EXPECT_EQ(o.value(QStringLiteral("aSettingOfALaterVersion")).toString(), QStringLiteral("kept"));
         }},
        {"a first run's default: naming another member keeps its mark",
         [&] {
             QJsonObject stored = AppSettings().toJson();
             stored.insert(mark, 4242);
             storeDocument(stored);
         },
         {QStringLiteral("launchAtLogin")},
         [&](const QJsonObject &o) {
             EXPECT_EQ(o.value(QStringLiteral("dataRetentionDays")).toInteger(), 7);
             EXPECT_EQ(o.value(mark).toInteger(), 4242);
         }},
        {"a first run's default: naming the retention makes it a choice",
         [&] {
             QJsonObject stored = AppSettings().toJson();
             stored.insert(mark, 4242);
             storeDocument(stored);
         },
         {QStringLiteral("dataRetentionDays")},
         [&](const QJsonObject &o) {
             EXPECT_EQ(o.value(QStringLiteral("dataRetentionDays")).toInteger(), 30);
             EXPECT_FALSE(o.contains(mark));
             EXPECT_EQ(o.value(QStringLiteral("launchAtLogin")), false) << "not named";
         }},
        {"a document that is not JSON: the defaults, without a retention",
         [&] { storeBytes("{\"dataRetentionDays\": 90,"); },
         {QStringLiteral("launchAtLogin")},
         [](const QJsonObject &o) {
             EXPECT_EQ(o.value(QStringLiteral("launchAtLogin")), true);
             EXPECT_FALSE(o.contains(QStringLiteral("dataRetentionDays"))) << "no retention was ever chosen";
             EXPECT_EQ(o.size(), 39);
         }},
        {"nothing stored: the same", [&] { StoredSettings::remove(defaults); }, {QStringLiteral("launchAtLogin")},
         [](const QJsonObject &o) {
             EXPECT_FALSE(o.contains(QStringLiteral("dataRetentionDays")));
             EXPECT_EQ(o.value(QStringLiteral("launchAtLogin")), true);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.store();
        ASSERT_TRUE(StoredSettings::store(edited, c.names, defaults));
        const std::optional<QByteArray> bytes = defaults.data(QStringLiteral("AppSettings"));
        ASSERT_TRUE(bytes);
        c.check(QJsonDocument::fromJson(*bytes).object());
    }
}

// Two Tesmars (two sessions: two processes) saving at the same moments, each a member of its own:
// neither writes the other's back with a value it read before that one's save. Each save reads the
// file in its turn: the update lock beside it makes the read and the write of one save one step
// for the other.
TEST_F(AppSettingsStore, SavesAtTheSameTimeFromTwoTesmarsLoseNeitherOnesMember)
{
    ASSERT_TRUE(StoredSettings::storeAll(AppSettings(), defaults));
    constexpr int saves = 150;
    const auto saver = [&](const char *member) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QStringLiteral(TESMAR_SETTINGS_SAVER_PATH),
            {defaults.filePath(), QLatin1String(member), QString::number(saves)});
        return process;
    };
    const std::unique_ptr<QProcess> first = saver("latencyThreshold");
    const std::unique_ptr<QProcess> second = saver("httpTimeThreshold");
    for (QProcess *process : {first.get(), second.get()}) {
        ASSERT_TRUE(process->waitForFinished(120'000));
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process->exitCode(), 0);
        EXPECT_EQ(process->readAllStandardOutput().trimmed(), QByteArray("0")) << "values put back by the other Tesmar";
    }
    const AppSettings stored = StoredSettings::load(defaults);
    EXPECT_EQ(stored.latencyThreshold, 100 + saves);
    EXPECT_EQ(stored.httpTimeThreshold, 100 + saves);
    EXPECT_FALSE(QFileInfo::exists(defaults.filePath() + QStringLiteral(".update-lock"))) << "taken only while a save runs";
}

// A first run stores its defaults with the mark of the history it begins: that default retention
// is a choice for that history alone, until a retention is stored otherwise.
TEST_F(AppSettingsStore, AFirstRunsDefaultRetentionStandsForItsOwnHistoryAlone)
{
    using Reason = RetentionInForce::Reason;
    const QLatin1String mark(AppSettings::firstRunHistoryMember);
    const auto document = [&](qint64 retention, std::optional<QJsonValue> markValue) {
        QJsonObject o = AppSettings().toJson();
        o.insert(QStringLiteral("dataRetentionDays"), retention);
        if (markValue)
            o.insert(mark, *markValue);
        storeDocument(o);
    };
    const struct {
        const char *what;
        std::function<void()> store;
        std::optional<qint64> historyMark; // the store's; nothing while not read
        RetentionInForce expected;
    } cases[] = {
        {"stored by this history's first run", [&] { ASSERT_TRUE(StoredSettings::storeForNewHistory(AppSettings(), 77, defaults)); }, 77,
         {7, Reason::firstRunDefault}},
        {"the store's mark not read yet", [&] { ASSERT_TRUE(StoredSettings::storeForNewHistory(AppSettings(), 77, defaults)); }, std::nullopt,
         {7, Reason::firstRunDefault}},
        {"a history restored since, without a mark", [&] { ASSERT_TRUE(StoredSettings::storeForNewHistory(AppSettings(), 77, defaults)); }, 0,
         {std::nullopt, Reason::otherHistory}},
        {"another first run's history", [&] { ASSERT_TRUE(StoredSettings::storeForNewHistory(AppSettings(), 77, defaults)); }, 78,
         {std::nullopt, Reason::otherHistory}},
        {"changed by hand to 30 days: the user's", [&] { document(30, QJsonValue(77)); }, 0, {30, Reason::chosen}},
        {"a mark that is no number marks no history", [&] { document(7, QJsonValue(QStringLiteral("x"))); }, 0,
         {std::nullopt, Reason::otherHistory}},
        {"settings stored before marks: chosen", [&] { ASSERT_TRUE(StoredSettings::storeAll(AppSettings(), defaults)); }, 0, {7, Reason::chosen}},
        {"chosen in a window", [&] {
             ASSERT_TRUE(StoredSettings::storeForNewHistory(AppSettings(), 77, defaults));
             AppSettings week;
             ASSERT_TRUE(StoredSettings::store(week, {QStringLiteral("dataRetentionDays")}, defaults));
         }, 0, {7, Reason::chosen}},
        {"no retention stored", [&] {
             QJsonObject o = AppSettings().toJson();
             o.remove(QStringLiteral("dataRetentionDays"));
             storeDocument(o);
         }, 0, {std::nullopt, Reason::notStored}},
        {"a retention of -3", [&] { document(-3, std::nullopt); }, 0, {std::nullopt, Reason::notValid}},
        {"not JSON", [&] { storeBytes("{"); }, 0, {std::nullopt, Reason::unreadable}},
        {"nothing stored", [&] { StoredSettings::remove(defaults); }, 0, {std::nullopt, Reason::noSettings}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.store();
        const RetentionInForce found = RetentionInForce::of(StoredSettings::read(defaults), c.historyMark);
        EXPECT_EQ(found.days, c.expected.days);
        EXPECT_EQ(static_cast<int>(found.reason), static_cast<int>(c.expected.reason));
    }
}

// Found in use: one switch toggled over a document that no longer parsed (a trailing comma after a
// hand edit), or over an emptied file, wrote every other setting as its default: the lab's targets
// became the public ones, the interval 3 s became 2, switches turned off were on again, the file's
// connection log went with a file that was no text at all, and nothing was kept. A save over
// settings that cannot be read builds on those in force (what the window shows, which the running
// Tesmar kept) and keeps every other key; what could not be read is kept beside the file as it was,
// private, and said once.
TEST_F(AppSettingsStore, ASaveOverSettingsThatCannotBeReadBuildsOnThoseInForceAndKeepsThem)
{
    const AppSettings inForce = test::usersOwnSettings(3);
    const QByteArray whole = QJsonDocument(inForce.toJson()).toJson(QJsonDocument::Compact);
    const QByteArray log = "ConnectionHistory=@ByteArray([])\n";
    const auto settingsLine = &test::settingsFileLine;
    QByteArray junk;
    for (int i = 0; i < 4096; ++i)
        junk.append(static_cast<char>(i * 37));
    const QString file = defaults.filePath();
    // What the reader of a broken document says: where in the file it stopped, and why, once.
    const auto stoppedAt = [](const QString &near, const char *why) {
        return [near, why](const QString &said) {
            return said.startsWith(QStringLiteral("line 2, near \u201c\u2026")) && said.endsWith(near + QStringLiteral("\u201d: ") + QLatin1String(why));
        };
    };
    // The retention in the document, and the values written by hand before it broke.
    AppSettings handEdited = inForce;
    handEdited.latencyThreshold = 300;
    const QByteArray handEdit = QJsonDocument(handEdited.toJson()).toJson(QJsonDocument::Compact);
    const struct {
        const char *what;
        QByteArray file;
        bool kept; // what could not be read is kept beside it
        bool logKept; // the file's connection log stays
        std::function<bool(const QString &)> why = {};
        QStringList onlyThere = {}; // what of the file is in the kept copy alone (among others when cut short)
    } cases[] = {
        {"a trailing comma after a hand edit", "[General]\n" + settingsLine(handEdit.chopped(1) + ",}") + log, true, true,
         stoppedAt(QStringLiteral(",})\""), "object is missing after a comma"),
         {QStringLiteral("dataRetentionDays 365"), QStringLiteral("latencyThreshold 300")}},
        {"a document cut short", "[General]\n" + settingsLine(whole.left(whole.size() / 2)) + log, true, true,
         [](const QString &said) { return said.startsWith(QStringLiteral("line 2, near \u201c\u2026")); },
         {QStringLiteral("dataRetentionDays 365")}},
        {"a value that holds no document", "[General]\nAppSettings=42\n" + log, true, true,
         [](const QString &said) { return said == QStringLiteral("not a document"); }},
        {"an emptied file", "", false, false},
        {"a file without the settings", "[General]\n" + log, false, true},
        {"a file that is no text", junk, true, false,
         [file](const QString &said) { return said == file + QStringLiteral(" holds binary data, not settings"); }},
    };
    const QString folder = QFileInfo(defaults.filePath()).absolutePath();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        {
            QFile file(defaults.filePath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.file);
        }
        owner().check(true);
        QStringList kept;
        const QMetaObject::Connection told
            = QObject::connect(&owner(), &StoredSettings::unreadableKept, [&](const StoredSettings::Kept &k) {
                  kept << k.keptAs;
                  EXPECT_TRUE(c.why && c.why(k.why)) << k.why.toStdString();
                  for (const QString &value : c.onlyThere)
                      EXPECT_TRUE(k.onlyThere.contains(value)) << k.onlyThere.join(QLatin1Char(',')).toStdString();
                  if (c.onlyThere.size() > 1) {
                      EXPECT_EQ(k.onlyThere, c.onlyThere) << "the change itself is no value of the copy's alone";
                  }
                  EXPECT_FALSE(k.retentionSaved);
              });
        AppSettings changed = inForce;
        changed.showNotifications = false;
        bool saved = false;
        testing::internal::CaptureStdout();
        owner().save(changed, {QStringLiteral("showNotifications")}, [&](bool ok, const QString &) { saved = ok; });
        ASSERT_TRUE(test::waitUntil([&] { return !owner().isSaving(); }));
        const std::string said = testing::internal::GetCapturedStdout();
        QObject::disconnect(told);

        EXPECT_TRUE(saved);
        QJsonObject expected = changed.toJson();
        expected.remove(QStringLiteral("dataRetentionDays")); // none is in force: stored only when chosen
        const std::optional<QByteArray> stored = defaults.data(QStringLiteral("AppSettings"));
        ASSERT_TRUE(stored);
        EXPECT_EQ(QJsonDocument::fromJson(*stored).object(), expected);
        EXPECT_EQ(owner().current().settings.pingTarget, inForce.pingTarget);
        EXPECT_EQ(defaults.contains(QStringLiteral("ConnectionHistory")), c.logKept);
        // The new file holds no retention, and none prunes: the log does not call it the default.
        for (const QString &line : QString::fromStdString(said).split(QLatin1Char('\n'))) {
            if (line.contains(QStringLiteral("default"))) {
                EXPECT_FALSE(line.contains(QStringLiteral("dataRetentionDays"))) << said;
            }
        }
        EXPECT_NE(said.find("No history is deleted until a data retention is chosen: no data retention is stored in your settings"),
            std::string::npos) << said;

        QStringList aside = QDir(folder).entryList({QStringLiteral("Tesmar.conf.unreadable-*")}, QDir::Files | QDir::Hidden);
        ASSERT_EQ(aside.size(), c.kept ? 1 : 0) << said;
        if (!c.kept) {
            EXPECT_TRUE(kept.isEmpty());
            EXPECT_EQ(said.find("kept as"), std::string::npos) << said;
            continue;
        }
        const QString keptAs = folder + QLatin1Char('/') + aside.first();
        EXPECT_EQ(kept, QStringList{keptAs}) << "told once, to the one who saves";
        QFile former(keptAs);
        ASSERT_TRUE(former.open(QIODevice::ReadOnly));
        EXPECT_EQ(former.readAll(), c.file) << "the file as it was";
        EXPECT_EQ(former.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
            QFileDevice::Permissions());
        const std::string keptLine = "kept as " + keptAs.toStdString();
        EXPECT_NE(said.find(keptLine), std::string::npos) << said;
        EXPECT_EQ(said.find(keptLine), said.rfind(keptLine)) << "said once: " << said;

        // Read now, it is kept as it is: the next save builds on the new file.
        changed.playNotificationSounds = true;
        owner().save(changed, {QStringLiteral("playNotificationSounds")});
        ASSERT_TRUE(test::waitUntil([&] { return !owner().isSaving(); }));
        EXPECT_EQ(QDir(folder).entryList({QStringLiteral("Tesmar.conf.unreadable-*")}, QDir::Files | QDir::Hidden), aside);
    }
}
