#pragma once

#include <functional>

class QWidget;

namespace tesmar {

// Keeps a view's rendering in step with its state without drawing while it is off screen: a change
// marks the view stale and, while the view is visible (and its window not minimised), queues one
// refresh for the next turn of the event loop (several changes in one turn draw once). A hidden
// view, or one in a minimised window, stays stale and catches up when it is shown.
//
// The view calls schedule() on a change, shown() from its showEvent, and markCurrent() at the
// start of its own refresh (which may also be called directly).
class VisibleRefresh {
public:
    VisibleRefresh(QWidget *view, std::function<void()> refresh);

    void schedule();
    void shown();
    void markCurrent() { stale_ = false; }
    bool isStale() const { return stale_; }

    // Shown, in a window that is not minimised.
    static bool onScreen(const QWidget *view);

private:
    QWidget *view_;
    std::function<void()> refresh_;
    bool stale_ = true;
    bool queued_ = false;
};

} // namespace tesmar
