#include "Views/Settings/SettingsViewModel.h"

#include <algorithm>
#include <cmath>

#include <utility>

#include <QFileInfo>
#include <QPointer>
#include <QTextStream>
#include <QTimer>

#include "Platform/AppPaths.h"
#include "Platform/BackgroundTask.h"
#include "Platform/UserDefaults.h"
#include "State/StoredSettings.h"
#include "Services/BandwidthMonitorService.h"
#include "Services/ConnectionHistoryService.h"
#include "Services/DatabaseService.h"
#include "State/AppState.h"
#include "Views/Settings/AlertSettingsPresenter.h"
#include "Views/Settings/DataSettingsPresenter.h"
#include "Views/Settings/GeneralSettingsPresenter.h"
#include "Views/Settings/SpeedTestSettingsPresenter.h"
#include "Views/Settings/ThresholdSettingsPresenter.h"

namespace tesmar {

namespace {

void log(const QString &line) { QTextStream(stdout) << "[Settings] " << line << Qt::endl; }

QString storeFolder(AppState &state)
{
    if (const DatabaseService *store = state.databaseService())
        return QFileInfo(store->path()).absolutePath();
    return AppPaths::dataDirectory();
}

} // namespace

SettingsViewModel::SettingsViewModel(AppState &state, QObject *parent) : SettingsViewModel(state, Options{}, parent) {}

SettingsViewModel::SettingsViewModel(AppState &state, Options options, QObject *parent)
    : QObject(parent), state_(state), options_(std::move(options)),
      autostart_(options_.autostart ? *options_.autostart : AutostartEntry()), dataFolder_(storeFolder(state))
{
    // What the window shows is what is in force, also when the file changes while it is open.
    state_.takeUpStoredSettings(false);
    connect(&state_, &AppState::settingsChanged, this, &SettingsViewModel::changed);
    connect(&state_, &AppState::retentionInForceChanged, this, &SettingsViewModel::changed);
    // While a retention stored by hand waits to stand, the Data page counts down to it.
    waitTick_.setInterval(1000);
    connect(&waitTick_, &QTimer::timeout, this, [this] {
        if (selectedTab_ == SettingsTab::data)
            emit changed();
    });
    const auto followWait = [this] {
        if (state_.historyRetention().waiting())
            waitTick_.start();
        else
            waitTick_.stop();
    };
    connect(&state_.historyRetention(), &HistoryRetention::waitingChanged, this, [this, followWait] {
        followWait();
        emit changed();
    });
    followWait();
    // Settings that could not be read were kept beside the file a save wrote: said where the user
    // saves, never over a question not answered yet.
    connect(&state_.storedSettings(), &StoredSettings::unreadableKept, this, [this](const StoredSettings::Kept &kept) {
        SettingsAlertModel notice = SettingsWindowPresenter::unreadableKept(kept.keptAs, kept.why, state_.storedSettings().filePath(),
            kept.onlyThere, kept.retentionSaved);
        if (alert_
            && (alert_->kind == SettingsAlertModel::Kind::clearConfirmation
                || alert_->kind == SettingsAlertModel::Kind::retentionConfirmation)) {
            laterNotice_ = std::move(notice);
            return;
        }
        alert_ = std::move(notice);
        emit changed();
    });
    // The Data tab's button says when the history is cleared by the Tesmar of another session.
    shownClearedElsewhere_ = clearedElsewhere();
    connect(&state_, &AppState::storeStatusChanged, this, [this] {
        if (clearedElsewhere() == shownClearedElsewhere_)
            return;
        shownClearedElsewhere_ = clearedElsewhere();
        emit changed();
    });
    // The switch shows whether the session really starts Tesmar; the document follows it, unless
    // it cannot be read: settings that cannot be read stay as they are until the user changes one.
    AppSettings mirrored = settings();
    mirrored.launchAtLogin = autostart_.isEnabled();
    if (mirrored != settings()) {
        const AppSettingsInspection &stored = state_.storedSettings().current();
        if (stored.stored && !stored.readable)
            state_.setSettings(mirrored);
        else
            store(mirrored, {QStringLiteral("launchAtLogin")});
    }
}

SettingsViewModel::~SettingsViewModel() = default;

const AppSettings &SettingsViewModel::settings() const { return state_.settings(); }

const RetentionInForce &SettingsViewModel::retentionInForce() const { return state_.retentionInForce(); }

SettingsSidebarModel SettingsViewModel::sidebar() const { return SettingsWindowPresenter::sidebar(selectedTab_); }

SettingsPageModel SettingsViewModel::page(SettingsTab tab) const
{
    const AppSettings &s = settings();
    switch (tab) {
    case SettingsTab::general:
        return GeneralSettingsPresenter::present(s, drafts_);
    case SettingsTab::thresholds:
        return ThresholdSettingsPresenter::present(s);
    case SettingsTab::notifications:
        return NotificationSettingsPresenter::present(s, notificationStatus_);
    case SettingsTab::alerts:
        return AlertSettingsPresenter::present(s);
    case SettingsTab::speedTest:
        return SpeedTestSettingsPresenter::present(s, drafts_);
    case SettingsTab::data:
    {
        // Why the settings cannot be read, when that is why nothing is deleted.
        QString problem;
        if (retentionInForce().reason == RetentionInForce::Reason::unreadable) {
            StoredSettings &stored = state_.storedSettings();
            problem = SettingsWindowPresenter::reasonOf(stored.fileProblem().value_or(QString()), stored.filePath());
        }
        // A retention stored by hand that deletes more waits to stand: it is stored, and in force soon.
        std::optional<DataSettingsPresenter::WaitingRetention> waiting;
        const HistoryRetention &retention = state_.historyRetention();
        if (retention.waiting() && retention.waiting()->retention.days) {
            const qint64 msLeft = retention.waitingMsLeft().value_or(0);
            waiting = DataSettingsPresenter::WaitingRetention{*retention.waiting()->retention.days, (msLeft + 999) / 1000};
        }
        return DataSettingsPresenter::present(s, dataFolder_, clearing_, retentionInForce(), retentionNotSaved_, clearedElsewhere(),
            problem, waiting);
    }
    case SettingsTab::usage:
    case SettingsTab::privacy:
    case SettingsTab::about:
        break;
    }
    return {};
}

void SettingsViewModel::selectTab(SettingsTab tab)
{
    if (tab == selectedTab_)
        return;
    selectedTab_ = tab;
    emit changed();
}

void SettingsViewModel::edit(const AppSettings &next)
{
    QStringList members = AppSettings::differingMembers(settings(), next);
    members.removeAll(QStringLiteral("dataRetentionDays")); // only by its own choice
    if (members.isEmpty())
        return;
    store(next, members);
}

void SettingsViewModel::store(const AppSettings &next, QStringList members, std::function<void(bool saved)> then)
{
    for (const QString &member : std::as_const(notSaved_)) {
        if (!members.contains(member))
            members << member;
    }
    // In force at once, also while the save waits for its turn; the retention only once it is stored.
    QStringList inForce = members;
    inForce.removeAll(QStringLiteral("dataRetentionDays"));
    if (const AppSettings now = AppSettings::withMembers(settings(), next, inForce); now != settings())
        state_.setSettings(now);
    QPointer<SettingsViewModel> self(this);
    state_.storedSettings().save(next, members, [self, members, then](bool saved, const QString &problem) {
        if (!self)
            return;
        self->saved(members, saved, problem);
        if (then)
            then(saved);
    });
}

void SettingsViewModel::saved(const QStringList &members, bool saved, const QString &problem)
{
    const QLatin1String retention("dataRetentionDays");
    if (!saved) {
        // In force until Tesmar quits, and stored with the next save.
        for (const QString &member : members) {
            if (member != retention && !notSaved_.contains(member))
                notSaved_ << member;
        }
        sayNotSaved(problem, notSaved_.isEmpty());
        emit changed();
        return;
    }
    for (const QString &member : members)
        notSaved_.removeAll(member);
    notSavedShown_.clear();
    // A retention picked while nothing could be saved is asked about as any retention is, once
    // settings can be saved.
    if (!pendingRetention_ && retentionNotSaved_ && !members.contains(retention)) {
        const qint64 days = *std::exchange(retentionNotSaved_, std::nullopt);
        if (days != retentionInForce().days)
            requestRetention(days, true);
    }
    emit changed();
}

void SettingsViewModel::sayNotSaved(const QString &problem, bool retentionOnly)
{
    // Once for each reason, until settings are saved again; never over a question the user has
    // not answered yet.
    if (problem == notSavedShown_)
        return;
    if (alert_
        && (alert_->kind == SettingsAlertModel::Kind::clearConfirmation
            || alert_->kind == SettingsAlertModel::Kind::retentionConfirmation))
        return;
    notSavedShown_ = problem;
    log(QStringLiteral("Not saved: ") + problem
        + (retentionOnly ? QStringLiteral("; the data retention chosen deletes nothing until it is saved")
                         : QStringLiteral("; the changes apply until Tesmar quits")));
    alert_ = SettingsWindowPresenter::notSaved(problem, state_.storedSettings().filePath(), retentionOnly);
}

void SettingsViewModel::toggle(const SettingBinding &binding, bool on)
{
    const auto *field = std::get_if<bool AppSettings::*>(&binding);
    if (!field)
        return;
    if (*field == &AppSettings::launchAtLogin) {
        setLaunchAtLogin(on);
        return;
    }
    AppSettings next = settings();
    next.*(*field) = on;
    edit(next);
    emit changed();
}

void SettingsViewModel::moveSlider(const SettingControlModel &control, int position)
{
    const SettingValidation::Range &range = control.range;
    if (position < 0 || position >= range.stops())
        return;
    const qint64 value = range.minimum + static_cast<qint64>(position) * range.step;
    if (const auto *integer = std::get_if<qint64 AppSettings::*>(&control.binding))
        setInteger(*integer, value);
    else if (std::holds_alternative<double AppSettings::*>(control.binding))
        setHealthCheckInterval(static_cast<double>(value));
}

void SettingsViewModel::step(const SettingControlModel &control, int direction)
{
    const auto *field = std::get_if<qint64 AppSettings::*>(&control.binding);
    if (!field || direction == 0)
        return;
    const SettingValidation::Range &range = control.range;
    const qint64 current = settings().*(*field);
    // A stored value outside the stops comes back to the nearest end.
    const qint64 next = std::clamp(current + (direction > 0 ? range.step : -range.step), range.minimum, range.maximum);
    setInteger(*field, next);
}

void SettingsViewModel::setInteger(qint64 AppSettings::*field, qint64 value)
{
    const auto range = SettingValidation::rangeOf(field);
    if (!range || !range->isStop(value)) {
        log(QStringLiteral("Ignored a value outside the control's range: ") + QString::number(value));
        return;
    }
    if (field == &AppSettings::dataRetentionDays) {
        requestRetention(value);
        return;
    }
    AppSettings next = settings();
    next.*field = value;
    edit(next);
    emit changed();
}

void SettingsViewModel::requestRetention(qint64 days, bool chosenWhileNotSaved)
{
    // A newer choice replaces one still being counted or asked about.
    const quint64 request = ++retentionRequests_;
    const bool wasAsking = alert_ && alert_->kind == SettingsAlertModel::Kind::retentionConfirmation;
    if (wasAsking)
        closeAlert();
    pendingRetention_.reset();
    // What prunes is the retention stored: one that cannot be stored deletes nothing, so nothing is
    // asked. It waits until settings can be saved, and is asked about then.
    if (const std::optional<QString> problem = state_.storedSettings().writeProblem()) {
        retentionNotSaved_ = days;
        sayNotSaved(*problem, notSaved_.isEmpty());
        emit changed();
        return;
    }
    // What prunes today is the retention in force, as stored now (another session may have changed
    // it). Where none is, any retention may delete history.
    state_.takeUpStoredSettings(false);
    const std::optional<qint64> current = retentionInForce().days;
    if (current && days >= *current) {
        // Nothing more is deleted than before.
        takeRetention(days);
        return;
    }
    pendingRetention_ = PendingRetention{days, chosenWhileNotSaved, request};
    if (wasAsking)
        emit changed();
    const DatabaseService *store = state_.databaseService();
    if (!store) {
        retentionCounted(request, DatabaseService::OlderRows{});
        return;
    }
    const QString path = store->path();
    // Counted as the prune deletes: from the moment the history vouches for.
    const Date now = store->clock().now();
    const std::optional<Date> unvouched = state_.historyRetention().clockUnvouchedSince();
    auto count = options_.countOlderRows;
    if (!count)
        count = [](const QString &databasePath, qint64 retention, Date asOf,
                    std::optional<Date> unvouchedSince) -> std::optional<DatabaseService::OlderRows> {
            DatabaseService reader(databasePath);
            if (!reader.initialize())
                return std::nullopt;
            const std::optional<double> cutoff = reader.pruneCutoff(retention, asOf, unvouchedSince);
            if (!cutoff)
                return std::nullopt;
            return reader.countOlderThan(*cutoff);
        };
    BackgroundTask::run(
        this, [count, path, days, now, unvouched] { return count(path, days, now, unvouched); },
        [this, request](const std::optional<DatabaseService::OlderRows> &older) { retentionCounted(request, older); });
}

void SettingsViewModel::takeRetention(qint64 days)
{
    pendingRetention_.reset();
    retentionNotSaved_.reset();
    AppSettings next = settings();
    next.dataRetentionDays = days;
    // Stored, it is in force at once here, and prunes at once what it no longer keeps (while this
    // Tesmar monitors the history; otherwise the one that does prunes once it has stood).
    QPointer<SettingsViewModel> self(this);
    store(next, {QStringLiteral("dataRetentionDays")}, [self, days](bool saved) {
        if (!self)
            return;
        if (saved) {
            self->state_.historyRetention().takeConfirmed(days);
        } else {
            self->retentionNotSaved_ = days;
            emit self->changed();
        }
    });
    emit changed();
}

void SettingsViewModel::retentionCounted(quint64 request, const std::optional<DatabaseService::OlderRows> &older)
{
    if (!pendingRetention_ || pendingRetention_->request != request)
        return;
    const qint64 days = pendingRetention_->days;
    if (older && older->total() == 0) {
        takeRetention(days);
        return;
    }
    // Also when the rows could not be counted: the question then says what goes in words.
    const RetentionInForce &inForce = retentionInForce();
    keepNoticeForLater();
    if (pendingRetention_->chosenWhileNotSaved)
        alert_ = SettingsWindowPresenter::unsavedRetentionConfirmation(days, older, inForce.days);
    else if (!inForce.days)
        alert_ = SettingsWindowPresenter::keptHistoryConfirmation(days, older, inForce.reason);
    else
        alert_ = SettingsWindowPresenter::retentionConfirmation(days, older);
    // Where another Tesmar monitors the history, that one deletes, once the retention has stood.
    if (const std::optional<QString> elsewhere = clearedElsewhere())
        alert_ = SettingsWindowPresenter::prunedElsewhere(*alert_, *elsewhere);
    emit changed();
}

void SettingsViewModel::confirmRetentionChange()
{
    if (!alert_ || alert_->kind != SettingsAlertModel::Kind::retentionConfirmation || !pendingRetention_)
        return;
    closeAlert();
    // What the question said goes, goes now, not at the next daily pruning. One that could not be
    // stored deletes nothing (the window says so).
    takeRetention(pendingRetention_->days);
}

void SettingsViewModel::cancelRetentionChange()
{
    if (!alert_ || alert_->kind != SettingsAlertModel::Kind::retentionConfirmation)
        return;
    closeAlert();
    // The history is kept as it is, with the retention in force (or none).
    pendingRetention_.reset();
    emit changed();
}

void SettingsViewModel::setHealthCheckInterval(double seconds)
{
    const SettingValidation::Range range = SettingValidation::healthCheckIntervalRange;
    if (!std::isfinite(seconds) || std::trunc(seconds) != seconds || !range.isStop(static_cast<qint64>(seconds))) {
        log(QStringLiteral("Ignored a check interval outside its range"));
        return;
    }
    AppSettings next = settings();
    next.healthCheckInterval = seconds;
    edit(next);
    emit changed();
}

bool SettingsViewModel::commitText(const SettingControlModel &control, const QString &key, const QString &text)
{
    const auto *field = std::get_if<QString AppSettings::*>(&control.binding);
    if (!field)
        return false;
    const QString trimmed = text.trimmed();
    // An emptied field goes back to its default, as its placeholder says.
    const SettingValidation::TextCheck check = trimmed.isEmpty()
        ? SettingValidation::TextCheck{AppSettings().*(*field), {}}
        : SettingValidation::check(control.textKind, trimmed);
    if (!check.ok()) {
        const TextDraft draft{text, check.error};
        const auto existing = drafts_.find(key);
        if (existing == drafts_.end() || existing->second != draft) {
            drafts_[key] = draft;
            emit changed();
        }
        return false;
    }
    const bool hadDraft = drafts_.erase(key) > 0;
    AppSettings next = settings();
    next.*(*field) = *check.value;
    const bool different = next != settings();
    edit(next);
    if (different || hadDraft || *check.value != text)
        emit changed();
    return true;
}

void SettingsViewModel::setLaunchAtLogin(bool enabled)
{
    const std::optional<QString> error = enabled ? autostart_.enable() : autostart_.disable();
    if (error)
        log(QStringLiteral("Failed to ") + (enabled ? QStringLiteral("enable") : QStringLiteral("disable"))
            + QStringLiteral(" launch at login: ") + *error);
    AppSettings next = settings();
    next.launchAtLogin = autostart_.isEnabled();
    edit(next);
    // Also when nothing changed: a switch the user flipped goes back to what is true.
    emit changed();
}

void SettingsViewModel::resetToDefaults()
{
    if (const std::optional<QString> error = autostart_.disable())
        log(QStringLiteral("Failed to disable launch at login: ") + *error);
    AppSettings defaults;
    defaults.launchAtLogin = autostart_.isEnabled();
    drafts_.clear();
    if (pendingRetention_) {
        pendingRetention_.reset();
        if (alert_ && alert_->kind == SettingsAlertModel::Kind::retentionConfirmation)
            closeAlert();
    }
    // The defaults shown are stored, also those the settings in force hold already (the file may
    // not). The retention is the user's choice like any other: a default that deletes history is
    // asked about first, and until then the one in force stays.
    QStringList members = AppSettings::memberNames();
    members.removeAll(QStringLiteral("dataRetentionDays"));
    // The retention is asked about once the rest is stored: its question says what is stored then.
    QPointer<SettingsViewModel> self(this);
    const qint64 days = defaults.dataRetentionDays;
    store(defaults, members, [self, days](bool) {
        if (self)
            self->requestRetention(days);
    });
    emit changed();
}

std::optional<QString> SettingsViewModel::clearedElsewhere() const
{
    if (!state_.monitoredElsewhere())
        return std::nullopt;
    return state_.storeStatus().monitoredOn;
}

void SettingsViewModel::requestClearAllData()
{
    if (clearing_)
        return;
    // The Tesmar that monitors the history clears it; nothing to confirm here.
    const std::optional<QString> elsewhere = clearedElsewhere();
    keepNoticeForLater();
    alert_ = elsewhere ? SettingsWindowPresenter::clearRefused(*elsewhere)
                       : SettingsWindowPresenter::alert(SettingsAlertModel::Kind::clearConfirmation);
    emit changed();
}

void SettingsViewModel::cancelClearAllData()
{
    if (!alert_ || alert_->kind != SettingsAlertModel::Kind::clearConfirmation)
        return;
    closeAlert();
    emit changed();
}

void SettingsViewModel::confirmClearAllData()
{
    if (!alert_ || alert_->kind != SettingsAlertModel::Kind::clearConfirmation || clearing_)
        return;
    alert_.reset();
    clearing_ = true;
    emit changed();

    const QString defaultsFile = options_.userDefaultsFile;
    QPointer<SettingsViewModel> self(this);
    state_.clearAllData([self, defaultsFile](bool succeeded) {
        if (succeeded) {
            // The tools' logs kept beside the settings go with the history, also when the window
            // closed meanwhile.
            UserDefaults defaults = defaultsFile.isEmpty() ? UserDefaults() : UserDefaults(defaultsFile);
            defaults.remove(ConnectionHistoryService::storageKey);
            defaults.remove(BandwidthMonitorService::dailyUsageKey);
        } else {
            log(QStringLiteral("The stored data could not be cleared"));
        }
        if (!self)
            return;
        self->clearing_ = false;
        const std::optional<QString> elsewhere = self->clearedElsewhere();
        self->alert_ = succeeded ? SettingsWindowPresenter::alert(SettingsAlertModel::Kind::dataCleared)
            : elsewhere          ? SettingsWindowPresenter::clearRefused(*elsewhere)
                                 : SettingsWindowPresenter::alert(SettingsAlertModel::Kind::clearFailed);
        emit self->changed();
    });
}

void SettingsViewModel::dismissAlert()
{
    if (!alert_)
        return;
    closeAlert();
    emit changed();
}

void SettingsViewModel::keepNoticeForLater()
{
    if (alert_ && alert_->kind == SettingsAlertModel::Kind::unreadableKept)
        laterNotice_ = std::exchange(alert_, std::nullopt);
}

void SettingsViewModel::closeAlert() { alert_ = std::exchange(laterNotice_, std::nullopt); }

void SettingsViewModel::sendTestNotification()
{
    if (!settings().showNotifications)
        return;
    const quint64 press = ++testPresses_;
    notificationStatus_ = {};
    emit changed();

    NotificationSender send = options_.sendNotification;
    if (!send) {
        if (!notifications_)
            notifications_ = std::make_unique<DesktopNotifications>();
        DesktopNotifications *notifications = notifications_.get();
        send = [notifications](const QString &title, const QString &body, bool sound,
                   std::function<void(const Delivery &)> done) { notifications->deliver(title, body, sound, std::move(done)); };
    }
    QPointer<SettingsViewModel> self(this);
    send(QString::fromLatin1(NotificationSettingsPresenter::testTitle), NotificationSettingsPresenter::testBody(),
        settings().playNotificationSounds, [self, press](const Delivery &delivery) {
            if (self)
                self->finishTest(press, delivery);
        });
}

void SettingsViewModel::finishTest(quint64 press, const Delivery &delivery)
{
    // Only the newest press speaks: a late answer to an earlier one is not shown over it.
    if (press != testPresses_)
        return;
    switch (delivery.outcome) {
    case Delivery::Outcome::shown:
        notificationStatus_ = {NotificationTestStatus::Kind::sent, {}};
        break;
    case Delivery::Outcome::noServer:
        notificationStatus_ = {NotificationTestStatus::Kind::noServer, {}};
        break;
    case Delivery::Outcome::failed:
        notificationStatus_ = {NotificationTestStatus::Kind::failed, delivery.error};
        break;
    }
    emit changed();
    if (delivery.outcome != Delivery::Outcome::shown)
        return;

    QPointer<SettingsViewModel> self(this);
    auto clear = [self, press] {
        if (!self || self->testPresses_ != press || self->notificationStatus_.kind != NotificationTestStatus::Kind::sent)
            return;
        self->notificationStatus_ = {};
        emit self->changed();
    };
    if (options_.schedule)
        options_.schedule(sentStatusMs, this, std::move(clear));
    else
        QTimer::singleShot(sentStatusMs, this, std::move(clear));
}

} // namespace tesmar
