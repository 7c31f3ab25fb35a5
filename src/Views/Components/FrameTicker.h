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
// The widget owns the ticker; `frame` is called on each tick and asks for the repaint of what
// moved.
class FrameTicker : public QObject {
    Q_OBJECT

public:
    FrameTicker(QWidget *widget, std::function<void()> frame, int intervalMs = defaultIntervalMs);

    // Starts the animation from time 0 (again, when it ran); stop() ends it.
    void start();
    void stop();
    // Started and not stopped, whether or not it is on screen now.
    bool isActive() const { return active_; }
    // Frames come now: active and on screen.
    bool isTicking() const { return timer_.isActive(); }
    // Milliseconds since start() (0 when not active).
    qint64 elapsedMs() const;
    int intervalMs() const { return timer_.interval(); }

    // About 30 frames a second: smooth enough for a slow pulse, half the work of the display rate.
    static constexpr int defaultIntervalMs = 33;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool onScreen() const;
    void watchWindow();
    void reconsider();

    QWidget *widget_;
    std::function<void()> frame_;
    QTimer timer_;
    QElapsedTimer clock_;
    bool active_ = false;
    QPointer<QWidget> window_;
    QPointer<QWindow> handle_;
};

} // namespace tesmar
