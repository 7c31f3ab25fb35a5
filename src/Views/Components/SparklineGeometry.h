#pragma once

#include <vector>

#include <QPainterPath>
#include <QPointF>
#include <QRectF>

namespace tesmar {

// Where a mini chart's points lie in a rectangle, and the paths drawn through them. Pure functions.
//
// With n values, value i sits at x = left + W × i / (n − 1) and y = top + H × (1 − (v − min) / range),
// so the first point is on the left edge, the last on the right edge, the largest value on the top
// edge and the smallest on the bottom edge. A flat series (range 0) is drawn along the bottom edge.
// Values that are not finite numbers are left out; fewer than two values give no points.
struct SparklineGeometry {
    static std::vector<QPointF> points(const std::vector<double> &values, const QRectF &rect);

    // Straight segments through the points.
    static QPainterPath linePath(const std::vector<QPointF> &points);
    // The area under the straight line: from the bottom-left corner through the points to the
    // bottom-right corner, closed.
    static QPainterPath areaPath(const std::vector<QPointF> &points, const QRectF &rect);

    // Cubic curves through the points, each with its control points at the middle x of its segment
    // at the heights of its two ends, so the curve leaves and enters every point horizontally and
    // never overshoots a point vertically.
    static QPainterPath smoothLinePath(const std::vector<QPointF> &points);
    // The area under the smooth curve, closed along the bottom edge.
    static QPainterPath smoothAreaPath(const std::vector<QPointF> &points, const QRectF &rect);
};

} // namespace tesmar
