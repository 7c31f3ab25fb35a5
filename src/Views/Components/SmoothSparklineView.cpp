#include "Views/Components/SmoothSparklineView.h"

#include <QPainter>
#include <QRadialGradient>

#include "Views/Components/SparklineGeometry.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ViewNumbers.h"

namespace tesmar {

SmoothSparklineView::SmoothSparklineView(std::vector<double> data, NamedColor color, double lineWidth, QWidget *parent)
    : QWidget(parent), data_(std::move(data)), color_(std::move(color)),
      lineWidth_(std::clamp(ViewNumbers::finiteOr(lineWidth, 2.5), 0.5, 20.0))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAttribute(Qt::WA_TranslucentBackground);
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void SmoothSparklineView::setData(std::vector<double> data)
{
    data_ = std::move(data);
    update();
}

void SmoothSparklineView::setColor(NamedColor color)
{
    color_ = std::move(color);
    update();
}

QRectF SmoothSparklineView::plotRect() const
{
    const double inset = std::max(dotDiameter / 2 + glowRadius, lineWidth_ / 2);
    return QRectF(rect()).adjusted(inset, inset, -inset, -inset);
}

void SmoothSparklineView::paintEvent(QPaintEvent *)
{
    const QRectF plot = plotRect();
    const std::vector<QPointF> points = SparklineGeometry::points(data_, plot);
    if (points.empty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QColor line = Theme::color(color_);
    auto faded = [&line](double opacity) {
        QColor c = line;
        c.setAlphaF(static_cast<float>(line.alphaF() * opacity));
        return c;
    };

    QLinearGradient fill(QPointF(0, plot.top()), QPointF(0, plot.bottom()));
    fill.setColorAt(0, faded(0.25));
    fill.setColorAt(1, faded(0.02));
    painter.fillPath(SparklineGeometry::smoothAreaPath(points, plot), fill);

    painter.setPen(QPen(line, lineWidth_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(SparklineGeometry::smoothLinePath(points));

    const QPointF end = points.back();
    const double outer = dotDiameter / 2 + glowRadius;
    QRadialGradient glow(end, outer);
    glow.setColorAt(0, faded(0.5));
    glow.setColorAt(dotDiameter / 2 / outer, faded(0.35));
    glow.setColorAt(1, faded(0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(end, outer, outer);
    painter.setBrush(line);
    painter.drawEllipse(end, dotDiameter / 2, dotDiameter / 2);
}

} // namespace tesmar
