#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

class QObject;
class QThreadPool;

namespace tesmar {

// Runs blocking work (name lookups, reading large files) on a thread pool and hands the result back
// to the thread of a context object.
//
// The hand-back goes to a small receiver object that is a child of the context: when the context is
// destroyed first, the receiver goes with it and the result is dropped. So `deliver` runs at most
// once, on the context's thread, and never after the context is gone. `work` itself must not touch
// the context or any other object of that thread.
class BackgroundTask {
public:
    // Must be called on the context's thread, which runs an event loop. `work` runs on `pool` (the
    // global pool when null); `deliver(result)` then runs on the context's thread. A null context
    // runs nothing.
    template <typename Work, typename Deliver>
    static void run(QObject *context, Work work, Deliver deliver, QThreadPool *pool = nullptr)
    {
        using Result = std::invoke_result_t<Work &>;
        std::shared_ptr<Channel> channel = open(context);
        if (!channel)
            return;
        start(pool, [channel, work = std::move(work), deliver = std::move(deliver)]() mutable {
            Result result = work();
            post(channel, [deliver = std::move(deliver), result = std::move(result)]() mutable {
                deliver(std::move(result));
            });
        });
    }

    // The same, but `work` runs on a thread of its own, started now from the calling thread. It
    // inherits that thread's network namespace (a pooled thread keeps the one it was made in) and
    // holds no pool thread while it blocks for long. The thread is detached: `work` must end by
    // itself (give it a cancel flag that the context's destructor sets).
    template <typename Work, typename Deliver>
    static void runOnOwnThread(QObject *context, Work work, Deliver deliver)
    {
        using Result = std::invoke_result_t<Work &>;
        std::shared_ptr<Channel> channel = open(context);
        if (!channel)
            return;
        startThread([channel, work = std::move(work), deliver = std::move(deliver)]() mutable {
            Result result = work();
            post(channel, [deliver = std::move(deliver), result = std::move(result)]() mutable {
                deliver(std::move(result));
            });
        });
    }

    // Runs `fn` on the context's thread from its event loop, unless the context is destroyed first.
    // `fn` may destroy the context. Must be called on the context's thread.
    static void deliverLater(QObject *context, std::function<void()> fn);

    // A pool for lookups that can block for seconds (resolver time-outs), kept apart from the
    // global pool so that a slow resolver never starves other background work.
    static QThreadPool *lookupPool();

private:
    struct Channel;
    class Receiver;
    static std::shared_ptr<Channel> open(QObject *context);
    static void post(const std::shared_ptr<Channel> &channel, std::function<void()> onContextThread);
    static void start(QThreadPool *pool, std::function<void()> job);
    static void startThread(std::function<void()> job);
};

} // namespace tesmar
