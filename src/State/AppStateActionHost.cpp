#include "State/AppStateActionHost.h"

#include <cstdio>

#include "Models/CurrentProblem.h"
#include "Platform/AppPaths.h"
#include "Platform/BackgroundTask.h"
#include "Platform/NetworkUtils.h"
#include "Platform/NotificationPosting.h"
#include "Services/DatabaseService.h"
#include "Services/HealthCheckService.h"
#include "State/AppState.h"

namespace tesmar {

const int AppStateActionHost::defaultFirstCheckWaitMs = static_cast<int>(HealthCheckService::checkDeadline * 1000.0) + 750;

AppStateActionHost::AppStateActionHost(AppState &state, Hooks hooks, QObject *parent)
    : QObject(parent), state_(state), hooks_(std::move(hooks))
{
    if (!hooks_.networkInfo)
        hooks_.networkInfo = [] { return NetworkUtils::getNetworkInfo(); };
    connect(&state_, &AppState::latestSpeedTestChanged, this, &AppStateActionHost::onLatestSpeedTestChanged);

    checkedSinceMonitoringBegan_ = state_.latestMetric().has_value() && !state_.monitoredElsewhere();
    firstCheckTimeout_.setSingleShot(true);
    // A check that does not report by its deadline is not waited for any longer: the status is
    // told without it.
    connect(&firstCheckTimeout_, &QTimer::timeout, this, &AppStateActionHost::releaseFirstCheckWaiters);
    connect(&state_, &AppState::latestMetricChanged, this, [this] {
        // A sample of this Tesmar's own loop (not one read back while another monitors); a takeover
        // empties it.
        checkedSinceMonitoringBegan_ = state_.latestMetric().has_value() && !state_.monitoredElsewhere();
        onLoopChanged();
    });
    connect(&state_, &AppState::isMonitoringChanged, this, [this] {
        // The check before a pause tells of an earlier moment: after it, the first of the resumed
        // loop's is awaited again.
        if (state_.isMonitoring())
            checkedSinceMonitoringBegan_ = false;
        onLoopChanged();
    });
    connect(&state_, &AppState::storeStatusChanged, this, &AppStateActionHost::onLoopChanged);
}

bool AppStateActionHost::isMonitoring() const { return state_.isMonitoring(); }

void AppStateActionHost::setMonitoring(bool enabled) { state_.setMonitoring(enabled); }

bool AppStateActionHost::monitoredElsewhere() const { return state_.monitoredElsewhere(); }

QString AppStateActionHost::monitoredOn() const { return state_.monitoredElsewhere() ? state_.storeStatus().monitoredOn : QString(); }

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
    facts.monitoredOn = monitoredOn();
    facts.monitoring = state_.isMonitoring() && !facts.monitoredElsewhere;
    if (const std::optional<NetworkMetric> &latest = state_.latestMetric()) {
        facts.lastCheckReachedInternet = latest->internetReachable;
        facts.ssid = latest->ssid;
    }
    facts.problem = CurrentProblem::worstOngoing(state_.recentEvents());
    facts.link = linkType();
    return facts;
}

bool AppStateActionHost::awaitsFirstCheck() const
{
    // The loop runs here (its timer is armed) and has a check to run.
    return !checkedSinceMonitoringBegan_ && state_.isMonitoring() && !state_.monitoredElsewhere()
        && state_.healthCheckService() && state_.nextCheckDue().has_value();
}

void AppStateActionHost::whenFirstCheckDone(std::function<void()> ready)
{
    if (!awaitsFirstCheck()) {
        ready();
        return;
    }
    firstCheckWaiters_.push_back(std::move(ready));
    // One bound for all who wait: the first check started at the latest when the first of them
    // came (at once, when the loop starts), so it has reported by then or never will.
    if (!firstCheckTimeout_.isActive())
        firstCheckTimeout_.start(hooks_.firstCheckWaitMs);
}

void AppStateActionHost::onLoopChanged()
{
    if (!firstCheckWaiters_.empty() && !awaitsFirstCheck())
        releaseFirstCheckWaiters();
}

void AppStateActionHost::releaseFirstCheckWaiters()
{
    firstCheckTimeout_.stop();
    auto waiters = std::move(firstCheckWaiters_);
    firstCheckWaiters_.clear();
    for (auto &waiter : waiters)
        waiter();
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
