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
    struct Channel;

public:
    // Must be called on the context's thread, which runs an event loop. `work` runs on `pool` (the
    // global pool when null); `deliver(result)` then runs on the context's thread. A null context
    // runs nothing.
    template <typename Work, typename Deliver>
    static void run(QObject *context, Work work, Deliver deliver, QThreadPool *pool = nullptr)
    {
        using Result = std::invoke_result_t<Work &>;
        Handoff handoff(context);
        if (!handoff.isOpen())
            return;
        start(pool, [handoff, work = std::move(work), deliver = std::move(deliver)]() mutable {
            Result result = work();
            handoff.post([deliver = std::move(deliver), result = std::move(result)]() mutable {
                deliver(std::move(result));
            });
        });
    }

    // The way back to a context's thread for work that ends on a thread of its own choosing: one
    // result, posted once. Made on the context's thread (which runs an event loop); copies share it.
    class Handoff {
    public:
        explicit Handoff(QObject *context);
        // False for a null context (or one of another thread): posting then does nothing.
        bool isOpen() const { return channel_ != nullptr; }
        // From any thread: runs `onContextThread` there, from its event loop, unless the context
        // has been destroyed by then. `onContextThread` may destroy the context.
        void post(std::function<void()> onContextThread) const;

    private:
        std::shared_ptr<Channel> channel_;
    };

    // Runs `fn` on the context's thread from its event loop, unless the context is destroyed first.
    // `fn` may destroy the context. Must be called on the context's thread.
    static void deliverLater(QObject *context, std::function<void()> fn);

    // A pool for lookups that can block for seconds (resolver time-outs), kept apart from the
    // global pool so that a slow resolver never starves other background work.
    static QThreadPool *lookupPool();
    // A few threads for the names of a trace's hops (reverse lookups): a resolver that leaves them
    // unanswered holds these, never the lookup pool (the health checks' probes resolve on threads
    // of their own, NameLookup's).
    static QThreadPool *hopNamePool();

private:
    class Receiver;
    static void start(QThreadPool *pool, std::function<void()> job);
};

} // namespace tesmar
