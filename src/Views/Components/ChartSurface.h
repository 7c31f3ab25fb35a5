#pragma once

#include <initializer_list>

#include <QColor>
#include <QMargins>
#include <QPen>

class QAbstractAxis;
class QAbstractSeries;
class QAreaSeries;
class QChart;
class QChartView;
class QLineSeries;

namespace tesmar {

// The look the small Qt Charts of the screens share: the chart draws nothing behind its plot (the
// card shows through), has no legend of its own and no animation; the view is frameless,
// transparent, antialiased and never scrolls; grid lines are dashed hairlines.
namespace ChartSurface {

// A new chart in that look with the given margins around its plot.
QChart *plainChart(QMargins margins);
// Gives a chart view that look: no frame, no background, no scroll bars, no keyboard focus.
void prepareView(QChartView &view);
// The grid lines: dashed hairlines in the catalogue's chart grid colour (read anew per call, so
// callers re-apply it when the appearance changes).
QPen gridPen();

// Adds `x` at the bottom and `y` at the leading side, without axis lines and with captions in the
// caption font, and attaches every series to both.
void addAxes(QChart &chart, QAbstractAxis *x, QAbstractAxis *y, std::initializer_list<QAbstractSeries *> series);
// Grid lines and captions of the axes in the current appearance.
void styleAxes(std::initializer_list<QAbstractAxis *> axes);
// A line over its shaded area in `color`: the line `width` wide with round caps and joins, the
// area filled from the colour at 30 % at the top to 5 % at the bottom.
void styleLineOverArea(QLineSeries &line, QAreaSeries &area, const QColor &color, double width);

} // namespace ChartSurface

} // namespace tesmar
