#include "Views/Components/AnimatedStatusIcon.h"

#include <cmath>

#include <QPainter>
#include <QRadialGradient>
#include <QVariantAnimation>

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
      overhang_(overhangFor(size_, showPulse)), pulseAnimation_(new QVariantAnimation(this)),
      wobbleAnimation_(new QVariantAnimation(this))
{
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TranslucentBackground);

    pulseAnimation_->setStartValue(0.0);
    pulseAnimation_->setEndValue(1.0);
    pulseAnimation_->setDuration(StatusIconAppearance::pulseDurationMs);
    pulseAnimation_->setEasingCurve(QEasingCurve::OutCubic);
    pulseAnimation_->setLoopCount(-1);
    connect(pulseAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        pulse_ = value.toDouble();
        update();
    });

    // One run forth and back: 0 → 10 → 0 degrees, eased in and out each way.
    wobbleAnimation_->setStartValue(0.0);
    wobbleAnimation_->setEndValue(1.0);
    wobbleAnimation_->setDuration(2 * StatusIconAppearance::wobbleHalfPeriodMs);
    wobbleAnimation_->setLoopCount(-1);
    connect(wobbleAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        const double t = value.toDouble();
        const double leg = t < 0.5 ? t * 2 : (1 - t) * 2;
        rotation_ = StatusIconAppearance::wobbleDegrees * QEasingCurve(QEasingCurve::InOutSine).valueForProgress(leg);
        update();
    });
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

QSize AnimatedStatusIcon::sizeHint() const
{
    const int side = size_ + 2 * overhang_;
    return {side, side};
}

bool AnimatedStatusIcon::isPulsing() const
{
    return pulseAnimation_->state() == QAbstractAnimation::Running;
}

bool AnimatedStatusIcon::isWobbling() const
{
    return wobbleAnimation_->state() == QAbstractAnimation::Running;
}

void AnimatedStatusIcon::setStatus(AppState::NetworkStatus status)
{
    status_ = status;
    resetAnimations();
    if (isVisible())
        startAnimations();
    update();
}

void AnimatedStatusIcon::resetAnimations()
{
    pulseAnimation_->stop();
    wobbleAnimation_->stop();
    pulse_ = 0;
    rotation_ = 0;
}

void AnimatedStatusIcon::startAnimations()
{
    const StatusIconAppearance a = appearance();
    if (a.pulseRing)
        pulseAnimation_->start();
    if (a.wobble)
        wobbleAnimation_->start();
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

    // 2. The disc's shadow: the status colour at 40 %, blurred and dropped; scaled down with
    // small discs so it stays inside the widget.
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

    // 3. The disc.
    const QRectF disc(centre.x() - radius, centre.y() - radius, size_, size_);
    painter.setBrush(Theme::gradient(a.discGradient, disc));
    painter.drawEllipse(disc);

    // 4. The glyph, rocking while offline.
    const double box = SymbolView::glyphBoxForFontSize(size_ * StatusIconAppearance::glyphFontFactor);
    painter.translate(centre);
    if (a.wobble)
        painter.rotate(rotation_);
    Symbols::paint(painter, QRectF(-box / 2, -box / 2, box, box), a.glyph, Qt::white, 0.035);
}

} // namespace tesmar
