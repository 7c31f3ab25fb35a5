#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QObject>
#include <QTimer>

#include "Actions/ActionHost.h"
#include "Platform/NetworkInfo.h"

namespace tesmar {

class AppState;
class NotificationPosting;

// The running application as the action service sees it: the monitoring loop and the speed test
// of the one AppState (a speed-test action joins the test that runs rather than starting a second
// one beside it), the connection as the routing table, the loop's last sample and the events under
// way tell it (a status asked before the loop's first check waits for that check), and the desktop
// through the hooks the application gives.
class AppStateActionHost : public QObject, public ActionHost {
    Q_OBJECT
public:
    // A check's own deadline, and a little for its sample to be judged.
    static const int defaultFirstCheckWaitMs;

    struct Hooks {
        std::function<void()> openDashboard;
        std::function<void(const QString &path)> revealFile;
        NotificationPosting *notifier = nullptr; // must outlive the host
        // The routing table's view (default: NetworkUtils::getNetworkInfo()).
        std::function<std::optional<NetworkInfo>()> networkInfo;
        // How long a status waits at most for the loop's first check.
        int firstCheckWaitMs = defaultFirstCheckWaitMs;
    };

    AppStateActionHost(AppState &state, Hooks hooks, QObject *parent = nullptr);

    bool isMonitoring() const override;
    void setMonitoring(bool enabled) override;
    bool monitoredElsewhere() const override;
    QString monitoredOn() const override;
    void runSpeedTest(std::function<void(std::optional<SpeedTestResult>)> done) override;
    ConnectionFacts connectionFacts() const override;
    void whenFirstCheckDone(std::function<void()> ready) override;
    ConnectionType linkType() const override;
    ConnectionType interfaceLink(const QString &interfaceName) const override;
    QString databasePath() const override;
    AppSettings settings() const override;
    void openDashboard() override;
    void revealFile(const QString &path) override;
    void notify(const QString &identifier, const QString &title, const QString &body) override;

private:
    void onLatestSpeedTestChanged();
    // Whether a check of the loop is coming and none has completed since monitoring began here.
    bool awaitsFirstCheck() const;
    // The state changed: the callers waiting for the first check hear once there is nothing more
    // to wait for.
    void onLoopChanged();
    void releaseFirstCheckWaiters();

    AppState &state_;
    Hooks hooks_;
    std::vector<std::function<void(std::optional<SpeedTestResult>)>> speedTestWaiters_;
    // The loop has completed a check since monitoring (re)began here: before that its last check,
    // if any, tells of an earlier moment or of another Tesmar's.
    bool checkedSinceMonitoringBegan_ = false;
    std::vector<std::function<void()>> firstCheckWaiters_;
    QTimer firstCheckTimeout_;
};

} // namespace tesmar
