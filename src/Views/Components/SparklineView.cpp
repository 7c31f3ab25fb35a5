#include "Views/Components/SparklineView.h"

#include <QPainter>

#include "Views/Components/SparklineGeometry.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ViewNumbers.h"

namespace tesmar {

SparklineView::SparklineView(std::vector<double> data, NamedColor color, bool showGradient, double lineWidth, QWidget *parent)
    : QWidget(parent), data_(std::move(data)), color_(std::move(color)), showGradient_(showGradient),
      lineWidth_(std::clamp(ViewNumbers::finiteOr(lineWidth, 2), 0.5, 20.0))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAttribute(Qt::WA_TranslucentBackground);
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void SparklineView::setData(std::vector<double> data)
{
    data_ = std::move(data);
    update();
}

void SparklineView::setColor(NamedColor color)
{
    color_ = std::move(color);
    update();
}

QRectF SparklineView::plotRect() const
{
    const double inset = std::max(dotDiameter, lineWidth_) / 2;
    return QRectF(rect()).adjusted(inset, inset, -inset, -inset);
}

void SparklineView::paintEvent(QPaintEvent *)
{
    const QRectF plot = plotRect();
    const std::vector<QPointF> points = SparklineGeometry::points(data_, plot);
    if (points.empty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QColor line = Theme::color(color_);
    if (showGradient_) {
        QLinearGradient fill(QPointF(0, plot.top()), QPointF(0, plot.bottom()));
        QColor top = line, bottom = line;
        top.setAlphaF(line.alphaF() * 0.3f);
        bottom.setAlphaF(line.alphaF() * 0.05f);
        fill.setColorAt(0, top);
        fill.setColorAt(1, bottom);
        painter.fillPath(SparklineGeometry::areaPath(points, plot), fill);
    }
    painter.setPen(QPen(line, lineWidth_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(SparklineGeometry::linePath(points));
    painter.setPen(Qt::NoPen);
    painter.setBrush(line);
    painter.drawEllipse(points.back(), dotDiameter / 2, dotDiameter / 2);
}

} // namespace tesmar
