#include "Views/Components/VisibleRefresh.h"

#include <QTimer>
#include <QWidget>

namespace tesmar {

VisibleRefresh::VisibleRefresh(QWidget *view, std::function<void()> refresh)
    : view_(view), refresh_(std::move(refresh))
{
}

void VisibleRefresh::schedule()
{
    stale_ = true;
    if (queued_ || !view_->isVisible())
        return;
    queued_ = true;
    QTimer::singleShot(0, view_, [this] {
        queued_ = false;
        if (stale_)
            refresh_();
    });
}

void VisibleRefresh::shown()
{
    if (stale_)
        refresh_();
}

} // namespace tesmar
