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
      autostart_(options_.autostart ? *options_.autostart : AutostartEntry()), settings_(AppSettings::load()),
      dataFolder_(storeFolder(state))
{
    // The Data tab's button says when the history is cleared by the Tesmar of another session.
    shownClearedElsewhere_ = clearedElsewhere();
    connect(&state_, &AppState::storeStatusChanged, this, [this] {
        if (clearedElsewhere() == shownClearedElsewhere_)
            return;
        shownClearedElsewhere_ = clearedElsewhere();
        emit changed();
    });
    // The switch shows whether the session really starts Tesmar; the document follows it.
    const bool registered = autostart_.isEnabled();
    if (settings_.launchAtLogin != registered) {
        AppSettings mirrored = settings_;
        mirrored.launchAtLogin = registered;
        apply(mirrored, Change::mirror);
    }
}

SettingsViewModel::~SettingsViewModel() = default;

SettingsSidebarModel SettingsViewModel::sidebar() const { return SettingsWindowPresenter::sidebar(selectedTab_); }

SettingsPageModel SettingsViewModel::page(SettingsTab tab) const
{
    switch (tab) {
    case SettingsTab::general:
        return GeneralSettingsPresenter::present(settings_, drafts_);
    case SettingsTab::thresholds:
        return ThresholdSettingsPresenter::present(settings_);
    case SettingsTab::notifications:
        return NotificationSettingsPresenter::present(settings_, notificationStatus_);
    case SettingsTab::alerts:
        return AlertSettingsPresenter::present(settings_);
    case SettingsTab::speedTest:
        return SpeedTestSettingsPresenter::present(settings_, drafts_);
    case SettingsTab::data:
        return DataSettingsPresenter::present(settings_, dataFolder_, clearing_, clearedElsewhere());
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

bool SettingsViewModel::apply(const AppSettings &next, Change change)
{
    const AppSettings::Inspection stored = AppSettings::inspect();
    const bool retentionChosen = stored.retentionIsUsable();
    // Choosing the retention shown in place of an unusable one stores it, though nothing changed.
    if (next == settings_ && (change != Change::retentionChoice || retentionChosen))
        return true;
    settings_ = next;
    const bool choosingRetention = change == Change::retentionChoice;
    bool saved = false;
    if (change == Change::mirror && stored.stored && !stored.readable) {
        // Settings that cannot be read stay as they are until the user changes one.
    } else {
        // A retention in force for this run only was never asked about: it stays out of the file.
        saved = store(settings_, !choosingRetention && (!retentionChosen || retentionNotStored_));
    }
    if (choosingRetention)
        retentionNotStored_ = !saved;
    // Settings are saved again: the retention taken while they could not be is asked for now, as
    // any retention is (the stored one stays in force until then).
    std::optional<qint64> retentionToAskFor;
    if (saved && retentionNotStored_ && retentionChosen) {
        retentionNotStored_ = false;
        retentionToAskFor = std::exchange(settings_.dataRetentionDays, stored.settings.dataRetentionDays);
    }
    // Also when it could not be stored: the changes apply until Tesmar quits.
    state_.setSettings(settings_);
    if (saved && change == Change::edit && !retentionChosen && !standInDeclined_ && !pendingRetention_) {
        // Told as it was before this save, which may have replaced a file that could not be read.
        standInNotStored_ = stored.isAbsent("dataRetentionDays");
        requestRetention(settings_.dataRetentionDays, Question::standIn);
    } else if (retentionToAskFor && *retentionToAskFor != settings_.dataRetentionDays) {
        requestRetention(*retentionToAskFor);
    }
    return saved;
}

bool SettingsViewModel::store(const AppSettings &settings, bool keepingStoredRetention)
{
    QString problem;
    const bool saved = keepingStoredRetention ? settings.saveKeepingStoredRetention(&problem) : settings.save(&problem);
    if (saved)
        notSavedShown_.clear();
    else
        sayNotSaved(problem);
    return saved;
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

void SettingsViewModel::toggle(const SettingBinding &binding, bool on)
{
    const auto *field = std::get_if<bool AppSettings::*>(&binding);
    if (!field)
        return;
    if (*field == &AppSettings::launchAtLogin) {
        setLaunchAtLogin(on);
        return;
    }
    AppSettings next = settings_;
    next.*(*field) = on;
    apply(next);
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
    const qint64 current = settings_.*(*field);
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
    AppSettings next = settings_;
    next.*field = value;
    apply(next);
    emit changed();
}

void SettingsViewModel::requestRetention(qint64 days, Question question)
{
    // A newer choice replaces one still being counted or asked about.
    const quint64 request = ++retentionRequests_;
    const bool wasAsking = alert_ && alert_->kind == SettingsAlertModel::Kind::retentionConfirmation;
    if (wasAsking)
        alert_.reset();
    // What prunes is the retention stored: one that cannot be stored deletes nothing, so nothing is
    // asked. It is shown, and handed over, for this run like every other change.
    if (const std::optional<QString> problem = UserDefaults().writeProblem(UserDefaults::IfUnusable::replace)) {
        pendingRetention_.reset();
        settings_.dataRetentionDays = days;
        retentionNotStored_ = true;
        state_.setSettings(settings_);
        sayNotSaved(*problem);
        emit changed();
        return;
    }
    // What prunes today is the retention stored (the one shown may not have been stored). One out
    // of range, or a default standing in for an unusable or missing stored one, prunes nothing
    // today: any retention chosen in its place may delete history.
    const AppSettings::Inspection stored = AppSettings::inspect();
    const qint64 current = stored.settings.dataRetentionDays;
    const bool prunesToday = AppSettings::isValidRetentionDays(current) && stored.retentionIsUsable();
    if (prunesToday && days >= current) {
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
    AppSettings next = settings_;
    next.dataRetentionDays = days;
    const bool stored = apply(next, Change::retentionChoice);
    emit changed();
    return stored;
}

void SettingsViewModel::retentionCounted(quint64 request, qint64 days, const std::optional<DatabaseService::OlderRows> &older)
{
    if (request != retentionRequests_ || pendingRetention_ != days)
        return;
    if (older && older->total() == 0) {
        // The stand-in deletes nothing today, but it is still no choice: nothing is stored.
        if (pendingQuestion_ == Question::standIn)
            pendingRetention_.reset();
        else
            takeRetention(days);
        return;
    }
    // Also when the rows could not be counted: the question then says what goes in words.
    alert_ = pendingQuestion_ == Question::standIn
        ? SettingsWindowPresenter::standInRetentionConfirmation(days, older, standInNotStored_)
        : SettingsWindowPresenter::retentionConfirmation(days, older);
    emit changed();
}

void SettingsViewModel::confirmRetentionChange()
{
    if (!alert_ || alert_->kind != SettingsAlertModel::Kind::retentionConfirmation || !pendingRetention_)
        return;
    alert_.reset();
    // What the question said goes, goes now, not at the next daily pruning; a retention that could
    // not be stored deletes nothing (the window says so).
    if (takeRetention(*pendingRetention_))
        state_.pruneData();
}

void SettingsViewModel::cancelRetentionChange()
{
    if (!alert_ || alert_->kind != SettingsAlertModel::Kind::retentionConfirmation)
        return;
    alert_.reset();
    pendingRetention_.reset();
    ++retentionRequests_;
    // The history is kept as it is; an unusable stored retention stays unchosen.
    if (!AppSettings::storedRetentionIsUsable())
        standInDeclined_ = true;
    emit changed();
}

void SettingsViewModel::setHealthCheckInterval(double seconds)
{
    const SettingValidation::Range range = SettingValidation::healthCheckIntervalRange;
    if (!std::isfinite(seconds) || std::trunc(seconds) != seconds || !range.isStop(static_cast<qint64>(seconds))) {
        log(QStringLiteral("Ignored a check interval outside its range"));
        return;
    }
    AppSettings next = settings_;
    next.healthCheckInterval = seconds;
    apply(next);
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
    AppSettings next = settings_;
    next.*(*field) = *check.value;
    const bool different = next != settings_;
    apply(next);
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
    AppSettings next = settings_;
    next.launchAtLogin = autostart_.isEnabled();
    apply(next);
    // Also when nothing changed: a switch the user flipped goes back to what is true.
    emit changed();
}

void SettingsViewModel::resetToDefaults()
{
    // What prunes now is the retention stored (the one shown may not have been stored).
    const AppSettings::Inspection stored = AppSettings::inspect();
    const qint64 previousRetention = stored.settings.dataRetentionDays;
    const bool retentionChosen = stored.retentionIsUsable();
    const bool previousRetentionPrunes = AppSettings::isValidRetentionDays(previousRetention) && retentionChosen;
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
    // The defaults shown are stored, also when the working copy holds them already (the file may
    // not). A shorter default retention would delete history: it is asked about as any shorter one
    // is, and until then the retention in force stays stored. Where no retention was chosen, the
    // default becomes one only through the question: the stored one is kept as it was.
    const qint64 defaultRetention = defaults.dataRetentionDays;
    const bool shortensRetention = previousRetentionPrunes && defaultRetention < previousRetention;
    const bool asks = !retentionChosen || shortensRetention;
    AppSettings next = defaults;
    if (shortensRetention)
        next.dataRetentionDays = previousRetention;
    settings_ = next;
    const bool saved = store(settings_, !retentionChosen);
    retentionNotStored_ = !saved;
    if (!saved)
        settings_ = defaults; // in force until Tesmar quits; the retention stored still decides what is pruned
    if (state_.settings() != settings_)
        state_.setSettings(settings_);
    if (saved && asks)
        requestRetention(defaultRetention);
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
    if (!settings_.showNotifications)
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
        settings_.playNotificationSounds, [self, press](const Delivery &delivery) {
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
