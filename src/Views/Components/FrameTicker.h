#pragma once

#include <functional>

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;
class QWindow;

namespace tesmar {

// The frames of an endless animation of one widget, at a modest rate and only while someone can
// see them: the widget is shown and its window is neither hidden nor minimised and is exposed by
// the window system. Off screen no timer runs; back on screen the frames resume where the time
// since start() says, so a loop keeps its pace.
//
// The widget owns the ticker. `frame` is called for each frame, asks for the repaint of what
// moved and returns how many milliseconds it wants to wait for the next one: an animation that
// slows down asks for fewer frames. The wait is never shorter than the interval.
class FrameTicker : public QObject {
    Q_OBJECT

public:
    FrameTicker(QWidget *widget, std::function<int()> frame, int intervalMs = defaultIntervalMs);

    // Starts the animation from time 0 (again, when it ran); stop() ends it.
    void start();
    void stop();
    // Started and not stopped, whether or not it is on screen now.
    bool isActive() const { return active_; }
    // Frames come now: active and on screen.
    bool isTicking() const { return timer_.isActive(); }
    // The shortest wait between two frames.
    // Milliseconds since start() (0 when not active).
    qint64 elapsedMs() const;
    int intervalMs() const { return intervalMs_; }

    // About 30 frames a second: smooth enough for a slow pulse, half the work of the display rate.
    static constexpr int defaultIntervalMs = 33;
    // How often a widget scrolled out of its view is looked at again.
    static constexpr int scrolledAwayMs = 250;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool onScreen() const;
    // Scrolled out of its view: no part of it lies within all the widgets around it.
    bool scrolledAway() const;
    void watchWindow();
    void reconsider();

    QWidget *widget_;
    std::function<int()> frame_;
    int intervalMs_;
    QTimer timer_;
    QElapsedTimer clock_;
    bool active_ = false;
    QPointer<QWidget> window_;
    QPointer<QWindow> handle_;
};

} // namespace tesmar
