#include <gtest/gtest.h>

#include <tuple>

#include <QDBusMessage>

#include "Platform/AvahiBrowser.h"
#include "support/EventLoopWait.h"
#include "support/FakeAvahiServer.h"
#include "support/PrivateDBus.h"

using tesmar::AvahiBrowser;
using tesmar::test::FakeAvahiServer;
using tesmar::test::PrivateDBus;
using tesmar::test::spin;
using tesmar::test::waitUntil;

namespace {

// Counts a signal's emissions and keeps the first argument of each.
struct Spy {
    template <typename Signal> Spy(const AvahiBrowser *sender, Signal signal)
    {
        QObject::connect(sender, signal, [this](auto... args) {
            if constexpr (sizeof...(args) > 0)
                first << QVariant::fromValue(std::get<0>(std::tuple{args...}));
            else
                first << QVariant();
        });
    }
    int count() const { return static_cast<int>(first.size()); }
    QVariantList first;
};

class AvahiBrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!bus.isRunning())
            GTEST_SKIP() << "no private bus: " << bus.error().toStdString();
        server.addService({"Office Printer", "_ipp._tcp", "10.0.0.20", 631});
        server.addService({"Hallway Speaker", "_airplay._tcp", "10.0.0.30", 7000});
        server.addService({"Second Printer", "_ipp._tcp", "10.0.0.21", 631});
    }

    bool startServer() { return server.registerOn(bus.connect(QStringLiteral("avahi"))); }

    PrivateDBus bus;
    FakeAvahiServer server;
};

QStringList names(const std::vector<AvahiBrowser::Service> &services)
{
    QStringList out;
    for (const auto &s : services)
        out << s.name;
    out.sort();
    return out;
}

} // namespace

TEST_F(AvahiBrowserTest, FindsTheServicesOfEachBrowsedTypeAndFreesItsBrowsers)
{
    ASSERT_TRUE(startServer());
    AvahiBrowser browser(bus.connect(QStringLiteral("client")));
    std::vector<AvahiBrowser::Service> found;
    QObject::connect(&browser, &AvahiBrowser::serviceFound, [&found](const AvahiBrowser::Service &s) { found.push_back(s); });
    Spy allForNow(&browser, &AvahiBrowser::allForNow);

    browser.browse({"_ipp._tcp", "_airplay._tcp", "_ssh._tcp"});
    ASSERT_TRUE(waitUntil([&] { return allForNow.count() == 1; }));
    EXPECT_EQ(names(found), (QStringList{"Hallway Speaker", "Office Printer", "Second Printer"}));
    EXPECT_EQ(server.browsedTypes(), (QStringList{"_ipp._tcp", "_airplay._tcp", "_ssh._tcp"}));
    const auto printer = std::find_if(found.begin(), found.end(), [](const auto &s) { return s.name == "Office Printer"; });
    ASSERT_NE(printer, found.end());
    EXPECT_EQ(printer->type, "_ipp._tcp");
    EXPECT_EQ(printer->domain, "local");

    browser.stop();
    EXPECT_FALSE(browser.isBrowsing());
    ASSERT_TRUE(waitUntil([&] { return server.browsersFreed() == 3; }));
    EXPECT_EQ(server.browsersCreated(), 3);
}

TEST_F(AvahiBrowserTest, AnnouncementsThatOvertakeTheAnswerAreKept)
{
    server.setSignalsBeforeReply(true);
    ASSERT_TRUE(startServer());
    AvahiBrowser browser(bus.connect(QStringLiteral("client")));
    std::vector<AvahiBrowser::Service> found;
    QObject::connect(&browser, &AvahiBrowser::serviceFound, [&found](const AvahiBrowser::Service &s) { found.push_back(s); });
    Spy allForNow(&browser, &AvahiBrowser::allForNow);
    browser.browse({"_ipp._tcp", "_airplay._tcp"});
    ASSERT_TRUE(waitUntil([&] { return allForNow.count() == 1; }));
    EXPECT_EQ(names(found), (QStringList{"Hallway Speaker", "Office Printer", "Second Printer"}));
}

TEST_F(AvahiBrowserTest, AFailingBrowserIsReportedAndTheOthersCarryOn)
{
    server.failBrowsersOf("_airplay._tcp");
    ASSERT_TRUE(startServer());
    AvahiBrowser browser(bus.connect(QStringLiteral("client")));
    std::vector<AvahiBrowser::Service> found;
    QObject::connect(&browser, &AvahiBrowser::serviceFound, [&found](const AvahiBrowser::Service &s) { found.push_back(s); });
    Spy failed(&browser, &AvahiBrowser::browserFailed);
    Spy allForNow(&browser, &AvahiBrowser::allForNow);
    browser.browse({"_ipp._tcp", "_airplay._tcp"});
    ASSERT_TRUE(waitUntil([&] { return allForNow.count() == 1; }));
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.first.at(0).toString(), "_airplay._tcp");
    EXPECT_EQ(names(found), (QStringList{"Office Printer", "Second Printer"}));
}

TEST_F(AvahiBrowserTest, ResolvesAFoundServiceToItsAddressAndPort)
{
    ASSERT_TRUE(startServer());
    AvahiBrowser browser(bus.connect(QStringLiteral("client")));
    std::optional<std::optional<AvahiBrowser::ResolvedService>> known, unknown;
    browser.resolve({2, 0, "Office Printer", "_ipp._tcp", "local"}, 3000, [&](const auto &r) { known = r; });
    browser.resolve({2, 0, "Nobody", "_ipp._tcp", "local"}, 3000, [&](const auto &r) { unknown = r; });
    ASSERT_TRUE(waitUntil([&] { return known.has_value() && unknown.has_value(); }));
    ASSERT_TRUE(known->has_value());
    EXPECT_EQ((*known)->address, "10.0.0.20");
    EXPECT_EQ((*known)->port, 631);
    EXPECT_EQ((*known)->name, "Office Printer");
    EXPECT_FALSE(unknown->has_value());
}

TEST_F(AvahiBrowserTest, WithoutADaemonThereAreNoServices)
{
    // The bus runs, but nobody owns org.freedesktop.Avahi.
    AvahiBrowser browser(bus.connect(QStringLiteral("client")));
    std::vector<AvahiBrowser::Service> found;
    QObject::connect(&browser, &AvahiBrowser::serviceFound, [&found](const AvahiBrowser::Service &s) { found.push_back(s); });
    Spy failed(&browser, &AvahiBrowser::browserFailed);
    Spy allForNow(&browser, &AvahiBrowser::allForNow);
    browser.browse({"_ipp._tcp", "_airplay._tcp"});
    ASSERT_TRUE(waitUntil([&] { return allForNow.count() == 1; }));
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(failed.count(), 0); // no daemon is not a failure of each browser

    std::optional<std::optional<AvahiBrowser::ResolvedService>> resolved;
    browser.resolve({2, 0, "Office Printer", "_ipp._tcp", "local"}, 1000, [&](const auto &r) { resolved = r; });
    ASSERT_TRUE(waitUntil([&] { return resolved.has_value(); }));
    EXPECT_FALSE(resolved->has_value());

    // And without any bus at all.
    AvahiBrowser unconnected(QDBusConnection(QStringLiteral("no-such-connection")));
    Spy none(&unconnected, &AvahiBrowser::allForNow);
    unconnected.browse({"_ipp._tcp"});
    ASSERT_TRUE(waitUntil([&] { return none.count() == 1; }));
}

TEST_F(AvahiBrowserTest, SignalsFromAnyoneButTheDaemonAreIgnored)
{
    ASSERT_TRUE(startServer());
    AvahiBrowser browser(bus.connect(QStringLiteral("client")));
    std::vector<AvahiBrowser::Service> found;
    QObject::connect(&browser, &AvahiBrowser::serviceFound, [&found](const AvahiBrowser::Service &s) { found.push_back(s); });
    Spy allForNow(&browser, &AvahiBrowser::allForNow);
    browser.browse({"_ssh._tcp"});
    ASSERT_TRUE(waitUntil([&] { return allForNow.count() == 1; }));
    ASSERT_TRUE(found.empty());

    // Another peer on the bus forges an announcement on the browser's path.
    QDBusConnection impostor = bus.connect(QStringLiteral("impostor"));
    QDBusMessage forged = QDBusMessage::createSignal(QStringLiteral("/Client1/ServiceBrowser1"),
        QStringLiteral("org.freedesktop.Avahi.ServiceBrowser"), QStringLiteral("ItemNew"));
    forged << 2 << 0 << QStringLiteral("Forged") << QStringLiteral("_ssh._tcp") << QStringLiteral("local") << 0u;
    ASSERT_TRUE(impostor.send(forged));
    spin(200);
    EXPECT_TRUE(found.empty());
}

TEST_F(AvahiBrowserTest, DestroyingTheBrowserFreesItsBrowsers)
{
    ASSERT_TRUE(startServer());
    {
        AvahiBrowser browser(bus.connect(QStringLiteral("client")));
        Spy allForNow(&browser, &AvahiBrowser::allForNow);
        browser.browse({"_ipp._tcp", "_airplay._tcp"});
        ASSERT_TRUE(waitUntil([&] { return allForNow.count() == 1; }));
    }
    ASSERT_TRUE(waitUntil([&] { return server.browsersFreed() == 2; }));
}

TEST_F(AvahiBrowserTest, NobodyButTheDaemonSpeaksForItsBrowsersBeforeOrAfterItsAnswer)
{
    // The daemon announces before it answers, and keeps browsing.
    server.setSignalsBeforeReply(true);
    server.setWithholdAllForNow(true);
    ASSERT_TRUE(startServer());
    const QDBusConnection client = bus.connect(QStringLiteral("client"));
    AvahiBrowser browser(client);
    std::vector<AvahiBrowser::Service> found;
    QObject::connect(&browser, &AvahiBrowser::serviceFound, [&found](const AvahiBrowser::Service &s) { found.push_back(s); });
    Spy failed(&browser, &AvahiBrowser::browserFailed);
    Spy allForNow(&browser, &AvahiBrowser::allForNow);

    const QDBusConnection impostor = bus.connect(QStringLiteral("impostor"));
    const auto forged = [](const QString &member, const QVariantList &arguments) {
        QDBusMessage m = QDBusMessage::createSignal(QStringLiteral("/Client1/ServiceBrowser1"),
            QStringLiteral("org.freedesktop.Avahi.ServiceBrowser"), member);
        m.setArguments(arguments);
        return m;
    };
    const auto item = [&](const QString &name) {
        return forged(QStringLiteral("ItemNew"), {2, 0, name, QStringLiteral("_ipp._tcp"), QStringLiteral("local"), 0u});
    };
    browser.browse({"_ipp._tcp"});
    tesmar::test::deliverSignal(impostor, item(QStringLiteral("Forged early")), client);
    ASSERT_TRUE(waitUntil([&] { return found.size() >= 2; }));
    tesmar::test::deliverSignal(impostor, item(QStringLiteral("Forged late")), client);
    tesmar::test::deliverSignal(impostor, forged(QStringLiteral("Failure"), {QStringLiteral("forged")}), client);
    tesmar::test::deliverSignal(impostor, forged(QStringLiteral("AllForNow"), {}), client);
    EXPECT_EQ(names(found), (QStringList{"Office Printer", "Second Printer"}));
    EXPECT_EQ(failed.count(), 0);
    EXPECT_EQ(allForNow.count(), 0) << "the daemon has not said so";
    EXPECT_TRUE(browser.isBrowsing());
}
