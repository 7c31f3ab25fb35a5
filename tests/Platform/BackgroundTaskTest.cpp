#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <semaphore>

#include <QObject>
#include <QThread>
#include <QThreadPool>

#include "Platform/BackgroundTask.h"
#include "support/EventLoopWait.h"

using namespace tesmar;

TEST(BackgroundTask, WorkRunsOffTheThreadAndTheResultComesBackOnIt)
{
    QObject context;
    QThread *workThread = nullptr;
    QThread *deliverThread = nullptr;
    int calls = 0;
    int value = 0;
    BackgroundTask::run(
        &context,
        [&workThread] {
            workThread = QThread::currentThread();
            return 42;
        },
        [&](int result) {
            ++calls;
            value = result;
            deliverThread = QThread::currentThread();
        });
    EXPECT_TRUE(test::waitUntil([&] { return calls > 0; }));
    test::spin(20);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(value, 42);
    EXPECT_NE(workThread, QThread::currentThread());
    EXPECT_EQ(deliverThread, QThread::currentThread());
    EXPECT_TRUE(context.children().isEmpty()); // the receiver is gone once it has delivered
}

TEST(BackgroundTask, NothingIsDeliveredAfterTheContextIsDestroyed)
{
    // The work is held until the context has gone, then finishes and tries to hand back.
    std::binary_semaphore release(0);
    std::atomic<bool> workDone = false;
    int calls = 0;
    auto context = std::make_unique<QObject>();
    BackgroundTask::run(
        context.get(),
        [&] {
            release.acquire();
            workDone = true;
            return 1;
        },
        [&](int) { ++calls; });
    context.reset();
    release.release();
    EXPECT_TRUE(test::waitUntil([&] { return workDone.load(); }));
    test::spin(50);
    EXPECT_EQ(calls, 0);
}

TEST(BackgroundTask, ContextDestroyedWhileTheResultIsQueuedGetsNothing)
{
    std::atomic<bool> workDone = false;
    int calls = 0;
    auto context = std::make_unique<QObject>();
    BackgroundTask::run(
        context.get(),
        [&] {
            workDone = true;
            return 1;
        },
        [&](int) { ++calls; });
    // Wait for the work without running the event loop, so the result sits in the queue.
    while (!workDone)
        QThread::yieldCurrentThread();
    QThreadPool::globalInstance()->waitForDone();
    context.reset();
    test::spin(50);
    EXPECT_EQ(calls, 0);
}

TEST(BackgroundTask, DeliveryMayDestroyTheContext)
{
    auto *context = new QObject;
    int calls = 0;
    BackgroundTask::deliverLater(context, [&] {
        ++calls;
        delete context;
    });
    EXPECT_EQ(calls, 0); // never inside the call
    EXPECT_TRUE(test::waitUntil([&] { return calls > 0; }));
    test::spin(20);
    EXPECT_EQ(calls, 1);
}
