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
        const AppSettings::Inspection stored = AppSettings::inspect();
        if ((stored.stored && !stored.readable) || !store(mirrored, {QStringLiteral("launchAtLogin")}))
            state_.setSettings(mirrored);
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
        return DataSettingsPresenter::present(s, dataFolder_, clearing_, retentionInForce(), retentionNotSaved_, clearedElsewhere());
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
    // Why no retention is in force, as it was before this save (which may replace a file that
    // cannot be read).
    const RetentionInForce::Reason kept = retentionInForce().reason;
    if (store(next, members))
        askAboutRetention(kept);
    else
        state_.setSettings(AppSettings::withMembers(settings(), next, members)); // in force until Tesmar quits
}

bool SettingsViewModel::store(const AppSettings &next, QStringList members)
{
    for (const QString &member : std::as_const(notSaved_)) {
        if (!members.contains(member))
            members << member;
    }
    QString problem;
    if (!next.saveMembers(members, &problem)) {
        notSaved_ = members;
        notSaved_.removeAll(QStringLiteral("dataRetentionDays"));
        sayNotSaved(problem);
        return false;
    }
    notSaved_.clear();
    notSavedShown_.clear();
    state_.takeUpStoredSettings(false);
    return true;
}

void SettingsViewModel::sayNotSaved(const QString &problem)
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
    log(QStringLiteral("Not saved: ") + problem + QStringLiteral("; the changes apply until Tesmar quits"));
    alert_ = SettingsWindowPresenter::notSaved(problem);
}

void SettingsViewModel::askAboutRetention(RetentionInForce::Reason keptBecause)
{
    if (pendingRetention_)
        return;
    // A retention picked while nothing could be saved is asked about as any retention is.
    if (const std::optional<qint64> days = std::exchange(retentionNotSaved_, std::nullopt)) {
        if (days != retentionInForce().days)
            requestRetention(*days, Question::chosenWhileNotSaved);
        return;
    }
    // No retention in force: the history is kept whole, and the default would delete.
    if (!retentionInForce().days && !keptWithoutRetention_) {
        keptBecause_ = keptBecause;
        requestRetention(settings().dataRetentionDays, Question::noneInForce);
    }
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

void SettingsViewModel::requestRetention(qint64 days, Question question)
{
    // A newer choice replaces one still being counted or asked about.
    const quint64 request = ++retentionRequests_;
    const bool wasAsking = alert_ && alert_->kind == SettingsAlertModel::Kind::retentionConfirmation;
    if (wasAsking)
        alert_.reset();
    pendingRetention_.reset();
    // What prunes is the retention stored: one that cannot be stored deletes nothing, so nothing is
    // asked. It waits until settings can be saved, and is asked about then.
    if (const std::optional<QString> problem = UserDefaults().writeProblem(UserDefaults::IfUnusable::replace)) {
        if (question != Question::noneInForce)
            retentionNotSaved_ = days;
        sayNotSaved(*problem);
        emit changed();
        return;
    }
    // What prunes today is the retention in force, as stored now (another session may have changed
    // it). Where none is, any retention may delete history.
    state_.takeUpStoredSettings(false);
    const std::optional<qint64> current = retentionInForce().days;
    if (question != Question::noneInForce && current && days >= *current) {
        // Nothing more is deleted than before.
        takeRetention(days);
        return;
    }
    pendingRetention_ = days;
    pendingQuestion_ = question;
    if (wasAsking)
        emit changed();
    const DatabaseService *store = state_.databaseService();
    if (!store) {
        retentionCounted(request, days, DatabaseService::OlderRows{});
        return;
    }
    const QString path = store->path();
    const double cutoff = DatabaseService::retentionCutoff(days, store->clock().now());
    auto count = options_.countOlderRows;
    if (!count)
        count = [](const QString &databasePath, double cut) -> std::optional<DatabaseService::OlderRows> {
            DatabaseService reader(databasePath);
            if (!reader.initialize())
                return std::nullopt;
            return reader.countOlderThan(cut);
        };
    BackgroundTask::run(
        this, [count, path, cutoff] { return count(path, cutoff); },
        [this, request, days](const std::optional<DatabaseService::OlderRows> &older) { retentionCounted(request, days, older); });
}

bool SettingsViewModel::takeRetention(qint64 days)
{
    pendingRetention_.reset();
    retentionNotSaved_.reset();
    AppSettings next = settings();
    next.dataRetentionDays = days;
    // Stored, it is taken up and prunes what it no longer keeps at once.
    const bool stored = store(next, {QStringLiteral("dataRetentionDays")});
    if (!stored)
        retentionNotSaved_ = days;
    emit changed();
    return stored;
}

void SettingsViewModel::retentionCounted(quint64 request, qint64 days, const std::optional<DatabaseService::OlderRows> &older)
{
    if (request != retentionRequests_ || pendingRetention_ != days)
        return;
    if (older && older->total() == 0) {
        // The default proposed deletes nothing today, but it is still no choice: nothing is stored.
        if (pendingQuestion_ == Question::noneInForce)
            pendingRetention_.reset();
        else
            takeRetention(days);
        return;
    }
    // Also when the rows could not be counted: the question then says what goes in words.
    switch (pendingQuestion_) {
    case Question::choice:
        alert_ = SettingsWindowPresenter::retentionConfirmation(days, older);
        break;
    case Question::noneInForce:
        alert_ = SettingsWindowPresenter::keptHistoryConfirmation(days, older, keptBecause_);
        break;
    case Question::chosenWhileNotSaved:
        alert_ = SettingsWindowPresenter::unsavedRetentionConfirmation(days, older, retentionInForce().days);
        break;
    }
    emit changed();
}

void SettingsViewModel::confirmRetentionChange()
{
    if (!alert_ || alert_->kind != SettingsAlertModel::Kind::retentionConfirmation || !pendingRetention_)
        return;
    alert_.reset();
    // What the question said goes, goes now, not at the next daily pruning: the state prunes as it
    // takes up the shorter retention. One that could not be stored deletes nothing (the window
    // says so).
    takeRetention(*pendingRetention_);
}

void SettingsViewModel::cancelRetentionChange()
{
    if (!alert_ || alert_->kind != SettingsAlertModel::Kind::retentionConfirmation)
        return;
    alert_.reset();
    // The history is kept as it is, with the retention in force; where none is, the user is not
    // asked again while the window is open.
    if (!retentionInForce().days)
        keptWithoutRetention_ = true;
    pendingRetention_.reset();
    ++retentionRequests_;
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
        ++retentionRequests_;
        if (alert_ && alert_->kind == SettingsAlertModel::Kind::retentionConfirmation)
            alert_.reset();
    }
    // The defaults shown are stored, also those the settings in force hold already (the file may
    // not). The retention is the user's choice like any other: a default that deletes history is
    // asked about first, and until then the one in force stays.
    QStringList members = AppSettings::memberNames();
    members.removeAll(QStringLiteral("dataRetentionDays"));
    if (!store(defaults, members))
        state_.setSettings(AppSettings::withMembers(settings(), defaults, members)); // in force until Tesmar quits
    requestRetention(defaults.dataRetentionDays);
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
    alert_ = elsewhere ? SettingsWindowPresenter::clearRefused(*elsewhere)
                       : SettingsWindowPresenter::alert(SettingsAlertModel::Kind::clearConfirmation);
    emit changed();
}

void SettingsViewModel::cancelClearAllData()
{
    if (!alert_ || alert_->kind != SettingsAlertModel::Kind::clearConfirmation)
        return;
    alert_.reset();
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
    alert_.reset();
    emit changed();
}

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
