// The link a stored event happened on: the interface its samples went over at its start, or shortly
// before when a lost route left the samples at the start without one, as this machine knows it.
#include <gtest/gtest.h>

#include "Core/Protocols/MockTimeProvider.h"
#include "Models/LinkWording.h"
#include "Services/DatabaseService.h"
#include "Services/StoredEventLinks.h"
#include "Utilities/Uuid.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

namespace tesmar {
namespace {

constexpr double kLinksNow = 1'700'000'000.0;

// As the machine knows its interfaces: a Wi-Fi and a wired one; any other name is gone.
ConnectionType machineLink(const QString &name)
{
    if (name == QStringLiteral("wlan0"))
        return ConnectionType::wifi;
    if (name == QStringLiteral("eth0"))
        return ConnectionType::wired;
    return ConnectionType::unknown;
}

NetworkMetric sample(double at, std::optional<QString> interfaceName)
{
    NetworkMetric m;
    m.id = newUuid();
    m.timestamp = dateFromSecondsSince1970(at);
    m.interfaceName = std::move(interfaceName);
    return m;
}

NetworkEvent routerLost(double at)
{
    NetworkEvent e;
    e.id = newUuid();
    e.startTime = dateFromSecondsSince1970(at);
    e.eventType = EventType::wifiDrop;
    e.severity = Severity::critical;
    e.likelyCause = LikelyCause::wifiLink;
    e.details = QStringLiteral("Wi-Fi connection to router lost");
    return e;
}

class StoredEventLinksTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(store.initialize()); }

    test::ScratchDir dir;
    MockTimeProvider clock{dateFromSecondsSince1970(kLinksNow)};
    DatabaseService store{dir.file(QStringLiteral("metrics.db")), clock};
};

TEST_F(StoredEventLinksTest, TheSamplesAtTheStartOrJustBeforeTellTheLink)
{
    const double start = kLinksNow - 600;
    const struct {
        const char *name;
        std::vector<NetworkMetric> samples;
        ConnectionType expected;
    } cases[] = {
        {"the sample at the start", {sample(start - 2, QStringLiteral("wlan0")), sample(start, QStringLiteral("eth0"))},
            ConnectionType::wired},
        {"the route went with the cable: the sample before it",
            {sample(start - 62, QStringLiteral("wlan0")), sample(start - 2, QStringLiteral("eth0")), sample(start, std::nullopt),
                sample(start, QString())},
            ConnectionType::wired},
        {"a Wi-Fi link", {sample(start - 119, QStringLiteral("wlan0"))}, ConnectionType::wifi},
        {"only samples two minutes before and after: not known",
            {sample(start - 121, QStringLiteral("eth0")), sample(start + 1, QStringLiteral("eth0"))}, ConnectionType::unknown},
        {"an interface the machine no longer has", {sample(start - 2, QStringLiteral("usb0"))}, ConnectionType::unknown},
        {"no sample names an interface", {sample(start - 2, std::nullopt)}, ConnectionType::unknown},
        {"no samples", {}, ConnectionType::unknown},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(store.clearAllData());
        for (const NetworkMetric &m : c.samples)
            ASSERT_TRUE(store.saveMetric(m));
        StoredEventLinks links(machineLink);
        EXPECT_EQ(links.of(store, routerLost(start)), c.expected);
    }
}

// Only the events whose words depend on their link are looked up, and each interface is asked
// about once however many events went over it.
TEST_F(StoredEventLinksTest, OnlyEventsThatSpeakOfTheLinkAreLookedUp)
{
    const double start = kLinksNow - 600;
    ASSERT_TRUE(store.saveMetric(sample(start, QStringLiteral("eth0"))));
    int asked = 0;
    StoredEventLinks links([&asked](const QString &name) {
        ++asked;
        return machineLink(name);
    });

    NetworkEvent internet = routerLost(start);
    internet.eventType = EventType::internetDrop;
    internet.likelyCause = LikelyCause::isp;
    EXPECT_EQ(StoredEventLinks::interfaceOf(store, internet), std::nullopt);
    EXPECT_EQ(links.of(store, internet), ConnectionType::unknown);
    EXPECT_EQ(asked, 0);

    // A dip blamed on the link to the router speaks of the link, as a router lost does.
    NetworkEvent lossDip = internet;
    lossDip.eventType = EventType::packetLossDip;
    lossDip.likelyCause = LikelyCause::wifiLink;
    EXPECT_EQ(links.of(store, lossDip), ConnectionType::wired);
    EXPECT_EQ(links.of(store, routerLost(start)), ConnectionType::wired);
    EXPECT_EQ(asked, 1);
}

// A store that cannot be read, or a name no interface could have, leaves the link unknown.
TEST_F(StoredEventLinksTest, WhatCannotBeReadLeavesTheLinkUnknown)
{
    DatabaseService closed(dir.file(QStringLiteral("never-opened.db")), clock);
    EXPECT_EQ(closed.interfaceNameBefore(dateFromSecondsSince1970(kLinksNow), StoredEventLinks::lookBackSeconds), std::nullopt);
    EXPECT_EQ(StoredEventLinks(machineLink).of(closed, routerLost(kLinksNow)), ConnectionType::unknown);

    for (const char *name : {"", "../../etc", "no-such-interface-x", "lo"})
        EXPECT_EQ(StoredEventLinks::systemLink(QString::fromLatin1(name)), ConnectionType::unknown) << name;
}

} // namespace
} // namespace tesmar
