// The Devices tab driven through its widgets, over the real scanner service with a scripted sweep
// (no packet leaves the test), a fake clock and recorded desktop hand-overs.

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>
#include <QTextDocument>

#include "Core/Protocols/MockTimeProvider.h"
#include "Views/Components/PrimaryButton.h"
#include "Views/Components/ScrollIntoView.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/Devices/ActionButton.h"
#include "Views/Devices/DetailRow.h"
#include "Views/Devices/DeviceCard.h"
#include "Views/Devices/DeviceDetailPanel.h"
#include "Views/Devices/FilterChip.h"
#include "Views/Devices/NetworkScannerHeader.h"
#include "Views/Devices/NetworkScannerView.h"
#include "Views/Devices/PaintedButton.h"
#include "support/EventLoopWait.h"
#include "support/ScriptedSweep.h"

namespace tesmar {
namespace {

using test::ScriptedSweep;
using test::spin;
using test::waitUntil;
using Kind = NetworkInterfaces::Kind;

class NetworkScannerViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NetworkInfo info;
        info.interfaceName = QStringLiteral("eth0");
        info.localIP = QStringLiteral("192.168.1.50");
        info.gatewayIP = QStringLiteral("192.168.1.1");
        source.info = info;
        source.prefixLength = 24;
        source.kind = Kind::ethernet;
    }

    NetworkScannerView::Options options()
    {
        NetworkScannerView::Options o;
        NetworkScannerService::Dependencies &d = o.scanner;
        d.clock = &clock;
        d.networkSource = [this] { return source; };
        d.makeSweep = [this] {
            auto sweep = std::make_unique<ScriptedSweep>();
            sweeps.push_back(sweep.get());
            return sweep;
        };
        d.makeBrowser = [] { return nullptr; };
        d.hardwareAddress = [](const QString &) { return std::optional<QString>(QStringLiteral("a4:2b:b0:12:34:56")); };
        d.reverseLookup = [](const QString &address) -> std::optional<QString> {
            if (address == QLatin1String("192.168.1.20"))
                return QStringLiteral("pi.lan");
            return std::nullopt;
        };
        d.lookupPool = &pool;
        d.computerName = [] { return QStringLiteral("testbox"); };
        d.computerVendor = [] { return std::nullopt; };
        d.browseWaitMs = 0;
        o.openUrl = [this](const QUrl &url, std::function<void(bool)> done) {
            opened << url.toString();
            // The desktop answers later, as it does; no application takes the addresses in
            // `unopened`.
            pendingOpens.push_back([done = std::move(done), ok = !unopened.contains(url.toString())] { done(ok); });
        };
        o.copyText = [this](const QString &text) { copied << text; };
        return o;
    }

    // Starts a scan from the header and waits for its sweep.
    ScriptedSweep *startScan(NetworkScannerView &view)
    {
        const std::size_t before = sweeps.size();
        view.header()->scanButton()->click();
        if (!waitUntil([&] { return sweeps.size() > before && sweeps.back() && sweeps.back()->started; }))
            return nullptr;
        return sweeps.back();
    }

    // A whole scan: a Raspberry Pi with SSH and a web page, a printer, the rest silent.
    void scanNetwork(NetworkScannerView &view)
    {
        ScriptedSweep *sweep = startScan(view);
        ASSERT_TRUE(sweep);
        sweep->host(QStringLiteral("192.168.1.20"),
            ScriptedSweep::found(QStringLiteral("192.168.1.20"), {22, 80}, QStringLiteral("b8:27:eb:00:00:14"), 8.0));
        sweep->host(QStringLiteral("192.168.1.9"), ScriptedSweep::found(QStringLiteral("192.168.1.9"), {631, 9100}, std::nullopt, 140.0));
        sweep->rest(0);
        sweep->finish();
        ASSERT_TRUE(waitUntil([&] { return !view.scanner().isScanning() && view.cards().size() == 4; }));
    }

    static QStringList cardNames(const NetworkScannerView &view)
    {
        QStringList names;
        for (const DeviceCard *card : view.cards())
            if (card->isVisibleTo(&view))
                names << card->model().name;
        return names;
    }

    static FilterChip *chip(const NetworkScannerView &view, const QString &label)
    {
        for (FilterChip *c : view.chips())
            if (c->model().label == label)
                return c;
        return nullptr;
    }

    MockTimeProvider clock;
    SweepPlan::Source source;
    std::vector<QPointer<ScriptedSweep>> sweeps;
    QThreadPool pool;
    QStringList opened;
    QStringList unopened;
    std::vector<std::function<void()>> pendingOpens;
    QStringList copied;

    void answerOpens()
    {
        auto answers = std::move(pendingOpens);
        pendingOpens.clear();
        for (auto &answer : answers)
            answer();
    }
};

TEST_F(NetworkScannerViewTest, AFreshScreenShowsTheEmptyStateAndStartsNothing)
{
    NetworkScannerView view(options());
    view.resize(1100, 700);
    view.show();
    spin(20);
    EXPECT_TRUE(sweeps.empty());
    EXPECT_FALSE(view.scanner().isScanning());
    EXPECT_TRUE(view.emptyState()->isVisible());
    EXPECT_FALSE(view.mainArea()->isVisible());
    EXPECT_FALSE(view.header()->showsCapsules());
    EXPECT_FALSE(view.header()->showsStatus());
    EXPECT_FALSE(view.header()->showsProgress());
    EXPECT_EQ(view.header()->scanButton()->text(), "Scan");
    EXPECT_FALSE(view.emptyWarning()->isVisibleTo(&view));
    EXPECT_EQ(view.startButton()->text(), "Start Network Scan");
    EXPECT_EQ(view.model().emptyNote, "This will scan up to 254 addresses on your local subnet");
}

TEST_F(NetworkScannerViewTest, AScanShowsItsProgressThenTheDevices)
{
    NetworkScannerView view(options());
    view.resize(1100, 700);
    view.show();

    // The empty state's button starts the scan; the main area comes up at once, still empty.
    const std::size_t before = sweeps.size();
    view.startButton()->click();
    ASSERT_TRUE(view.scanner().isScanning());
    ASSERT_TRUE(waitUntil([&] { return sweeps.size() > before && sweeps.back()->started; }));
    ASSERT_TRUE(waitUntil([&] { return view.mainArea()->isVisible(); }));
    // The sweep's status comes from the scanner's thread, and is drawn at the next turn after it.
    EXPECT_TRUE(waitUntil([&] { return view.header()->statusText() == "Scanning subnet 192.168.1.0/24..."; }))
        << view.header()->statusText().toStdString();
    EXPECT_EQ(view.header()->scanButton()->text(), "Stop");
    EXPECT_TRUE(view.header()->showsSpinner());
    EXPECT_TRUE(view.header()->showsProgress());
    EXPECT_TRUE(view.emptyDetail()->isVisible());

    ScriptedSweep *sweep = sweeps.back();
    for (int i = 1; i <= 127; ++i)
        sweep->host(QStringLiteral("192.168.1.%1").arg(i));
    ASSERT_TRUE(waitUntil([&] { return view.header()->progressShown() == 0.5; }));
    EXPECT_EQ(view.header()->statusText(), "Scanned 125/254 hosts...");
    for (int i = 128; i <= 254; ++i) {
        const QString address = QStringLiteral("192.168.1.%1").arg(i);
        if (i == 200)
            sweep->host(address, ScriptedSweep::found(address));
        else
            sweep->host(address);
    }
    sweep->finish();
    ASSERT_TRUE(waitUntil([&] { return !view.scanner().isScanning(); }));
    ASSERT_TRUE(waitUntil([&] { return !view.header()->showsProgress(); }));
    EXPECT_EQ(view.header()->scanButton()->text(), "Scan");
    EXPECT_FALSE(view.header()->showsSpinner());
    EXPECT_EQ(view.header()->statusText(), "Last scan: Just now");
    EXPECT_EQ(view.header()->devicesCapsuleText(), "3 devices");
    EXPECT_EQ(view.header()->typesCapsuleText(), "3 types");
    // This computer first, then the router, then the rest by type.
    EXPECT_EQ(cardNames(view), (QStringList{"testbox", "Gateway/Router", "192.168.1.200"}));
    EXPECT_FALSE(view.noticeRow()->isVisibleTo(&view));
}

TEST_F(NetworkScannerViewTest, StopEndsTheScanAndKeepsWhatWasFound)
{
    NetworkScannerView view(options());
    view.show();
    ScriptedSweep *sweep = startScan(view);
    ASSERT_TRUE(sweep);
    sweep->host(QStringLiteral("192.168.1.20"), ScriptedSweep::found(QStringLiteral("192.168.1.20"), {22}));
    ASSERT_TRUE(waitUntil([&] { return view.cards().size() == 3; }));
    view.header()->scanButton()->click(); // Stop
    EXPECT_EQ(sweep->cancels, 1);
    ASSERT_TRUE(waitUntil([&] { return view.header()->scanButton()->text() == "Scan"; }));
    EXPECT_EQ(view.scanner().scanStatus(), "Scan cancelled");
    EXPECT_EQ(view.cards().size(), 3u);
    EXPECT_FALSE(view.header()->showsProgress());
}

TEST_F(NetworkScannerViewTest, ChipsSearchAndSortChooseWhatTheListShows)
{
    NetworkScannerView view(options());
    view.resize(1200, 700);
    view.show();
    ASSERT_NO_FATAL_FAILURE(scanNetwork(view));
    EXPECT_EQ(cardNames(view), (QStringList{"testbox", "Gateway/Router", "pi.lan", "192.168.1.9"}));

    // The printer's chip, then a search on top of it: nothing passes both.
    ASSERT_TRUE(chip(view, "Printer"));
    chip(view, "Printer")->click();
    spin(0);
    EXPECT_EQ(cardNames(view), QStringList{"192.168.1.9"});
    EXPECT_TRUE(chip(view, "Printer")->model().isSelected);
    view.searchField()->setText(QStringLiteral("PI.LAN"));
    EXPECT_TRUE(cardNames(view).isEmpty());
    EXPECT_TRUE(view.clearSearchButton()->isVisibleTo(&view));
    EXPECT_EQ(chip(view, "All")->model().count, 4); // counts ignore the search

    // "All" and the clear button bring everything back.
    chip(view, "All")->click();
    EXPECT_EQ(cardNames(view), QStringList{"pi.lan"});
    static_cast<QAbstractButton *>(view.clearSearchButton())->click();
    EXPECT_EQ(view.searchField()->text(), "");
    EXPECT_FALSE(view.clearSearchButton()->isVisibleTo(&view));
    EXPECT_EQ(cardNames(view).size(), 4);

    // Sorting by response time from the menu.
    QAction *byResponse = nullptr;
    for (QAction *action : view.sortMenu()->actions())
        if (action->text() == "Response Time")
            byResponse = action;
    ASSERT_TRUE(byResponse);
    byResponse->trigger();
    EXPECT_EQ(view.sortButton()->text(), "Response Time");
    EXPECT_EQ(cardNames(view), (QStringList{"testbox", "pi.lan", "192.168.1.9", "Gateway/Router"}));
}

TEST_F(NetworkScannerViewTest, AChosenTypeThatDisappearsKeepsItsChip)
{
    NetworkScannerView view(options());
    view.show();
    ASSERT_NO_FATAL_FAILURE(scanNetwork(view));
    chip(view, "Printer")->click();

    // The next scan finds no printer.
    ScriptedSweep *sweep = startScan(view);
    ASSERT_TRUE(sweep);
    sweep->rest(0);
    sweep->finish();
    ASSERT_TRUE(waitUntil([&] { return !view.scanner().isScanning() && view.scanner().discoveredDevices().size() == 2; }));
    spin(0);
    FilterChip *printer = chip(view, "Printer");
    ASSERT_TRUE(printer);
    EXPECT_TRUE(printer->isVisibleTo(&view));
    EXPECT_TRUE(printer->model().isSelected);
    EXPECT_EQ(printer->model().count, 0);
    EXPECT_TRUE(cardNames(view).isEmpty());
    printer->click();
    EXPECT_EQ(cardNames(view).size(), 2);
    EXPECT_EQ(chip(view, "Printer"), nullptr);
}

// Found in use: a chosen chip that the strip had scrolled away stayed out of sight while the list
// was filtered by it.
TEST_F(NetworkScannerViewTest, TheChosenChipIsBroughtIntoTheStripsView)
{
    NetworkScannerView view(options());
    view.resize(640, 700); // a narrow list column beside the detail side
    view.show();
    ASSERT_NO_FATAL_FAILURE(scanNetwork(view));
    auto *strip = view.findChild<QScrollArea *>(QStringLiteral("chipStrip"));
    ASSERT_TRUE(strip);
    QScrollBar *bar = strip->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the chips overflow the strip";
    const auto wholeInView = [&](const FilterChip *c) {
        return strip->viewport()->rect().contains(QRect(c->mapTo(strip->viewport(), QPoint(0, 0)), c->size()));
    };
    const auto selectedChip = [&]() -> FilterChip * {
        for (FilterChip *c : view.chips())
            if (c->model().isSelected)
                return c;
        return nullptr;
    };

    FilterChip *last = view.chips().back();
    bar->setValue(0);
    ASSERT_FALSE(wholeInView(last));
    last->click();
    // The strip glides there; it is looked at once it has come to rest.
    EXPECT_TRUE(waitUntil([&] { return wholeInView(last) && !ScrollIntoView::isGliding(*strip); }));

    // Scrolled away again, then a scan finds one more device: the chips move, the chosen one is
    // shown again.
    bar->setValue(0);
    ScriptedSweep *sweep = startScan(view);
    ASSERT_TRUE(sweep);
    sweep->host(QStringLiteral("192.168.1.20"),
        ScriptedSweep::found(QStringLiteral("192.168.1.20"), {22, 80}, QStringLiteral("b8:27:eb:00:00:14"), 8.0));
    sweep->host(QStringLiteral("192.168.1.9"), ScriptedSweep::found(QStringLiteral("192.168.1.9"), {631, 9100}, std::nullopt, 140.0));
    sweep->host(QStringLiteral("192.168.1.30"), ScriptedSweep::found(QStringLiteral("192.168.1.30"), {554}, std::nullopt, 20.0));
    sweep->rest(0);
    sweep->finish();
    ASSERT_TRUE(waitUntil([&] { return !view.scanner().isScanning() && view.scanner().discoveredDevices().size() == 5; }));
    ASSERT_TRUE(selectedChip());
    EXPECT_TRUE(waitUntil([&] { return selectedChip() && wholeInView(selectedChip()) && !ScrollIntoView::isGliding(*strip); }));
    EXPECT_GT(bar->value(), 0) << "the strip scrolled to it";
}

TEST_F(NetworkScannerViewTest, ACardShowsItsDeviceAndTheActionsHandItsAddressOver)
{
    NetworkScannerView view(options());
    view.resize(1200, 800);
    view.show();
    ASSERT_NO_FATAL_FAILURE(scanNetwork(view));
    EXPECT_TRUE(view.emptyDetail()->isVisible());

    view.cards()[2]->click(); // pi.lan
    ASSERT_TRUE(view.detailPanel()->isVisible());
    EXPECT_TRUE(view.cards()[2]->model().isSelected);
    EXPECT_FALSE(view.cards()[1]->model().isSelected);
    DeviceDetailPanel *panel = view.detailPanel();
    EXPECT_EQ(panel->nameText(), "pi.lan");
    EXPECT_EQ(panel->currentDeviceBadge(), nullptr);
    ASSERT_FALSE(panel->rows().empty());
    EXPECT_EQ(panel->rows()[0]->valueText(), "192.168.1.20");
    EXPECT_TRUE(panel->rows()[0]->valueLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(panel->rows()[3]->valueText(), "Raspberry Pi");
    ASSERT_EQ(panel->portBadges().size(), 2u);
    ASSERT_EQ(panel->actionButtons().size(), 3u);
    panel->actionButtons()[0]->click();
    panel->actionButtons()[1]->click();
    panel->actionButtons()[2]->click();
    EXPECT_EQ(opened, (QStringList{"http://192.168.1.20", "ssh://192.168.1.20"}));
    EXPECT_EQ(copied, QStringList{"192.168.1.20"});
    answerOpens();
    EXPECT_EQ(panel->actionNoticeText(), QString()) << "both were opened";

    // Return on a focused card chooses it, like a click.
    view.cards()[0]->setFocus(Qt::TabFocusReason);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(view.cards()[0], &press);
    EXPECT_EQ(view.detailPanel()->nameText(), "testbox");
    EXPECT_NE(view.detailPanel()->currentDeviceBadge(), nullptr);
    EXPECT_EQ(view.detailPanel()->portsCard(), nullptr);
    ASSERT_EQ(view.detailPanel()->actionButtons().size(), 1u);
}

// Found in use: with no application for ssh:// (or no browser), the quick actions did nothing that
// the screen showed; the desktop's opener said so on standard error only.
TEST_F(NetworkScannerViewTest, AnAddressNoApplicationOpenedIsSaidUnderTheActions)
{
    NetworkScannerView view(options());
    view.resize(1200, 800);
    view.show();
    ASSERT_NO_FATAL_FAILURE(scanNetwork(view));
    view.cards()[2]->click(); // pi.lan: Open Web, SSH, Copy IP
    DeviceDetailPanel *panel = view.detailPanel();
    ASSERT_EQ(panel->actionButtons().size(), 3u);
    const std::vector<ActionButton *> buttons = panel->actionButtons();
    unopened = QStringList{"ssh://192.168.1.20", "http://192.168.1.20"};

    buttons[1]->setFocus(Qt::TabFocusReason);
    buttons[1]->click();
    EXPECT_EQ(panel->actionNoticeText(), QString()) << "nothing is said before the desktop answers";
    answerOpens();
    EXPECT_EQ(panel->actionNoticeText(), "No application on this computer opened ssh://192.168.1.20.");
    EXPECT_EQ(panel->actionButtons(), buttons) << "the panel keeps its buttons";
    EXPECT_TRUE(buttons[1]->hasFocus());

    // The next action starts afresh; its own failure replaces the line.
    buttons[2]->click();
    EXPECT_EQ(panel->actionNoticeText(), QString());
    buttons[0]->click();
    answerOpens();
    EXPECT_EQ(panel->actionNoticeText(), "No application on this computer opened http://192.168.1.20.");

    // Another device: the line belongs to the one it was about, also when the answer comes late.
    buttons[1]->click();
    view.cards()[3]->click();
    answerOpens();
    EXPECT_EQ(view.detailPanel()->actionNoticeText(), QString());
}

TEST_F(NetworkScannerViewTest, TheLastScanTimeMovesOnWhileTheScreenIsShown)
{
    NetworkScannerView view(options());
    view.show();
    ASSERT_NO_FATAL_FAILURE(scanNetwork(view));
    spin(0);
    EXPECT_EQ(view.header()->statusText(), "Last scan: Just now");
    ASSERT_TRUE(view.lastScanTimer().isActive());
    EXPECT_EQ(view.lastScanTimer().interval(), 60'050);

    // A minute has nearly passed: the timer is set to the moment the text changes.
    clock.advance(59.7);
    view.refresh();
    EXPECT_LE(view.lastScanTimer().interval(), 400);
    clock.advance(0.5);
    ASSERT_TRUE(waitUntil([&] { return view.header()->statusText() == "Last scan: 1m ago"; }, 5000));

    // Hidden, it stops; shown again, it catches up.
    view.hide();
    EXPECT_FALSE(view.lastScanTimer().isActive());
    clock.advance(3600);
    view.show();
    spin(0);
    EXPECT_EQ(view.header()->statusText(), "Last scan: 1h ago");
    EXPECT_TRUE(view.lastScanTimer().isActive());
}

TEST_F(NetworkScannerViewTest, AScanThatSweptNothingSaysWhy)
{
    source.info->localIP = QStringLiteral("10.8.0.2");
    source.info->gatewayIP.reset();
    source.kind = Kind::tunnel;
    NetworkScannerView view(options());
    view.show();
    view.header()->scanButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !view.scanner().isScanning(); }));
    spin(0);
    EXPECT_TRUE(sweeps.empty());
    EXPECT_TRUE(view.mainArea()->isVisible());
    EXPECT_EQ(view.noticeText(), "Subnet not scanned: the connection runs through a VPN or tunnel.");
    EXPECT_EQ(cardNames(view), QStringList{"testbox"});
}

TEST_F(NetworkScannerViewTest, AScanThatCannotStartSaysWhyInTheEmptyState)
{
    source.info = NetworkInfo{}; // no default route
    NetworkScannerView view(options());
    view.show();
    view.startButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !view.scanner().isScanning(); }));
    spin(0);
    EXPECT_TRUE(view.emptyState()->isVisible());
    EXPECT_TRUE(view.emptyWarning()->isVisible());
    EXPECT_EQ(view.emptyWarning()->text(), "No network connection: this computer has no default route.");

    // The next start clears it.
    source.info->interfaceName = QStringLiteral("eth0");
    source.info->localIP = QStringLiteral("192.168.1.50");
    view.startButton()->click();
    ASSERT_TRUE(waitUntil([&] { return view.mainArea()->isVisible(); }));
    EXPECT_FALSE(view.scanner().errorMessage().has_value());
}

} // namespace
} // namespace tesmar

// A host name or vendor comes from the network: its tool tip shows it as text, never as markup
// (Qt draws a tool tip that looks like HTML as HTML, remote images included).
TEST(DeviceDetailRow, AValueFromTheNetworkIsShownAsTextInItsToolTip)
{
    tesmar::DeviceDetailModel::Row row;
    row.label = QStringLiteral("Hostname");
    row.value = QStringLiteral("<img src=\"http://198.51.100.7/x.png\"><b>nas</b>");
    const tesmar::DetailRow detail(row);
    EXPECT_EQ(detail.valueText(), row.value);
    const QString tip = detail.valueLabel()->toolTip();
    EXPECT_FALSE(tip.contains(QStringLiteral("<img"))) << tip.toStdString();
    QTextDocument shown;
    shown.setHtml(tip);
    EXPECT_EQ(shown.toPlainText(), row.value);
}
