#pragma once

#include <algorithm>
#include <cmath>

#include <QRect>
#include <QRegion>

namespace tesmar {

// Qt's raster engine splits any fill or image it draws over 96 lines or more into parts for its
// thread pool and waits for them. For the small repaints of an animation frame, handing those
// parts to other threads and waking up again costs more than the drawing itself; drawn in strips
// lower than that, the work stays on the painting thread.
//
// `paint` is called with each rectangle of `region`, cut into strips of at most `paintStripLines`
// device lines (`region` in logical pixels, `devicePixelRatio` the painter's). Clip to the strip
// and draw what lies in it: with a plain rectangle as its clip the engine also takes its direct
// path for unscaled images and solid fills.
inline constexpr int paintStripLines = 64;

template<typename Paint>
void forEachPaintStrip(const QRegion &region, double devicePixelRatio, Paint &&paint)
{
    const int lines = std::max(1, static_cast<int>(std::floor(paintStripLines / std::max(1.0, devicePixelRatio))));
    for (const QRect &r : region) {
        for (int top = r.top(); top <= r.bottom(); top += lines)
            paint(QRect(r.left(), top, r.width(), std::min(lines, r.bottom() + 1 - top)));
    }
}

} // namespace tesmar
