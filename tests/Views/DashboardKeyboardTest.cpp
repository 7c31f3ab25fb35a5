// The dashboard by keyboard, offscreen: every stop that Tab reaches on the monitoring tabs and in the
// export sheet shows the focus ring clearly, in light and in dark, and Return activates a focused
// control as Space does.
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
#include "support/AppStateFakes.h"
#include "support/EventLoopWait.h"
#include "support/QtPrinters.h"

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
        ASSERT_FALSE(stop->visibleRegion().isEmpty()) << where << ": " << describe(stop).toStdString() << " is not in view";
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
