#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QTimer>

#include "State/EventNotificationGate.h"
#include "Core/Protocols/ClockReading.h"
#include "Core/Protocols/SystemTimeProvider.h"
#include "Models/AppSettings.h"
#include "Models/EventLinks.h"
#include "Models/NetworkEvent.h"
#include "Models/NetworkMetric.h"
#include "Models/NetworkStatus.h"
#include "Models/SpeedTestResult.h"
#include "Services/NetworkMonitorService.h"
#include "Services/StoreWriter.h"
#include "State/HistoryRetention.h"
#include "State/StoredSettings.h"
#include "Utilities/EnumText.h"
#include "Utilities/NamedColor.h"

namespace tesmar {

class DatabaseService;
class EventDetectionService;
class HealthCheckService;
class NotificationPosting;
class SingleMonitor;
class SpeedTestService;
class StoreFollower;

// The one observable model of the running application. It owns the monitoring services, runs the
// monitoring loop (one health check at once, then one every interval), grades each sample, hands
// it to event detection, stores samples and events, notifies the events worth it, keeps the last
// hour of samples and the newest 100 events for the views, runs manual speed tests and prunes the
// store daily. Main thread only: every callback comes back to this thread before it changes state.
//
// Only one Tesmar monitors a store at a time: the one that holds its monitor lock (SingleMonitor).
// A state that finds the lock held by another Tesmar (another session's, on the same history)
// monitors nothing: it starts no check, stores no sample, ends no event and prunes nothing. It
// shows the history that one saves, read again every few seconds, and tries the lock every second;
// once it has the lock it starts as a state that had it from the start does (monitoring and
// pruning), its status unknown until its own first check. The events another Tesmar left open are
// ended only once the lock has stood (SingleMonitor::lockConfirmed()). While it monitors, the store
// is the file at its path (StoreFollower): another file put in its place is followed, and a store
// deleted begins a new history as a first start does. A
// monitoring state whose lock another Tesmar took (its file was replaced, and that one locked the
// new file first) stops its loop at once and shows the history as a state that found the lock
// held does: it stores none of the samples under way and ends none of its events.
class AppState : public QObject {
    Q_OBJECT
    Q_PROPERTY(tesmar::AppState::NetworkStatus currentStatus READ currentStatus NOTIFY currentStatusChanged)
    Q_PROPERTY(std::optional<tesmar::NetworkMetric> latestMetric READ latestMetric NOTIFY latestMetricChanged)
    Q_PROPERTY(std::vector<tesmar::NetworkMetric> recentMetrics READ recentMetrics NOTIFY recentMetricsChanged)
    Q_PROPERTY(std::vector<tesmar::NetworkEvent> recentEvents READ recentEvents NOTIFY recentEventsChanged)
    Q_PROPERTY(std::optional<tesmar::SpeedTestResult> latestSpeedTest READ latestSpeedTest NOTIFY latestSpeedTestChanged)
    Q_PROPERTY(bool isSpeedTestRunning READ isSpeedTestRunning NOTIFY isSpeedTestRunningChanged)
    Q_PROPERTY(bool isMonitoring READ isMonitoring NOTIFY isMonitoringChanged)
    Q_PROPERTY(tesmar::NetworkMonitorService::ConnectionType linkType READ linkType NOTIFY linkTypeChanged)
    Q_PROPERTY(tesmar::AppSettings settings READ settings WRITE setSettings NOTIFY settingsChanged)
    Q_PROPERTY(tesmar::StoreWriter::Status storeStatus READ storeStatus NOTIFY storeStatusChanged)
    Q_PROPERTY(bool monitoredElsewhere READ monitoredElsewhere NOTIFY storeStatusChanged)

public:
    using NetworkStatus = tesmar::NetworkStatus;

    // What the state is built from. Every factory has a default (the real service on the standard
    // files); a factory that returns nothing leaves that service out, and each step that needs it
    // is skipped.
    struct Dependencies {
        TimeProviding *clock = nullptr; // the system clock when absent
        // The settings as stored when absent; then, when the store is new (no file at its path yet)
        // and no settings are stored, the settings are stored as they stand, so that the default
        // retention is the one chosen for this history (and for it alone: the store is marked).
        std::optional<AppSettings> settings;
        // How often the stored settings are looked at for changes made elsewhere (another
        // session's Tesmar, a hand edit); 0: only when asked (takeUpStoredSettings()).
        int storedSettingsCheckMs = StoredSettings::defaultCheckIntervalMs;
        // How long a retention that deletes more, stored outside this Tesmar's window, stands
        // before it is in force (HistoryRetention).
        int retentionStandMs = HistoryRetention::defaultStandMs;
        std::function<std::unique_ptr<DatabaseService>(TimeProviding &)> makeStore;
        std::function<std::unique_ptr<NetworkMonitorService>(TimeProviding &)> makeNetworkMonitor;
        std::function<std::unique_ptr<HealthCheckService>(const AppSettings &, TimeProviding &)> makeHealthCheck;
        std::function<std::unique_ptr<SpeedTestService>(const AppSettings &, TimeProviding &)> makeSpeedTest;
        std::function<std::unique_ptr<NotificationPosting>()> makeNotifier;
        // The kind of link an interface of this machine is (StoredEventLinks::systemLink when absent):
        // how the events read back from the store learn the link they happened on.
        std::function<ConnectionType(const QString &interfaceName)> interfaceLink;
        // The immediate tick and the repeating health-check timer. Tests drive ticks themselves.
        bool startLoop = true;
        // The first pruning is asked for this long after start-up (then daily); it runs on the
        // store's own thread, after the start-up loads, in batches between the saves.
        int firstPruneDelayMs = 0;
        // While another Tesmar monitors the store: how often the lock is tried (and while this one
        // monitors, looked at), and how often the history it saves is read again.
        int monitorLockRetryMs = 1'000;
        int storedHistoryRefreshMs = 5'000;
        // Another file put at the store's path is opened once it has stood unchanged this long.
        int storeSettleMs = StoreWriterOptions().settleMs;
    };

    explicit AppState(QObject *parent = nullptr);
    explicit AppState(Dependencies dependencies, QObject *parent = nullptr);
    ~AppState() override;

    NetworkStatus currentStatus() const { return currentStatus_; }
    const std::optional<NetworkMetric> &latestMetric() const { return latestMetric_; }
    const std::vector<NetworkMetric> &recentMetrics() const { return recentMetrics_; }
    const std::vector<NetworkEvent> &recentEvents() const { return recentEvents_; }
    const std::optional<SpeedTestResult> &latestSpeedTest() const { return latestSpeedTest_; }
    bool isSpeedTestRunning() const { return isSpeedTestRunning_; }
    const AppSettings &settings() const { return settings_; }
    bool isMonitoring() const { return isMonitoring_; }
    // The kind of link the computer reaches its network over, as the path monitor last saw it in
    // use: a path that is down leaves the last one standing, since a pulled cable or a lost Wi-Fi
    // takes the route (and with it the interface) away. Unknown until a path is usable.
    NetworkMonitorService::ConnectionType linkType() const { return linkType_; }
    // The link each listed event happened on, which its words speak of: for an event this run
    // detected, the link in use then (linkType()); for one read back from the store, the link its
    // stored samples tell (StoredEventLinks). Changes with the list (recentEventsChanged()).
    const EventLinks &eventLinks() const { return eventLinks_; }
    // The kind of link an interface of this machine is, as the events' links are told.
    ConnectionType interfaceLink(const QString &interfaceName) const;

    // Replaced with what is taken up from the stored settings (takeUpStoredSettings()), and by the
    // settings window with a change that could not be stored; handed to the running loop: checks
    // started from now on probe the new targets, detection judges with the new thresholds and the
    // timer runs at the new interval. A new interval keeps the loop's phase: the next check is due
    // one new interval after the last one started (at once when that has passed), so stepping the
    // interval through its values never postpones a check.
    void setSettings(const AppSettings &settings);

    // Takes up the settings as they are stored now (read again): the members that changed in the
    // file since the settings were last taken up replace those in force (setSettings()), whoever
    // stored them: another session's Tesmar, a hand edit, this Tesmar's settings window; but not
    // one that a save of this Tesmar's still under way names (it was changed here since). As at
    // start, a file that cannot be used or holds no settings changes nothing (the log says what
    // stays in force). A retention that deletes more than the one in force is in force once it has
    // stood (HistoryRetention). Done every few seconds by itself (the settings are followed), at a
    // takeover, and after each save. With `announce`, the log says what was taken up.
    void takeUpStoredSettings(bool announce = true);
    // The retention that prunes this history now, or why none does (the history is then kept until
    // one is chosen).
    const RetentionInForce &retentionInForce() const { return retention_->inForce(); }

    // The stored settings' one owner: read and saved through it (the settings window saves there).
    StoredSettings &storedSettings() { return *storedSettings_; }
    HistoryRetention &historyRetention() { return *retention_; }

    // Starts a manual speed test unless one is running; returns at once.
    void runSpeedTest();

    // Deletes every stored sample, event and speed test and empties the lists, then calls
    // `completion` on the main thread with whether it succeeded (and announces dataCleared() when
    // it did). The store is cleared after this returns; callers wait for the completion. When the
    // store could not be cleared nothing was deleted and the lists are left as they are. What
    // arrives after the call is kept. Event detection forgets the events under way at the call:
    // their end is not stored, and a condition that lasts raises a new event after the clear.
    void clearAllData(std::function<void(bool succeeded)> completion = {});

    // One tick of the monitoring loop: starts a health check. Its sample is handled once every
    // check started before it has reported. Nothing while monitoring is paused.
    void performHealthCheck();

    // Pauses (false) or resumes (true) the monitoring loop. While paused no check starts; a check
    // that was running when the pause came is judged and stored when it ends, like any other.
    // Resuming checks at once, then every interval. A new launch always monitors.
    void setMonitoring(bool enabled);

    // Prunes the store with the retention in force (HistoryRetention::prune(): the settings read
    // afresh first), on the store's own thread in batches, with the loop's saves in between.
    // Nothing while another Tesmar monitors the store: that one prunes.
    void pruneData();

    // Whether the history is read and saved, and why not: what the popover and the dashboard say.
    // While another Tesmar monitors the store, it says so (Status::monitoredElsewhere).
    StoreWriter::Status storeStatus() const;
    // Another Tesmar (another session's) holds the store's monitor lock: this one only shows the
    // history, and takes over once that one ends (storeStatusChanged() tells both changes).
    bool monitoredElsewhere() const;

    // The store's file and clock, for the screens that open connections of their own. It is not
    // opened on this thread: the app's own reads and writes go through storeWriter().
    DatabaseService *databaseService() const { return databaseService_.get(); }
    StoreWriter *storeWriter() const { return storeWriter_.get(); }
    NetworkMonitorService *networkMonitor() const { return networkMonitor_.get(); }
    HealthCheckService *healthCheckService() const { return healthCheckService_.get(); }
    EventDetectionService *eventDetectionService() const { return eventDetectionService_.get(); }
    SpeedTestService *speedTestService() const { return speedTestService_.get(); }
    const EventNotificationGate &notificationGate() const { return notificationGate_; }

    // The interval the loop runs at, in seconds: the setting in force, within its allowed range.
    double healthCheckInterval() const { return healthCheckInterval_; }
    // When the running loop's next check is due, by the state's clock; nothing while the loop is
    // not running. The timer's wait until then, in milliseconds (-1 when not running).
    std::optional<Date> nextCheckDue() const;
    int millisecondsUntilNextCheck() const;

    // The grade of one sample.
    static NetworkStatus statusFor(const NetworkMetric &metric);
    // Whether the settings let events of this type notify.
    static bool notificationEnabled(EventType type, const AppSettings &settings);

    static constexpr double recentMetricsSeconds = 3600.0;
    static constexpr std::size_t recentEventsLimit = 100;
    // How long later samples wait for a check that does not report (checks promise 10.25 s), by
    // the time that passed: a wall clock set meanwhile gives up no check.
    static constexpr double maximumCheckWaitSeconds = 30.0;

signals:
    void currentStatusChanged();
    void latestMetricChanged();
    void recentMetricsChanged();
    void recentEventsChanged();
    void latestSpeedTestChanged();
    void isSpeedTestRunningChanged();
    void settingsChanged();
    void retentionInForceChanged();
    void storeStatusChanged();
    // The stored samples, events and speed test have been loaded (or the store could not be read).
    void recentDataLoaded();
    void isMonitoringChanged();
    void linkTypeChanged();
    // Clearing all data deleted what was stored and listed.
    void dataCleared();
    // Some of the stored history went other than by this Tesmar's own clear: a prune of this
    // Tesmar's; while another Tesmar monitors the history, that one's clear or prune; or the store's
    // file was replaced or deleted while this one monitors it. What was counted from the store is out
    // of date.
    void storedHistoryDeleted();
    // The user activated one of the state's notifications (`identifier` is the event's id); the
    // desktop's activation token when it gave one.
    void notificationActivated(const QString &identifier, const QString &activationToken);

private:
    void setupServices(Dependencies &dependencies);
    void startHealthCheckTimer();
    void healthCheckTimerFired();
    // Arms the timer for one interval after the last check started, then every interval.
    void rephaseHealthCheckTimer();
    void loadRecentData();
    // `gradeFromStored`: until this run has graded a sample of its own, the newest stored one sets
    // the status.
    void applyRecentData(StoreWriter::StartUp stored, bool gradeFromStored = true);
    // Whether this state monitors the store: there is none, or SingleMonitor says so.
    bool takeMonitorLock(const Dependencies &dependencies);
    void readStoredHistory();
    void showStoredHistory(StoreWriter::StartUp stored);
    void takeOver();
    void standBy();
    // The lock stands: the events left open in the store end (SingleMonitor::lockConfirmed()).
    void endEventsLeftOpen();
    void showEndedEvents(const std::vector<DatabaseService::EndedEvent> &ended);
    // The store is the file now at its path (StoreFollower): its history is shown.
    void showFollowedHistory(StoreWriter::StartUp stored);
    void applyStoredSettings();
    // The settings in force, in a few words: the interval, the targets and the retention (which may
    // have changed from `before` as the settings that held it could no longer be used).
    QString inForceSummary(const RetentionInForce &before) const;
    int intervalMilliseconds() const;
    void receiveSample(quint64 tick, const NetworkMetric &metric);
    void judgeSamplesInOrder();
    // `uptime`: when its check started, by the clock no one sets.
    void handleSample(const NetworkMetric &metric, double uptime);
    // Says once in the log that the wall clock was set since the last check started.
    void noteClockSet(const ClockReading &now);
    void storeMetric(const NetworkMetric &metric);
    void storeEvent(const NetworkEvent &event);
    void recordEvent(const NetworkEvent &event);
    void recordEndedEvents();
    void updateNetworkStatus(const NetworkMetric &metric);
    void updateLinkType();
    bool shouldShowNotification(const NetworkEvent &event) const;
    void showNotification(const NetworkEvent &event);

    TimeProviding &clock_;
    NetworkStatus currentStatus_ = NetworkStatus::unknown;
    std::optional<NetworkMetric> latestMetric_;
    std::vector<NetworkMetric> recentMetrics_;
    std::vector<NetworkEvent> recentEvents_;
    EventLinks eventLinks_;
    std::optional<SpeedTestResult> latestSpeedTest_;
    bool isSpeedTestRunning_ = false;
    // Speed tests completed by this run, in all and when the store's file was last followed.
    quint64 speedTestsCompleted_ = 0;
    quint64 speedTestsAtFollow_ = 0;
    AppSettings settings_;
    double healthCheckInterval_ = 2.0;
    std::unique_ptr<StoredSettings> storedSettings_;
    AppSettings takenUp_;                 // the stored settings as last taken up
    bool announceTakeUp_ = true;

    // Released after the writer below has stopped, so no sample of this state is written once
    // another Tesmar has taken over. None without a store.
    std::unique_ptr<SingleMonitor> monitor_;
    std::unique_ptr<StoreFollower> storeFollower_; // while monitoring, the store is the file at its path
    bool settingsFromStore_ = false;               // the settings in force are the stored ones
    // Monitoring, and the lock has stood: the events left open may be ended until it is cancelled.
    std::optional<Cancellation> leftOpenEnding_;
    // While another Tesmar monitors: the oldest sample the last reading found stored.
    std::optional<Date> oldestStoredSample_;
    bool startLoopWhenMonitoring_ = true;
    std::unique_ptr<DatabaseService> databaseService_;
    std::unique_ptr<StoreWriter> storeWriter_;
    std::unique_ptr<NetworkMonitorService> networkMonitor_;
    std::unique_ptr<EventDetectionService> eventDetectionService_;
    std::unique_ptr<HealthCheckService> healthCheckService_;
    std::unique_ptr<SpeedTestService> speedTestService_;
    std::unique_ptr<NotificationPosting> notifier_;
    std::function<ConnectionType(const QString &)> interfaceLink_;

    QTimer healthCheckTimer_;
    // By the uptime of clock_ (the loop's waits go by the time that passed): the start of the
    // newest check, and when the timer's current wait began.
    std::optional<double> lastCheckUptime_;
    double timerArmedUptime_ = 0;
    // The start of the newest check on both clocks: the wall clock set since is said (noteClockSet()).
    std::optional<ClockReading> lastCheckReading_;
    bool loopStarted_ = false;
    bool isMonitoring_ = true;
    NetworkMonitorService::ConnectionType linkType_ = NetworkMonitorService::ConnectionType::unknown;
    // Ticks started, and those whose samples have not been judged yet, by tick: when each started
    // and its sample once it has come.
    struct AwaitedTick {
        ClockReading started;
        std::optional<NetworkMetric> sample;
    };
    quint64 ticksStarted_ = 0;
    std::map<quint64, AwaitedTick> ticksAwaited_;
    // After the store's writer (it prunes through it), before the stored settings go.
    std::unique_ptr<HistoryRetention> retention_;
    EventNotificationGate notificationGate_;
    // The notice of the outage under way (a drop's event id): the outage's next drop notice and its
    // restoration take its place.
    QString outageNotice_;
};

} // namespace tesmar
