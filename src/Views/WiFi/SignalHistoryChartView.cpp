#include "Views/WiFi/SignalHistoryChartView.h"

#include <cmath>

#include <QAreaSeries>
#include <QChart>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QValueAxis>

#include "Views/Components/ChartSurface.h"
#include "Views/Components/Theme.h"

namespace tesmar {

namespace {

qint64 milliseconds(double seconds)
{
    const double ms = std::floor(seconds * 1000.0);
    return std::isfinite(ms) && std::abs(ms) < 1e15 ? static_cast<qint64>(ms) : 0;
}

} // namespace

// The chart is handed over at construction: a view made without one makes a default chart that
// setChart() would release but never delete.
SignalHistoryChartView::SignalHistoryChartView(QWidget *parent)
    : QChartView(ChartSurface::plainChart(QMargins(0, 4, 4, 0)), parent)
{
    setObjectName(QStringLiteral("signalHistoryChart"));
    ChartSurface::prepareView(*this);
    setFixedHeight(150);
    QChart *chart = this->chart();

    // The area reaches from the line down to the bottom of the scale.
    upper_ = new QLineSeries(this);
    lower_ = new QLineSeries(this);
    area_ = new QAreaSeries(upper_, lower_);
    line_ = new QLineSeries;
    chart->addSeries(area_);
    chart->addSeries(line_);

    axisX_ = new QDateTimeAxis;
    axisX_->setFormat(QStringLiteral("HH:mm:ss"));
    axisX_->setTickCount(5);
    axisY_ = new QValueAxis;
    axisY_->setRange(-100, -20);
    axisY_->setTickCount(5);
    axisY_->setLabelFormat(QStringLiteral("%d"));
    ChartSurface::addAxes(*chart, axisX_, axisY_, {area_, line_});

    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, &SignalHistoryChartView::applyTheme);
    applyTheme();
    render(SignalHistoryModel{});
}

void SignalHistoryChartView::render(const SignalHistoryModel &model)
{
    QList<QPointF> points, floor;
    points.reserve(static_cast<qsizetype>(model.points.size()));
    for (const SignalHistoryModel::Point &p : model.points) {
        const double x = double(milliseconds(p.seconds));
        points.append(QPointF(x, p.rssi));
        floor.append(QPointF(x, model.yMin));
    }
    line_->replace(points);
    upper_->replace(points);
    lower_->replace(floor);

    const QDateTime from = QDateTime::fromMSecsSinceEpoch(milliseconds(model.fromSeconds));
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(milliseconds(model.toSeconds));
    if (from < to)
        axisX_->setRange(from, to);
    axisY_->setRange(model.yMin, model.yMax);
}

int SignalHistoryChartView::plottedPointCount() const { return static_cast<int>(line_->count()); }

std::pair<double, double> SignalHistoryChartView::yRange() const { return {axisY_->min(), axisY_->max()}; }

void SignalHistoryChartView::applyTheme()
{
    ChartSurface::styleLineOverArea(*line_, *area_, Theme::primaryPurple(), 2);
    ChartSurface::styleAxes({axisX_, axisY_});
    viewport()->update();
}

} // namespace tesmar
