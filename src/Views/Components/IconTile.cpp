#include "Views/Components/IconTile.h"

#include <QPainter>

#include "Views/Components/SymbolView.h"
#include "Views/Components/Symbols.h"
#include "Views/Components/Theme.h"

namespace tesmar {

IconTile::IconTile(QString symbol, NamedColor color, int side, double cornerRadius, double fontSize, QWidget *parent)
    : QWidget(parent), symbol_(std::move(symbol)), color_(std::move(color)), side_(std::max(1, side)),
      cornerRadius_(cornerRadius), glyphBox_(SymbolView::glyphBoxForFontSize(fontSize))
{
    setFixedSize(side_, side_);
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void IconTile::setSymbol(const QString &symbol)
{
    if (symbol == symbol_)
        return;
    symbol_ = symbol;
    update();
}

void IconTile::setColor(NamedColor color)
{
    if (color == color_)
        return;
    color_ = std::move(color);
    update();
}

void IconTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF bounds = QRectF(rect());
    NamedColor tint = color_;
    tint.opacity *= 0.12;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::color(tint));
    painter.drawRoundedRect(bounds, cornerRadius_, cornerRadius_);
    const QPointF c = bounds.center();
    Symbols::paint(painter, QRectF(c.x() - glyphBox_ / 2, c.y() - glyphBox_ / 2, glyphBox_, glyphBox_), symbol_,
        Theme::color(color_));
}

} // namespace tesmar
