#include "Views/Components/FrameTicker.h"

#include <algorithm>

#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace tesmar {

FrameTicker::FrameTicker(QWidget *widget, std::function<int()> frame, int intervalMs)
    : QObject(widget), widget_(widget), frame_(std::move(frame)), intervalMs_(std::max(1, intervalMs))
{
    timer_.setSingleShot(true);
    // On time, never early: a coarse timer may fire a little before the frame it waits for is worth
    // drawing, which would cost a wake-up for nothing and hold the frame back by an interval.
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(intervalMs_);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (!onScreen()) {
            reconsider();
            return;
        }
        // Scrolled out of its view: nothing to draw, so the loop only looks again now and then (the
        // animation follows the clock, so it is in step once it shows again).
        const int wait = scrolledAway() ? std::max(intervalMs_, scrolledAwayMs) : frame_();
        timer_.start(std::max(intervalMs_, wait));
    });
    widget_->installEventFilter(this);
}

void FrameTicker::start()
{
    active_ = true;
    clock_.start();
    watchWindow();
    reconsider();
}

void FrameTicker::stop()
{
    active_ = false;
    timer_.stop();
}

qint64 FrameTicker::elapsedMs() const
{
    return active_ ? clock_.elapsed() : 0;
}

bool FrameTicker::onScreen() const
{
    if (!widget_->isVisible())
        return false;
    const QWidget *window = widget_->window();
    if (window->isMinimized())
        return false;
    const QWindow *handle = window->windowHandle();
    return handle && handle->isVisible() && handle->isExposed();
}

bool FrameTicker::scrolledAway() const
{
    // Whether none of the widget lies within every widget around it: a rectangle carried up the
    // parents, which costs far less each frame than the region Qt computes for what shows.
    QRect r = widget_->rect();
    for (const QWidget *w = widget_; w->parentWidget() && !w->isWindow() && !r.isEmpty(); w = w->parentWidget())
        r = r.translated(w->pos()) & w->parentWidget()->rect();
    return r.isEmpty();
}

void FrameTicker::watchWindow()
{
    QWidget *window = widget_->window();
    if (window != window_) {
        if (window_)
            window_->removeEventFilter(this);
        window_ = window;
        if (window_ && window_ != widget_)
            window_->installEventFilter(this);
    }
    QWindow *handle = window ? window->windowHandle() : nullptr;
    if (handle != handle_) {
        if (handle_)
            handle_->removeEventFilter(this);
        handle_ = handle;
        if (handle_)
            handle_->installEventFilter(this);
    }
}

void FrameTicker::reconsider()
{
    if (active_ && onScreen()) {
        if (!timer_.isActive())
            timer_.start(intervalMs_);
    } else {
        timer_.stop();
    }
}

bool FrameTicker::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
    case QEvent::WindowStateChange:
    case QEvent::Expose:
    case QEvent::PlatformSurface:
        if (active_) {
            if (watched == widget_ || watched == window_)
                watchWindow();
            // After the event has been handled, when the new state is in force.
            QMetaObject::invokeMethod(this, [this] { reconsider(); }, Qt::QueuedConnection);
        }
        break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tesmar
