#include "Views/Components/ChartSurface.h"

#include <QChart>
#include <QChartView>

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
}

QPen ChartSurface::gridPen()
{
    QPen pen(Theme::chartGridLine(), 1);
    pen.setCosmetic(true);
    pen.setDashPattern({4, 4});
    return pen;
}

} // namespace tesmar
