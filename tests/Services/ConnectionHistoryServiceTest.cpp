#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <vector>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QThreadPool>

#include "Core/Protocols/MockTimeProvider.h"
#include "Platform/UserDefaults.h"
#include "Services/ConnectionHistoryService.h"
#include "support/EventLoopWait.h"
#include "support/TestEnvironment.h"

using namespace tesmar;
using Event = ConnectionHistoryService::ConnectionEvent;
using Type = ConnectionHistoryService::EventType;

namespace {

// A scripted link: a network, an access point and a channel (by its frequency).
Nl80211::LinkQuery onNetwork(const QByteArray &ssid, std::optional<QString> bssid, std::optional<int> frequency,
    int rssi = -62, WiFiSecurity::Mode security = WiFiSecurity::Mode::wpa2Personal)
{
    WiFiLink link;
    link.interfaceName = QStringLiteral("wlan0");
    link.ssid = ssid;
    link.bssid = std::move(bssid);
    link.frequencyMHz = frequency;
    link.signalDbm = rssi;
    link.security = security;
    return {link, std::nullopt};
}

Nl80211::LinkQuery notAssociated()
{
    WiFiLink link;
    link.interfaceName = QStringLiteral("wlan0");
    return {link, std::nullopt};
}

Nl80211::LinkQuery noInterface() { return {std::nullopt, std::nullopt}; }

const QString ap1 = QStringLiteral("a0:b1:c2:d3:e4:f5");
const QString ap2 = QStringLiteral("a0:b1:c2:d3:44:55");
const QString ap3 = QStringLiteral("00:11:22:33:44:66");

class ConnectionHistoryTest : public testing::Test {
protected:
    ConnectionHistoryService::Config config() const
    {
        ConnectionHistoryService::Config c;
        c.readLink = [] { return noInterface(); };
        c.userDefaultsFile = file;
        return c;
    }

    std::optional<QByteArray> stored() const { return UserDefaults(file).data(ConnectionHistoryService::storageKey); }
    void store(const QByteArray &bytes) const { UserDefaults(file).setData(ConnectionHistoryService::storageKey, bytes); }

    Event event(Type type, double secondsSince1970, std::optional<QString> ssid = std::nullopt) const
    {
        Event e;
        e.id = QUuid::createUuid();
        e.timestamp = dateFromSecondsSince1970(secondsSince1970);
        e.eventType = type;
        e.ssid = std::move(ssid);
        return e;
    }

    test::ScratchDir dir;
    QString file = dir.file(QStringLiteral("Tesmar.conf"));
    MockTimeProvider clock{dateFromSecondsSince1970(1'700'000'000.0)};
};

} // namespace

TEST_F(ConnectionHistoryTest, LogsJoinsRoamsChannelChangesSwitchesAndLeaves)
{
    ConnectionHistoryService service(config(), clock);
    struct Step {
        const char *what;
        Nl80211::LinkQuery reading;
        std::vector<Type> logged; // newest first
        std::optional<QString> details;
    };
    const Step steps[] = {
        {"interface up, not associated", notAssociated(), {}, {}},
        {"joins Home", onNetwork("Home", ap1, 5180), {Type::connected}, {}},
        {"nothing changes", onNetwork("Home", ap1, 5180, -70), {}, {}},
        {"another access point of Home", onNetwork("Home", ap2, 5180), {Type::roamed},
            QStringLiteral("From ...e4:f5 to ...44:55")},
        {"same access point, new channel", onNetwork("Home", ap2, 5200), {Type::channelChanged},
            QStringLiteral("From channel 36 to 40")},
        {"channel not reported", onNetwork("Home", ap2, std::nullopt), {}, {}},
        {"channel reported again", onNetwork("Home", ap2, 5200), {}, {}},
        {"access point not reported", onNetwork("Home", std::nullopt, 5200), {}, {}},
        {"switches to Cafe", onNetwork("Cafe", ap3, 2437, -71, WiFiSecurity::Mode::none),
            {Type::connected, Type::disconnected}, {}},
        {"leaves Cafe", notAssociated(), {Type::disconnected}, {}},
        {"Wi-Fi interface gone", noInterface(), {}, {}},
        {"rejoins Home", onNetwork("Home", ap1, 5180), {Type::connected}, {}},
        {"Wi-Fi interface gone while joined", noInterface(), {Type::disconnected}, {}},
    };
    std::size_t before = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        clock.advance(2);
        service.applyReading(s.reading);
        const auto &log = service.connectionHistory();
        ASSERT_EQ(log.size(), before + s.logged.size());
        for (std::size_t i = 0; i < s.logged.size(); ++i) {
            EXPECT_EQ(log[i].eventType, s.logged[i]) << i;
            EXPECT_EQ(log[i].timestamp, clock.now());
        }
        if (s.details) {
            EXPECT_EQ(log[0].details, s.details);
        }
        before = log.size();
    }

    const auto &log = service.connectionHistory(); // newest first
    // Joining: everything the reading had.
    const Event &joined = log[log.size() - 1];
    EXPECT_EQ(joined.ssid, QStringLiteral("Home"));
    EXPECT_EQ(joined.bssid, ap1);
    EXPECT_EQ(joined.channel, 36);
    EXPECT_EQ(joined.channelBand, QStringLiteral("5 GHz"));
    EXPECT_EQ(joined.signalStrength, -62);
    EXPECT_EQ(joined.securityType, QStringLiteral("WPA2"));
    EXPECT_FALSE(joined.details);
    // A channel change carries no security text.
    const Event &channel = log[log.size() - 3];
    ASSERT_EQ(channel.eventType, Type::channelChanged);
    EXPECT_FALSE(channel.securityType);
    EXPECT_EQ(channel.channel, 40);
    // Switching networks: leaving Home (with what was last seen of it), then joining Cafe.
    const Event &leftHome = log[log.size() - 4];
    ASSERT_EQ(leftHome.eventType, Type::disconnected);
    EXPECT_EQ(leftHome.ssid, QStringLiteral("Home"));
    EXPECT_EQ(leftHome.bssid, ap2);
    EXPECT_EQ(leftHome.channel, 40);
    EXPECT_FALSE(leftHome.signalStrength);
    EXPECT_FALSE(leftHome.channelBand);
    const Event &joinedCafe = log[log.size() - 5];
    EXPECT_EQ(joinedCafe.ssid, QStringLiteral("Cafe"));
    EXPECT_EQ(joinedCafe.securityType, QStringLiteral("Open"));
    EXPECT_EQ(joinedCafe.channelBand, QStringLiteral("2.4 GHz"));
    const Event &leftCafe = log[log.size() - 6];
    EXPECT_EQ(leftCafe.ssid, QStringLiteral("Cafe"));
    EXPECT_EQ(leftCafe.bssid, ap3);
    EXPECT_EQ(leftCafe.channel, 6);

    EXPECT_EQ(service.totalRoamEvents(), 1);
    EXPECT_EQ(service.totalDisconnections(), 3);
    EXPECT_EQ(service.uniqueNetworksConnected(), 2);
    EXPECT_FALSE(service.currentConnection());
}

TEST_F(ConnectionHistoryTest, TheFirstCheckComparesWithTheNewestStoredEvent)
{
    const auto stored = [this](Type type, std::optional<QString> ssid, std::optional<QString> bssid,
                            std::optional<int> channel) {
        Event e = event(type, 1'699'990'000.0, std::move(ssid));
        e.bssid = std::move(bssid);
        e.channel = channel;
        return e;
    };
    struct Case {
        const char *what;
        std::vector<Event> log; // newest first
        Nl80211::LinkQuery reading;
        std::vector<Type> logged; // newest first
        std::optional<QString> details;
    };
    const Case cases[] = {
        {"an empty log: the first network is a join", {}, onNetwork("Home", ap1, 5180), {Type::connected}, {}},
        {"the same network, access point and channel", {stored(Type::connected, QStringLiteral("Home"), ap1, 36)},
            onNetwork("Home", ap1, 5180), {}, {}},
        {"after a roam, on the access point roamed to",
            {stored(Type::roamed, QStringLiteral("Home"), ap2, 36), stored(Type::connected, QStringLiteral("Home"), ap1, 36)},
            onNetwork("Home", ap2, 5180), {}, {}},
        {"another access point since", {stored(Type::connected, QStringLiteral("Home"), ap1, 36)},
            onNetwork("Home", ap2, 5180), {Type::roamed}, QStringLiteral("From ...e4:f5 to ...44:55")},
        {"another channel since", {stored(Type::channelChanged, QStringLiteral("Home"), ap1, 36)},
            onNetwork("Home", ap1, 5200), {Type::channelChanged}, QStringLiteral("From channel 36 to 40")},
        {"another network since", {stored(Type::connected, QStringLiteral("Home"), ap1, 36)},
            onNetwork("Cafe", ap3, 2437), {Type::connected, Type::disconnected}, {}},
        {"left since", {stored(Type::connected, QStringLiteral("Home"), ap1, 36)}, notAssociated(),
            {Type::disconnected}, {}},
        {"Wi-Fi gone since", {stored(Type::connected, QStringLiteral("Home"), ap1, 36)}, noInterface(),
            {Type::disconnected}, {}},
        {"the log ends with leaving: back on is a join",
            {stored(Type::disconnected, QStringLiteral("Home"), ap1, 36)}, onNetwork("Home", ap1, 5180),
            {Type::connected}, {}},
        {"the log ends with leaving: still off", {stored(Type::disconnected, QStringLiteral("Home"), ap1, 36)},
            notAssociated(), {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        UserDefaults(file).remove(ConnectionHistoryService::storageKey);
        if (!c.log.empty())
            store(ConnectionHistoryService::encodeHistory(c.log));
        ConnectionHistoryService service(config(), clock);
        service.applyReading(c.reading);
        const auto &log = service.connectionHistory();
        ASSERT_EQ(log.size(), c.log.size() + c.logged.size());
        for (std::size_t i = 0; i < c.logged.size(); ++i)
            EXPECT_EQ(log[i].eventType, c.logged[i]) << i;
        if (c.details) {
            EXPECT_EQ(log[0].details, c.details);
        }
        if (!c.logged.empty() && c.logged.back() == Type::disconnected && !c.log.empty()) {
            // Leaving names what the log last knew.
            const Event &left = log[c.logged.size() - 1];
            EXPECT_EQ(left.ssid, c.log.front().ssid);
            EXPECT_EQ(left.bssid, c.log.front().bssid);
            EXPECT_EQ(left.channel, c.log.front().channel);
        }
    }
}

TEST_F(ConnectionHistoryTest, OpeningTheScreenTwiceOnTheSameNetworkLogsNothingNew)
{
    for (int visit = 0; visit < 3; ++visit) {
        SCOPED_TRACE(visit);
        ConnectionHistoryService service(config(), clock);
        service.applyReading({std::nullopt, QStringLiteral("interface list failed: Connection timed out")});
        service.applyReading(onNetwork("Home", ap1, 5180));
        service.applyReading(onNetwork("Home", ap1, 5180, -71));
        service.stop();
        clock.advance(60);
        ASSERT_EQ(service.connectionHistory().size(), 1u);
        EXPECT_EQ(service.connectionHistory()[0].eventType, Type::connected);
        EXPECT_TRUE(service.currentConnection()) << "the card still shows the connection";
    }
    EXPECT_EQ(ConnectionHistoryService::decodeHistory(*stored()).events.size(), 1u);
}

TEST_F(ConnectionHistoryTest, TheLinkStateSaysWhatTheLastCheckFound)
{
    ConnectionHistoryService service(config(), clock);
    EXPECT_EQ(service.linkState(), WiFiLinkState::unread);
    int changes = 0;
    QObject::connect(&service, &ConnectionHistoryService::linkStateChanged, [&] { ++changes; });
    testing::internal::CaptureStdout();
    const std::pair<Nl80211::LinkQuery, WiFiLinkState> steps[] = {
        {{std::nullopt, QStringLiteral("the kernel offers no nl80211")}, WiFiLinkState::unavailable},
        {noInterface(), WiFiLinkState::noInterface},
        {notAssociated(), WiFiLinkState::notConnected},
        {onNetwork("Home", ap1, 5180), WiFiLinkState::connected},
        {onNetwork("Home", ap1, 5180), WiFiLinkState::connected},
    };
    for (const auto &[reading, state] : steps) {
        service.applyReading(reading);
        EXPECT_EQ(service.linkState(), state);
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(changes, 4);
}

TEST_F(ConnectionHistoryTest, TheCurrentConnectionFollowsEachCheck)
{
    ConnectionHistoryService service(config(), clock);
    EXPECT_FALSE(service.currentConnection());
    service.applyReading(onNetwork("Home", ap1, 5180, -55));
    ASSERT_TRUE(service.currentConnection());
    const Event first = *service.currentConnection();
    EXPECT_EQ(first.eventType, Type::connected);
    EXPECT_EQ(first.ssid, QStringLiteral("Home"));
    EXPECT_EQ(first.signalStrength, -55);
    EXPECT_FALSE(first.details);

    clock.advance(2);
    service.applyReading(onNetwork("Home", ap1, 5180, -57));
    ASSERT_TRUE(service.currentConnection());
    EXPECT_NE(service.currentConnection()->id, first.id);
    EXPECT_EQ(service.currentConnection()->timestamp, clock.now());
    EXPECT_EQ(service.currentConnection()->signalStrength, -57);

    service.applyReading(notAssociated());
    EXPECT_FALSE(service.currentConnection());
}

TEST_F(ConnectionHistoryTest, ARoamHidesAChannelChangeAndAbsentAccessPointsAreNoEvidence)
{
    ConnectionHistoryService service(config(), clock);
    service.applyReading(onNetwork("Home", ap1, 2437));
    service.applyReading(onNetwork("Home", ap2, 2462));
    ASSERT_EQ(service.connectionHistory().size(), 2u);
    EXPECT_EQ(service.connectionHistory()[0].eventType, Type::roamed);
    EXPECT_EQ(service.connectionHistory()[0].channel, 11);

    // A network joined without a reported access point, then one reported: no roam (nothing was
    // known to roam from), and later changes are compared with the one now known. (A service on
    // an empty store: one that read the log above would compare its first check with that log.)
    UserDefaults(file).remove(ConnectionHistoryService::storageKey);
    ConnectionHistoryService other(config(), clock);
    other.applyReading(onNetwork("Lab", std::nullopt, 5180));
    other.applyReading(onNetwork("Lab", std::nullopt, 5180));
    other.applyReading(onNetwork("Lab", ap1, 5180));
    ASSERT_EQ(other.connectionHistory().size(), 1u);
    other.applyReading(onNetwork("Lab", ap2, 5180));
    ASSERT_EQ(other.connectionHistory().size(), 2u);
    EXPECT_EQ(other.connectionHistory()[0].details, QStringLiteral("From ...e4:f5 to ...44:55"));
}

TEST_F(ConnectionHistoryTest, AFailedReadingIsNoDisconnection)
{
    ConnectionHistoryService service(config(), clock);
    service.applyReading(onNetwork("Home", ap1, 5180));
    testing::internal::CaptureStdout();
    service.applyReading({std::nullopt, QStringLiteral("interface list failed: Connection timed out")});
    service.applyReading({std::nullopt, QStringLiteral("interface list failed: Connection timed out")});
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(service.connectionHistory().size(), 1u);
    EXPECT_TRUE(service.currentConnection());
    service.applyReading(onNetwork("Home", ap1, 5180));
    EXPECT_EQ(service.connectionHistory().size(), 1u);
    EXPECT_EQ(QString::fromStdString(output).count(QStringLiteral("[ConnectionHistory] Wi-Fi readings are not available")), 1);
}

TEST_F(ConnectionHistoryTest, NetworkNamesAreComparedAsBytesAndShownAsText)
{
    ConnectionHistoryService service(config(), clock);
    // Two names that are not UTF-8 and look alike once decoded are still two networks.
    service.applyReading(onNetwork(QByteArray("caf\xe9", 4), ap1, 2412));
    service.applyReading(onNetwork(QByteArray("caf\xe8", 4), ap1, 2412));
    ASSERT_EQ(service.connectionHistory().size(), 3u);
    const QString shown = QStringLiteral("caf") + QChar(QChar::ReplacementCharacter);
    EXPECT_EQ(service.connectionHistory()[0].ssid, shown);
    EXPECT_EQ(service.connectionHistory()[0].eventType, Type::connected);
    EXPECT_EQ(service.connectionHistory()[1].eventType, Type::disconnected);
}

TEST_F(ConnectionHistoryTest, TheLogIsStoredAsAJsonArrayAndReadBack)
{
    {
        ConnectionHistoryService service(config(), clock);
        service.applyReading(onNetwork("Home", ap1, 5180));
        clock.advance(2.5);
        service.applyReading(onNetwork("Home", ap2, 5180));
        ASSERT_TRUE(stored());
    }
    const QJsonDocument document = QJsonDocument::fromJson(*stored());
    ASSERT_TRUE(document.isArray());
    ASSERT_EQ(document.array().size(), 2);
    const QJsonObject roam = document.array().at(0).toObject();
    EXPECT_EQ(roam.value(QStringLiteral("eventType")).toString(), QStringLiteral("Roamed to AP"));
    EXPECT_DOUBLE_EQ(roam.value(QStringLiteral("timestamp")).toDouble(), 1'700'000'002.5 - 978'307'200.0)
        << "seconds since 2001";
    const QString id = roam.value(QStringLiteral("id")).toString();
    EXPECT_EQ(id, id.toUpper());
    EXPECT_EQ(roam.value(QStringLiteral("channel")).toInt(), 36);
    EXPECT_EQ(roam.value(QStringLiteral("signalStrength")).toInt(), -62);
    EXPECT_EQ(roam.value(QStringLiteral("details")).toString(), QStringLiteral("From ...e4:f5 to ...44:55"));
    const QJsonObject join = document.array().at(1).toObject();
    EXPECT_FALSE(join.contains(QStringLiteral("details"))) << "absent values are left out";
    EXPECT_FALSE(stored()->contains('\n')) << "compact";

    ConnectionHistoryService reloaded(config(), clock);
    ASSERT_EQ(reloaded.connectionHistory().size(), 2u);
    EXPECT_EQ(reloaded.connectionHistory()[0].eventType, Type::roamed);
    EXPECT_EQ(reloaded.connectionHistory()[0].timestamp, dateFromSecondsSince1970(1'700'000'002.5));
    EXPECT_EQ(reloaded.connectionHistory()[1].ssid, QStringLiteral("Home"));
}

TEST_F(ConnectionHistoryTest, AnUnreadableRecordInTheMiddleDoesNotWipeTheLog)
{
    Event newest = event(Type::roamed, 1'700'000'300.0, QStringLiteral("Home"));
    newest.details = QStringLiteral("From ...e4:f5 to ...44:55");
    const Event middle = event(Type::signalDegraded, 1'700'000'200.0, QStringLiteral("Home"));
    const Event oldest = event(Type::connected, 1'700'000'100.0, QStringLiteral("Cafe"));
    QJsonObject wrongKind = oldest.toJson();
    wrongKind.insert(QStringLiteral("channel"), QStringLiteral("six"));
    QJsonObject unknownType = oldest.toJson();
    unknownType.insert(QStringLiteral("eventType"), QStringLiteral("Signal Fluctuating"));
    QJsonObject noId = oldest.toJson();
    noId.remove(QStringLiteral("id"));
    const QJsonArray array{newest.toJson(), wrongKind, QStringLiteral("not an event"), middle.toJson(), unknownType,
        noId, QJsonValue(), oldest.toJson()};
    const QByteArray original = QJsonDocument(array).toJson(QJsonDocument::Compact);
    store(original);

    testing::internal::CaptureStdout();
    {
        ConnectionHistoryService service(config(), clock);
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_NE(output.find("[ConnectionHistory] Skipped 5 unreadable stored event(s)"), std::string::npos) << output;
        ASSERT_EQ(service.connectionHistory().size(), 3u);
        EXPECT_EQ(service.connectionHistory()[0], newest);
        EXPECT_EQ(service.connectionHistory()[1], middle);
        EXPECT_EQ(service.connectionHistory()[2], oldest);
        EXPECT_EQ(service.totalRoamEvents(), 1);
        EXPECT_EQ(service.totalDisconnections(), 0);

        // Reading the log and stopping again rewrites nothing.
        service.start(2.0);
        service.stop();
        EXPECT_EQ(stored(), original);

        // The next event stores the readable events with it. (The log's newest event says Home;
        // a check on another network logs leaving Home and joining it.)
        service.applyReading(onNetwork("Cafe", ap1, 5180));
        const auto decoded = ConnectionHistoryService::decodeHistory(*stored());
        EXPECT_EQ(decoded.skipped, 0);
        ASSERT_EQ(decoded.events.size(), 5u);
        EXPECT_EQ(decoded.events[2], newest);
        EXPECT_EQ(decoded.events[4], oldest);
    }
}

TEST_F(ConnectionHistoryTest, AStoredValueThatIsNoArrayStartsAnEmptyLogAndStaysUntilAChange)
{
    for (const QByteArray &bad : {QByteArray("{\"id\": 1}"), QByteArray("[{\"id\": "), QByteArray("\xff\xfe")}) {
        SCOPED_TRACE(bad.toStdString());
        store(bad);
        testing::internal::CaptureStdout();
        ConnectionHistoryService service(config(), clock);
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_NE(output.find("[ConnectionHistory] The stored history is not readable"), std::string::npos);
        EXPECT_TRUE(service.connectionHistory().empty());
        service.stop();
        EXPECT_EQ(stored(), bad);
    }
}

TEST_F(ConnectionHistoryTest, TheLogHoldsAtMost500Events)
{
    std::vector<Event> full;
    for (int i = 0; i < 500; ++i)
        full.push_back(event(Type::channelChanged, 1'600'000'000.0 - i));
    store(ConnectionHistoryService::encodeHistory(full));

    ConnectionHistoryService service(config(), clock);
    ASSERT_EQ(service.connectionHistory().size(), 500u);
    service.applyReading(onNetwork("Home", ap1, 5180));
    ASSERT_EQ(service.connectionHistory().size(), 500u);
    EXPECT_EQ(service.connectionHistory().front().eventType, Type::connected);
    EXPECT_EQ(service.connectionHistory().back(), full[498]) << "the oldest is gone";
    EXPECT_EQ(ConnectionHistoryService::decodeHistory(*stored()).events.size(), 500u);
}

TEST_F(ConnectionHistoryTest, ClearingEmptiesTheLogButRemembersTheLink)
{
    ConnectionHistoryService service(config(), clock);
    service.applyReading(onNetwork("Home", ap1, 5180));
    service.applyReading(onNetwork("Home", ap2, 5180));
    ASSERT_TRUE(stored());
    int changes = 0;
    QObject::connect(&service, &ConnectionHistoryService::connectionHistoryChanged, [&] { ++changes; });

    service.clearHistory();
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(service.connectionHistory().empty());
    EXPECT_FALSE(stored());
    EXPECT_EQ(service.totalRoamEvents(), 0);
    EXPECT_EQ(service.totalDisconnections(), 0);
    EXPECT_EQ(service.uniqueNetworksConnected(), 0);

    service.applyReading(onNetwork("Home", ap2, 5180));
    EXPECT_TRUE(service.connectionHistory().empty());
    service.stop();
    EXPECT_FALSE(stored()) << "a cleared log is not written back by stop()";
}

// "Clear All Data" removes the stored log while a History screen is open: the open service drops
// its copy, so the next event or stop writes no old events back. Another file's removal is not ours.
TEST_F(ConnectionHistoryTest, ALogRemovedFromTheSettingsFileIsDroppedAndNotWrittenBack)
{
    ConnectionHistoryService service(config(), clock);
    service.applyReading(onNetwork("Home", ap1, 5180));
    service.applyReading(onNetwork("Home", ap2, 5180));
    ASSERT_EQ(service.connectionHistory().size(), 2u);
    int changes = 0;
    QObject::connect(&service, &ConnectionHistoryService::connectionHistoryChanged, [&] { ++changes; });

    test::ScratchDir elsewhere;
    UserDefaults other(elsewhere.file(QStringLiteral("Tesmar.conf")));
    other.setData(ConnectionHistoryService::storageKey, "[]");
    other.remove(ConnectionHistoryService::storageKey);
    EXPECT_EQ(service.connectionHistory().size(), 2u);

    UserDefaults(file).remove(ConnectionHistoryService::storageKey);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(service.connectionHistory().empty());
    service.applyReading(onNetwork("Home", ap1, 5180));
    service.stop();
    const QJsonArray kept = QJsonDocument::fromJson(stored().value_or(QByteArray("[]"))).array();
    EXPECT_LE(kept.size(), 1) << "only what happened after the clear";
}

TEST_F(ConnectionHistoryTest, CountersOverTheWholeLog)
{
    store(ConnectionHistoryService::encodeHistory({event(Type::connected, 1.0, QStringLiteral("Home")),
        event(Type::roamed, 2.0, QStringLiteral("Home")), event(Type::disconnected, 3.0, QStringLiteral("Cafe")),
        event(Type::signalImproved, 4.0)}));
    ConnectionHistoryService service(config(), clock);
    EXPECT_EQ(service.uniqueNetworksConnected(), 2);
    EXPECT_EQ(service.totalRoamEvents(), 1);
    EXPECT_EQ(service.totalDisconnections(), 1);
}

TEST(ConnectionHistoryTables, EventTypesSecurityAndAccessPoints)
{
    struct Case {
        Type type;
        const char *text, *icon, *color;
    };
    const Case cases[] = {
        {Type::connected, "Connected", "wifi", "StatusGood"},
        {Type::disconnected, "Disconnected", "wifi.slash", "StatusBad"},
        {Type::roamed, "Roamed to AP", "arrow.triangle.2.circlepath", "StatusWarning"},
        {Type::channelChanged, "Channel Changed", "antenna.radiowaves.left.and.right", "StatusWarning"},
        {Type::signalDegraded, "Signal Degraded", "wifi.exclamationmark", "StatusBad"},
        {Type::signalImproved, "Signal Improved", "wifi", "StatusGood"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(text(c.type), QString::fromUtf8(c.text));
        EXPECT_EQ(fromText<Type>(QString::fromUtf8(c.text)), c.type);
        EXPECT_EQ(Event::icon(c.type), QString::fromUtf8(c.icon));
        EXPECT_EQ(Event::color(c.type), QString::fromUtf8(c.color));
    }
    EXPECT_FALSE(fromText<Type>(QStringLiteral("connected")));

    using M = WiFiSecurity::Mode;
    const std::pair<M, const char *> security[] = {{M::none, "Open"}, {M::wep, "WEP"}, {M::wpaPersonal, "WPA"},
        {M::wpaPersonalMixed, "WPA"}, {M::wpa2Personal, "WPA2"}, {M::personal, "WPA3"}, {M::dynamicWEP, "Unknown"},
        {M::wpaEnterprise, "WPA Enterprise"}, {M::wpaEnterpriseMixed, "WPA Enterprise"},
        {M::wpa2Enterprise, "WPA2 Enterprise"}, {M::enterprise, "WPA3 Enterprise"}, {M::wpa3Personal, "WPA3"},
        {M::wpa3Enterprise, "WPA3 Enterprise"}, {M::wpa3Transition, "Unknown"}, {M::unknown, "Unknown"}};
    for (const auto &[mode, expected] : security)
        EXPECT_EQ(ConnectionHistoryService::securityText(mode), QString::fromUtf8(expected));

    EXPECT_EQ(ConnectionHistoryService::formatBSSID(std::nullopt), QStringLiteral("Unknown"));
    EXPECT_EQ(ConnectionHistoryService::formatBSSID(QStringLiteral("aa:bb:cc:dd:ee:ff")), QStringLiteral("...ee:ff"));
    EXPECT_EQ(ConnectionHistoryService::formatBSSID(QStringLiteral("ab")), QStringLiteral("...ab"));
}

TEST_F(ConnectionHistoryTest, ChecksRunOnTheTimerOffTheMainThread)
{
    QThreadPool pool;
    std::atomic<int> reads = 0;
    std::atomic<bool> onMainThread = false;
    QThread *mainThread = QThread::currentThread();
    auto c = config();
    c.pool = &pool;
    c.readLink = [&] {
        ++reads;
        onMainThread = QThread::currentThread() == mainThread;
        return onNetwork("Home", ap1, 5180);
    };
    ConnectionHistoryService service(c, clock);
    service.start(2.0);
    EXPECT_TRUE(service.isRunning());
    EXPECT_EQ(service.intervalMs(), 2000);
    service.checkCurrentConnection(); // while the first reading is under way: not doubled
    ASSERT_TRUE(test::waitUntil([&] { return service.connectionHistory().size() == 1; }));
    EXPECT_EQ(reads, 1);
    EXPECT_FALSE(onMainThread);
    EXPECT_EQ(service.connectionHistory()[0].eventType, Type::connected);
    service.stop();
    EXPECT_FALSE(service.isRunning());
    pool.waitForDone();
}
