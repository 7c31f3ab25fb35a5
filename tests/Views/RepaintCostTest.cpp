// What a change on screen repaints: only the widget that changed (and what shows through it), not
// the card around it; the status icon's animation only while its window can be seen.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QPaintEvent>
#include <QVBoxLayout>
#include <QWidget>

#include "support/EventLoopWait.h"

#include "Views/Components/AnimatedStatusIcon.h"
#include "Views/Components/Card.h"
#include "Views/Components/CardShadowEffect.h"
#include "Views/Components/GradientCard.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/Components/VisibleRefresh.h"

namespace tesmar {
namespace {

// Every paint event of the watched widgets: how many, and the regions painted.
class PaintWatch : public QObject {
public:
    void watch(QWidget *widget) { widget->installEventFilter(this); }
    void clear() { painted.clear(); }
    int count(QWidget *widget) const
    {
        const auto it = painted.find(widget);
        return it == painted.end() ? 0 : static_cast<int>(it->second.size());
    }
    // Everything painted of `widget`, in its own coordinates.
    QRegion region(QWidget *widget) const
    {
        QRegion all;
        if (const auto it = painted.find(widget); it != painted.end())
            for (const QRegion &r : it->second)
                all += r;
        return all;
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted[watched].push_back(static_cast<QPaintEvent *>(event)->region());
        return false;
    }

    std::map<QObject *, std::vector<QRegion>> painted;
};

// Shows `window` and lets the first paints through.
void showAndSettle(QWidget &window, PaintWatch &watch, QWidget *first)
{
    window.show();
    ASSERT_TRUE(test::waitUntil([&] { return watch.count(first) > 0; }, 5000));
    test::spin(50);
    watch.clear();
}

class RepaintCost : public testing::Test {
protected:
    void SetUp() override { Theme::setColorSchemeOverride(ColorScheme::light); }
    void TearDown() override { Theme::setColorSchemeOverride(std::nullopt); }
};

TEST_F(RepaintCost, AChildOfAShadowedCardRepaintsAloneAndTheShadowIsDrawnOnce)
{
    struct Kind {
        const char *name;
        std::function<RoundedContainer *()> make;
    };
    const std::vector<Kind> kinds{
        {"Card", [] { return new Card(24); }},
        {"GradientCard", [] { return new GradientCard(Theme::heroGradientStops()); }},
    };
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.name);
        QWidget window;
        auto *outer = new QVBoxLayout(&window);
        outer->setContentsMargins(24, 24, 24, 24);
        RoundedContainer *card = kind.make();
        auto *changing = new ThemedLabel(QStringLiteral("12 ms"), Theme::fontBody(), ThemeColors::textPrimary());
        auto *steady = new ThemedLabel(QStringLiteral("Latency"), Theme::fontCaption(), ThemeColors::textSecondary());
        card->contentLayout()->addWidget(changing);
        card->contentLayout()->addWidget(steady);
        outer->addWidget(card);
        window.resize(400, 240);
        auto *shadow = qobject_cast<CardShadowEffect *>(card->graphicsEffect());
        ASSERT_NE(shadow, nullptr) << "light mode has a shadow";

        PaintWatch watch;
        for (QWidget *w : {static_cast<QWidget *>(card), static_cast<QWidget *>(changing), static_cast<QWidget *>(steady)})
            watch.watch(w);
        showAndSettle(window, watch, steady);
        const int imagesAfterShow = shadow->imagesMade();
        EXPECT_GE(imagesAfterShow, 1);

        for (int i = 0; i < 3; ++i) {
            changing->setText(QStringLiteral("%1 ms").arg(13 + i));
            ASSERT_TRUE(test::waitUntil([&] { return watch.count(changing) > i; }, 5000));
        }
        test::spin(30);
        EXPECT_EQ(watch.count(steady), 0) << "a sibling in the card was repainted";
        // The card paints only what shows through the changed label.
        const QRegion cardPainted = watch.region(card);
        EXPECT_FALSE(cardPainted.isEmpty());
        EXPECT_TRUE((cardPainted - changing->geometry()).isEmpty())
            << "the card repainted beyond the label: " << cardPainted.boundingRect().width() << "x"
            << cardPainted.boundingRect().height();
        EXPECT_EQ(shadow->imagesMade(), imagesAfterShow) << "the shadow was made again for a label";

        // A new size needs a new shadow.
        window.resize(480, 260);
        ASSERT_TRUE(test::waitUntil([&] { return shadow->imagesMade() > imagesAfterShow; }, 5000));
    }
}

// Found at 125 %: a repaint of a card's inside left a faint line at its edge, the fill's antialiased
// edge blended with what lay below. Every pixel a repaint inside the fill touches is the fill.
TEST_F(RepaintCost, ARepaintInsideACardFillsWholePixelsAtAFractionalScale)
{
    Theme::setColorSchemeOverride(ColorScheme::dark); // no shadow: the card paints itself
    Card card(24);
    card.resize(200, 120);
    ASSERT_EQ(card.graphicsEffect(), nullptr);
    const QColor fill = Theme::color(card.appearance().fill);
    for (const qreal scale : {1.0, 1.25, 1.5}) {
        SCOPED_TRACE(scale);
        QImage image(QSize(200, 120) * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        const QColor below(Qt::magenta);
        image.fill(below);
        QPainter painter(&image);
        card.render(&painter, QPoint(), QRegion(QRect(33, 31, 41, 37)), QWidget::DrawWindowBackground);
        painter.end();
        int painted = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel == below)
                    continue;
                ++painted;
                ASSERT_EQ(pixel.rgb(), fill.rgb()) << "at " << x << "," << y;
            }
        }
        EXPECT_GT(painted, 0);
    }
}

TEST_F(RepaintCost, ThePulseRepaintsTheRingOnlyAndOnlyWhileItsWindowCanBeSeen)
{
    QWidget window;
    auto *outer = new QVBoxLayout(&window);
    outer->setContentsMargins(24, 24, 24, 24);
    auto *card = new GradientCard(Theme::heroGradientStops());
    auto *row = new QHBoxLayout;
    // As on the overview's status card: the room for the grown ring reaches the card's edge.
    row->setContentsMargins(0, 24, 24, 24);
    auto *icon = new AnimatedStatusIcon(AppState::NetworkStatus::good, 90, true);
    auto *title = new ThemedLabel(QStringLiteral("All Systems Nominal"), Theme::fontHeadline(), ThemeColors::white());
    row->addWidget(icon);
    row->addWidget(title, 1);
    card->contentLayout()->addLayout(row);
    outer->addWidget(card);
    window.resize(640, 260);

    PaintWatch watch;
    for (QWidget *w : {static_cast<QWidget *>(card), static_cast<QWidget *>(icon), static_cast<QWidget *>(title)})
        watch.watch(w);
    showAndSettle(window, watch, title);
    ASSERT_TRUE(icon->isPulsing());

    auto *shadow = qobject_cast<CardShadowEffect *>(card->graphicsEffect());
    ASSERT_NE(shadow, nullptr);
    const int shadowsDrawn = shadow->shadowsDrawn();
    ASSERT_TRUE(test::waitUntil([&] { return watch.count(icon) >= 4; }, 5000)) << "the ring does not move";
    EXPECT_EQ(watch.count(title), 0) << "the title was repainted for the ring";
    const QRegion cardPainted = watch.region(card);
    EXPECT_TRUE((cardPainted - icon->geometry()).isEmpty()) << "the card repainted beyond the icon";
    EXPECT_EQ(shadow->shadowsDrawn(), shadowsDrawn) << "the card's shadow was drawn again for the ring";
    // Each frame repaints bands over the ring: not the disc inside it, which stands still, nor the
    // icon's corners, which may lie beyond the card's rounded corners.
    const QRect square = icon->rect();
    const QRect middle(square.center() - QPoint(28, 28), QSize(56, 56)); // of the 90 px disc
    for (const QRegion &frame : watch.painted[icon]) {
        EXPECT_FALSE(frame.intersects(middle)) << "a frame repainted the disc";
        for (const QPoint corner : {square.topLeft(), square.topRight(), square.bottomLeft(), square.bottomRight()})
            EXPECT_FALSE(frame.contains(corner)) << "a frame repainted a corner of the icon";
    }

    // Minimised: no frame is drawn; restored, the ring pulses again.
    window.showMinimized();
    ASSERT_TRUE(test::waitUntil([&] { return !icon->drawsFrames(); }, 5000));
    window.showNormal();
    ASSERT_TRUE(test::waitUntil([&] { return icon->drawsFrames(); }, 5000));
    EXPECT_TRUE(icon->isPulsing());

    // Hidden: the animation ends; shown again, it starts from the beginning.
    window.hide();
    EXPECT_FALSE(icon->drawsFrames());
    EXPECT_FALSE(icon->isPulsing());
    window.show();
    ASSERT_TRUE(test::waitUntil([&] { return icon->drawsFrames(); }, 5000));
    EXPECT_TRUE(icon->isPulsing());
}

// A view that renders through VisibleRefresh and counts its renders.
class CountingView : public QWidget {
public:
    CountingView() : refresher_(this, [this] { refresh(); }) {}
    void changed() { refresher_.schedule(); }
    void refresh()
    {
        refresher_.markCurrent();
        ++renders;
    }
    bool isStale() const { return refresher_.isStale(); }
    int renders = 0;

protected:
    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        refresher_.shown();
    }

private:
    VisibleRefresh refresher_;
};

TEST_F(RepaintCost, AViewInAMinimisedWindowCatchesUpOnlyWhenItIsShownAgain)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *view = new CountingView;
    layout->addWidget(view);
    window.resize(200, 100);
    window.show();
    test::spin(20);

    view->changed();
    view->changed();
    ASSERT_TRUE(test::waitUntil([&] { return view->renders == 1; }, 5000)) << "two changes in one turn render once";

    window.showMinimized();
    test::spin(20);
    view->changed();
    test::spin(50);
    EXPECT_EQ(view->renders, 1) << "rendered for a minimised window";
    EXPECT_TRUE(view->isStale());

    window.showNormal();
    ASSERT_TRUE(test::waitUntil([&] { return view->renders == 2; }, 5000)) << "did not catch up when restored";
    EXPECT_FALSE(view->isStale());
}

} // namespace
} // namespace tesmar
