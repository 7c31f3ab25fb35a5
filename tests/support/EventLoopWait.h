#pragma once

#include <functional>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace tesmar::test {

// Runs the event loop until `done` holds or `limitMs` has passed (a guard against a hang, not a
// measurement). Returns whether `done` holds.
inline bool waitUntil(const std::function<bool()> &done, int limitMs = 20000)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    poll.start();
    loop.exec();
    return done();
}

// Runs the event loop until the calls posted to it before (a QTimer::singleShot of 0 ms, a queued
// signal) have run: a call posted now runs after them. `limitMs` guards against a hang. Returns
// whether they ran.
inline bool runPostedCalls(int limitMs = 20000)
{
    bool reached = false;
    QTimer::singleShot(0, [&reached] { reached = true; });
    return waitUntil([&reached] { return reached; }, limitMs);
}

// Runs the event loop for `ms` milliseconds.
inline void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace tesmar::test
