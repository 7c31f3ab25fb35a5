#include "Views/Components/SymbolDisc.h"

#include <QPainter>

#include "Views/Components/SymbolView.h"
#include "Views/Components/Symbols.h"
#include "Views/Components/Theme.h"

namespace tesmar {

SymbolDisc::SymbolDisc(int side, QWidget *parent) : QWidget(parent)
{
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void SymbolDisc::set(NamedColor fill, QString symbol, NamedColor symbolColor, double symbolFontSize, double weight)
{
    fill_ = std::move(fill);
    symbol_ = std::move(symbol);
    symbolColor_ = std::move(symbolColor);
    symbolFontSize_ = symbolFontSize;
    weight_ = weight;
    update();
}

void SymbolDisc::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::color(fill_));
    painter.drawEllipse(QRectF(rect()));
    if (symbol_.isEmpty())
        return;
    const double box = SymbolView::glyphBoxForFontSize(symbolFontSize_);
    const QRectF glyph(QPointF(width() / 2.0 - box / 2, height() / 2.0 - box / 2), QSizeF(box, box));
    Symbols::paint(painter, glyph, symbol_, Theme::color(symbolColor_), weight_);
}

} // namespace tesmar
