#include "Views/Components/LoadingIndicator.h"

#include <cmath>

#include <QPainter>
#include <QVariantAnimation>

#include "Views/Components/Theme.h"

namespace tesmar {

LoadingIndicator::LoadingIndicator(int size, double lineWidth, QWidget *parent)
    : QWidget(parent), size_(std::clamp(size, 2, 1000)),
      lineWidth_(std::isfinite(lineWidth) ? std::clamp(lineWidth, 0.5, size_ / 2.0) : 2.0),
      spin_(new QVariantAnimation(this))
{
    setFixedSize(size_, size_);
    setAttribute(Qt::WA_TranslucentBackground);
    spin_->setStartValue(0.0);
    spin_->setEndValue(360.0);
    spin_->setDuration(turnDurationMs);
    spin_->setEasingCurve(QEasingCurve::Linear);
    spin_->setLoopCount(-1);
    connect(spin_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        angle_ = value.toDouble();
        update();
    });
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

bool LoadingIndicator::isAnimating() const
{
    return spin_->state() == QAbstractAnimation::Running;
}

void LoadingIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    angle_ = 0;
    spin_->start();
}

void LoadingIndicator::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    spin_->stop();
    angle_ = 0;
}

void LoadingIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF frame(0, 0, size_, size_);
    const QPointF centre = frame.center();
    painter.translate(centre);
    painter.rotate(angle_);
    painter.translate(-centre);
    const double inset = lineWidth_ / 2;
    const QRectF circle = frame.adjusted(inset, inset, -inset, -inset);
    QPen pen(QBrush(Theme::heroGradient(frame)), lineWidth_, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // From three o'clock, clockwise (negative spans run clockwise).
    painter.drawArc(circle, 0, -static_cast<int>(std::lround(arcFraction * 360 * 16)));
}

} // namespace tesmar
