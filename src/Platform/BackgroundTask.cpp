#include "Platform/BackgroundTask.h"

#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QThreadPool>

namespace tesmar {

// Shared by the worker and the receiver. The worker posts to the receiver only while holding the
// mutex and only while the receiver exists; the receiver's destructor clears the pointer under the
// same mutex. Once posted, the event belongs to the receiver: Qt drops it if the receiver is
// destroyed before it runs.
struct BackgroundTask::Channel {
    std::mutex mutex;
    QObject *receiver = nullptr;
};

class BackgroundTask::Receiver final : public QObject {
public:
    Receiver(std::shared_ptr<Channel> channel, QObject *context) : QObject(context), channel_(std::move(channel))
    {
        std::lock_guard lock(channel_->mutex);
        channel_->receiver = this;
    }

    ~Receiver() override
    {
        std::lock_guard lock(channel_->mutex);
        channel_->receiver = nullptr;
    }

private:
    std::shared_ptr<Channel> channel_;
};

std::shared_ptr<BackgroundTask::Channel> BackgroundTask::open(QObject *context)
{
    if (!context)
        return {};
    Q_ASSERT_X(context->thread() == QThread::currentThread(), "BackgroundTask::run",
        "must be called on the context's thread");
    if (context->thread() != QThread::currentThread())
        return {};
    auto channel = std::make_shared<Channel>();
    new Receiver(channel, context);
    return channel;
}

void BackgroundTask::post(const std::shared_ptr<Channel> &channel, std::function<void()> onContextThread)
{
    std::lock_guard lock(channel->mutex);
    QObject *receiver = channel->receiver;
    if (!receiver)
        return;
    QMetaObject::invokeMethod(
        receiver,
        [receiver, fn = std::move(onContextThread)]() {
            // Detach first: the delivery may destroy the context, which must not take the receiver
            // (whose event is running) with it.
            receiver->setParent(nullptr);
            fn();
            receiver->deleteLater();
        },
        Qt::QueuedConnection);
}

void BackgroundTask::deliverLater(QObject *context, std::function<void()> fn)
{
    if (std::shared_ptr<Channel> channel = open(context))
        post(channel, std::move(fn));
}

void BackgroundTask::start(QThreadPool *pool, std::function<void()> job)
{
    (pool ? pool : QThreadPool::globalInstance())->start(std::move(job));
}

void BackgroundTask::startThread(std::function<void()> job)
{
    try {
        std::thread(job).detach();
    } catch (const std::system_error &error) {
        // No thread to be had: the pool still runs the job (the job itself is intact).
        std::printf("[BackgroundTask] Could not start a thread: %s\n", error.what());
        std::fflush(stdout);
        start(nullptr, std::move(job));
    }
}

QThreadPool *BackgroundTask::lookupPool()
{
    // Never destroyed: a lookup still hanging in the resolver must not hold up the process's exit.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(16);
        p->setExpiryTimeout(30'000);
        return p;
    }();
    return pool;
}

} // namespace tesmar
