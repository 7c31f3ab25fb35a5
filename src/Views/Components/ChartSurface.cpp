#include "Views/Components/ChartSurface.h"

#include <QAbstractAxis>
#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QLineSeries>

#include "Views/Components/Theme.h"

namespace tesmar {

QChart *ChartSurface::plainChart(QMargins margins)
{
    auto *chart = new QChart;
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    chart->setPlotAreaBackgroundVisible(false);
    chart->setMargins(margins);
    chart->setBackgroundRoundness(0);
    chart->setAnimationOptions(QChart::NoAnimation);
    return chart;
}

void ChartSurface::prepareView(QChartView &view)
{
    view.setRenderHint(QPainter::Antialiasing);
    view.setFrameShape(QFrame::NoFrame);
    view.setBackgroundBrush(Qt::NoBrush);
    view.setStyleSheet(QStringLiteral("background: transparent"));
    view.viewport()->setAutoFillBackground(false);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Nothing in a chart answers keys: the plot is no stop for Tab.
    view.setFocusPolicy(Qt::NoFocus);
    view.viewport()->setFocusPolicy(Qt::NoFocus);
}

QPen ChartSurface::gridPen()
{
    QPen pen(Theme::chartGridLine(), 1);
    pen.setCosmetic(true);
    pen.setDashPattern({4, 4});
    return pen;
}

void ChartSurface::addAxes(QChart &chart, QAbstractAxis *x, QAbstractAxis *y, std::initializer_list<QAbstractSeries *> series)
{
    for (QAbstractAxis *axis : {x, y}) {
        axis->setLineVisible(false);
        axis->setLabelsFont(Theme::fontCaption());
    }
    chart.addAxis(x, Qt::AlignBottom);
    chart.addAxis(y, Qt::AlignLeft);
    for (QAbstractSeries *s : series) {
        s->attachAxis(x);
        s->attachAxis(y);
    }
}

void ChartSurface::styleAxes(std::initializer_list<QAbstractAxis *> axes)
{
    for (QAbstractAxis *axis : axes) {
        axis->setGridLinePen(gridPen());
        axis->setLabelsColor(Theme::textSecondary());
    }
}

void ChartSurface::styleLineOverArea(QLineSeries &line, QAreaSeries &area, const QColor &color, double width)
{
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    line.setPen(pen);

    QLinearGradient fill(0, 0, 0, 1);
    fill.setCoordinateMode(QGradient::ObjectBoundingMode);
    QColor top = color;
    top.setAlphaF(0.3f * color.alphaF());
    QColor bottom = color;
    bottom.setAlphaF(0.05f * color.alphaF());
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    area.setBrush(fill);
    area.setPen(Qt::NoPen);
}

} // namespace tesmar
