#include "Views/Components/AnimatedStatusIcon.h"

#include <cmath>

#include <QPainter>
#include <QEasingCurve>
#include <QRadialGradient>

#include "Views/Components/FrameTicker.h"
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
      overhang_(overhangFor(size_, showPulse)), frames_(new FrameTicker(this, [this] { advance(); }))
{
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TranslucentBackground);
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, [this] {
        still_ = QPixmap();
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
    if (status != status_)
        still_ = QPixmap();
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

void AnimatedStatusIcon::advance()
{
    const StatusIconAppearance a = appearance();
    const qint64 t = frames_->elapsedMs();
    if (a.pulseRing) {
        // Ease out over 1.5 s: the ring grows to 1.2 and fades to nothing, then starts again.
        const double before = pulse_;
        const double progress = static_cast<double>(t % StatusIconAppearance::pulseDurationMs) / StatusIconAppearance::pulseDurationMs;
        pulse_ = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(progress);
        update(ringBounds(before) | ringBounds(pulse_));
    }
    if (a.wobble) {
        // One run forth and back: 0 → 10 → 0 degrees, eased in and out each way.
        const qint64 period = 2 * StatusIconAppearance::wobbleHalfPeriodMs;
        const double phase = static_cast<double>(t % period) / static_cast<double>(period);
        const double leg = phase < 0.5 ? phase * 2 : (1 - phase) * 2;
        rotation_ = StatusIconAppearance::wobbleDegrees * QEasingCurve(QEasingCurve::InOutSine).valueForProgress(leg);
        update(glyphBounds());
    }
}

QRect AnimatedStatusIcon::ringBounds(double progress) const
{
    const double scale = 1 + (StatusIconAppearance::ringMaxScale - 1) * progress;
    const double outer = size_ / 2.0 * StatusIconAppearance::ringFrameFactor * scale + 2; // and the antialiased edge
    const QPointF centre = QRectF(rect()).center();
    return QRectF(centre.x() - outer, centre.y() - outer, 2 * outer, 2 * outer).toAlignedRect() & rect();
}

QRect AnimatedStatusIcon::glyphBounds() const
{
    // The glyph stays within the disc however it turns.
    const double half = size_ / 2.0 + 1;
    const QPointF centre = QRectF(rect()).center();
    return QRectF(centre.x() - half, centre.y() - half, 2 * half, 2 * half).toAlignedRect() & rect();
}

void AnimatedStatusIcon::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    resetAnimations();
    startAnimations();
}

void AnimatedStatusIcon::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    resetAnimations();
}

const QPixmap &AnimatedStatusIcon::still(qreal devicePixelRatio)
{
    if (still_.isNull() || still_.devicePixelRatio() != devicePixelRatio || still_.deviceIndependentSize() != QSizeF(size())) {
        QPixmap pixmap(size() * devicePixelRatio);
        pixmap.setDevicePixelRatio(devicePixelRatio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing, true);
        paintStill(painter, appearance());
        painter.end();
        still_ = std::move(pixmap);
    }
    return still_;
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
}

void AnimatedStatusIcon::paintEvent(QPaintEvent *)
{
    const StatusIconAppearance a = appearance();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QPointF centre = QRectF(rect()).center();
    const double radius = size_ / 2.0;

    // 1. The pulse ring.
    if (a.pulseRing) {
        const double scale = 1 + (StatusIconAppearance::ringMaxScale - 1) * pulse_;
        const double opacity = StatusIconAppearance::ringStartOpacity * (1 - pulse_);
        const double ringRadius = radius * StatusIconAppearance::ringFrameFactor * scale;
        NamedColor ringColor = a.statusColor;
        ringColor.opacity *= 0.3 * opacity;
        const double lineWidth = 3 * scale;
        painter.setPen(QPen(Theme::color(ringColor), lineWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(centre, ringRadius - lineWidth / 2, ringRadius - lineWidth / 2);
    }

    // 2, 3. The shadow and the disc.
    painter.drawPixmap(0, 0, still(devicePixelRatio()));

    // 4. The glyph, rocking while offline.
    const double box = SymbolView::glyphBoxForFontSize(size_ * StatusIconAppearance::glyphFontFactor);
    painter.translate(centre);
    if (a.wobble)
        painter.rotate(rotation_);
    Symbols::paint(painter, QRectF(-box / 2, -box / 2, box, box), a.glyph, Qt::white, 0.035);
}

} // namespace tesmar
