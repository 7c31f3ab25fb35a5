#include "Views/Components/SparklineView.h"

#include <QPainter>

#include "Views/Components/SparklineGeometry.h"
#include "Views/Components/Theme.h"

namespace tesmar {

SparklineView::SparklineView(std::vector<double> data, NamedColor color, bool showGradient, double lineWidth, QWidget *parent)
    : SparklineBase(std::move(data), std::move(color), lineWidth, 2, parent), showGradient_(showGradient)
{
}

QRectF SparklineView::plotRect() const
{
    const double inset = std::max(dotDiameter, lineWidth()) / 2;
    return QRectF(rect()).adjusted(inset, inset, -inset, -inset);
}

void SparklineView::paintEvent(QPaintEvent *)
{
    const QRectF plot = plotRect();
    const std::vector<QPointF> points = SparklineGeometry::points(data(), plot);
    if (points.empty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QColor line = Theme::color(color());
    if (showGradient_)
        fillArea(painter, SparklineGeometry::areaPath(points, plot), plot, line, 0.3, 0.05);
    strokeLine(painter, SparklineGeometry::linePath(points), line);
    painter.setPen(Qt::NoPen);
    painter.setBrush(line);
    painter.drawEllipse(points.back(), dotDiameter / 2, dotDiameter / 2);
}

} // namespace tesmar
