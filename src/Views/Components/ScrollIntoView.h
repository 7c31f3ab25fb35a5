#pragma once

#include <Qt>

class QScrollArea;
class QWidget;

namespace tesmar {

// Brings a widget into view in the scroll area around it: once the layouts that its appearance set
// off have settled, the nearest scroll area whose page holds it scrolls, smoothly and no further
// than needed, until the widget is wholly visible (its top, when it is taller than the view; its
// leading edge, when it is wider). Both directions: a page scrolls down, a strip of chips sideways.
class ScrollIntoView {
public:
    ScrollIntoView() = delete;

    // From the event loop; nothing when the widget is gone or hidden by then, or no scroll area
    // holds it.
    static void request(QWidget *target, int margin = 24);

    // The scroll position that shows `target` in `area`, with `margin` around it where there is room.
    static int positionShowing(const QScrollArea &area, const QWidget &target, int margin,
        Qt::Orientation orientation = Qt::Vertical);
    // Whether `area` is still gliding to a position asked for.
    static bool isGliding(const QScrollArea &area);
    // The nearest scroll area whose page holds `target`.
    static QScrollArea *areaAround(const QWidget &target);
};

} // namespace tesmar
