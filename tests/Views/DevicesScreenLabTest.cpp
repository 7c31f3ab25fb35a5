// The Devices tab over the real scanner on a LAN segment of network namespaces:
//
//   scanner 10.233.60.100 ─┐
//   router  10.233.60.1   ─┤   the scanner's default gateway
//   ssh     10.233.60.20  ─┼── switch (bridge)     listens on port 22
//   web     10.233.60.80  ─┤   listens on port 80
//   gone    10.233.60.40  ─┘   found once, then unplugged; the scanner's cache still holds it, stale
//
// The screen lives on the calling thread after it has entered the scanner's namespace, so every
// probe stays on this wire. Service browsing is left out (its daemon would use the real network).

#include <gtest/gtest.h>

#include <memory>

#include <QThreadPool>

#include "Core/Protocols/MockTimeProvider.h"
#include "Services/SweepPlan.h"
#include "Views/Devices/ActionButton.h"
#include "Views/Devices/DeviceCard.h"
#include "Views/Devices/DeviceDetailPanel.h"
#include "Views/Devices/NetworkScannerHeader.h"
#include "Views/Devices/NetworkScannerView.h"
#include "Views/Devices/PortBadge.h"
#include "Views/Devices/PaintedButton.h"
#include "support/EventLoopWait.h"
#include "support/LabFixture.h"

namespace tesmar::test {
namespace {

class DevicesScreenLab : public LabTest {
protected:
    void SetUpLab() override
    {
        ASSERT_TRUE(lab().addSwitch(QStringLiteral("lan")));
        const std::pair<const char *, const char *> hosts[] = {{"scanner", "10.233.60.100/24"}, {"router", "10.233.60.1/24"},
            {"ssh", "10.233.60.20/24"}, {"web", "10.233.60.80/24"}, {"gone", "10.233.60.40/24"}};
        for (const auto &[name, address] : hosts)
            ASSERT_TRUE(lab().plugIntoSwitch(QStringLiteral("lan"), QString::fromLatin1(name), QString::fromLatin1(address)));
        ASSERT_TRUE(lab().ip(QStringLiteral("gone"), {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("eth0"),
            QStringLiteral("address"), QStringLiteral("02:00:0a:e9:3c:28")}));
        ASSERT_TRUE(lab().setDefaultRoute(QStringLiteral("scanner"), QStringLiteral("10.233.60.1")));
        ssh_ = lab().start(QStringLiteral("ssh"), NetworkLab::labServer(), {QStringLiteral("tcp-listen"), QStringLiteral("22")});
        ASSERT_TRUE(ssh_ && ssh_->waitForOutput("ready"));
        web_ = lab().start(QStringLiteral("web"), NetworkLab::labServer(), {QStringLiteral("tcp-listen"), QStringLiteral("80")});
        ASSERT_TRUE(web_ && web_->waitForOutput("ready"));
    }

    NetworkScannerView::Options options(QThreadPool &pool)
    {
        NetworkScannerView::Options o;
        NetworkScannerService::Dependencies &d = o.scanner;
        d.clock = &clock_;
        d.networkSource = [] {
            SweepPlan::Source source = SweepPlan::currentSource();
            // /sys/class/net shows the namespace it was mounted in, not this thread's: the lab's
            // interfaces are plain Ethernet.
            source.kind = NetworkInterfaces::Kind::ethernet;
            return source;
        };
        d.makeBrowser = [] { return nullptr; };
        d.reverseLookup = [](const QString &) -> std::optional<QString> { return std::nullopt; };
        d.lookupPool = &pool;
        d.computerName = [] { return QStringLiteral("scanner"); };
        d.computerVendor = [] { return std::nullopt; };
        d.browseWaitMs = 0;
        o.openUrl = [this](const QUrl &url, std::function<void(bool)> done) {
            opened_ << url.toString();
            done(true);
        };
        o.copyText = [](const QString &) {};
        return o;
    }

    static bool scan(NetworkScannerView &view)
    {
        view.header()->scanButton()->click();
        return waitUntil([&] { return view.scanner().isScanning(); }, 2000)
            && waitUntil([&] { return !view.scanner().isScanning(); }, 30000)
            && waitUntil([&] { return view.cards().size() == view.model().cards.size() && !view.header()->showsProgress(); });
    }

    static QStringList listed(const NetworkScannerView &view)
    {
        QStringList out;
        for (const DeviceCard *card : view.cards())
            out << card->model().ipAddress;
        return out;
    }

    std::unique_ptr<NetworkLab::Process> ssh_;
    std::unique_ptr<NetworkLab::Process> web_;
    MockTimeProvider clock_;
    QStringList opened_;
};

TEST_F(DevicesScreenLab, FindsTheHostsOnTheWireAndNotOneThatLeft)
{
    NetworkLab::Enter inside(lab(), QStringLiteral("scanner"));
    ASSERT_TRUE(inside.ok());
    // Never sweep anything but the lab: the thread must see the lab's address first.
    const SweepPlan::Source source = SweepPlan::currentSource();
    ASSERT_TRUE(source.info && source.info->localIP == QStringLiteral("10.233.60.100"));

    QThreadPool pool; // its threads start in here
    NetworkScannerView view(options(pool));
    view.resize(1200, 800);
    view.show();
    ASSERT_TRUE(scan(view));
    EXPECT_EQ(listed(view), (QStringList{"10.233.60.100", "10.233.60.1", "10.233.60.20", "10.233.60.40", "10.233.60.80"}));
    EXPECT_EQ(view.model().devicesCapsule, QStringLiteral("5 devices"));
    EXPECT_EQ(view.header()->statusText(), "Last scan: Just now");

    // The SSH host's card: its port and the quick action that hands its address over.
    view.cards()[2]->click();
    DeviceDetailPanel *panel = view.detailPanel();
    ASSERT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->nameText(), "10.233.60.20");
    ASSERT_EQ(panel->portBadges().size(), 1u);
    EXPECT_EQ(panel->portBadges()[0]->port().serviceName, "SSH");
    ASSERT_EQ(panel->actionButtons().size(), 2u);
    panel->actionButtons()[0]->click();
    EXPECT_EQ(opened_, QStringList{"ssh://10.233.60.20"});

    // The device leaves; minutes later the cache still holds it, stale, flagged complete.
    ASSERT_TRUE(lab().ip(QStringLiteral("gone"), {QStringLiteral("link"), QStringLiteral("del"), QStringLiteral("eth0")}));
    ASSERT_TRUE(lab().ip(QStringLiteral("scanner"), {QStringLiteral("neigh"), QStringLiteral("replace"), QStringLiteral("10.233.60.40"),
        QStringLiteral("lladdr"), QStringLiteral("02:00:0a:e9:3c:28"), QStringLiteral("dev"), QStringLiteral("eth0"),
        QStringLiteral("nud"), QStringLiteral("stale")}));
    clock_.advance(300);
    ASSERT_TRUE(scan(view));
    EXPECT_EQ(listed(view), (QStringList{"10.233.60.100", "10.233.60.1", "10.233.60.20", "10.233.60.80"}));
    EXPECT_EQ(view.model().devicesCapsule, QStringLiteral("4 devices"));
    // The panel keeps the device it was showing.
    EXPECT_EQ(view.detailPanel()->nameText(), "10.233.60.20");
}

} // namespace
} // namespace tesmar::test
