// What a change on screen repaints: only the widget that changed (and what shows through it), not
// the card around it; the status icon's ring repaints the icon alone, only while its window can be
// seen, and looks as it would drawn over the card.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <map>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineF>
#include <QThreadPool>
#include <QVariantAnimation>
#include <QEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QPaintEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include "support/EventLoopWait.h"

#include "Views/Components/AnimatedStatusIcon.h"
#include "Views/Components/Card.h"
#include "Views/Components/CardShadowEffect.h"
#include "Views/Components/GradientCard.h"
#include "Views/Components/MetricCardView.h"
#include "Views/Components/ProgressRing.h"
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

// What the window shows now: its pixels as they stand on the screen (the offscreen platform's
// backing store), not drawn again for the occasion as grab() would.
QImage onScreen(QWidget &window)
{
    return window.screen()->grabWindow(window.winId()).toImage();
}

// How many pixels of two pictures of the same size differ by more than one level in a channel.
int differingPixels(const QImage &a, const QImage &b)
{
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            if (std::abs(p.red() - q.red()) > 1 || std::abs(p.green() - q.green()) > 1 || std::abs(p.blue() - q.blue()) > 1)
                ++differing;
        }
    }
    return differing;
}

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

TEST_F(RepaintCost, AChildOfAShadowedCardRepaintsAloneAndTheShadowIsMadeOnce)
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
        const qint64 shadowShown = shadow->pattern(card->devicePixelRatio()).cacheKey();
        const QImage shownBefore = onScreen(window);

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
        EXPECT_EQ(shadow->pattern(card->devicePixelRatio()).cacheKey(), shadowShown)
            << "the shadow was made again for a label";
        // Around the card (its shadow) the window shows what it showed: a shadow drawn again over
        // itself would have darkened it.
        const QImage shownAfter = onScreen(window);
        ASSERT_EQ(shownAfter.size(), shownBefore.size());
        const QRect around = card->geometry().adjusted(-20, -20, 20, 20);
        for (int y = around.top(); y <= around.bottom(); y += 2) {
            for (int x = around.left(); x <= around.right(); x += 2) {
                if (!card->geometry().contains(x, y)) {
                    ASSERT_EQ(shownAfter.pixel(x, y), shownBefore.pixel(x, y)) << "at " << x << "," << y;
                }
            }
        }
    }
}

// A card's shadow is drawn in pieces shared by every card that casts the same shadow (its blurred
// corners, its edges drawn out): whatever the card's size and scale, it has the very pixels of the
// card's outline blurred whole, and a card of another size makes nothing new.
TEST_F(RepaintCost, AShadowOfAnySizeHasThePixelsOfTheOutlineBlurredWhole)
{
    struct Shadow {
        double blurRadius;
        QPointF offset;
        double cornerRadius;
    };
    const std::vector<Shadow> shadows{{15, {0, 4}, 16}, {30, {0, 6}, 24}, {6, {0, 2}, 8}, {12, {0, 3}, 0}};
    const std::vector<QSize> sizes{{1000, 180}, {333, 97}, {120, 121}, {48, 30}, {20, 300}, {2, 2}};
    for (const Shadow &shadow : shadows) {
        CardShadowEffect effect;
        CardShadowEffect another;
        for (CardShadowEffect *e : {&effect, &another})
            e->setShadow(QColor(20, 30, 60, 40), shadow.blurRadius, shadow.offset, shadow.cornerRadius);
        for (const qreal scale : {1.0, 2.0, 1.5}) {
            const qint64 pattern = effect.pattern(scale).cacheKey();
            for (const QSize size : sizes) {
                SCOPED_TRACE(testing::Message() << "blur " << shadow.blurRadius << " corner " << shadow.cornerRadius << " scale "
                                                << scale << " " << size.width() << "x" << size.height());
                const QImage whole = effect.blurredOutline(QSizeF(size), scale);
                QImage made(whole.size(), QImage::Format_ARGB32_Premultiplied);
                made.setDevicePixelRatio(scale);
                made.fill(Qt::transparent);
                QPainter painter(&made);
                effect.paintShadow(painter, QPointF(0, 0), size, scale);
                painter.end();
                EXPECT_EQ(effect.pattern(scale).cacheKey(), pattern) << "made again for a card of another size";
                EXPECT_EQ(another.pattern(scale).cacheKey(), pattern) << "not shared by a card with the same shadow";
                int differing = 0;
                for (int y = 0; y < made.height(); ++y)
                    for (int x = 0; x < made.width(); ++x)
                        differing += made.pixel(x, y) != whole.pixel(x, y);
                EXPECT_EQ(differing, 0);
            }
        }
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

// The status card's emblem: the icon in a row with a title, the room for its grown ring reaching
// the card's edge, as on the overview.
struct EmblemOnACard {
    explicit EmblemOnACard(bool backdrop, AppState::NetworkStatus status = AppState::NetworkStatus::good)
    {
        auto *outer = new QVBoxLayout(&window);
        outer->setContentsMargins(24, 24, 24, 24);
        card = new GradientCard(Theme::heroGradientStops());
        auto *row = new QHBoxLayout;
        row->setContentsMargins(0, 24, 24, 24);
        icon = new AnimatedStatusIcon(status, 90, true);
        title = new ThemedLabel(QStringLiteral("All Systems Nominal"), Theme::fontHeadline(), ThemeColors::white());
        row->addWidget(icon);
        row->addWidget(title, 1);
        card->contentLayout()->addLayout(row);
        outer->addWidget(card);
        if (backdrop)
            icon->setBackdrop(card);
        window.resize(640, 260);
    }

    QWidget window;
    GradientCard *card;
    AnimatedStatusIcon *icon;
    ThemedLabel *title;
};

TEST_F(RepaintCost, ThePulseRepaintsTheRingAloneAndOnlyWhileItsWindowCanBeSeen)
{
    EmblemOnACard emblem(true);
    QWidget &window = emblem.window;
    AnimatedStatusIcon *icon = emblem.icon;
    PaintWatch watch;
    for (QWidget *w : {&window, static_cast<QWidget *>(emblem.card), static_cast<QWidget *>(icon), static_cast<QWidget *>(emblem.title)})
        watch.watch(w);
    showAndSettle(window, watch, emblem.title);
    ASSERT_TRUE(icon->isPulsing());
    ASSERT_TRUE(icon->paintsBackdrop()) << "the ring lies on the card's fill";
    const QImage shown = onScreen(window);

    ASSERT_TRUE(test::waitUntil([&] { return watch.count(icon) >= 4; }, 5000)) << "the ring does not move";
    // The icon stands in for the card's fill under it: neither the card, nor the window under it,
    // nor the title beside it is painted for the ring.
    EXPECT_EQ(watch.count(emblem.card), 0) << "the card was repainted for the ring";
    EXPECT_EQ(watch.count(&window), 0) << "the window was repainted for the ring";
    EXPECT_EQ(watch.count(emblem.title), 0) << "the title was repainted for the ring";
    // Each frame repaints bands over the ring: not the disc inside it, which stands still, nor the
    // icon's corners, which may lie beyond the card's rounded corners.
    const QRect square = icon->rect();
    const QRect middle(square.center() - QPoint(28, 28), QSize(56, 56)); // of the 90 px disc
    for (const QRegion &frame : watch.painted[icon]) {
        EXPECT_FALSE(frame.intersects(middle)) << "a frame repainted the disc";
        for (const QPoint corner : {square.topLeft(), square.topRight(), square.bottomLeft(), square.bottomRight()})
            EXPECT_FALSE(frame.contains(corner)) << "a frame repainted a corner of the icon";
    }
    // Outside the ring the window shows what it showed: the card's shadow and corners untouched.
    const QImage now = onScreen(window);
    const QRect ring = icon->geometry().translated(emblem.card->pos());
    for (int y = 0; y < now.height(); y += 2) {
        for (int x = 0; x < now.width(); x += 2) {
            if (!ring.contains(x, y)) {
                ASSERT_EQ(now.pixel(x, y), shown.pixel(x, y)) << "at " << x << "," << y;
            }
        }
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

// Standing in for the card's fill changes no pixel: the emblem drawn over its card looks as the
// emblem drawn translucent over the same card, in both schemes, with and without the ring.
TEST_F(RepaintCost, TheEmblemOverItsCardLooksAsItWouldDrawnOverIt)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        Theme::setColorSchemeOverride(scheme);
        for (const auto status : {AppState::NetworkStatus::good, AppState::NetworkStatus::fair}) {
            SCOPED_TRACE(testing::Message() << (scheme == ColorScheme::light ? "light " : "dark ") << static_cast<int>(status));
            EmblemOnACard over(true, status);
            EmblemOnACard under(false, status);
            // Both drawn at the same moment of the pulse: its start, before the first frame.
            over.window.show();
            under.window.show();
            ASSERT_TRUE(over.icon->paintsBackdrop());
            ASSERT_FALSE(under.icon->paintsBackdrop());
            ASSERT_EQ(over.icon->geometry(), under.icon->geometry());
            const QImage a = over.card->grab().toImage();
            const QImage b = under.card->grab().toImage();
            ASSERT_EQ(a.size(), b.size());
            EXPECT_EQ(differingPixels(a, b), 0);
        }
    }
}

// Mid-pulse too: the frames kept over the card show the ring as the emblem drawn over the card
// shows it at the same step of the pulse.
TEST_F(RepaintCost, TheRingOverItsCardLooksAsItWouldDrawnOverIt)
{
    EmblemOnACard over(true);
    EmblemOnACard under(false);
    over.window.show();
    under.window.show();
    ASSERT_TRUE(over.icon->paintsBackdrop());
    // After a detour through another status on another fill (what was kept of the first is found
    // again, and must be what it was).
    for (EmblemOnACard *e : {&over, &under}) {
        const ColorGradient first = *e->card->appearance().gradient;
        e->card->setGradient(ColorGradient{{ThemeColors::statusWarning(0.9), ThemeColors::statusWarning()}});
        e->icon->setStatus(AppState::NetworkStatus::fair);
        test::spin(30);
        e->card->setGradient(first);
        e->icon->setStatus(AppState::NetworkStatus::excellent);
    }
    ASSERT_TRUE(over.icon->paintsBackdrop());
    // What a window shows of its emblem while the ring stands at `progress` (each pulse passes the
    // same steps); empty when the ring moved on before the picture was taken.
    const auto emblemAt = [](EmblemOnACard &e, double progress) {
        if (!test::waitUntil([&] { return e.icon->pulseProgress() == progress; }, 5000))
            return QImage();
        QCoreApplication::sendPostedEvents(); // the frame's repaint
        const QImage shown = onScreen(e.window).copy(e.icon->geometry().translated(e.card->pos()));
        return e.icon->pulseProgress() == progress ? shown : QImage();
    };
    int compared = 0;
    for (int attempt = 0; attempt < 20 && compared < 3; ++attempt) {
        ASSERT_TRUE(test::waitUntil([&] { return over.icon->pulseProgress() > 0.1 && over.icon->pulseProgress() < 0.7; }, 5000));
        const double progress = over.icon->pulseProgress();
        const QImage a = emblemAt(over, progress);
        const QImage b = emblemAt(under, progress);
        if (a.isNull() || b.isNull())
            continue;
        SCOPED_TRACE(progress);
        ++compared;
        ASSERT_EQ(a.size(), b.size());
        EXPECT_EQ(differingPixels(a, b), 0);
    }
    EXPECT_GT(compared, 0) << "no step of the pulse was caught in both windows";
}

// A new value on a metric card repaints the value, not the icon tile and the title that stay as
// they were.
TEST_F(RepaintCost, ANewValueOnAMetricCardLeavesItsIconAndTitleAlone)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    MetricCardModel model{QStringLiteral("Latency"), QStringLiteral("22"), QStringLiteral("ms"), QStringLiteral("clock"),
        ThemeColors::white(), MetricTrend::neutral, {20, 22, 21, 23}};
    auto *card = new MetricCardView(model);
    layout->addWidget(card);
    window.resize(300, 200);
    std::vector<QWidget *> unchanged;
    for (QWidget *w : card->findChildren<QWidget *>()) {
        const auto *label = qobject_cast<ThemedLabel *>(w);
        if (w->metaObject()->className() == QByteArray("tesmar::IconTile") || (label && label->text() == model.title))
            unchanged.push_back(w);
    }
    ASSERT_EQ(unchanged.size(), 2u);
    PaintWatch watch;
    for (QWidget *w : card->findChildren<QWidget *>())
        watch.watch(w);
    showAndSettle(window, watch, unchanged.front());

    model.value = QStringLiteral("25");
    card->setModel(model);
    ASSERT_TRUE(test::waitUntil([&] { return !watch.painted.empty(); }, 5000));
    test::spin(30);
    for (QWidget *w : unchanged)
        EXPECT_EQ(watch.count(w), 0) << w->metaObject()->className() << " was repainted";
}

// A figure beside a sentence (the status card's latency beside its title): a new value with as
// many digits leaves the sentence where it was, unpainted.
TEST_F(RepaintCost, ANewFigureOfAsManyDigitsLeavesTheTextBesideItAlone)
{
    QWidget window;
    auto *row = new QHBoxLayout(&window);
    auto *sentence = new ThemedLabel(QStringLiteral("Your network is performing well. No issues detected."), Theme::fontBody(),
        ThemeColors::textPrimary());
    sentence->setWordWrap(true);
    auto *figure = new ThemedLabel(QStringLiteral("11 ms"), Theme::font(18, QFont::Bold, Theme::Design::rounded), ThemeColors::textPrimary());
    figure->setAlignment(Qt::AlignRight);
    figure->setFiguresKeepWidth(true);
    row->addWidget(sentence, 1);
    row->addWidget(figure);
    window.resize(360, 80);
    PaintWatch watch;
    watch.watch(sentence);
    watch.watch(figure);
    showAndSettle(window, watch, figure);
    const QRect sentenceAt = sentence->geometry();

    for (const char *value : {"88 ms", "47 ms", "10 ms"}) {
        SCOPED_TRACE(value);
        watch.clear();
        figure->setText(QString::fromLatin1(value));
        ASSERT_TRUE(test::waitUntil([&] { return watch.count(figure) > 0; }, 5000));
        test::spin(30);
        EXPECT_EQ(sentence->geometry(), sentenceAt);
        EXPECT_EQ(watch.count(sentence), 0) << "the sentence was repainted";
        EXPECT_GE(figure->width(), figure->fontMetrics().horizontalAdvance(figure->text())) << "the figure is cut";
    }
}

// A wrapped label keeps its heights for the text it shows: after any change that moves its lines
// it answers as a label measured afresh does.
TEST_F(RepaintCost, AWrappedLabelKeepsItsHeightsOnlyWhileItsTextStaysAsItIs)
{
    ThemedLabel kept(QStringLiteral("Your network is performing well. No issues detected."), Theme::fontBody(), ThemeColors::textPrimary());
    kept.setWordWrap(true);
    QLabel fresh;
    const auto same = [&](const char *what) {
        SCOPED_TRACE(what);
        fresh.setTextFormat(kept.textFormat());
        fresh.setFont(kept.font());
        fresh.setText(kept.text());
        fresh.setWordWrap(kept.wordWrap());
        fresh.setMargin(kept.margin());
        fresh.setIndent(kept.indent());
        fresh.setAlignment(kept.alignment());
        fresh.setContentsMargins(kept.contentsMargins());
        for (const int width : {60, 140, 300, 140, 60, 1000}) {
            // Twice: as measured, then as kept.
            EXPECT_EQ(kept.heightForWidth(width), fresh.heightForWidth(width)) << width;
            EXPECT_EQ(kept.heightForWidth(width), fresh.heightForWidth(width)) << width;
        }
    };
    const std::vector<std::pair<const char *, std::function<void()>>> changes{
        {"as made", [] {}},
        {"a longer text", [&] { kept.setText(kept.text() + QStringLiteral(" Latency is within your threshold of 100 ms.")); }},
        {"a larger font", [&] { kept.setFont(Theme::font(22, QFont::Bold)); }},
        {"a margin", [&] { kept.setMargin(9); }},
        {"an indent", [&] { kept.setIndent(30); }},
        {"contents margins", [&] { kept.setContentsMargins(12, 3, 40, 5); }},
        {"centred", [&] { kept.setAlignment(Qt::AlignCenter); }},
        {"on one line", [&] { kept.setWordWrap(false); }},
        {"wrapped again", [&] { kept.setWordWrap(true); }},
        {"a short text", [&] { kept.setText(QStringLiteral("Good")); }},
    };
    for (const auto &[what, change] : changes) {
        change();
        same(what);
    }
}

// The threads of Qt's global pool alive now (it shares large fills out among them).
int pooledThreads()
{
    int count = 0;
    for (const QFileInfo &task : QDir(QStringLiteral("/proc/self/task")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(task.filePath() + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("Thread (pooled)"))
            ++count;
    }
    return count;
}

// A ring that sweeps (the quality score's, the uptime's): each frame is made from the track and the
// whole ring kept as images, and strokes no long curve, which Qt would share out among threads
// (waking them cost more than the frame).
TEST_F(RepaintCost, ASweepOfTheRingWakesNoThreads)
{
    QThreadPool::globalInstance()->setExpiryTimeout(50);
    ProgressRing ring(120, 12, ThemeColors::primaryPurple(0.2));
    ring.setGradient(ColorGradient{{ThemeColors::statusGood(), ThemeColors::primaryPurple()}});
    for (const qreal scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        ring.setFraction(0.5);
        ring.ringImage(scale); // the track and the whole ring, made once
        ASSERT_TRUE(test::waitUntil([] { return pooledThreads() == 0; }, 5000));
        for (int step = 1; step <= 40; ++step) {
            ring.setFraction(step / 41.0);
            ring.ringImage(scale);
            ASSERT_EQ(pooledThreads(), 0) << "at " << step / 41.0;
        }
    }
    QThreadPool::globalInstance()->setExpiryTimeout(30000);
}

// The ring drawn from the kept images looks as the ring stroked: the track, and over it the arc with
// its round ends. Away from the arc's two ends the pixels are the same, but for the smoothing of the
// ring's edges (the arc is cut from the whole ring, whose curves are split elsewhere), by no more
// than a quarter of a pixel's coverage.
TEST_F(RepaintCost, TheRingFromKeptImagesLooksAsTheRingStroked)
{
    const ColorGradient gradient{{ThemeColors::statusGood(), ThemeColors::primaryPurple()}};
    const int diameter = 120;
    const double lineWidth = 12;
    for (const qreal scale : {1.0, 2.0, 1.25}) {
        for (const double fraction : {0.0, 0.003, 0.01, 0.1, 0.25, 0.4, 0.5, 0.62, 0.84, 0.99, 1.0}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << " fraction " << fraction);
            ProgressRing ring(diameter, lineWidth, ThemeColors::primaryPurple(0.2));
            ring.setGradient(gradient);
            ring.setFraction(fraction);
            const QImage kept = ring.ringImage(scale);

            QImage stroked(kept.size(), QImage::Format_ARGB32_Premultiplied);
            stroked.setDevicePixelRatio(scale);
            stroked.fill(Qt::transparent);
            QPainter painter(&stroked);
            painter.setRenderHint(QPainter::Antialiasing, true);
            const QRectF frame(0, 0, diameter, diameter);
            const QRectF circle = frame.adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
            painter.setPen(QPen(Theme::color(ThemeColors::primaryPurple(0.2)), lineWidth));
            painter.drawEllipse(circle);
            const int sixteenths = static_cast<int>(std::lround(fraction * 360 * 16));
            painter.setPen(QPen(QBrush(Theme::gradient(gradient, frame)), lineWidth, Qt::SolidLine, Qt::RoundCap));
            if (fraction >= 1)
                painter.drawEllipse(circle);
            else if (fraction > 0.0005)
                painter.drawArc(circle, 90 * 16, -sixteenths);
            painter.end();

            const double sweep = sixteenths / 16.0 * std::numbers::pi / 180.0;
            const double radius = (diameter - lineWidth) / 2;
            const QPointF centre(diameter / 2.0, diameter / 2.0);
            const std::vector<QPointF> ends{centre + QPointF(0, -radius), centre + QPointF(radius * std::sin(sweep), -radius * std::cos(sweep))};
            const bool hasEnds = fraction > 0.0005 && fraction < 1;
            int inside = 0;
            int edges = 0;
            for (int y = 0; y < kept.height(); ++y) {
                for (int x = 0; x < kept.width(); ++x) {
                    const QRgb a = kept.pixel(x, y);
                    const QRgb b = stroked.pixel(x, y);
                    const int most = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                        std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
                    const QPointF at((x + 0.5) / scale, (y + 0.5) / scale);
                    if (hasEnds && std::any_of(ends.begin(), ends.end(), [&](const QPointF &end) { return QLineF(at, end).length() <= lineWidth / 2 + 2; }))
                        continue;
                    const double fromCentre = QLineF(at, centre).length();
                    const double margin = 1.5 / scale;
                    const bool onAnEdge = std::abs(fromCentre - diameter / 2.0) <= margin || std::abs(fromCentre - (diameter / 2.0 - lineWidth)) <= margin;
                    if (onAnEdge)
                        edges += most > 64;
                    else
                        inside += most > 2;
                }
            }
            EXPECT_EQ(inside, 0) << "pixels differ inside the ring or around it";
            EXPECT_EQ(edges, 0) << "the ring's edges differ by more than their smoothing";
        }
    }
}

// A sweep of a ring (the quality score's, the uptime's, at the spring's pace and the display's
// rate) draws the frames that show: at most about 30 a second, none for an arc end that moved less
// than half a pixel since the last frame; the ring drawn last stands where the sweep ended, within
// that half pixel, and a change that shows is drawn.
TEST_F(RepaintCost, ASweepOfTheRingDrawsOnlyTheFramesThatShow)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *ring = new ProgressRing(120, 12, ThemeColors::primaryPurple(0.2));
    ring->setGradient(ColorGradient{{ThemeColors::statusGood(), ThemeColors::primaryPurple()}});
    layout->addWidget(ring);
    // The fraction each paint of the ring drew.
    struct Drawn : QObject {
        ProgressRing *ring = nullptr;
        std::vector<double> fractions;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                fractions.push_back(ring->fraction());
            return false;
        }
    } drawn;
    drawn.ring = ring;
    ring->installEventFilter(&drawn);
    PaintWatch watch;
    watch.watch(ring);
    showAndSettle(window, watch, ring);
    const double middle = std::numbers::pi * (120 - 12); // the stroke's middle line, in pixels at scale 1

    struct Case {
        const char *what;
        double from;
        double to;
    };
    for (const Case &c : {Case{"a sweep from nothing to a high score", 0.0, 0.97}, Case{"a score one point higher", 0.96, 0.97},
             Case{"a score two points lower", 0.97, 0.95}}) {
        SCOPED_TRACE(c.what);
        ring->setFraction(c.from);
        ring->update();
        ASSERT_TRUE(test::waitUntil([&] { return !drawn.fractions.empty() && drawn.fractions.back() == c.from; }, 5000));
        test::spin(60);
        drawn.fractions.clear();

        QVariantAnimation sweep;
        Theme::apply(sweep, Theme::springAnimation());
        QObject::connect(&sweep, &QVariantAnimation::valueChanged, ring, [&](const QVariant &v) { ring->setFraction(v.toDouble()); });
        sweep.setStartValue(c.from);
        sweep.setEndValue(c.to);
        sweep.start();
        ASSERT_TRUE(test::waitUntil([&] { return sweep.state() == QAbstractAnimation::Stopped; }, 5000));
        test::spin(3 * ProgressRing::frameIntervalMs);

        const double scale = ring->devicePixelRatio();
        const int mostByRate = Theme::springAnimation().durationMs / ProgressRing::frameIntervalMs + 2;
        // The spring overshoots a little: its way there and back is at most a tenth longer.
        const int mostByMove = static_cast<int>(std::ceil(1.1 * std::abs(c.to - c.from) * middle * scale / ProgressRing::leastVisibleMove)) + 1;
        EXPECT_LE(static_cast<int>(drawn.fractions.size()), std::min(mostByRate, mostByMove));
        ASSERT_FALSE(drawn.fractions.empty()) << "the sweep was not drawn";
        EXPECT_EQ(ring->fraction(), c.to);
        EXPECT_LT(std::abs(drawn.fractions.back() - c.to) * middle * scale, ProgressRing::leastVisibleMove)
            << "the ring drawn last stands at " << drawn.fractions.back();
    }

    // A change that shows is drawn; one that does not is drawn with the next frame.
    drawn.fractions.clear();
    ring->setFraction(0.5);
    ASSERT_TRUE(test::waitUntil([&] { return !drawn.fractions.empty() && drawn.fractions.back() == 0.5; }, 5000));
    test::spin(2 * ProgressRing::frameIntervalMs);
    drawn.fractions.clear();
    ring->setFraction(0.5 + 0.1 / middle);
    test::spin(3 * ProgressRing::frameIntervalMs);
    EXPECT_TRUE(drawn.fractions.empty()) << "a tenth of a pixel was drawn";
    ring->setFraction(1.0);
    ASSERT_TRUE(test::waitUntil([&] { return !drawn.fractions.empty() && drawn.fractions.back() == 1.0; }, 5000));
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
