#include "Views/Components/SparklineBase.h"

#include <algorithm>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "Views/Components/Theme.h"
#include "Views/Components/ViewNumbers.h"

namespace tesmar {

SparklineBase::SparklineBase(std::vector<double> data, NamedColor color, double lineWidth, double defaultLineWidth,
    QWidget *parent)
    : QWidget(parent), data_(std::move(data)), color_(std::move(color)),
      lineWidth_(std::clamp(ViewNumbers::finiteOr(lineWidth, defaultLineWidth), 0.5, 20.0))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAttribute(Qt::WA_TranslucentBackground);
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void SparklineBase::setData(std::vector<double> data)
{
    if (data == data_)
        return;
    data_ = std::move(data);
    update();
}

void SparklineBase::setColor(NamedColor color)
{
    if (color == color_)
        return;
    color_ = std::move(color);
    update();
}

QColor SparklineBase::faded(const QColor &color, double opacity)
{
    QColor c = color;
    c.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return c;
}

void SparklineBase::fillArea(QPainter &painter, const QPainterPath &area, const QRectF &plot, const QColor &color,
    double topOpacity, double bottomOpacity)
{
    QLinearGradient fill(QPointF(0, plot.top()), QPointF(0, plot.bottom()));
    fill.setColorAt(0, faded(color, topOpacity));
    fill.setColorAt(1, faded(color, bottomOpacity));
    painter.fillPath(area, fill);
}

void SparklineBase::strokeLine(QPainter &painter, const QPainterPath &line, const QColor &color) const
{
    painter.setPen(QPen(color, lineWidth_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(line);
}

} // namespace tesmar
