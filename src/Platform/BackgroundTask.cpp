#include "Platform/BackgroundTask.h"

#include <mutex>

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

BackgroundTask::Handoff::Handoff(QObject *context)
{
    if (!context)
        return;
    Q_ASSERT_X(context->thread() == QThread::currentThread(), "BackgroundTask::Handoff",
        "must be made on the context's thread");
    if (context->thread() != QThread::currentThread())
        return;
    channel_ = std::make_shared<Channel>();
    new Receiver(channel_, context);
}

void BackgroundTask::Handoff::post(std::function<void()> onContextThread) const
{
    if (!channel_)
        return;
    std::lock_guard lock(channel_->mutex);
    QObject *receiver = channel_->receiver;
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
    Handoff(context).post(std::move(fn));
}

void BackgroundTask::start(QThreadPool *pool, std::function<void()> job)
{
    (pool ? pool : QThreadPool::globalInstance())->start(std::move(job));
}

namespace {

// A pool for lookups, never destroyed: a lookup still hanging in the resolver must not hold up the
// process's exit.
QThreadPool *lookupThreads(int count)
{
    auto *pool = new QThreadPool;
    pool->setMaxThreadCount(count);
    pool->setExpiryTimeout(30'000);
    return pool;
}

} // namespace

QThreadPool *BackgroundTask::lookupPool()
{
    static QThreadPool *pool = lookupThreads(16);
    return pool;
}

QThreadPool *BackgroundTask::hopNamePool()
{
    static QThreadPool *pool = lookupThreads(4);
    return pool;
}

} // namespace tesmar
