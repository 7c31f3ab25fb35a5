#include "Views/Components/AnimatedStatusIcon.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QEasingCurve>
#include <QRadialGradient>

#include "Views/Components/FrameTicker.h"
#include "Views/Components/PaintStrips.h"
#include "Views/Components/RoundedContainer.h"
#include "Views/Components/SymbolView.h"
#include "Views/Components/Symbols.h"
#include "Views/Components/Theme.h"

namespace tesmar {

namespace {

int overhangFor(int size, bool showPulse)
{
    const double ring = showPulse ? size * (StatusIconAppearance::ringFrameFactor * StatusIconAppearance::ringMaxScale - 1) / 2 : 0;
    const double shadow = size * 0.18;
    return static_cast<int>(std::ceil(std::max(ring, shadow)));
}

} // namespace

AnimatedStatusIcon::AnimatedStatusIcon(AppState::NetworkStatus status, int size, bool showPulse, QWidget *parent)
    : QWidget(parent), status_(status), size_(std::clamp(size, 4, 1000)), showPulse_(showPulse),
      overhang_(overhangFor(size_, showPulse)), frames_(new FrameTicker(this, [this] { return advance(); }))
{
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TranslucentBackground);
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, [this] {
        looks_.clear();
        update();
    });
}

QSize AnimatedStatusIcon::sizeHint() const
{
    const int side = size_ + 2 * overhang_;
    return {side, side};
}

bool AnimatedStatusIcon::isPulsing() const
{
    return frames_->isActive() && appearance().pulseRing;
}

bool AnimatedStatusIcon::isWobbling() const
{
    return frames_->isActive() && appearance().wobble;
}

bool AnimatedStatusIcon::drawsFrames() const
{
    return frames_->isTicking();
}

void AnimatedStatusIcon::setStatus(AppState::NetworkStatus status)
{
    // The images of the look it had are kept (a status that comes back finds them, and the frames
    // of its pulse made from them).
    status_ = status;
    resetAnimations();
    if (isVisible())
        startAnimations();
    update();
}

void AnimatedStatusIcon::resetAnimations()
{
    frames_->stop();
    pulse_ = 0;
    rotation_ = 0;
}

void AnimatedStatusIcon::startAnimations()
{
    const StatusIconAppearance a = appearance();
    if (a.pulseRing || a.wobble)
        frames_->start();
}

int AnimatedStatusIcon::advance()
{
    const StatusIconAppearance a = appearance();
    const qint64 t = frames_->elapsedMs();
    int wait = FrameTicker::defaultIntervalMs;
    if (a.pulseRing) {
        // Ease out over 1.5 s: the ring grows to 1.2 and fades to nothing, then starts again; a
        // frame only when it has visibly changed (StatusIconPulse).
        const StatusIconPulse pulse = pulseFrames();
        const StatusIconPulse::Frame frame = pulse.frameAt(t, pulse_);
        if (frame.draw) {
            // On the pulse's grid of visible steps (at most a step behind the clock, which does
            // not show): every pulse draws the same few frames, and over a card they are kept.
            double next = frame.progress;
            const double snapped = std::floor(next / pulse.step + 1e-6) * pulse.step;
            if (pulse.shows(next) && pulse.shows(snapped))
                next = snapped;
            // What the ring covered and covers now; it only grows within a pulse, and a new pulse
            // starts smaller than the last one ended.
            const bool was = pulse.shows(pulse_);
            const bool now = pulse.shows(next);
            update(ringRegion(was ? pulse_ : next, now ? next : pulse_));
            pulse_ = next;
        }
        wait = frame.waitMs;
    }
    if (a.wobble) {
        // One run forth and back: 0 → 10 → 0 degrees, eased in and out each way; a frame for each
        // half degree (at its fastest the glyph turns that far in about 65 ms).
        const qint64 period = 2 * StatusIconAppearance::wobbleHalfPeriodMs;
        const double phase = static_cast<double>(t % period) / static_cast<double>(period);
        const double leg = phase < 0.5 ? phase * 2 : (1 - phase) * 2;
        const double next = StatusIconAppearance::wobbleDegrees * QEasingCurve(QEasingCurve::InOutSine).valueForProgress(leg);
        if (std::abs(next - rotation_) >= 0.5) {
            rotation_ = next;
            update(glyphBounds());
        }
        wait = 2 * FrameTicker::defaultIntervalMs;
    }
    return std::max(1, wait);
}

StatusIconPulse AnimatedStatusIcon::pulseFrames() const
{
    return StatusIconPulse(size_, Theme::color(appearance().statusColor).alphaF());
}

QRegion AnimatedStatusIcon::ringRegion(double from, double to) const
{
    // What the ring covers at pulse progress `from` and `to` and between: the ring drawn at the
    // smaller of the two inside, at the larger outside (each with a pixel for its smooth edge).
    // The disc inside it stands still and is left alone; the region is a few bands across the
    // ring, each as wide as the ring within it, so the corners of the icon, which may lie beyond
    // the card behind it, stay untouched too.
    const double small = std::min(from, to);
    const double large = std::max(from, to);
    const double largest = size_ / 2.0 * StatusIconAppearance::ringFrameFactor;
    const double line = 3;
    const double outer = largest * (1 + (StatusIconAppearance::ringMaxScale - 1) * large) + 1;
    const double inner = (largest - line) * (1 + (StatusIconAppearance::ringMaxScale - 1) * small) - 1;
    const QPointF centre = QRectF(rect()).center();
    constexpr int bands = 12;
    // Whole-pixel bands that meet without overlapping, in order from the top and, within a band,
    // from the left: handed to the region as they are (a union of each would cost more than the
    // frame's drawing).
    const int first = static_cast<int>(std::floor(centre.y() - outer));
    const int last = static_cast<int>(std::ceil(centre.y() + outer));
    std::vector<QRect> rects;
    rects.reserve(2 * bands);
    for (int i = 0; i < bands; ++i) {
        const int y = first + (last - first) * i / bands;
        const int height = first + (last - first) * (i + 1) / bands - y;
        if (height <= 0)
            continue;
        const double top = y;
        const double bottom = y + height;
        const double nearest = top <= centre.y() && centre.y() <= bottom
            ? 0
            : std::min(std::abs(top - centre.y()), std::abs(bottom - centre.y()));
        const double farthest = std::max(std::abs(top - centre.y()), std::abs(bottom - centre.y()));
        const double outerHalf = std::sqrt(std::max(0.0, outer * outer - nearest * nearest));
        // The hole: the part of the inner disc that spans the whole band.
        const double innerHalf = farthest < inner ? std::sqrt(inner * inner - farthest * farthest) : 0.0;
        const int left = static_cast<int>(std::floor(centre.x() - outerHalf));
        const int right = static_cast<int>(std::ceil(centre.x() + outerHalf));
        const int holeLeft = static_cast<int>(std::ceil(centre.x() - innerHalf));
        const int holeRight = static_cast<int>(std::floor(centre.x() + innerHalf));
        if (right <= left)
            continue;
        if (holeRight > holeLeft) {
            if (holeLeft > left)
                rects.emplace_back(left, y, holeLeft - left, height);
            if (right > holeRight)
                rects.emplace_back(holeRight, y, right - holeRight, height);
        } else {
            rects.emplace_back(left, y, right - left, height);
        }
    }
    QRegion region;
    region.setRects(rects.data(), static_cast<int>(rects.size()));
    return region & rect();
}

QRect AnimatedStatusIcon::glyphBounds() const
{
    // The glyph stays within the disc however it turns.
    const double half = size_ / 2.0 + 1;
    const QPointF centre = QRectF(rect()).center();
    return QRectF(centre.x() - half, centre.y() - half, 2 * half, 2 * half).toAlignedRect() & rect();
}

void AnimatedStatusIcon::setBackdrop(RoundedContainer *container)
{
    if (backdrop_ == static_cast<QWidget *>(container))
        return;
    if (backdrop_)
        backdrop_->removeEventFilter(this);
    backdrop_ = container;
    if (backdrop_)
        backdrop_->installEventFilter(this);
    placeOnBackdrop();
}

RoundedContainer *AnimatedStatusIcon::backdrop() const
{
    // Only ever set to a container, and a child is gone before its container's destruction ends.
    return static_cast<RoundedContainer *>(backdrop_.data());
}

QRegion AnimatedStatusIcon::drawnCircle() const
{
    // The ring at its largest (with a pixel for its smooth edge); the disc's shadow lies within.
    const double radius = size_ / 2.0 * StatusIconAppearance::ringFrameFactor * (showPulse_ ? StatusIconAppearance::ringMaxScale : 1.0);
    const QPointF centre = QRectF(rect()).center();
    const QRectF circle(centre.x() - radius - 1, centre.y() - radius - 1, 2 * radius + 2, 2 * radius + 2);
    return QRegion(circle.toAlignedRect(), QRegion::Ellipse) & rect();
}

void AnimatedStatusIcon::placeOnBackdrop()
{
    // Where the icon covers the card's plain fill (all of it but what lies near the card's rounded
    // corners, in a few rectangles): when everything it draws lies there, the icon is opaque
    // within it, and Qt paints neither the card nor anything under it for a frame of the ring.
    QRegion onFill;
    if (RoundedContainer *card = backdrop(); card && card->isAncestorOf(this)) {
        const QPoint at = mapTo(card, QPoint(0, 0));
        onFill = card->plainFill().translated(-at) & rect();
        if (!(drawnCircle() - onFill).isEmpty() || !card->fillCovers(onFill.translated(at)))
            onFill = QRegion();
    }
    const bool opaque = !onFill.isEmpty();
    if (opaque == paintsBackdrop_ && (!opaque || mask() == onFill))
        return;
    paintsBackdrop_ = opaque;
    setAttribute(Qt::WA_OpaquePaintEvent, opaque);
    if (opaque)
        setMask(onFill);
    else
        clearMask();
    update();
}

void AnimatedStatusIcon::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    placeOnBackdrop();
}

void AnimatedStatusIcon::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeOnBackdrop();
}

bool AnimatedStatusIcon::eventFilter(QObject *watched, QEvent *event)
{
    // The card's size decides whether its rounded corners come near the circle.
    if (event->type() == QEvent::Resize && watched == backdrop_.get())
        placeOnBackdrop();
    return QWidget::eventFilter(watched, event);
}

void AnimatedStatusIcon::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    placeOnBackdrop();
    resetAnimations();
    startAnimations();
}

void AnimatedStatusIcon::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    resetAnimations();
}

AnimatedStatusIcon::Look &AnimatedStatusIcon::look()
{
    // The newest first; a status that comes back after another finds its images.
    const StatusIconAppearance a = appearance();
    const auto it = std::find_if(looks_.begin(), looks_.end(), [&](const Look &l) { return l.appearance == a; });
    if (it == looks_.end()) {
        if (looks_.size() == keptLooks)
            looks_.pop_back();
        looks_.insert(looks_.begin(), Look{a, {}, {}});
    } else if (it != looks_.begin()) {
        std::rotate(looks_.begin(), it, it + 1);
    }
    return looks_.front();
}

const QPixmap &AnimatedStatusIcon::still(qreal devicePixelRatio)
{
    // Compared in pixels, made the same way: at a fractional scale the pixel size is rounded, so its
    // size in points no longer equals the widget's and the image would be drawn anew every frame.
    Look &l = look();
    const QSize pixels = size() * devicePixelRatio;
    if (l.still.isNull() || l.still.devicePixelRatio() != devicePixelRatio || l.still.size() != pixels) {
        QPixmap pixmap(pixels);
        pixmap.setDevicePixelRatio(devicePixelRatio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing, true);
        paintStill(painter, l.appearance);
        painter.end();
        l.still = std::move(pixmap);
    }
    return l.still;
}

const QPixmap &AnimatedStatusIcon::ringImage(qreal devicePixelRatio)
{
    Look &l = look();
    const double radius = size_ / 2.0 * StatusIconAppearance::ringFrameFactor * StatusIconAppearance::ringMaxScale;
    const int side = static_cast<int>(std::ceil(2 * radius)) + 2;
    const QSize pixels = QSize(side, side) * devicePixelRatio;
    if (l.ring.isNull() || l.ring.devicePixelRatio() != devicePixelRatio || l.ring.size() != pixels) {
        QPixmap pixmap(pixels);
        pixmap.setDevicePixelRatio(devicePixelRatio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing, true);
        NamedColor color = l.appearance.statusColor;
        color.opacity *= 0.3;
        // The line is 3 points wide at scale 1, so 3 × 1.2 at the largest, inside the ring's edge.
        const double lineWidth = 3 * StatusIconAppearance::ringMaxScale;
        const QPointF centre(side / 2.0, side / 2.0);
        QPainterPath ring;
        ring.addEllipse(centre, radius, radius);
        ring.addEllipse(centre, radius - lineWidth, radius - lineWidth);
        painter.fillPath(ring, Theme::color(color));
        painter.end();
        l.ring = std::move(pixmap);
    }
    return l.ring;
}

const QPixmap &AnimatedStatusIcon::backdropImage(const RoundedContainer &backdrop, qreal devicePixelRatio)
{
    const BackdropKey key{backdrop.appearance(), Theme::colorScheme(), backdrop.size(), mapTo(&backdrop, QPoint(0, 0)),
        devicePixelRatio};
    // The newest first: the card's fill of a status that comes back is found again.
    const auto it = std::find_if(backdrops_.begin(), backdrops_.end(), [&](const auto &kept) { return kept.first == key; });
    if (it != backdrops_.end()) {
        std::rotate(backdrops_.begin(), it, it + 1);
    } else {
        // Opaque: copied onto the window as it is, without blending.
        QImage image(size() * devicePixelRatio, QImage::Format_RGB32);
        image.setDevicePixelRatio(devicePixelRatio);
        image.fill(Qt::black);
        QPainter painter(&image);
        painter.translate(-key.at);
        backdrop.paintFill(painter, mask().translated(key.at));
        painter.end();
        if (backdrops_.size() == keptLooks)
            backdrops_.pop_back();
        backdrops_.insert(backdrops_.begin(), {key, QPixmap::fromImage(std::move(image))});
    }
    return backdrops_.front().second;
}

void AnimatedStatusIcon::paintRing(QPainter &painter, const QPixmap &ring) const
{
    const double scale = 1 + (StatusIconAppearance::ringMaxScale - 1) * pulse_;
    const QSizeF side = ring.deviceIndependentSize();
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setOpacity(StatusIconAppearance::ringStartOpacity * (1 - pulse_));
    painter.translate(QRectF(rect()).center());
    painter.scale(scale / StatusIconAppearance::ringMaxScale, scale / StatusIconAppearance::ringMaxScale);
    painter.drawPixmap(QPointF(-side.width() / 2, -side.height() / 2), ring);
    painter.restore();
}

const QPixmap *AnimatedStatusIcon::composedFrame(const QPixmap &backdrop, const QPixmap &ring, const QPixmap &still, qreal devicePixelRatio)
{
    const StatusIconPulse pulse = pulseFrames();
    const double place = pulse_ / pulse.step;
    const long index = std::lround(place);
    if (std::abs(place - static_cast<double>(index)) > 1e-6)
        return nullptr; // between steps (not drawn by the pulse itself)
    const ComposedKey key{backdrop.cacheKey(), ring.cacheKey(), still.cacheKey()};
    if (!(key == composedKey_)) {
        composed_.clear();
        composedKey_ = key;
    }
    auto it = composed_.find(index);
    if (it == composed_.end()) {
        // The fill, the ring at this step and the disc, as a frame paints them in turn.
        QImage image(size() * devicePixelRatio, QImage::Format_RGB32);
        image.setDevicePixelRatio(devicePixelRatio);
        image.fill(Qt::black);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setClipRegion(mask());
        painter.drawPixmap(0, 0, backdrop);
        paintRing(painter, ring);
        painter.drawPixmap(0, 0, still);
        painter.end();
        it = composed_.emplace(index, QPixmap::fromImage(std::move(image))).first;
    }
    return &it->second;
}

void AnimatedStatusIcon::paintStill(QPainter &painter, const StatusIconAppearance &a) const
{
    const QPointF centre = QRectF(rect()).center();
    const double radius = size_ / 2.0;

    // The disc's shadow: the status colour at 40 %, blurred and dropped; scaled down with small
    // discs so it stays inside the widget.
    const double k = std::min(1.0, size_ / 90.0);
    const double blur = 12 * k;
    const double drop = 6 * k;
    NamedColor shadowColor = a.statusColor;
    shadowColor.opacity *= 0.4;
    const QColor shadow = Theme::color(shadowColor);
    const QPointF shadowCentre(centre.x(), centre.y() + drop);
    const double outer = radius + blur;
    QRadialGradient glow(shadowCentre, outer);
    auto at = [&](double r, double strength) {
        QColor c = shadow;
        c.setAlphaF(static_cast<float>(shadow.alphaF() * strength));
        glow.setColorAt(std::clamp(r / outer, 0.0, 1.0), c);
    };
    at(0, 1);
    at(radius - blur * 0.6, 1);
    at(radius, 0.55);
    at(radius + blur * 0.45, 0.18);
    at(outer, 0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(shadowCentre, outer, outer);

    // The disc.
    const QRectF disc(centre.x() - radius, centre.y() - radius, size_, size_);
    painter.setBrush(Theme::gradient(a.discGradient, disc));
    painter.drawEllipse(disc);

    // The glyph, when it stands still.
    if (!a.wobble)
        paintGlyph(painter, a, 0);
}

void AnimatedStatusIcon::paintGlyph(QPainter &painter, const StatusIconAppearance &a, double rotation) const
{
    const double box = SymbolView::glyphBoxForFontSize(size_ * StatusIconAppearance::glyphFontFactor);
    painter.save();
    painter.translate(QRectF(rect()).center());
    painter.rotate(rotation);
    Symbols::paint(painter, QRectF(-box / 2, -box / 2, box, box), a.glyph, Qt::white, 0.035);
    painter.restore();
}

void AnimatedStatusIcon::paintEvent(QPaintEvent *event)
{
    const StatusIconAppearance a = appearance();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const qreal ratio = devicePixelRatio();
    const bool ring = a.pulseRing && pulseFrames().shows(pulse_);
    const QPixmap *ringPixmap = ring ? &ringImage(ratio) : nullptr;
    const QPixmap &stillPixmap = still(ratio);
    const QRect glyph = a.wobble ? glyphBounds() : QRect();

    // The card's fill beneath, when the icon stands in for it (setBackdrop).
    const QPixmap *backdropPixmap = paintsBackdrop_ && backdrop_ ? &backdropImage(*backdrop(), ratio) : nullptr;
    const QRegion drawn = backdropPixmap ? event->region() & mask() : event->region();
    // Over a card, a frame of the ring on the pulse's grid is copied whole from the frames kept.
    const QPixmap *composed = backdropPixmap && ringPixmap && !a.wobble
        ? composedFrame(*backdropPixmap, *ringPixmap, stillPixmap, ratio)
        : nullptr;

    // Strip by strip (most frames repaint a few bands around the ring).
    forEachPaintStrip(drawn, ratio, [&](const QRect &strip) {
        painter.setClipRect(strip);
        if (composed) {
            painter.drawPixmap(0, 0, *composed);
            return;
        }

        if (backdropPixmap)
            painter.drawPixmap(0, 0, *backdropPixmap);

        // 1. The pulse ring: scaled by 1 to 1.2 (its line with it) and faded from 0.6 to 0.
        if (ringPixmap)
            paintRing(painter, *ringPixmap);

        // 2, 3. The shadow and the disc (and the glyph, unless it rocks).
        painter.drawPixmap(0, 0, stillPixmap);

        // 4. The glyph, rocking while offline.
        if (a.wobble && strip.intersects(glyph))
            paintGlyph(painter, a, rotation_);
    });
}

} // namespace tesmar
