#include "Views/Settings/ToggleSwitch.h"

#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QVariantAnimation>

#include "Views/Components/FocusRing.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"

namespace tesmar {

ToggleSwitch::ToggleSwitch(QWidget *parent) : QAbstractButton(parent), animation_(new QVariantAnimation(this))
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    Theme::apply(*animation_, Theme::quickAnimation());
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        knob_ = value.toDouble();
        update();
    });
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void ToggleSwitch::showChecked(bool checked)
{
    animation_->stop();
    {
        const QSignalBlocker blocker(this);
        setChecked(checked);
    }
    knob_ = checked ? 1.0 : 0.0;
    update();
}

void ToggleSwitch::checkStateSet() { animateTo(isChecked() ? 1.0 : 0.0); }

void ToggleSwitch::nextCheckState()
{
    QAbstractButton::nextCheckState();
    animateTo(isChecked() ? 1.0 : 0.0);
}

void ToggleSwitch::animateTo(double target)
{
    if (!isVisible()) {
        animation_->stop();
        knob_ = target;
        update();
        return;
    }
    animation_->stop();
    animation_->setStartValue(knob_);
    animation_->setEndValue(target);
    animation_->start();
}

bool ToggleSwitch::hitButton(const QPoint &pos) const { return rect().contains(pos); }

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF track = QSizeF(sizeHint());
    const QRectF bounds(QPointF((width() - track.width()) / 2, (height() - track.height()) / 2), track);
    const double radius = bounds.height() / 2;

    QColor off = Theme::color(ThemeColors::systemGray(Theme::colorScheme() == ColorScheme::dark ? 0.45 : 0.3));
    QColor on = Theme::primaryPurple();
    QColor fill;
    fill.setRgbF(off.redF() + (on.redF() - off.redF()) * knob_, off.greenF() + (on.greenF() - off.greenF()) * knob_,
        off.blueF() + (on.blueF() - off.blueF()) * knob_, off.alphaF() + (on.alphaF() - off.alphaF()) * knob_);
    if (!isEnabled())
        fill.setAlphaF(fill.alphaF() * 0.4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(bounds, radius, radius);

    if (FocusRing::showsOn(*this)) {
        // Along the pill's edge, as on every control; the knob is drawn over it.
        FocusRing::paint(painter, bounds, radius);
        painter.setPen(Qt::NoPen);
    }

    const double inset = 2;
    const double diameter = bounds.height() - 2 * inset;
    const double x = bounds.left() + inset + (bounds.width() - 2 * inset - diameter) * knob_;
    const QRectF knob(x, bounds.top() + inset, diameter, diameter);
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawEllipse(knob.translated(0, 0.6));
    painter.setBrush(Theme::color(ThemeColors::white(isEnabled() ? 1.0 : 0.8)));
    painter.drawEllipse(knob);
}

} // namespace tesmar
