#include "Views/Devices/PaintedButton.h"

#include <QKeyEvent>
#include <QPainter>

#include "Views/Components/FocusRing.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"

namespace tesmar {

PaintedButton::PaintedButton(QWidget *parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

bool PaintedButton::event(QEvent *e)
{
    if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave) {
        hoverChanged(e->type() == QEvent::HoverEnter);
        update();
    }
    return QAbstractButton::event(e);
}

void PaintedButton::hoverChanged(bool) {}

void PaintedButton::keyPressEvent(QKeyEvent *e)
{
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == Qt::NoModifier) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

void PaintedButton::paintFocusRing(QPainter &painter, const QRectF &bounds, double radius, const QColor &color) const
{
    if (!FocusRing::showsOn(*this))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color.isValid() ? color : Theme::color(ThemeColors::primaryPurple(0.8)), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(bounds.adjusted(1, 1, -1, -1), std::max(0.0, radius - 1), std::max(0.0, radius - 1));
    painter.restore();
}

} // namespace tesmar
