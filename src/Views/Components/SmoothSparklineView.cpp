#include "Views/Components/SmoothSparklineView.h"

#include <QPainter>
#include <QRadialGradient>

#include "Views/Components/SparklineGeometry.h"
#include "Views/Components/Theme.h"

namespace tesmar {

SmoothSparklineView::SmoothSparklineView(std::vector<double> data, NamedColor color, double lineWidth, QWidget *parent)
    : SparklineBase(std::move(data), std::move(color), lineWidth, 2.5, parent)
{
}

QRectF SmoothSparklineView::plotRect() const
{
    const double inset = std::max(dotDiameter / 2 + glowRadius, lineWidth() / 2);
    return QRectF(rect()).adjusted(inset, inset, -inset, -inset);
}

void SmoothSparklineView::paintEvent(QPaintEvent *)
{
    const QRectF plot = plotRect();
    const std::vector<QPointF> points = SparklineGeometry::points(data(), plot);
    if (points.empty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QColor line = Theme::color(color());
    fillArea(painter, SparklineGeometry::smoothAreaPath(points, plot), plot, line, 0.25, 0.02);
    strokeLine(painter, SparklineGeometry::smoothLinePath(points), line);

    const QPointF end = points.back();
    const double outer = dotDiameter / 2 + glowRadius;
    QRadialGradient glow(end, outer);
    glow.setColorAt(0, faded(line, 0.5));
    glow.setColorAt(dotDiameter / 2 / outer, faded(line, 0.35));
    glow.setColorAt(1, faded(line, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(end, outer, outer);
    painter.setBrush(line);
    painter.drawEllipse(end, dotDiameter / 2, dotDiameter / 2);
}

} // namespace tesmar
