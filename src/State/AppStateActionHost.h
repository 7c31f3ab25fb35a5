#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QObject>

#include "Actions/ActionHost.h"
#include "Platform/NetworkInfo.h"

namespace tesmar {

class AppState;
class NotificationPosting;

// The running application as the action service sees it: the monitoring loop and the speed test
// of the one AppState (a speed-test action joins the test that runs rather than starting a second
// one beside it), the connection as the routing table, the loop's last sample and the events under
// way tell it, and the desktop through the hooks the application gives.
class AppStateActionHost : public QObject, public ActionHost {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void()> openDashboard;
        std::function<void(const QString &path)> revealFile;
        NotificationPosting *notifier = nullptr; // must outlive the host
        // The routing table's view (default: NetworkUtils::getNetworkInfo()).
        std::function<std::optional<NetworkInfo>()> networkInfo;
    };

    AppStateActionHost(AppState &state, Hooks hooks, QObject *parent = nullptr);

    bool isMonitoring() const override;
    void setMonitoring(bool enabled) override;
    bool monitoredElsewhere() const override;
    void runSpeedTest(std::function<void(std::optional<SpeedTestResult>)> done) override;
    ConnectionFacts connectionFacts() const override;
    ConnectionType linkType() const override;
    ConnectionType interfaceLink(const QString &interfaceName) const override;
    QString databasePath() const override;
    AppSettings settings() const override;
    void openDashboard() override;
    void revealFile(const QString &path) override;
    void notify(const QString &identifier, const QString &title, const QString &body) override;

private:
    void onLatestSpeedTestChanged();

    AppState &state_;
    Hooks hooks_;
    std::vector<std::function<void(std::optional<SpeedTestResult>)>> speedTestWaiters_;
};

} // namespace tesmar
