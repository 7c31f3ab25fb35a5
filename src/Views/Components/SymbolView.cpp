#include "Views/Components/SymbolView.h"

#include <cmath>

#include <QPainter>

#include "Views/Components/Symbols.h"
#include "Views/Components/Theme.h"

namespace tesmar {

double SymbolView::glyphBoxForFontSize(double fontSize)
{
    if (!std::isfinite(fontSize) || fontSize <= 0)
        return 0;
    return std::min(fontSize, 1000.0) * 1.25;
}

SymbolView::SymbolView(QString symbol, double fontSize, NamedColor color, QWidget *parent)
    : QWidget(parent), symbol_(std::move(symbol)), color_(std::move(color)), glyphBox_(glyphBoxForFontSize(fontSize))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void SymbolView::setSymbol(const QString &symbol)
{
    if (symbol == symbol_)
        return;
    symbol_ = symbol;
    update();
}

void SymbolView::setColor(NamedColor color)
{
    if (color == color_)
        return;
    color_ = std::move(color);
    update();
}

void SymbolView::setFontSize(double fontSize)
{
    glyphBox_ = glyphBoxForFontSize(fontSize);
    updateGeometry();
    update();
}

void SymbolView::setRotation(double degrees)
{
    rotation_ = std::isfinite(degrees) ? degrees : 0;
    update();
}

void SymbolView::setWeight(double weight)
{
    weight = std::isfinite(weight) ? std::clamp(weight, 0.0, 0.15) : 0;
    if (weight == weight_)
        return;
    weight_ = weight;
    update();
}

QSize SymbolView::sizeHint() const
{
    const int side = static_cast<int>(std::ceil(glyphBox_));
    return {side, side};
}

void SymbolView::paintEvent(QPaintEvent *)
{
    if (symbol_.isEmpty())
        return;
    QPainter painter(this);
    const QPointF centre = QRectF(rect()).center();
    if (rotation_ != 0) {
        painter.translate(centre);
        painter.rotate(rotation_);
        painter.translate(-centre);
    }
    const QRectF box(centre.x() - glyphBox_ / 2, centre.y() - glyphBox_ / 2, glyphBox_, glyphBox_);
    Symbols::paint(painter, box, symbol_, Theme::color(color_), weight_);
}

} // namespace tesmar
