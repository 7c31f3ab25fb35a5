#include "Views/Components/SparklineGeometry.h"

#include <algorithm>
#include <cmath>

namespace tesmar {

namespace {

void addCurves(QPainterPath &path, const std::vector<QPointF> &points)
{
    for (std::size_t i = 1; i < points.size(); ++i) {
        const QPointF &q = points[i - 1];
        const QPointF &p = points[i];
        const double m = (q.x() + p.x()) / 2;
        path.cubicTo(QPointF(m, q.y()), QPointF(m, p.y()), p);
    }
}

} // namespace

std::vector<QPointF> SparklineGeometry::points(const std::vector<double> &values, const QRectF &rect)
{
    std::vector<double> finite;
    finite.reserve(values.size());
    std::copy_if(values.begin(), values.end(), std::back_inserter(finite), [](double v) { return std::isfinite(v); });
    if (finite.size() < 2)
        return {};
    const auto [lowest, highest] = std::minmax_element(finite.begin(), finite.end());
    const double minimum = *lowest;
    // The difference of two finite doubles can still overflow (1e308 − −1e308); then scale in halves.
    double range = *highest - minimum;
    const bool halved = !std::isfinite(range);
    if (halved)
        range = *highest / 2 - minimum / 2;
    if (range == 0)
        range = 1;
    const double width = std::isfinite(rect.width()) ? std::max(0.0, rect.width()) : 0.0;
    const double height = std::isfinite(rect.height()) ? std::max(0.0, rect.height()) : 0.0;
    const double left = std::isfinite(rect.left()) ? rect.left() : 0.0;
    const double top = std::isfinite(rect.top()) ? rect.top() : 0.0;
    const double last = static_cast<double>(finite.size() - 1);
    std::vector<QPointF> result;
    result.reserve(finite.size());
    for (std::size_t i = 0; i < finite.size(); ++i) {
        const double share = halved ? (finite[i] / 2 - minimum / 2) / range : (finite[i] - minimum) / range;
        result.emplace_back(left + width * static_cast<double>(i) / last, top + height * (1 - share));
    }
    return result;
}

QPainterPath SparklineGeometry::linePath(const std::vector<QPointF> &points)
{
    QPainterPath path;
    if (points.empty())
        return path;
    path.moveTo(points.front());
    for (std::size_t i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    return path;
}

QPainterPath SparklineGeometry::areaPath(const std::vector<QPointF> &points, const QRectF &rect)
{
    QPainterPath path;
    if (points.empty())
        return path;
    path.moveTo(rect.left(), rect.bottom());
    for (const QPointF &p : points)
        path.lineTo(p);
    path.lineTo(rect.right(), rect.bottom());
    path.closeSubpath();
    return path;
}

QPainterPath SparklineGeometry::smoothLinePath(const std::vector<QPointF> &points)
{
    QPainterPath path;
    if (points.empty())
        return path;
    path.moveTo(points.front());
    addCurves(path, points);
    return path;
}

QPainterPath SparklineGeometry::smoothAreaPath(const std::vector<QPointF> &points, const QRectF &rect)
{
    QPainterPath path;
    if (points.empty())
        return path;
    path.moveTo(rect.left(), rect.bottom());
    path.lineTo(points.front());
    addCurves(path, points);
    path.lineTo(rect.right(), rect.bottom());
    path.closeSubpath();
    return path;
}

} // namespace tesmar
