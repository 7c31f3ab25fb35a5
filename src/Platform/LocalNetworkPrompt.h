#pragma once

#include <memory>

#include <QDBusConnection>
#include <QObject>

namespace tesmar {

class AvahiBrowser;

// The short look at the local network that Tesmar takes at launch: a DNS-SD browse of "_http._tcp"
// through the Avahi daemon, stopped after a few seconds. Linux asks no permission for local network
// access, so there is no prompt to provoke; the browse only tells, in the log, whether service
// discovery works here.
//
// The browse runs only when the daemon already runs (its bus name has an owner): nothing here
// starts the daemon through bus activation, and without it nothing happens. No datagram is sent
// by this process.
class LocalNetworkPrompt : public QObject {
    Q_OBJECT
public:
    // `bus`: where the daemon lives (the system bus in the application).
    explicit LocalNetworkPrompt(const QDBusConnection &bus, QObject *parent = nullptr);
    ~LocalNetworkPrompt() override;

    // Starts the browse, which ends by itself after `browseMs`. Does nothing while one runs.
    void start(int browseMs = defaultBrowseMs);
    bool isBrowsing() const { return browser_ != nullptr; }

    static constexpr int defaultBrowseMs = 5000;
    static constexpr const char *serviceType = "_http._tcp";

signals:
    // The browse has ended (stopped after its time, or never started for want of a daemon).
    void finished(bool browsed);

private:
    void startBrowsing(int browseMs);
    void stopBrowsing();

    QDBusConnection bus_;
    std::unique_ptr<AvahiBrowser> browser_;
    bool checking_ = false;
    bool readyLogged_ = false;
};

} // namespace tesmar
