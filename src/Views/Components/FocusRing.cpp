#include "Views/Components/FocusRing.h"

#include <algorithm>

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPainter>

#include "Views/Components/FocusVisibility.h"
#include "Views/Components/Theme.h"

namespace tesmar {

namespace {

// The inner line: the card colour, so the ring keeps an edge on a face filled with its own colour.
QPen innerPen()
{
    return QPen(Theme::backgroundCard(), FocusRing::width);
}

} // namespace

bool FocusRing::showsOn(const QWidget &control) { return FocusVisibility::showsRing(control); }

void FocusRing::paint(QPainter &painter, const QRectF &bounds, double radius, const NamedColor &ring)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    const QRectF outer = bounds.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    const double r = std::max(0.0, std::min(radius, std::min(bounds.width(), bounds.height()) / 2) - width / 2);
    painter.setPen(QPen(Theme::color(ring), width));
    painter.drawRoundedRect(outer, r, r);
    const QRectF inner = outer.adjusted(width, width, -width, -width);
    const double ri = std::max(0.0, r - width);
    painter.setPen(innerPen());
    painter.drawRoundedRect(inner, ri, ri);
    painter.restore();
}

void FocusRing::paintEllipse(QPainter &painter, const QRectF &bounds, const NamedColor &ring)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Theme::color(ring), width));
    painter.drawEllipse(bounds.adjusted(width / 2, width / 2, -width / 2, -width / 2));
    painter.setPen(innerPen());
    painter.drawEllipse(bounds.adjusted(width * 1.5, width * 1.5, -width * 1.5, -width * 1.5));
    painter.restore();
}

bool FocusRing::isActivationKey(const QKeyEvent *event)
{
    if (!event || (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter))
        return false;
    return !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

bool FocusRing::activateOnReturn(QAbstractButton &button, QKeyEvent *event)
{
    if (!isActivationKey(event) || !button.isEnabled())
        return false;
    if (!event->isAutoRepeat())
        button.click();
    event->accept();
    return true;
}

} // namespace tesmar
