// The dashboard and the settings window by keyboard, offscreen: every stop that Tab reaches on the
// monitoring tabs, in the export sheet and on the settings pages shows the focus ring clearly, in
// light and in dark; Return activates a focused control as Space does; a click leaves no ring on
// another item; Up and Down stay within a sidebar; Escape closes the settings window.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include <QAbstractAnimation>
#include <QAbstractButton>
#include <QApplication>
#include <QGraphicsEffect>
#include <QImage>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollArea>
#include <QMouseEvent>
#include <QSlider>
#include <QThreadPool>

#include "Services/DatabaseService.h"
#include "Utilities/Uuid.h"
#include "Views/Components/ColorCatalogue.h"
#include "Views/Components/FocusFrame.h"
#include "Views/Components/PrimaryButton.h"
#include "Views/Components/SecondaryButton.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Dashboard/ChoiceChip.h"
#include "Views/Dashboard/CloseButton.h"
#include "Views/Dashboard/DashboardSidebar.h"
#include "Views/Dashboard/DashboardView.h"
#include "Views/Dashboard/EventRowView.h"
#include "Views/Dashboard/EventTimelineView.h"
#include "Views/Dashboard/ExportView.h"
#include "Views/Dashboard/RowButton.h"
#include "Views/Dashboard/SegmentedPicker.h"
#include "Views/Dashboard/SymbolButton.h"
#include "Views/Dashboard/SymbolChip.h"
#include "Views/Devices/NetworkScannerHeader.h"
#include "Views/Devices/PaintedButton.h"
#include "Views/Devices/NetworkScannerView.h"
#include "Views/Diagnostics/NetworkDiagnosticsView.h"
#include "Views/History/ConnectionHistoryView.h"
#include "Views/Settings/SettingsSidebar.h"
#include "Views/Settings/SettingsView.h"
#include "Views/Components/ToolTabBar.h"
#include "support/ScriptedSweep.h"
#include "support/TestEnvironment.h"
#include "support/AppStateFakes.h"
#include "support/EventLoopWait.h"
#include "support/QtPrinters.h"
#include "State/StoredSettings.h"

namespace tesmar {
namespace {

double ringLuminance(const QColor &c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double ringContrast(const QColor &a, const QColor &b)
{
    const double la = ringLuminance(a);
    const double lb = ringLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Pixels whose colour the focus changed clearly (not a faint tint).
int clearlyChanged(const QImage &before, const QImage &after)
{
    if (before.size() != after.size())
        return 0;
    int changed = 0;
    for (int y = 0; y < before.height(); ++y) {
        for (int x = 0; x < before.width(); ++x) {
            const QColor a = before.pixelColor(x, y);
            const QColor b = after.pixelColor(x, y);
            const int difference = std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
            if (difference >= 90)
                ++changed;
        }
    }
    return changed;
}

void activate(QWidget &window)
{
    window.show();
    window.activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == &window; }, 5000));
}

// Every widget Tab stops at in `window`, in focus-chain order.
std::vector<QPointer<QWidget>> tabStops(QWidget &window)
{
    std::vector<QPointer<QWidget>> stops;
    for (QWidget *w = window.nextInFocusChain(); w && w != &window; w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(&window) && w->isEnabled() && w->window() == &window)
            stops.emplace_back(w);
    }
    return stops;
}

QString describe(const QWidget *w)
{
    QString name = QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName();
    for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget())
        name += QStringLiteral(" < ") + QString::fromLatin1(p->metaObject()->className()) + QLatin1Char(' ') + p->objectName();
    if (!w->accessibleName().isEmpty())
        name += QStringLiteral(" \"") + w->accessibleName() + QLatin1Char('"');
    if (const auto *button = qobject_cast<const QAbstractButton *>(w); button && !button->text().isEmpty())
        name += QStringLiteral(" \"") + button->text() + QLatin1Char('"');
    return name;
}

// Whether a page of `window` is still gliding (a scroll that brings something into view).
bool pageIsGliding(const QWidget &window)
{
    for (const QScrollArea *area : window.findChildren<QScrollArea *>()) {
        for (const QAbstractAnimation *glide : area->findChildren<QAbstractAnimation *>(Qt::FindDirectChildrenOnly)) {
            if (glide->state() == QAbstractAnimation::Running)
                return true;
        }
    }
    return false;
}

// Whether some of `w` lies within every widget around it (scrolled into view). Not visibleRegion():
// that leaves out what opaque children cover, and a page covers itself whole with its column.
bool keyboardStopInSight(const QWidget *w)
{
    QRect r = w->rect();
    for (; w->parentWidget() && !w->isWindow(); w = w->parentWidget())
        r = r.translated(w->pos()) & w->parentWidget()->rect();
    return !r.isEmpty();
}

// Each stop, focused as Tab focuses it, changes a ring's worth of its pixels clearly.
void expectEveryStopShowsFocus(QWidget &window, const char *where)
{
    activate(window);
    // A page still gliding would carry the stops away between the grabs; the user looks at a
    // settled page. A glide asked for just before starts from the event queue: let it start first.
    QCoreApplication::processEvents();
    ASSERT_TRUE(test::waitUntil([&] { return !pageIsGliding(window); })) << where;
    const auto stops = tabStops(window);
    ASSERT_FALSE(stops.empty()) << where;
    for (const QPointer<QWidget> &stop : stops) {
        if (!stop)
            continue;
        if (QWidget *focused = QApplication::focusWidget())
            focused->clearFocus();
        // As Tab does, the pages around the stop scroll to it.
        for (QWidget *w = stop->parentWidget(); w; w = w->parentWidget()) {
            if (auto *area = qobject_cast<QScrollArea *>(w))
                area->ensureWidgetVisible(stop, 10, 10);
        }
        QCoreApplication::processEvents();
        // The ring may be drawn around the stop by what holds it (a search box around its field):
        // look at the stop's place in the window with a margin.
        const QPoint origin = stop->mapTo(&window, QPoint(0, 0));
        const QRect place = QRect(origin, stop->size()).adjusted(-8, -8, 8, 8) & window.rect();
        ASSERT_FALSE(place.isEmpty()) << where << ": " << describe(stop).toStdString();
        ASSERT_TRUE(keyboardStopInSight(stop)) << where << ": " << describe(stop).toStdString() << " is not in view";
        const QImage before = window.grab(place).toImage();
        stop->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(stop->hasFocus()) << where << ": " << describe(stop).toStdString();
        // A card's shadow draws its content from a cache that a grab does not refresh by itself.
        for (QWidget *w = stop; w; w = w->parentWidget()) {
            if (QGraphicsEffect *effect = w->graphicsEffect())
                effect->update();
        }
        QCoreApplication::processEvents();
        const QImage after = window.grab(place).toImage();
        ASSERT_EQ(stop->mapTo(&window, QPoint(0, 0)), origin) << where << ": " << describe(stop).toStdString() << " moved between the looks";
        // A ring two pixels wide along the whole outline changes about twice the perimeter.
        const int perimeter = 2 * (stop->width() + stop->height());
        EXPECT_GE(clearlyChanged(before, after), perimeter) << where << ": " << describe(stop).toStdString() << " shows no clear focus";
    }
}

class KeyboardUse : public testing::Test {
protected:
    void SetUp() override
    {
        DatabaseService store(fakes.dir.file(QStringLiteral("metrics.db")), fakes.clock);
        ASSERT_TRUE(store.initialize());
        for (int i = 0; i < 4; ++i) {
            NetworkEvent e;
            e.id = newUuid();
            e.startTime = fakes.clock.now() - std::chrono::duration<double>(600.0 * (i + 1));
            e.endTime = e.startTime + std::chrono::duration<double>(45.0);
            e.eventType = i % 2 ? EventType::internetDrop : EventType::httpDip;
            e.severity = i % 2 ? Severity::critical : Severity::minor;
            e.likelyCause = LikelyCause::isp;
            e.details = QStringLiteral("Event %1").arg(i);
            ASSERT_TRUE(store.saveEvent(e));
        }
        state = std::make_unique<AppState>(fakes.dependencies());
        for (int i = 0; i < 5; ++i) {
            fakes.clock.advance(2);
            fakes.tick(*state);
        }
    }
    void TearDown() override { Theme::setColorSchemeOverride(std::nullopt); }

    test::AppStateFakes fakes;
    std::unique_ptr<AppState> state;
};

// What the user saw in use: some stops showed nothing when focused, and the sidebar's mark was a
// tint too faint to see in dark.
TEST_F(KeyboardUse, EveryStopOfTheDashboardShowsFocusInBothSchemes)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        Theme::setColorSchemeOverride(scheme);
        const char *mode = scheme == ColorScheme::dark ? "dark" : "light";
        DashboardView view(*state);
        view.resize(1000, 760);
        for (const DashboardTab tab : {DashboardTab::overview, DashboardTab::timeline, DashboardTab::speedTest, DashboardTab::statistics}) {
            view.selectTab(tab);
            if (auto *timeline = qobject_cast<EventTimelineView *>(view.currentScreen())) {
                ASSERT_FALSE(timeline->rows().empty());
                timeline->rows()[0]->click(); // the details panel and its close button too
            }
            expectEveryStopShowsFocus(view, (text(tab) + QLatin1Char(' ') + QLatin1String(mode)).toUtf8().constData());
        }
        ExportView sheet(*state);
        expectEveryStopShowsFocus(sheet, mode);
    }
}

// The ring's colour stands out from every surface it is drawn on (3:1, the bar for a focus mark).
TEST(FocusRing, TheRingContrastsWithEverySurfaceInBothSchemes)
{
    const ColorCatalogue &catalogue = ColorCatalogue::shared();
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const auto ring = catalogue.color(QStringLiteral("FocusRing"), scheme);
        ASSERT_TRUE(ring.has_value());
        for (const char *surface : {"BackgroundCard", "BackgroundPrimary", "BackgroundSecondary"}) {
            EXPECT_GE(ringContrast(*ring, *catalogue.color(QString::fromLatin1(surface), scheme)), 3.0)
                << surface << (scheme == ColorScheme::dark ? " dark" : " light");
        }
        // On a face filled with the accent, the inner line in the card colour carries the mark.
        EXPECT_GE(ringContrast(*catalogue.color(QStringLiteral("BackgroundCard"), scheme), *catalogue.color(QStringLiteral("PrimaryPurple"), scheme)), 3.0);
    }
}

// What the user saw in use: Return did nothing on a sidebar item or a row; only Space did.
TEST(FocusRing, ReturnAndEnterActivateEveryKindOfControlAsSpaceDoes)
{
    const std::vector<std::pair<const char *, std::function<QAbstractButton *()>>> controls{
        {"RowButton", [] { return new RowButton; }},
        {"SymbolButton", [] { return new SymbolButton(QStringLiteral("gearshape"), 14, ThemeColors::textSecondary()); }},
        {"ChoiceChip", [] { return new ChoiceChip(QStringLiteral("All"), ChoiceChip::pill(QMargins(12, 6, 12, 6), ThemeColors::textSecondary(), ThemeColors::primaryPurple(0.1))); }},
        {"CloseButton", [] { return new CloseButton(QStringLiteral("Close")); }},
        {"EventRowView", [] { return new EventRowView(EventRowModel{}); }},
        {"PrimaryButton", [] { return new PrimaryButton(QStringLiteral("Export")); }},
        {"SecondaryButton", [] { return new SecondaryButton(QStringLiteral("Cancel")); }},
    };
    QWidget window;
    activate(window);
    for (const auto &[name, make] : controls) {
        QAbstractButton *button = make();
        button->setParent(&window);
        button->show();
        int clicks = 0;
        QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(button->hasFocus()) << name;
        const auto press = [&](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            QKeyEvent down(QEvent::KeyPress, key, modifiers);
            QApplication::sendEvent(button, &down);
            QKeyEvent up(QEvent::KeyRelease, key, modifiers);
            QApplication::sendEvent(button, &up);
        };
        press(Qt::Key_Space);
        EXPECT_EQ(clicks, 1) << name;
        press(Qt::Key_Return);
        EXPECT_EQ(clicks, 2) << name;
        press(Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_EQ(clicks, 3) << name;
        press(Qt::Key_Return, Qt::ControlModifier);
        EXPECT_EQ(clicks, 3) << name << ": Ctrl+Return is a shortcut, not a click";
        button->setEnabled(false);
        press(Qt::Key_Return);
        EXPECT_EQ(clicks, 3) << name;
        delete button;
    }
}

// Found in use: a click into a page (on the chart's time range) focused the page, and choosing another
// tab then handed that focus on as if Tab had been pressed, ringing the next page.
TEST_F(KeyboardUse, ClicksLeaveNoRingBehind)
{
    DashboardView view(*state);
    view.resize(1000, 760);
    activate(view);
    auto *overview = view.currentScreen();
    auto *picker = overview->findChild<SegmentedPicker *>(QStringLiteral("chartTimeRange"));
    ASSERT_NE(picker, nullptr);
    for (QWidget *w = picker->parentWidget(); w; w = w->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(w))
            area->ensureWidgetVisible(picker);
    }
    QCoreApplication::processEvents();
    // Opening the window focuses its first stop; the click and the tab change must move nothing.
    const QPointer<QWidget> focusedBefore = QApplication::focusWidget();
    const QPointF at(picker->width() - 10, picker->height() / 2.0);
    // A click from the window system first focuses the nearest widget under it that takes focus
    // by click, as QApplication does; an event sent by hand skips that step, so it is done here.
    for (QWidget *w = picker; w; w = w->parentWidget()) {
        if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus) {
            w->setFocus(Qt::MouseFocusReason);
            break;
        }
        if (w->isWindow())
            break;
    }
    QMouseEvent press(QEvent::MouseButtonPress, at, picker->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(picker, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, picker->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(picker, &release);
    ASSERT_EQ(picker->selectedIndex(), static_cast<int>(picker->labels().size()) - 1) << "the click did not reach the picker";
    view.sidebar()->button(DashboardTab::speedTest)->click();
    QCoreApplication::processEvents();
    for (const QWidget *frame : view.findChildren<FocusFrame *>())
        EXPECT_FALSE(frame->isVisible()) << describe(frame->parentWidget()).toStdString();
    const QWidget *focused = QApplication::focusWidget();
    EXPECT_EQ(focused, focusedBefore.data()) << (focused ? describe(focused).toStdString() : std::string("nothing"));
}

TEST_F(KeyboardUse, ReturnOnTheSidebarOpensTheTabAndOnCancelCancels)
{
    DashboardView view(*state);
    view.resize(1000, 760);
    activate(view);
    QAbstractButton *statistics = view.sidebar()->button(DashboardTab::statistics);
    statistics->setFocus(Qt::TabFocusReason);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(statistics, &enter);
    EXPECT_EQ(view.selectedTab(), DashboardTab::statistics);

    // In the sheet, Return on a focused button is that button's, not the default Export's.
    ExportView sheet(*state);
    activate(sheet);
    sheet.cancelButton()->setFocus(Qt::TabFocusReason);
    QKeyEvent onCancel(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(sheet.cancelButton(), &onCancel);
    EXPECT_FALSE(sheet.presenter().isExporting());
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
}

} // namespace
} // namespace tesmar

namespace tesmar {
namespace {

// A click as the window system delivers it: the nearest widget under it that takes focus by a
// click is focused first (QApplication does that for real clicks only), then press and release.
void click(QWidget &target, QPointF at = QPointF(-1, -1))
{
    if (at.x() < 0)
        at = QRectF(target.rect()).center();
    for (QWidget *w = &target; w; w = w->parentWidget()) {
        if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus) {
            w->setFocus(Qt::MouseFocusReason);
            break;
        }
        if (w->isWindow())
            break;
    }
    QMouseEvent press(QEvent::MouseButtonPress, at, target.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, target.mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &release);
    QCoreApplication::processEvents();
}

// A key pressed and released on whatever has the focus, as the keyboard does.
void press(int key)
{
    QWidget *focused = QApplication::focusWidget();
    ASSERT_TRUE(focused);
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(focused, &down);
    if (QWidget *now = QApplication::focusWidget()) {
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(now, &up);
    }
    QCoreApplication::processEvents();
}

// Whether `w` shows a focus mark: its look differs by a ring's worth of clearly changed pixels
// from its look with the focus taken away for a moment.
bool showsFocusMark(QWidget &window, QWidget &w)
{
    const QRect place = QRect(w.mapTo(&window, QPoint(0, 0)), w.size()).adjusted(-8, -8, 8, 8) & window.rect();
    const auto look = [&] {
        for (QWidget *p = &w; p; p = p->parentWidget()) {
            if (QGraphicsEffect *effect = p->graphicsEffect())
                effect->update();
        }
        QCoreApplication::processEvents();
        return window.grab(place).toImage();
    };
    const bool hadFocus = w.hasFocus();
    const QImage now = look();
    if (hadFocus)
        w.clearFocus();
    const QImage without = look();
    if (hadFocus)
        w.setFocus(Qt::OtherFocusReason); // as the program sets it: the ring's rule stays as it was
    return clearlyChanged(without, now) >= 2 * (w.width() + w.height());
}

SettingsViewModel::Options settingsOptions(const test::ScratchDir &dir)
{
    SettingsViewModel::Options options;
    options.autostart = AutostartEntry(dir.file(QStringLiteral("autostart")), QStringLiteral("/usr/bin/tesmar"));
    options.sendNotification = [](const QString &, const QString &, bool, std::function<void(const DesktopNotifications::Delivery &)>) {};
    options.userDefaultsFile = dir.file(QStringLiteral("Tesmar.conf"));
    return options;
}

// One place where the keyboard focused an item and the mouse then chose another.
struct ClickScene {
    std::unique_ptr<QWidget> window;
    QWidget *focused = nullptr; // reached by Tab first
    QWidget *clicked = nullptr;
    QPointF at = QPointF(-1, -1); // where on `clicked` (its centre by default)
};

struct ClickCase {
    const char *name;
    std::function<ClickScene(AppState &, const test::ScratchDir &, QThreadPool &)> make;
};

void PrintTo(const ClickCase &c, std::ostream *os) { *os << c.name; }

const ClickCase clickCases[] = {
    {"dashboardSidebar",
        [](AppState &state, const test::ScratchDir &, QThreadPool &) {
            auto view = std::make_unique<DashboardView>(state);
            view->resize(1000, 760);
            ClickScene scene;
            scene.focused = view->sidebar()->button(DashboardTab::timeline);
            scene.clicked = view->sidebar()->button(DashboardTab::statistics);
            scene.window = std::move(view);
            return scene;
        }},
    {"settingsSidebar",
        [](AppState &state, const test::ScratchDir &dir, QThreadPool &) {
            auto view = std::make_unique<SettingsView>(state, settingsOptions(dir));
            view->resize(SettingsView::minimumContentSize);
            ClickScene scene;
            scene.focused = view->sidebar()->button(SettingsTab::general);
            scene.clicked = view->sidebar()->button(SettingsTab::data);
            scene.window = std::move(view);
            return scene;
        }},
    {"diagnosticsTabBar",
        [](AppState &, const test::ScratchDir &, QThreadPool &) {
            auto view = std::make_unique<NetworkDiagnosticsView>(NetworkDiagnosticsView::Options{});
            view->resize(900, 700);
            auto *bar = view->findChild<ToolTabBar *>();
            ClickScene scene;
            scene.focused = bar->buttons().at(0);
            scene.clicked = bar->buttons().at(1);
            scene.window = std::move(view);
            return scene;
        }},
    {"historyChips",
        [](AppState &, const test::ScratchDir &dir, QThreadPool &pool) {
            ConnectionHistoryService::Config config;
            config.readLink = [] { return Nl80211::LinkQuery{}; };
            config.pool = &pool;
            config.userDefaultsFile = dir.file(QStringLiteral("History.conf"));
            auto view = std::make_unique<ConnectionHistoryView>(std::make_unique<ConnectionHistoryService>(config));
            view->resize(900, 700);
            const auto chips = view->findChildren<SymbolChip *>();
            ClickScene scene;
            scene.focused = chips.at(0);
            scene.clicked = chips.at(1);
            scene.window = std::move(view);
            return scene;
        }},
    {"scannerHeaderScanButton",
        [](AppState &, const test::ScratchDir &, QThreadPool &pool) {
            NetworkScannerView::Options options;
            options.scanner.makeSweep = [] { return std::make_unique<test::ScriptedSweep>(); };
            options.scanner.makeBrowser = [] { return nullptr; };
            options.scanner.lookupPool = &pool;
            auto view = std::make_unique<NetworkScannerView>(options);
            view->resize(1000, 700);
            ClickScene scene;
            scene.focused = view->header()->scanButton();
            scene.clicked = view->emptyState(); // the page beside it
            scene.at = QPointF(20, 20);
            scene.window = std::move(view);
            return scene;
        }},
};

class ClickAfterKeyboard : public KeyboardUse, public testing::WithParamInterface<ClickCase> {
protected:
    ~ClickAfterKeyboard() override { pool.waitForDone(); }
    test::ScratchDir dir;
    QThreadPool pool;
};

// Found in use: the Overview tab kept the ring it had when the window opened after the mouse chose
// Devices; so did a Diagnostics tab, a History chip and the Scan button after a click elsewhere.
TEST_P(ClickAfterKeyboard, AClickLeavesNoRingOnAnyItem)
{
    ClickScene scene = GetParam().make(*state, dir, pool);
    QWidget &window = *scene.window;
    activate(window);
    QCoreApplication::processEvents();
    // Reached by Tab (the window may have given it the focus already, quietly, when it opened).
    scene.focused->clearFocus();
    scene.focused->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(scene.focused->hasFocus());
    ASSERT_TRUE(showsFocusMark(window, *scene.focused)) << "the keyboard's ring shows first";

    click(*scene.clicked, scene.at);
    for (QWidget *item : {scene.focused, scene.clicked})
        EXPECT_FALSE(showsFocusMark(window, *item)) << describe(item).toStdString();
    for (const QWidget *frame : window.findChildren<FocusFrame *>())
        EXPECT_FALSE(frame->isVisible()) << describe(frame->parentWidget()).toStdString();

    // Back on the keyboard, the ring shows again where the keys act.
    press(Qt::Key_Tab);
    QWidget *focused = QApplication::focusWidget();
    ASSERT_TRUE(focused && focused->window() == &window);
    EXPECT_TRUE(showsFocusMark(window, *focused)) << describe(focused).toStdString();
}

// Found in use: after a click on Export, the busy button handed its focus to the close button,
// which showed the ring as if Tab had been pressed.
TEST_F(KeyboardUse, AFocusPassedOnByABusyButtonShowsNoRing)
{
    ExportView sheet(*state);
    activate(sheet);
    click(*sheet.exportButton());
    ASSERT_TRUE(test::waitUntil([&] { return !sheet.presenter().isExporting(); }));
    QCoreApplication::processEvents();
    QWidget *focused = QApplication::focusWidget();
    ASSERT_TRUE(focused && focused->window() == &sheet);
    EXPECT_FALSE(showsFocusMark(sheet, *focused)) << describe(focused).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Places, ClickAfterKeyboard, testing::ValuesIn(clickCases),
    [](const testing::TestParamInfo<ClickCase> &info) { return std::string(info.param.name); });

// Found in use: Down, Down and Return on the dashboard's last tab went on to the title bar and
// opened the settings.
TEST_F(KeyboardUse, UpAndDownStayWithinTheDashboardSidebar)
{
    DashboardView view(*state);
    view.resize(1000, 760);
    activate(view);
    int settingsRequests = 0;
    QObject::connect(&view, &DashboardView::settingsRequested, [&] { ++settingsRequests; });
    QAbstractButton *history = view.sidebar()->button(DashboardTab::history);
    history->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    EXPECT_EQ(settingsRequests, 0);
    EXPECT_EQ(QApplication::focusWidget(), history);
    EXPECT_EQ(view.selectedTab(), DashboardTab::history);

    QAbstractButton *overview = view.sidebar()->button(DashboardTab::overview);
    overview->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), overview);
    // Between the ends the keys walk the tabs, across the categories, and show where they are.
    press(Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), view.sidebar()->button(DashboardTab::timeline));
    for (int i = 0; i < 3; ++i)
        press(Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), view.sidebar()->button(DashboardTab::wifiAnalyzer));
    EXPECT_TRUE(showsFocusMark(view, *view.sidebar()->button(DashboardTab::wifiAnalyzer)));

    // The mouse's choice is where the keys go on from.
    click(*view.sidebar()->button(DashboardTab::diagnostics));
    EXPECT_EQ(view.selectedTab(), DashboardTab::diagnostics);
    press(Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), view.sidebar()->button(DashboardTab::devices));
}

class SettingsKeyboardUse : public KeyboardUse {
protected:
    void SetUp() override
    {
        KeyboardUse::SetUp();
        StoredSettings::remove();
    }
    void TearDown() override
    {
        KeyboardUse::TearDown();
        StoredSettings::remove();
    }
    test::ScratchDir dir;
};

TEST_F(SettingsKeyboardUse, UpAndDownStayWithinTheSidebarAndEscapeClosesTheWindow)
{
    SettingsView view(*state, settingsOptions(dir));
    view.resize(SettingsView::minimumContentSize);
    activate(view);
    int resets = 0;
    QObject::connect(view.sidebar(), &SettingsSidebar::resetRequested, [&] { ++resets; });
    QAbstractButton *about = view.sidebar()->button(SettingsTab::about);
    about->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(QApplication::focusWidget(), about);
    EXPECT_EQ(view.selectedTab(), SettingsTab::about);

    QAbstractButton *general = view.sidebar()->button(SettingsTab::general);
    general->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), general);
    press(Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), view.sidebar()->button(SettingsTab::thresholds));

    // Escape closes the window from wherever the focus is: a tab, a control of the page.
    press(Qt::Key_Escape);
    EXPECT_FALSE(view.isVisible());
    activate(view);
    view.selectTab(SettingsTab::general);
    QSlider *slider = view.currentPage()->findChild<QSlider *>();
    ASSERT_TRUE(slider);
    slider->setFocus(Qt::TabFocusReason);
    const int position = slider->value();
    press(Qt::Key_Escape);
    EXPECT_FALSE(view.isVisible());
    EXPECT_EQ(slider->value(), position);
}

// Found in use: a focused slider looked exactly like the others.
TEST_F(SettingsKeyboardUse, EveryStopOfTheSettingsPagesShowsFocusInBothSchemes)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        Theme::setColorSchemeOverride(scheme);
        const char *mode = scheme == ColorScheme::dark ? "dark" : "light";
        SettingsView view(*state, settingsOptions(dir));
        view.resize(SettingsView::minimumContentSize);
        for (const SettingsTab tab : {SettingsTab::general, SettingsTab::thresholds, SettingsTab::notifications,
                 SettingsTab::alerts, SettingsTab::speedTest, SettingsTab::data}) {
            view.selectTab(tab);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ASSERT_FALSE(view.currentPage()->findChildren<QWidget *>().isEmpty());
            expectEveryStopShowsFocus(view, (text(tab) + QLatin1Char(' ') + QLatin1String(mode)).toUtf8().constData());
        }
    }
}

} // namespace
} // namespace tesmar
