#include "Services/WiFiLinkPoller.h"

#include "Platform/BackgroundTask.h"
#include "Utilities/PollingInterval.h"

namespace tesmar {

WiFiLinkPoller::WiFiLinkPoller(QObject *owner, ReadLink read, QThreadPool *pool, Deliver deliver)
    : owner_(owner), read_(std::move(read)), pool_(pool), deliver_(std::move(deliver))
{
    QObject::connect(&timer_, &QTimer::timeout, owner_, [this] { readNow(); });
}

void WiFiLinkPoller::start(double interval, double fallbackInterval)
{
    readNow();
    timer_.start(pollingIntervalMs(interval, fallbackInterval));
}

void WiFiLinkPoller::readNow()
{
    if (reading_ || !read_)
        return;
    reading_ = true;
    BackgroundTask::run(
        owner_, [read = read_] { return read(); },
        [this](Nl80211::LinkQuery reading) {
            reading_ = false;
            deliver_(reading);
        },
        pool_);
}

} // namespace tesmar
