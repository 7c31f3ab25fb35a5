#include "Views/Components/CardShadowEffect.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#include <QBackingStore>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include "Views/Components/RoundedShape.h"

namespace tesmar {

namespace {

// One pass of a box blur of half-width `r` along rows (`horizontal`) or columns of an 8-bit image;
// what lies beyond the edges counts as transparent.
void boxPass(QImage &image, int r, bool horizontal)
{
    const int width = image.width();
    const int height = image.height();
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    const int window = 2 * r + 1;
    uchar *bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const qsizetype step = horizontal ? 1 : stride;
    std::vector<int> line(static_cast<std::size_t>(length));
    for (int l = 0; l < lines; ++l) {
        uchar *first = horizontal ? bits + l * stride : bits + l;
        const auto at = [&](int i) -> uchar & { return first[i * step]; };
        for (int i = 0; i < length; ++i)
            line[static_cast<std::size_t>(i)] = at(i);
        int sum = 0;
        for (int i = 0; i <= std::min(r, length - 1); ++i)
            sum += line[static_cast<std::size_t>(i)];
        for (int i = 0; i < length; ++i) {
            at(i) = static_cast<uchar>((sum + window / 2) / window);
            const int enter = i + r + 1;
            const int leave = i - r;
            if (enter < length)
                sum += line[static_cast<std::size_t>(enter)];
            if (leave >= 0)
                sum -= line[static_cast<std::size_t>(leave)];
        }
    }
}

// Three box passes each way: close to a Gaussian blur of standard deviation `sigma` (pixels).
void blur(QImage &image, double sigma)
{
    // Three boxes of width w have the variance 3 (w² - 1) / 12 of one Gaussian.
    const double w = std::sqrt(4.0 * sigma * sigma + 1.0);
    const int r = std::max(0, static_cast<int>(std::lround((w - 1) / 2)));
    if (r == 0)
        return;
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(image, r, true);
        boxPass(image, r, false);
    }
}

} // namespace

CardShadowEffect::CardShadowEffect(QObject *parent) : QGraphicsEffect(parent) {}

void CardShadowEffect::setShadow(const QColor &color, double blurRadius, QPointF offset, double cornerRadius)
{
    blurRadius = std::max(0.0, blurRadius);
    if (color == color_ && blurRadius == blurRadius_ && offset == offset_ && cornerRadius == cornerRadius_)
        return;
    color_ = color;
    blurRadius_ = blurRadius;
    offset_ = offset;
    cornerRadius_ = cornerRadius;
    image_ = QImage();
    updateBoundingRect();
    update();
}

int CardShadowEffect::margin() const
{
    return static_cast<int>(std::ceil(blurRadius_));
}

QRectF CardShadowEffect::boundingRectFor(const QRectF &rect) const
{
    const double m = margin();
    return rect.united(rect.translated(offset_).adjusted(-m, -m, m, m));
}

QImage CardShadowEffect::blurredOutline(QSizeF size, qreal devicePixelRatio) const
{
    const int m = margin();
    const QSizeF logical(size.width() + 2.0 * m, size.height() + 2.0 * m);
    const QSize pixels = (logical * devicePixelRatio).toSize();
    QImage mask(pixels, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.scale(devicePixelRatio, devicePixelRatio);
        const QRectF shape(m, m, size.width(), size.height());
        const double radius = std::min(cornerRadius_, std::min(shape.width(), shape.height()) / 2);
        QPainterPath path;
        path.addRoundedRect(shape, radius, radius);
        p.fillPath(path, Qt::black);
    }
    // A standard deviation of a quarter of the radius: the spread of the usual drop shadow of
    // that radius, fading out well inside the margin.
    blur(mask, blurRadius_ * devicePixelRatio / 4);

    QImage shadow(pixels, QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    {
        QPainter p(&shadow);
        p.drawImage(0, 0, mask);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(shadow.rect(), color_);
    }
    return shadow;
}

int CardShadowEffect::cornerZone(qreal devicePixelRatio) const
{
    // In device pixels from the image's edge: the margin, the rounded corner, and as far as the
    // blur carries (three passes of its box). Beyond it, along a straight edge, every line of
    // the blurred outline across that edge is the same.
    const double sigma = blurRadius_ * devicePixelRatio / 4;
    const double w = std::sqrt(4.0 * sigma * sigma + 1.0);
    const int r = std::max(0, static_cast<int>(std::lround((w - 1) / 2)));
    return static_cast<int>(std::ceil((margin() + cornerRadius_) * devicePixelRatio)) + 3 * r + 1;
}

const CardShadowEffect::Pieces &CardShadowEffect::pieces(qreal devicePixelRatio) const
{
    // Made once for all the cards that cast the same shadow: the shadow of a card just wide and
    // high enough to hold both corner zones and one line between them, and that line drawn out.
    struct Key {
        QRgb color;
        double blurRadius;
        double cornerRadius;
        qreal devicePixelRatio;
        bool operator<(const Key &o) const
        {
            return std::tie(color, blurRadius, cornerRadius, devicePixelRatio)
                < std::tie(o.color, o.blurRadius, o.cornerRadius, o.devicePixelRatio);
        }
    };
    static std::map<Key, Pieces> made;
    const Key key{color_.rgba(), blurRadius_, cornerRadius_, devicePixelRatio};
    if (const auto it = made.find(key); it != made.end())
        return it->second;
    if (made.size() >= 16) // a few kinds of card in a few schemes and scales; never grows unbounded
        made.clear();

    Pieces p;
    p.zone = cornerZone(devicePixelRatio);
    const int z = p.zone;
    const double side = (2 * z + 1) / devicePixelRatio - 2 * margin();
    p.pattern = blurredOutline(QSizeF(side, side), devicePixelRatio);
    const QImage &source = p.pattern;
    // The lines across the edges at the middle of the pattern, drawn out to `stripLength`.
    const auto strip = [&](QSize size, auto pixel) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < size.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < size.width(); ++x)
                line[x] = pixel(x, y);
        }
        image.setDevicePixelRatio(devicePixelRatio);
        return image;
    };
    const int far = source.width() - z; // the first line of the far corner zone
    p.top = strip({stripLength, z}, [&](int, int y) { return source.pixel(z, y); });
    p.bottom = strip({stripLength, z}, [&](int, int y) { return source.pixel(z, far + y); });
    p.left = strip({z, stripLength}, [&](int x, int) { return source.pixel(x, z); });
    p.right = strip({z, stripLength}, [&](int x, int) { return source.pixel(far + x, z); });
    p.middle = strip({stripLength, stripLength}, [&](int, int) { return source.pixel(z, z); });
    p.pattern.setDevicePixelRatio(devicePixelRatio);
    return made.emplace(key, std::move(p)).first->second;
}

bool CardShadowEffect::drawnInPieces(QSize size, qreal devicePixelRatio) const
{
    if (devicePixelRatio != std::round(devicePixelRatio))
        return false; // the outline's edges fall between pixels
    const int z = cornerZone(devicePixelRatio);
    const QSize pixels = (QSizeF(size.width() + 2.0 * margin(), size.height() + 2.0 * margin()) * devicePixelRatio).toSize();
    return pixels.width() > 2 * z && pixels.height() > 2 * z;
}

void CardShadowEffect::paintShadow(QPainter &painter, const QPointF &at, QSize size, qreal devicePixelRatio, const QRect &needed) const
{
    if (!drawnInPieces(size, devicePixelRatio)) {
        // Small, or at a fractional scale: the outline blurred whole, kept for its size.
        if (image_.isNull() || imageSize_ != size || imageRatio_ != devicePixelRatio) {
            image_ = blurredOutline(QSizeF(size), devicePixelRatio);
            image_.setDevicePixelRatio(devicePixelRatio);
            imageSize_ = size;
            imageRatio_ = devicePixelRatio;
        }
        painter.drawImage(at, image_);
        return;
    }
    // The corners from the pattern, the edges and the inside from the lines drawn out: the pixels
    // the outline blurred whole has, with nothing made for this card's size (no image as large
    // as the card, to fill and keep, for each card and for each size it takes).
    const Pieces &p = pieces(devicePixelRatio);
    const int z = p.zone;
    const QSize pixels = (QSizeF(size.width() + 2.0 * margin(), size.height() + 2.0 * margin()) * devicePixelRatio).toSize();
    const int w = pixels.width();
    const int h = pixels.height();
    const QTransform toDevice = painter.deviceTransform();
    // `source` of `image` at `target` (device pixels from the shadow's corner), when it meets the
    // part of the device being painted.
    const auto put = [&](const QImage &image, QPoint target, QRect source) {
        const QPointF logical = at + QPointF(target) / devicePixelRatio;
        if (!needed.isEmpty()) {
            const QRectF onDevice = toDevice.mapRect(QRectF(logical, QSizeF(source.size()) / devicePixelRatio));
            if (!onDevice.intersects(needed))
                return;
        }
        painter.drawImage(logical, image, source);
    };
    const int far = p.pattern.width() - z;
    put(p.pattern, {0, 0}, {0, 0, z, z});
    put(p.pattern, {w - z, 0}, {far, 0, z, z});
    put(p.pattern, {0, h - z}, {0, far, z, z});
    put(p.pattern, {w - z, h - z}, {far, far, z, z});
    for (int x = z; x < w - z; x += stripLength) {
        const int run = std::min(stripLength, w - z - x);
        put(p.top, {x, 0}, {0, 0, run, z});
        put(p.bottom, {x, h - z}, {0, 0, run, z});
    }
    for (int y = z; y < h - z; y += stripLength) {
        const int run = std::min(stripLength, h - z - y);
        put(p.left, {0, y}, {0, 0, z, run});
        put(p.right, {w - z, y}, {0, 0, z, run});
        for (int x = z; x < w - z; x += stripLength)
            put(p.middle, {x, y}, {0, 0, std::min(stripLength, w - z - x), run});
    }
}

bool CardShadowEffect::hiddenByTheCard(QPainter *painter, const QRectF &source) const
{
    // The region being repainted (device pixels): when the card covers it whole, the shadow there
    // lies under the card and need not be drawn.
    const QPaintEngine *engine = painter->paintEngine();
    const QRegion clip = engine ? engine->systemClip() : QRegion();
    if (clip.isEmpty() || !painter->deviceTransform().isAffine())
        return false;
    const QRectF card = painter->deviceTransform().mapRect(source);
    const double radius = cornerRadius_ * painter->deviceTransform().m11();
    const QRectF inner = card.adjusted(1, 1, -1, -1);
    if (insideRoundedRect(clip, inner, radius))
        return true;
    // A card on whole pixels covers its outermost pixels along its straight edges too: a repaint
    // that reaches them away from the corners (a child at the card's edge) still hides the shadow.
    const auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-6; };
    if (!whole(card.left()) || !whole(card.top()) || !whole(card.right()) || !whole(card.bottom()))
        return false;
    const double corner = radius + 1;
    for (const QRect &r : clip) {
        const QRectF pixels(r); // from its first pixel's edge to its last pixel's far edge
        if (!card.contains(pixels))
            return false;
        const bool besideACorner = (pixels.left() < card.left() + corner || pixels.right() > card.right() - corner)
            && (pixels.top() < card.top() + corner || pixels.bottom() > card.bottom() - corner);
        if (besideACorner && !insideRoundedRect(QRegion(r), inner, radius))
            return false;
    }
    return true;
}

void CardShadowEffect::draw(QPainter *painter)
{
    const QRectF source = sourceBoundingRect(Qt::LogicalCoordinates);
    if (color_.alpha() > 0 && !source.isEmpty() && !hiddenByTheCard(painter, source)) {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        const QPaintEngine *engine = painter->paintEngine();
        const QRect needed = engine ? engine->systemClip().boundingRect() : QRect();
        paintShadow(*painter, source.topLeft() + offset_ - QPointF(margin(), margin()), source.size().toSize(), ratio, needed);
    }
    if (drawsOntoItsWindow(painter)) {
        // The card itself, straight into its window: only the region being repainted is drawn.
        drawSource(painter);
        return;
    }
    // Rendered elsewhere (QWidget::render, grab): the card as an image, placed in device pixels.
    QPoint at;
    const QPixmap card = sourcePixmap(Qt::DeviceCoordinates, &at, QGraphicsEffect::NoPad);
    painter->save();
    painter->setWorldTransform(QTransform());
    painter->drawPixmap(at, card);
    painter->restore();
}

bool CardShadowEffect::drawsOntoItsWindow(QPainter *painter) const
{
    const auto *card = qobject_cast<const QWidget *>(parent());
    QBackingStore *store = card ? card->backingStore() : nullptr;
    return store && painter->device() == store->paintDevice();
}

} // namespace tesmar
