#include "Views/Dashboard/SymbolButton.h"

#include <cmath>

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>

#include "Views/Components/FocusRing.h"
#include "Views/Components/SymbolView.h"
#include "Views/Components/Symbols.h"
#include "Views/Components/Theme.h"

namespace tesmar {

namespace {
constexpr int symbolPadding = 6;
}

SymbolButton::SymbolButton(QString symbol, double fontSize, NamedColor color, QWidget *parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)), glyphBox_(SymbolView::glyphBoxForFontSize(fontSize)),
      color_(std::move(color)), focusRing_(ThemeColors::focusRing())
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

QSize SymbolButton::sizeHint() const
{
    const int side = static_cast<int>(std::ceil(glyphBox_)) + 2 * symbolPadding;
    return {side, side};
}

void SymbolButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    const bool hovered = underMouse();
    if (hovered || isDown()) {
        QColor tint = Theme::color(color_);
        tint.setAlphaF(isDown() ? 0.22f : 0.14f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawEllipse(bounds.adjusted(1, 1, -1, -1));
    }
    QColor ink = Theme::color(color_);
    if (hovered && !isDown())
        ink.setAlphaF(std::min(1.0f, ink.alphaF() + 0.2f));
    const QRectF glyph(bounds.center().x() - glyphBox_ / 2, bounds.center().y() - glyphBox_ / 2, glyphBox_, glyphBox_);
    Symbols::paint(painter, glyph, symbol_, ink, 0.02);
    if (FocusRing::showsOn(*this))
        FocusRing::paintEllipse(painter, bounds, focusRing_);
}

void SymbolButton::keyPressEvent(QKeyEvent *event)
{
    if (!FocusRing::activateOnReturn(*this, event))
        QAbstractButton::keyPressEvent(event);
}

bool SymbolButton::event(QEvent *e)
{
    if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave)
        update();
    return QAbstractButton::event(e);
}

} // namespace tesmar
