#pragma once

#include <QMargins>
#include <QPen>

class QChart;
class QChartView;

namespace tesmar {

// The look the small Qt Charts of the screens share: the chart draws nothing behind its plot (the
// card shows through), has no legend of its own and no animation; the view is frameless,
// transparent, antialiased and never scrolls; grid lines are dashed hairlines.
namespace ChartSurface {

// A new chart in that look with the given margins around its plot.
QChart *plainChart(QMargins margins);
// Gives a chart view that look.
void prepareView(QChartView &view);
// The grid lines: dashed hairlines in the catalogue's chart grid colour (read anew per call, so
// callers re-apply it when the appearance changes).
QPen gridPen();

} // namespace ChartSurface

} // namespace tesmar
