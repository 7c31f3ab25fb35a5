#pragma once

#include <algorithm>
#include <cmath>

#include <QPointF>
#include <QRectF>
#include <QRegion>

namespace tesmar {

// Whether `point` lies within the rounded rectangle `rect` with corners of `radius`.
inline bool insideRoundedRect(QPointF point, const QRectF &rect, double radius)
{
    radius = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
    if (!rect.contains(point))
        return false;
    // The nearest point of the rectangle whose corners are the centres of the corner arcs.
    const QPointF nearest(std::clamp(point.x(), rect.left() + radius, rect.right() - radius),
        std::clamp(point.y(), rect.top() + radius, rect.bottom() - radius));
    return std::hypot(point.x() - nearest.x(), point.y() - nearest.y()) <= radius;
}

// Whether every pixel of `region` lies within the rounded rectangle (it is convex, so a rectangle
// is inside when its four corners are).
inline bool insideRoundedRect(const QRegion &region, const QRectF &rect, double radius)
{
    for (const QRect &r : region) {
        const QRectF f(r);
        for (const QPointF corner : {f.topLeft(), f.topRight(), f.bottomLeft(), f.bottomRight()})
            if (!insideRoundedRect(corner, rect, radius))
                return false;
    }
    return true;
}

} // namespace tesmar
