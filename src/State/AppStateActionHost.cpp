#include "State/AppStateActionHost.h"

#include <cstdio>

#include "Models/CurrentProblem.h"
#include "Platform/AppPaths.h"
#include "Platform/BackgroundTask.h"
#include "Platform/NetworkUtils.h"
#include "Platform/NotificationPosting.h"
#include "Services/DatabaseService.h"
#include "State/AppState.h"

namespace tesmar {

AppStateActionHost::AppStateActionHost(AppState &state, Hooks hooks, QObject *parent)
    : QObject(parent), state_(state), hooks_(std::move(hooks))
{
    if (!hooks_.networkInfo)
        hooks_.networkInfo = [] { return NetworkUtils::getNetworkInfo(); };
    connect(&state_, &AppState::latestSpeedTestChanged, this, &AppStateActionHost::onLatestSpeedTestChanged);
}

bool AppStateActionHost::isMonitoring() const { return state_.isMonitoring(); }

void AppStateActionHost::setMonitoring(bool enabled) { state_.setMonitoring(enabled); }

bool AppStateActionHost::monitoredElsewhere() const { return state_.monitoredElsewhere(); }

void AppStateActionHost::runSpeedTest(std::function<void(std::optional<SpeedTestResult>)> done)
{
    // The application's own test: started unless one runs, and joined when one does. Its result
    // is published (and stored) by the state like that of any test.
    state_.runSpeedTest();
    if (!state_.isSpeedTestRunning()) {
        BackgroundTask::deliverLater(this, [done = std::move(done)] { done(std::nullopt); });
        return;
    }
    speedTestWaiters_.push_back(std::move(done));
}

// The state ends a test by clearing its running flag and then publishing the result.
void AppStateActionHost::onLatestSpeedTestChanged()
{
    if (speedTestWaiters_.empty() || state_.isSpeedTestRunning())
        return;
    const std::optional<SpeedTestResult> result = state_.latestSpeedTest();
    auto waiters = std::move(speedTestWaiters_);
    speedTestWaiters_.clear();
    for (auto &waiter : waiters)
        waiter(result);
}

ActionHost::ConnectionFacts AppStateActionHost::connectionFacts() const
{
    ConnectionFacts facts;
    const std::optional<NetworkInfo> info = hooks_.networkInfo();
    facts.hasDefaultRoute = info && info->interfaceName.has_value();
    // Checks of another Tesmar's, read from the store, tell nothing this one can vouch for now.
    facts.monitoredElsewhere = state_.monitoredElsewhere();
    facts.monitoring = state_.isMonitoring() && !facts.monitoredElsewhere;
    if (const std::optional<NetworkMetric> &latest = state_.latestMetric()) {
        facts.lastCheckReachedInternet = latest->internetReachable;
        facts.ssid = latest->ssid;
    }
    facts.problem = CurrentProblem::worstOngoing(state_.recentEvents());
    facts.link = linkType();
    return facts;
}

ConnectionType AppStateActionHost::linkType() const { return state_.linkType(); }

ConnectionType AppStateActionHost::interfaceLink(const QString &interfaceName) const
{
    return state_.interfaceLink(interfaceName);
}

QString AppStateActionHost::databasePath() const
{
    if (const DatabaseService *store = state_.databaseService())
        return store->path();
    return AppPaths::databasePath();
}

AppSettings AppStateActionHost::settings() const { return state_.settings(); }

void AppStateActionHost::openDashboard()
{
    if (hooks_.openDashboard) {
        hooks_.openDashboard();
        return;
    }
    std::printf("[Actions] There is no dashboard to open (no display)\n");
    std::fflush(stdout);
}

void AppStateActionHost::revealFile(const QString &path)
{
    if (hooks_.revealFile)
        hooks_.revealFile(path);
}

void AppStateActionHost::notify(const QString &identifier, const QString &title, const QString &body)
{
    if (hooks_.notifier)
        hooks_.notifier->post(identifier, title, body, state_.settings().playNotificationSounds);
}

} // namespace tesmar
