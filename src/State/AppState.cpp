#include "State/AppState.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <utility>

#include <QPointer>
#include <QTextStream>

#include "Models/LinkWording.h"
#include "Platform/DesktopNotifications.h"
#include "Platform/NotificationPosting.h"
#include "Services/DatabaseService.h"
#include "Services/EventDetectionService.h"
#include "Services/HealthCheckService.h"
#include "Services/SpeedTestService.h"
#include "Services/StoredEventLinks.h"
#include "State/SingleMonitor.h"
#include "State/StoreFollower.h"
#include "State/StoredSettings.h"
#include "Utilities/DateFormatters.h"
#include "Utilities/Uuid.h"

namespace tesmar {

AppState::AppState(QObject *parent) : AppState(Dependencies{}, parent) {}

AppState::AppState(Dependencies dependencies, QObject *parent)
    : QObject(parent),
      clock_(dependencies.clock ? *dependencies.clock : SystemTimeProvider::shared())
{
    // The settings as stored, followed from now on.
    StoredSettings::Options followed;
    followed.checkIntervalMs = dependencies.storedSettingsCheckMs;
    storedSettings_ = std::make_unique<StoredSettings>(followed);
    const bool settingsFromStore = !dependencies.settings;
    settingsFromStore_ = settingsFromStore;
    const AppSettingsInspection &stored = storedSettings_->current();
    takenUp_ = stored.settings;
    settings_ = settingsFromStore ? takenUp_ : *dependencies.settings;
    if (settingsFromStore && stored.stored && !stored.readable)
        QTextStream(stdout) << "[Settings] The stored settings cannot be used: every setting takes its default, the probe "
                               "targets included, and no history is deleted until a data retention is chosen"
                            << Qt::endl;
    connect(storedSettings_.get(), &StoredSettings::changed, this, &AppState::applyStoredSettings);
    healthCheckInterval_ = settings_.effectiveHealthCheckInterval();
    setupServices(dependencies);
    HistoryRetention::Options retention;
    retention.standMs = dependencies.retentionStandMs;
    retention.firstPruneDelayMs = dependencies.firstPruneDelayMs;
    retention_ = std::make_unique<HistoryRetention>(*storedSettings_, storeWriter_.get(), clock_, retention);
    connect(retention_.get(), &HistoryRetention::inForceChanged, this, &AppState::retentionInForceChanged);
    connect(retention_.get(), &HistoryRetention::historyDeleted, this, &AppState::storedHistoryDeleted);
    startLoopWhenMonitoring_ = dependencies.startLoop;
    if (takeMonitorLock(dependencies)) {
        // The monitor alone may find the store new (before its thread makes it).
        std::optional<qint64> newHistory;
        if (settingsFromStore && databaseService_)
            newHistory = retention_->beginNewHistoryIfAbsent(databaseService_->path(), settings_);
        // Given before the store's thread opens it: the store found empty then bears it.
        if (newHistory)
            storeWriter_->markNewHistory(*newHistory);
        if (dependencies.startLoop)
            startHealthCheckTimer();
        loadRecentData();
        if (storeFollower_)
            storeFollower_->setFollowing(true);
        retention_->startPruning();
    } else {
        readStoredHistory();
    }
}

AppState::~AppState() = default;

void AppState::setupServices(Dependencies &d)
{
    if (!d.makeStore)
        d.makeStore = [](TimeProviding &clock) { return std::make_unique<DatabaseService>(clock); };
    if (!d.makeNetworkMonitor)
        d.makeNetworkMonitor = [](TimeProviding &clock) { return std::make_unique<NetworkMonitorService>(clock); };
    if (!d.makeHealthCheck)
        d.makeHealthCheck = [](const AppSettings &settings, TimeProviding &clock) {
            return std::make_unique<HealthCheckService>(settings, clock);
        };
    if (!d.makeSpeedTest)
        d.makeSpeedTest = [](const AppSettings &settings, TimeProviding &clock) {
            return std::make_unique<SpeedTestService>(settings, clock);
        };
    if (!d.makeNotifier)
        d.makeNotifier = [] { return std::make_unique<DesktopNotifications>(); };
    interfaceLink_ = d.interfaceLink ? std::move(d.interfaceLink) : StoredEventLinks::systemLink;

    // The store is opened, read and written on a thread of its own (StoreWriter), never here.
    databaseService_ = d.makeStore(clock_);
    if (databaseService_) {
        StoreWriterOptions options;
        options.settleMs = d.storeSettleMs;
        storeWriter_ = std::make_unique<StoreWriter>(databaseService_->path(), options);
        connect(storeWriter_.get(), &StoreWriter::statusChanged, this, &AppState::storeStatusChanged);
        // Looked at as often as the monitor lock.
        storeFollower_ = std::make_unique<StoreFollower>(*storeWriter_, clock_,
            StoreFollower::Reading{1, static_cast<int>(recentEventsLimit)}, d.monitorLockRetryMs, this);
        connect(storeFollower_.get(), &StoreFollower::newHistoryDue, this, [this] {
            // As a first start: the folder (when it went too), then the settings of a new history.
            databaseService_->makeFolder();
            if (!settingsFromStore_)
                return;
            // The store is closed until the follower asks it to start: the one it makes then, found
            // empty, bears the mark.
            if (const std::optional<qint64> mark = retention_->beginNewHistoryIfAbsent(databaseService_->path(), settings_))
                storeWriter_->markNewHistory(*mark);
        });
        connect(storeFollower_.get(), &StoreFollower::historyFollowed, this, &AppState::showFollowedHistory);
        // After the follower's own handler, which asks for the reading of the file followed: a test
        // that completes from now on is saved into that file after it was read.
        connect(storeWriter_.get(), &StoreWriter::fileFollowed, this, [this](const StoreWriter::Followed &followed) {
            if (followed.change != StoreWriter::FileChange::none && followed.change != StoreWriter::FileChange::logRemoved)
                speedTestsAtFollow_ = speedTestsCompleted_;
        });
    }
    networkMonitor_ = d.makeNetworkMonitor(clock_);
    eventDetectionService_ = std::make_unique<EventDetectionService>(settings_);
    healthCheckService_ = d.makeHealthCheck(settings_, clock_);
    speedTestService_ = d.makeSpeedTest(settings_, clock_);
    notifier_ = d.makeNotifier();
    if (notifier_) {
        QPointer<AppState> self(this);
        notifier_->setActivationHandler([self](const QString &identifier, const QString &token) {
            if (self)
                emit self->notificationActivated(identifier, token);
        });
    }
    if (networkMonitor_) {
        connect(networkMonitor_.get(), &NetworkMonitorService::currentPathChanged, this, &AppState::updateLinkType);
        networkMonitor_->start();
    }
}

void AppState::updateLinkType()
{
    const std::optional<NetworkMonitorService::Path> path = networkMonitor_->currentPath();
    // A path that is down names no link: the one last in use is still the one to speak of.
    if (!path || !path->satisfied || path->type == linkType_)
        return;
    linkType_ = path->type;
    // Events detected from now on are written down in the words of this link.
    if (eventDetectionService_)
        eventDetectionService_->setLink(linkType_);
    emit linkTypeChanged();
}

ConnectionType AppState::interfaceLink(const QString &interfaceName) const
{
    return interfaceLink_ ? interfaceLink_(interfaceName) : ConnectionType::unknown;
}

void AppState::startHealthCheckTimer()
{
    loopStarted_ = true;
    healthCheckTimer_.stop();
    // The first tick runs from the event loop, after construction has finished.
    QMetaObject::invokeMethod(this, &AppState::performHealthCheck, Qt::QueuedConnection);
    healthCheckTimer_.setTimerType(Qt::PreciseTimer);
    healthCheckTimer_.setInterval(intervalMilliseconds());
    connect(&healthCheckTimer_, &QTimer::timeout, this, &AppState::healthCheckTimerFired, Qt::UniqueConnection);
    timerArmedUptime_ = clock_.uptimeSeconds();
    healthCheckTimer_.start();
}

void AppState::healthCheckTimerFired()
{
    // A wait shortened to keep the phase is followed by whole intervals again.
    timerArmedUptime_ = clock_.uptimeSeconds();
    if (healthCheckTimer_.interval() != intervalMilliseconds())
        healthCheckTimer_.start(intervalMilliseconds());
    performHealthCheck();
}

void AppState::rephaseHealthCheckTimer()
{
    const double now = clock_.uptimeSeconds();
    const double from = lastCheckUptime_.value_or(timerArmedUptime_);
    // Within one interval of now: the new interval may be shorter than the time already waited.
    const double elapsed = std::clamp(now - from, 0.0, healthCheckInterval_);
    const double wait = healthCheckInterval_ - elapsed;
    timerArmedUptime_ = now - elapsed;
    healthCheckTimer_.start(static_cast<int>(std::lround(wait * 1000.0)));
}

std::optional<Date> AppState::nextCheckDue() const
{
    if (!healthCheckTimer_.isActive())
        return std::nullopt;
    const ClockReading now = readClocks(clock_);
    return addSeconds(now.date, healthCheckInterval_ - (now.uptime - timerArmedUptime_));
}

int AppState::millisecondsUntilNextCheck() const { return healthCheckTimer_.isActive() ? healthCheckTimer_.remainingTime() : -1; }

int AppState::intervalMilliseconds() const
{
    return static_cast<int>(std::lround(healthCheckInterval_ * 1000.0));
}

void AppState::performHealthCheck()
{
    if (!healthCheckService_ || !isMonitoring_ || monitoredElsewhere())
        return;
    const quint64 tick = ++ticksStarted_;
    const ClockReading started = readClocks(clock_);
    noteClockSet(started);
    lastCheckUptime_ = started.uptime;
    ticksAwaited_.emplace(tick, AwaitedTick{started, std::nullopt});
    QPointer<AppState> self(this);
    healthCheckService_->runHealthCheck([self, tick](const NetworkMetric &metric) {
        if (self)
            self->receiveSample(tick, metric);
    });
    judgeSamplesInOrder();
}

void AppState::noteClockSet(const ClockReading &now)
{
    const std::optional<ClockReading> last = std::exchange(lastCheckReading_, now);
    if (!last)
        return;
    const double set = clockSetBetween(*last, now);
    if (set == 0.0)
        return;
    // Samples are dated by the clock as it is now; the checks under way, and the events, go on by
    // the time that passed.
    QTextStream(stdout) << "[AppState] The clock was set " << (set > 0 ? "ahead" : "back") << " by "
                        << DateFormatters::formatDuration(std::round(std::abs(set)))
                        << ": samples are dated by it from now on; checks and events under way are timed by the time "
                           "that passed"
                        << Qt::endl;
}

void AppState::receiveSample(quint64 tick, const NetworkMetric &metric)
{
    const auto awaited = ticksAwaited_.find(tick);
    if (awaited == ticksAwaited_.end())
        return; // given up on (logged then)
    awaited->second.sample = metric;
    judgeSamplesInOrder();
}

void AppState::judgeSamplesInOrder()
{
    // Checks overlap while probes wait for their time-outs, so a check can finish after one that
    // started later. Each sample stands for the moment its check started: it waits until every
    // earlier check has reported, so the samples are judged, listed and stored in that order and
    // none is passed over. A check reports by its deadline; one that never does (a broken promise)
    // holds the others back only so long, by the time that passed.
    const double now = clock_.uptimeSeconds();
    while (!ticksAwaited_.empty()) {
        const auto first = ticksAwaited_.begin();
        if (!first->second.sample) {
            if (now - first->second.started.uptime <= maximumCheckWaitSeconds)
                return;
            std::printf("[AppState] Health check %llu never reported; going on without it\n",
                static_cast<unsigned long long>(first->first));
            std::fflush(stdout);
            ticksAwaited_.erase(first);
            continue;
        }
        const NetworkMetric sample = std::move(*first->second.sample);
        const double uptime = first->second.started.uptime;
        ticksAwaited_.erase(first);
        handleSample(sample, uptime);
    }
}

void AppState::handleSample(const NetworkMetric &metric, double uptime)
{
    latestMetric_ = metric;
    emit latestMetricChanged();

    recentMetrics_.push_back(metric);
    const Date cutoff = addSeconds(clock_.now(), -recentMetricsSeconds);
    // Samples dated later than this one were taken while the clock ran ahead: no part of the last hour.
    std::erase_if(recentMetrics_,
        [cutoff, &metric](const NetworkMetric &m) { return !(m.timestamp > cutoff) || metric.timestamp < m.timestamp; });
    emit recentMetricsChanged();

    updateNetworkStatus(metric);
    notificationGate_.noteSample(metric.timestamp);

    if (eventDetectionService_) {
        // Drops are counted in ticks of the interval the loop runs at.
        AppSettings detection = settings_;
        detection.healthCheckInterval = healthCheckInterval_;
        if (const auto event = eventDetectionService_->analyzeMetric(metric, recentMetrics_, detection, uptime))
            recordEvent(*event);
        recordEndedEvents();
    }

    storeMetric(metric);
}

void AppState::recordEvent(const NetworkEvent &event)
{
    recentEvents_.insert(recentEvents_.begin(), event);
    // Detected now, on the link in use: the one its details were written in.
    eventLinks_.set(event.id, linkType_);
    storeEvent(event);

    if (settings_.showNotifications && event.severity >= Severity::moderate && shouldShowNotification(event)) {
        // The cooldowns are waits: they go by the time that passed, whatever the wall clock is set to.
        const Date now = dateFromSecondsSince1970(clock_.uptimeSeconds());
        if (eventDetectionService_
            && notificationGate_.toldElsewhere(event, EventNotificationGate::conditionSince(event, *eventDetectionService_))) {
            // The outage the other session's Tesmar told of before this one took over, going on:
            // told once, and its end is told here.
            notificationGate_.recordNotification(event, now);
        } else if (notificationGate_.shouldNotify(event, now)) {
            showNotification(event);
            notificationGate_.recordNotification(event, now);
        }
    }
    if (event.eventType == EventType::connectionRestored)
        outageNotice_.clear(); // the outage is over, told or not

    if (recentEvents_.size() > recentEventsLimit) {
        recentEvents_.resize(recentEventsLimit);
        eventLinks_.keepOnly(recentEvents_);
    }
    emit recentEventsChanged();
}

void AppState::recordEndedEvents()
{
    bool listChanged = false;
    for (const NetworkEvent &ended : eventDetectionService_->takeEndedEvents()) {
        // Stored again with its end time: the row of the same id is replaced.
        storeEvent(ended);
        const auto listed = std::find_if(recentEvents_.begin(), recentEvents_.end(),
            [&](const NetworkEvent &e) { return e.id == ended.id; });
        if (listed != recentEvents_.end()) {
            *listed = ended;
            listChanged = true;
        }
        notificationGate_.clear(ended.eventType);
    }
    if (listChanged)
        emit recentEventsChanged();

    if (const auto restored = eventDetectionService_->takeConnectionRestored())
        recordEvent(*restored);
}

AppState::NetworkStatus AppState::statusFor(const NetworkMetric &metric)
{
    if (!metric.internetReachable)
        return NetworkStatus::offline;

    std::optional<double> latency;
    if (metric.gatewayLatencyMs && metric.internetLatencyMs)
        latency = (*metric.gatewayLatencyMs + *metric.internetLatencyMs) * 0.5;
    else if (metric.gatewayLatencyMs)
        latency = metric.gatewayLatencyMs;
    else if (metric.internetLatencyMs)
        latency = metric.internetLatencyMs;
    const double loss = metric.packetLossPercent;

    if (latency) {
        const double l = *latency;
        if (l < 50 && loss < 1)
            return NetworkStatus::excellent;
        if (l < 100 && loss < 2)
            return NetworkStatus::good;
        if (l < 200 && loss < 5)
            return NetworkStatus::fair;
        return NetworkStatus::poor;
    }
    if (loss < 1)
        return NetworkStatus::excellent;
    if (loss < 2)
        return NetworkStatus::good;
    if (loss < 5)
        return NetworkStatus::fair;
    return NetworkStatus::poor;
}

void AppState::updateNetworkStatus(const NetworkMetric &metric)
{
    currentStatus_ = statusFor(metric);
    emit currentStatusChanged();
}

bool AppState::notificationEnabled(EventType type, const AppSettings &s)
{
    switch (type) {
    case EventType::internetDrop: return s.notifyOnInternetDrop;
    case EventType::wifiDrop: return s.notifyOnWiFiDrop;
    case EventType::dnsDrop: return s.notifyOnDNSDrop;
    case EventType::latencyDip: return s.notifyOnHighLatency;
    case EventType::packetLossDip: return s.notifyOnPacketLoss;
    case EventType::httpDip: return s.notifyOnSlowHTTP;
    case EventType::connectionRestored: return s.notifyOnConnectionRestored;
    }
    return false;
}

bool AppState::shouldShowNotification(const NetworkEvent &event) const
{
    return notificationEnabled(event.eventType, settings_);
}

void AppState::showNotification(const NetworkEvent &event)
{
    if (!notifier_)
        return;
    UserNotification notification;
    notification.identifier = uuidText(event.id);
    const ConnectionType link = eventLinks_.of(event);
    notification.title = LinkWording::eventTitle(event.eventType, link);
    notification.body = LinkWording::eventDetails(event, link);
    notification.playSound = settings_.playNotificationSounds;
    // A drop is critical; the desktop may keep it on screen until it is dismissed.
    notification.urgency = isDrop(event.eventType) ? UserNotification::Urgency::critical : UserNotification::Urgency::normal;
    // An outage keeps one notice: its next drop and its restoration take the place of the last, so
    // "lost" does not stay beside "restored".
    if (isDrop(event.eventType)) {
        notification.replaces = std::exchange(outageNotice_, notification.identifier);
    } else if (event.eventType == EventType::connectionRestored) {
        notification.replaces = std::exchange(outageNotice_, QString());
    }
    notifier_->post(notification);
}

void AppState::storeMetric(const NetworkMetric &metric)
{
    if (storeWriter_)
        storeWriter_->saveMetric(metric);
}

void AppState::storeEvent(const NetworkEvent &event)
{
    if (storeWriter_)
        storeWriter_->saveEvent(event);
}

StoreWriter::Status AppState::storeStatus() const
{
    // Without a store there is nothing to save and nothing to report.
    static const StoreWriter::Status none = [] {
        StoreWriter::Status s;
        s.ready = true;
        s.saving = true;
        return s;
    }();
    StoreWriter::Status status = storeWriter_ ? storeWriter_->status() : none;
    status.monitoredElsewhere = monitoredElsewhere();
    if (status.monitoredElsewhere)
        status.monitoredOn = monitor_->otherComputer();
    return status;
}

bool AppState::monitoredElsewhere() const { return monitor_ && monitor_->monitoredElsewhere(); }

bool AppState::takeMonitorLock(const Dependencies &dependencies)
{
    if (!databaseService_)
        return true;
    SingleMonitor::Options options;
    options.lockRetryMs = dependencies.monitorLockRetryMs;
    options.historyRefreshMs = dependencies.storedHistoryRefreshMs;
    options.prepareToLock = [this] { databaseService_->makeFolder(); };
    monitor_ = std::make_unique<SingleMonitor>(databaseService_->path(), options, this);
    connect(monitor_.get(), &SingleMonitor::refreshDue, this, &AppState::readStoredHistory);
    connect(monitor_.get(), &SingleMonitor::takeOverDue, this, &AppState::takeOver);
    connect(monitor_.get(), &SingleMonitor::stoodDown, this, &AppState::standBy);
    connect(monitor_.get(), &SingleMonitor::otherComputerChanged, this, &AppState::storeStatusChanged);
    connect(monitor_.get(), &SingleMonitor::lockConfirmed, this, &AppState::endEventsLeftOpen);
    return monitor_->start();
}

void AppState::endEventsLeftOpen()
{
    if (!leftOpenEnding_)
        leftOpenEnding_.emplace();
    // This run's own events under way are not left open.
    std::vector<QUuid> following;
    if (eventDetectionService_) {
        for (const auto &[type, event] : eventDetectionService_->ongoingEvents())
            following.push_back(event.id);
    }
    QPointer<AppState> self(this);
    storeWriter_->endEventsLeftOpen(std::move(following), *leftOpenEnding_, [self](std::vector<DatabaseService::EndedEvent> ended) {
        if (self && !self->monitoredElsewhere())
            self->showEndedEvents(ended);
    });
}

void AppState::showEndedEvents(const std::vector<DatabaseService::EndedEvent> &ended)
{
    bool changed = false;
    for (const DatabaseService::EndedEvent &end : ended) {
        for (NetworkEvent &listed : recentEvents_) {
            if (listed.id == end.id && !listed.endTime) {
                listed.endTime = end.endTime;
                changed = true;
            }
        }
    }
    if (changed)
        emit recentEventsChanged();
}

void AppState::showFollowedHistory(StoreWriter::StartUp stored)
{
    // The history is the one in the file now at the path: its samples and events, with the events
    // this run follows (they are stored there when they end).
    recentMetrics_.clear();
    // The latest speed test is the newest that history holds, none when it holds none; but a test
    // completed since the file was followed is newer, and went into it after the reading.
    if (speedTestsCompleted_ == speedTestsAtFollow_ && stored.latestSpeedTest != latestSpeedTest_) {
        latestSpeedTest_ = stored.latestSpeedTest;
        emit latestSpeedTestChanged();
    }
    std::erase_if(recentEvents_, [this](const NetworkEvent &e) {
        if (!eventDetectionService_)
            return true;
        const auto &ongoing = eventDetectionService_->ongoingEvents();
        return std::none_of(ongoing.begin(), ongoing.end(), [&e](const auto &o) { return o.second.id == e.id; });
    });
    applyRecentData(std::move(stored), false);
    // (Its mark noted: the retention in force is the one for it.)
    retention_->sayPastRetention();
    emit storedHistoryDeleted();
    if (leftOpenEnding_)
        endEventsLeftOpen();
}

void AppState::readStoredHistory()
{
    // One reading at a time: on a slow store the next waits for its turn rather than queue behind.
    if (!storeWriter_ || !monitor_ || !monitor_->startReading())
        return;
    QPointer<AppState> self(this);
    storeWriter_->read(clock_.now(), 1, static_cast<int>(recentEventsLimit), [self](StoreWriter::StartUp stored) {
        // A reading that comes back once this state monitors is of no use: what it has read was
        // read again when monitoring began.
        if (self && self->monitor_->finishReading())
            self->showStoredHistory(std::move(stored));
    });
}

void AppState::showStoredHistory(StoreWriter::StartUp stored)
{
    retention_->noteHistoryMark(stored.historyMark);
    // The other Tesmar cleared or pruned the history when its oldest sample is gone.
    const bool deleted = oldestStoredSample_ && (!stored.oldestSample || *oldestStoredSample_ < *stored.oldestSample);
    oldestStoredSample_ = stored.oldestSample;

    // Nothing listed is of this state's own: the lists are the store's, as it holds them now (the
    // newest sample standing for the last check, which the other Tesmar made).
    const Date cutoff = addSeconds(clock_.now(), -recentMetricsSeconds);
    std::erase_if(stored.recentMetrics, [cutoff](const NetworkMetric &m) { return !(m.timestamp > cutoff); });
    if (stored.recentMetrics != recentMetrics_) {
        recentMetrics_ = std::move(stored.recentMetrics);
        emit recentMetricsChanged();
    }
    const std::optional<NetworkMetric> newest
        = recentMetrics_.empty() ? std::nullopt : std::optional<NetworkMetric>(recentMetrics_.back());
    if (newest != latestMetric_) {
        latestMetric_ = newest;
        emit latestMetricChanged();
        if (latestMetric_)
            updateNetworkStatus(*latestMetric_);
    }

    if (stored.recentEvents.size() > recentEventsLimit)
        stored.recentEvents.resize(recentEventsLimit);
    EventLinks links;
    StoredEventLinks finder(interfaceLink_);
    for (const NetworkEvent &e : stored.recentEvents) {
        const auto name = stored.eventInterfaces.find(e.id);
        if (name != stored.eventInterfaces.end())
            links.set(e.id, finder.ofInterface(name->second));
    }
    if (stored.recentEvents != recentEvents_ || links != eventLinks_) {
        recentEvents_ = std::move(stored.recentEvents);
        eventLinks_ = std::move(links);
        emit recentEventsChanged();
    }

    if (stored.latestSpeedTest != latestSpeedTest_ && !isSpeedTestRunning_) {
        latestSpeedTest_ = std::move(stored.latestSpeedTest);
        emit latestSpeedTestChanged();
    }
    emit recentDataLoaded();
    if (deleted)
        emit storedHistoryDeleted();
}

void AppState::takeOver()
{
    // As a start: a store that is not there any more begins a new history, the history is read
    // afresh and the loop starts, with nothing of its own listed before; the events the other left
    // open end once the lock has stood (endEventsLeftOpen()).
    const std::optional<qint64> newHistory = settingsFromStore_
        ? retention_->beginNewHistoryIfAbsent(databaseService_->path(), settings_)
        : std::nullopt;
    QPointer<AppState> self(this);
    storeWriter_->start(clock_.now(), 1, static_cast<int>(recentEventsLimit), [self, newHistory](StoreWriter::StartUp stored) {
        if (!self)
            return;
        self->monitor_->tookOver();
        self->storeFollower_->setFollowing(true);
        self->oldestStoredSample_.reset();
        emit self->storeStatusChanged();
        self->latestMetric_.reset();
        emit self->latestMetricChanged();
        // The status is this Tesmar's own from its first check on: the last one read was the
        // other's, perhaps of another computer.
        self->currentStatus_ = NetworkStatus::unknown;
        emit self->currentStatusChanged();
        self->recentMetrics_.clear();
        self->recentEvents_.clear();
        self->eventLinks_.clear();
        // The events that one left open were told of in its session.
        self->notificationGate_.takeOver(stored.leftOpen);
        self->applyRecentData(std::move(stored), false);
        // The store the start made bears the mark given just after it (read before it was given).
        if (newHistory)
            self->retention_->noteHistoryMark(newHistory);
        // What the other Tesmar's session stored until now is in force here from the start.
        self->takeUpStoredSettings();
        if (self->startLoopWhenMonitoring_) {
            if (self->isMonitoring_)
                self->startHealthCheckTimer();
            else
                self->loopStarted_ = true; // paused: it starts when monitoring resumes
        }
        self->retention_->startPruning();
    });
    // The store the start makes, when there was none, is the new history's: given once the start
    // has opened it (the store open until now, for reading, is the one that went).
    if (newHistory)
        storeWriter_->markNewHistory(*newHistory);
}

void AppState::standBy()
{
    // Another Tesmar monitors from now on: this one's loop stops at once. The samples of the checks
    // under way are not stored (that one measures the same moments), and the events this one
    // followed are neither ended nor stored again: that one ended them when it started, as left
    // open, and follows what still goes on itself. Detection and the notifications start afresh
    // when this one monitors again, as at a start.
    healthCheckTimer_.stop();
    loopStarted_ = false;
    if (leftOpenEnding_)
        std::exchange(leftOpenEnding_, std::nullopt)->cancel();
    storeFollower_->setFollowing(false);
    storeWriter_->standBy();
    ticksAwaited_.clear();
    retention_->stopPruning();
    if (eventDetectionService_) {
        eventDetectionService_ = std::make_unique<EventDetectionService>(settings_);
        eventDetectionService_->setLink(linkType_);
    }
    notificationGate_ = EventNotificationGate();
    outageNotice_.clear();
    oldestStoredSample_.reset();
    emit storeStatusChanged();
    readStoredHistory();
}

void AppState::loadRecentData()
{
    if (!storeWriter_)
        return;
    // The store's thread opens the file, ends the events the last run left open and reads the last
    // hour; the lists take them when they arrive, in front of what this run has seen meanwhile.
    QPointer<AppState> self(this);
    storeWriter_->start(clock_.now(), 1, static_cast<int>(recentEventsLimit), [self](StoreWriter::StartUp stored) {
        if (self)
            self->applyRecentData(std::move(stored));
    });
}

void AppState::applyRecentData(StoreWriter::StartUp stored, bool gradeFromStored)
{
    retention_->noteHistoryMark(stored.historyMark);
    // Samples: the stored ones (oldest first), then those of this run not among them.
    std::vector<NetworkMetric> metrics = std::move(stored.recentMetrics);
    for (const NetworkMetric &m : recentMetrics_) {
        if (std::none_of(metrics.begin(), metrics.end(), [&m](const NetworkMetric &s) { return s.id == m.id; }))
            metrics.push_back(m);
    }
    // The last hour: samples dated later than now were taken while the clock ran ahead.
    const Date now = clock_.now();
    const Date cutoff = addSeconds(now, -recentMetricsSeconds);
    std::erase_if(metrics, [cutoff, now](const NetworkMetric &m) { return !(m.timestamp > cutoff) || now < m.timestamp; });
    recentMetrics_ = std::move(metrics);
    emit recentMetricsChanged();

    // Events, newest first: those of this run, then the stored ones not among them.
    std::vector<NetworkEvent> events = std::move(recentEvents_);
    for (NetworkEvent &e : stored.recentEvents) {
        if (std::none_of(events.begin(), events.end(), [&e](const NetworkEvent &mine) { return mine.id == e.id; }))
            events.push_back(std::move(e));
    }
    if (events.size() > recentEventsLimit)
        events.resize(recentEventsLimit);
    recentEvents_ = std::move(events);
    // The stored events' links, from the interfaces their samples went over; this run's events keep
    // the link they were detected on.
    StoredEventLinks links(interfaceLink_);
    for (const NetworkEvent &e : recentEvents_) {
        if (eventLinks_.knows(e.id))
            continue;
        const auto name = stored.eventInterfaces.find(e.id);
        if (name != stored.eventInterfaces.end())
            eventLinks_.set(e.id, links.ofInterface(name->second));
    }
    eventLinks_.keepOnly(recentEvents_);
    emit recentEventsChanged();

    if (!latestSpeedTest_ && stored.latestSpeedTest) {
        latestSpeedTest_ = std::move(stored.latestSpeedTest);
        emit latestSpeedTestChanged();
    }
    if (gradeFromStored && !latestMetric_ && !recentMetrics_.empty())
        updateNetworkStatus(recentMetrics_.back());
    emit recentDataLoaded();
}

void AppState::takeUpStoredSettings(bool announce)
{
    announceTakeUp_ = announce;
    const bool changed = storedSettings_->check(true);
    announceTakeUp_ = true;
    // Unchanged, a retention that waits to stand may have stood by now.
    if (!changed)
        retention_->takeUp();
}

void AppState::applyStoredSettings()
{
    const AppSettingsInspection &stored = storedSettings_->current();
    const RetentionInForce before = retention_->inForce();
    retention_->takeUp();
    // As at start: only settings that can be read count; a file that cannot be used, or none,
    // changes nothing (and prunes nothing, HistoryRetention). Only the members changed in the file
    // are taken: a change in force for this run alone (settings that could not be saved) stays.
    if (!stored.stored || !stored.readable) {
        QTextStream(stdout) << "[Settings] " << (stored.stored ? "The stored settings cannot be used now" : "No settings are stored now")
                            << "; those in force stay as they were: " << inForceSummary(before) << Qt::endl;
        return;
    }
    QStringList members = AppSettings::differingMembers(takenUp_, stored.settings);
    takenUp_ = stored.settings;
    // A member this Tesmar is still saving was changed here after what the file holds of it (two
    // quick changes: the first save back, the second under way): what is in force stays.
    for (const QString &saving : storedSettings_->membersBeingSaved())
        members.removeAll(saving);
    const AppSettings next = AppSettings::withMembers(settings_, stored.settings, members);
    if (next == settings_)
        return;
    QStringList inForce = AppSettings::differingMembers(settings_, next);
    // The retention is in force once it prunes by it: one that waits to stand says so itself
    // (HistoryRetention), and one that prunes nothing says why when a prune comes.
    if (retention_->inForce().days != next.dataRetentionDays)
        inForce.removeAll(QStringLiteral("dataRetentionDays"));
    if (announceTakeUp_ && !inForce.isEmpty())
        QTextStream(stdout) << "[Settings] Now in force, as stored in " << storedSettings_->filePath() << ": "
                            << inForce.join(QStringLiteral(", ")) << Qt::endl;
    setSettings(next);
}

QString AppState::inForceSummary(const RetentionInForce &before) const
{
    const auto kept = [](const RetentionInForce &retention) {
        return !retention.days      ? QStringLiteral("all history kept")
            : *retention.days == 1 ? QStringLiteral("history kept 1 day")
                                   : QStringLiteral("history kept %1 days").arg(*retention.days);
    };
    const RetentionInForce &retention = retention_->inForce();
    const QString checks = QStringLiteral("a check every %1 s, targets %2, %3 and %4")
                               .arg(QString::number(healthCheckInterval_), settings_.pingTarget, settings_.httpTarget,
                                   settings_.dnsTarget);
    if (retention.days == before.days)
        return checks + QStringLiteral(", ") + kept(retention);
    // The retention went with the settings that held it: nothing prunes until one can be read.
    return checks + QStringLiteral(", except the data retention: no history is deleted until one can be read again (%1 until now)")
                        .arg(kept(before));
}

void AppState::pruneData()
{
    if (!storeWriter_)
        return;
    if (monitoredElsewhere()) {
        QTextStream(stdout) << "[Tesmar] History is kept as it is here: the Tesmar that monitors it prunes it" << Qt::endl;
        return;
    }
    retention_->prune();
}

void AppState::setMonitoring(bool enabled)
{
    if (enabled == isMonitoring_)
        return;
    isMonitoring_ = enabled;
    if (!enabled) {
        // No check starts from now on; those under way measured the moments before the pause and
        // are judged and stored when they report.
        healthCheckTimer_.stop();
    } else if (loopStarted_) {
        startHealthCheckTimer();
    }
    emit isMonitoringChanged();
}

void AppState::setSettings(const AppSettings &settings)
{
    settings_ = settings;
    // The running loop takes them from its next check on: the health check its targets, detection
    // its thresholds (handed over with every sample), the timer its interval.
    if (healthCheckService_)
        healthCheckService_->setSettings(settings_);
    if (speedTestService_)
        speedTestService_->setSettings(settings_);
    const double interval = settings_.effectiveHealthCheckInterval();
    if (interval != healthCheckInterval_) {
        healthCheckInterval_ = interval;
        if (healthCheckTimer_.isActive())
            rephaseHealthCheckTimer();
    }
    emit settingsChanged();
}

void AppState::runSpeedTest()
{
    if (isSpeedTestRunning_ || !speedTestService_)
        return;
    isSpeedTestRunning_ = true;
    emit isSpeedTestRunningChanged();

    QPointer<AppState> self(this);
    speedTestService_->runTest(SpeedTestTrigger::manual, [self](const SpeedTestResult &result) {
        if (!self)
            return;
        // Always through the event loop, even for an answer given at once.
        QMetaObject::invokeMethod(
            self.data(),
            [self, result] {
                if (!self)
                    return;
                self->isSpeedTestRunning_ = false;
                emit self->isSpeedTestRunningChanged();
                ++self->speedTestsCompleted_;
                self->latestSpeedTest_ = result;
                emit self->latestSpeedTestChanged();
                if (self->storeWriter_)
                    self->storeWriter_->saveSpeedTest(result);
            },
            Qt::QueuedConnection);
    });
}

void AppState::clearAllData(std::function<void(bool succeeded)> completion)
{
    if (monitoredElsewhere()) {
        // The Tesmar that monitors the history would store the events it follows again, with their
        // end, and keep listing what was deleted: the history is cleared there, or once this one
        // monitors.
        QTextStream(stdout) << "[Tesmar] History not cleared: another Tesmar of yours monitors it; clear it there" << Qt::endl;
        if (completion)
            QMetaObject::invokeMethod(this, [completion] { completion(false); }, Qt::QueuedConnection);
        return;
    }
    const auto emptyLists = [this](const std::vector<QUuid> &metrics, const std::vector<QUuid> &events,
                                   const std::optional<QUuid> &speedTest) {
        const auto listed = [](const std::vector<QUuid> &ids, const QUuid &id) {
            return std::find(ids.begin(), ids.end(), id) != ids.end();
        };
        std::erase_if(recentMetrics_, [&](const NetworkMetric &m) { return listed(metrics, m.id); });
        emit recentMetricsChanged();
        std::erase_if(recentEvents_, [&](const NetworkEvent &e) { return listed(events, e.id); });
        eventLinks_.keepOnly(recentEvents_);
        emit recentEventsChanged();
        if (latestSpeedTest_ && speedTest == latestSpeedTest_->id)
            latestSpeedTest_.reset();
        emit latestSpeedTestChanged();
    };

    // What is listed now is what the clear deletes; what arrives before it has run is stored after
    // it, and stays listed.
    std::vector<QUuid> metrics, events;
    for (const NetworkMetric &m : recentMetrics_)
        metrics.push_back(m.id);
    for (const NetworkEvent &e : recentEvents_)
        events.push_back(e.id);
    const std::optional<QUuid> speedTest = latestSpeedTest_ ? std::optional(latestSpeedTest_->id) : std::nullopt;

    // The events under way are deleted with the rest: detection forgets them, so their end is not
    // stored again after the clear, and their types may notify anew (after their cooldowns).
    std::vector<NetworkEvent> forgotten;
    if (eventDetectionService_)
        forgotten = eventDetectionService_->forgetOpenEvents();
    for (const NetworkEvent &open : forgotten)
        notificationGate_.clear(open.eventType);

    if (!storeWriter_) {
        emptyLists(metrics, events, speedTest);
        emit dataCleared();
        if (completion)
            completion(true);
        return;
    }
    QPointer<AppState> self(this);
    storeWriter_->clearAll([self, emptyLists, metrics, events, speedTest, forgotten, completion](bool succeeded) {
        if (!self)
            return;
        if (succeeded) {
            emptyLists(metrics, events, speedTest);
            emit self->dataCleared();
        } else if (self->eventDetectionService_) {
            // Nothing was deleted: the events still stored go on where nothing new replaced them.
            self->eventDetectionService_->adoptOpenEvents(forgotten);
        }
        if (completion)
            completion(succeeded);
    });
}

} // namespace tesmar
