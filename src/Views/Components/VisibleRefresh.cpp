#include "Views/Components/VisibleRefresh.h"

#include <QTimer>
#include <QWidget>

namespace tesmar {

VisibleRefresh::VisibleRefresh(QWidget *view, std::function<void()> refresh)
    : view_(view), refresh_(std::move(refresh))
{
}

bool VisibleRefresh::onScreen(const QWidget *view)
{
    // A minimised window keeps its widgets "visible"; restoring it shows them again (showEvent).
    return view->isVisible() && !view->window()->isMinimized();
}

void VisibleRefresh::schedule()
{
    stale_ = true;
    if (queued_ || !onScreen(view_))
        return;
    queued_ = true;
    QTimer::singleShot(0, view_, [this] {
        queued_ = false;
        if (stale_ && onScreen(view_))
            refresh_();
    });
}

void VisibleRefresh::shown()
{
    if (stale_)
        refresh_();
}

} // namespace tesmar
