#pragma once

#include <functional>

#include <QTimer>

#include "Platform/Nl80211.h"

class QObject;
class QThreadPool;

namespace tesmar {

// Reads the Wi-Fi link on a worker pool, at once and then once per interval, for a service that
// lives on the main thread. A reading that is still under way when the next one is due is not
// doubled. Each reading is handed to `deliver` on the owner's thread; none arrives once the owner
// is gone.
class WiFiLinkPoller {
public:
    using ReadLink = std::function<Nl80211::LinkQuery()>;
    using Deliver = std::function<void(const Nl80211::LinkQuery &)>;

    // `read` runs on `pool` (the global pool when null); a null `read` reads nothing.
    WiFiLinkPoller(QObject *owner, ReadLink read, QThreadPool *pool, Deliver deliver);

    // Reads at once, then every `interval` seconds (a running timer is restarted with the new
    // interval). Intervals are held to 0.1 s … 1 day; one that is not finite is `fallbackInterval`.
    void start(double interval, double fallbackInterval);
    void stop() { timer_.stop(); }
    bool isRunning() const { return timer_.isActive(); }
    int intervalMs() const { return timer_.interval(); }

    // Starts one reading unless one is under way (what each timer tick does).
    void readNow();

private:
    QObject *owner_;
    ReadLink read_;
    QThreadPool *pool_;
    Deliver deliver_;
    QTimer timer_;
    bool reading_ = false;
};

} // namespace tesmar
