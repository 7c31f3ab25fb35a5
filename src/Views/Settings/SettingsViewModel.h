#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>
#include <QTimer>

#include "Models/AppSettings.h"
#include "Models/RetentionInForce.h"
#include "Platform/AutostartEntry.h"
#include "Platform/DesktopNotifications.h"
#include "Services/DatabaseService.h"
#include "Views/Settings/NotificationSettingsPresenter.h"
#include "Views/Settings/SettingsPageModel.h"
#include "Views/Settings/SettingsTab.h"
#include "Views/Settings/SettingsWindowPresenter.h"

namespace tesmar {

class AppState;

// The settings window's state and its actions, without widgets. It shows the settings in force
// (AppState::settings(): those stored, followed while Tesmar runs, so a change made in the file or
// by another session's window shows too) and the retention in force. Each accepted edit is in
// force at once and is saved through the stored settings' owner (AppState::storedSettings()),
// which writes the members the user changed onto the settings as they are stored when the save has
// its turn, and nothing else, off the main thread: the window never waits for another Tesmar's
// save. The retention is written only by its own choice, and is in force once stored. Edits that are not valid are not saved: a number
// outside its control's stops is ignored, and text that names no usable host or address stays in
// its field as a draft, marked, until a valid value is committed.
//
// Launch at login follows the system: the switch shows whether the autostart entry is in force,
// and after each change what really happened. Reset to Defaults restores every setting, stores the
// defaults it shows, and removes Tesmar's autostart entry.
//
// Settings that cannot be stored (the settings file is a link to another user's file, a FIFO, a
// folder, unreadable, or cannot be written) are said once, with the file and the reason, in a
// notice; the changes still apply until Tesmar quits, and are stored with the next change once
// they can be. What prunes is the retention stored, so a retention that cannot be stored deletes
// nothing: it is taken without a question (the notice then says only that), and asked about once
// settings can be saved again.
//
// Clearing all data asks first; the history, the Wi-Fi connection log and the daily bandwidth
// totals are deleted only when the store could be cleared, and "Data Cleared" is shown only then.
// While another Tesmar monitors the history (another session's) it is cleared there: the button
// says so, and asks nothing.
//
// A retention stored outside the window (by hand, another session's) that deletes more than the one
// in force is in force once it has stood (HistoryRetention): meanwhile the Data page says it is
// stored and counts down the seconds to it.
//
// A retention that would delete stored history asks first, naming how much goes (counted in the
// store off the main thread), and why nothing was deleted so far when no retention is in force
// (none stored, one that cannot be read, or the default a first run stored for another history);
// until it is confirmed the retention in force stays. A confirmed one is in force, and prunes, at
// once; where another Tesmar monitors the history (another session's), that one prunes once the
// retention has stood (HistoryRetention), as the question says. A retention that deletes nothing
// is taken without a question. An edit of another setting stores nothing about the retention and
// asks nothing. Settings that cannot be read are not rewritten until the user changes a setting;
// then the settings shown are saved, and the file as it was is kept beside the new one, which the
// window says.
//
// The test notification goes to the desktop's notification server; its status line tells what
// became of the newest press, and a success is cleared after three seconds unless the button was
// pressed again meanwhile.
//
// Main thread only. `changed` is emitted after every change of anything a view shows.
class SettingsViewModel : public QObject {
    Q_OBJECT
public:
    using Delivery = DesktopNotifications::Delivery;
    using NotificationSender = std::function<void(
        const QString &title, const QString &body, bool playSound, std::function<void(const Delivery &)> done)>;
    // Runs `work` once after `ms` milliseconds (while `context` lives).
    using Scheduler = std::function<void(int ms, QObject *context, std::function<void()> work)>;

    struct Options {
        // The autostart entry; the standard one for the running binary when absent.
        std::optional<AutostartEntry> autostart;
        // Delivers the test notification; a DesktopNotifications on the session bus when absent.
        NotificationSender sendNotification;
        // The status line's delayed clear; a timer when absent.
        Scheduler schedule;
        // The user-defaults file that holds the tool logs cleared with the history; the standard
        // file when empty.
        QString userDefaultsFile;
        // Counts the stored rows a retention would delete: runs on a pool thread with the store's
        // file, the retention and the clock as a prune takes them (DatabaseService::pruneCutoff()).
        // A connection of its own on the file when absent.
        std::function<std::optional<DatabaseService::OlderRows>(const QString &databasePath, qint64 retentionDays, Date now,
            std::optional<Date> unvouchedSince)>
            countOlderRows;
    };

    explicit SettingsViewModel(AppState &state, QObject *parent = nullptr);
    SettingsViewModel(AppState &state, Options options, QObject *parent = nullptr);
    ~SettingsViewModel() override;

    // The settings in force.
    const AppSettings &settings() const;
    // The retention that prunes the history, or why none does.
    const RetentionInForce &retentionInForce() const;
    const TextDrafts &drafts() const { return drafts_; }
    SettingsTab selectedTab() const { return selectedTab_; }
    const NotificationTestStatus &notificationStatus() const { return notificationStatus_; }
    const std::optional<SettingsAlertModel> &alert() const { return alert_; }
    bool isClearing() const { return clearing_; }
    // The folder of the history store, as the Data tab shows it.
    const QString &dataFolder() const { return dataFolder_; }
    AutostartEntry &autostart() { return autostart_; }

    SettingsSidebarModel sidebar() const;
    // The content of an editing tab (an empty page for the information pages).
    SettingsPageModel page(SettingsTab tab) const;

    static constexpr int sentStatusMs = 3000;

public slots:
    void selectTab(tesmar::SettingsTab tab);

public:
    // Edits from the controls. Each saves and publishes when it changes the working copy.
    void toggle(const SettingBinding &binding, bool on);
    void moveSlider(const SettingControlModel &control, int position);
    // A stepper press: +1 or -1 stop, held within the stops.
    void step(const SettingControlModel &control, int direction);
    // Editing of a text field finished (Return, or the field lost the focus). Empty text stands
    // for the field's default. True when the text was accepted.
    bool commitText(const SettingControlModel &control, const QString &key, const QString &text);

    void setInteger(qint64 AppSettings::*field, qint64 value);
    void setHealthCheckInterval(double seconds);
    void setLaunchAtLogin(bool enabled);

    void resetToDefaults();

    // The question before a shorter retention deletes history: keep the new one (and prune now)
    // or the old one.
    void confirmRetentionChange();
    void cancelRetentionChange();
    // A shorter retention waits for its count or its answer.
    bool isRetentionPending() const { return pendingRetention_.has_value(); }

    void requestClearAllData();
    void cancelClearAllData();
    void confirmClearAllData();
    void dismissAlert();

    void sendTestNotification();

signals:
    void changed();

private:
    // An edit of settings other than the retention: `next` is in force, and the members changed
    // are stored (with those changed before that could not be).
    void edit(const AppSettings &next);
    // Puts `members` of `next` in force (the retention only once stored) and saves them onto the
    // settings as stored then, with the members changed before that could not be stored; `then`
    // is told whether they were, once they are.
    void store(const AppSettings &next, QStringList members, std::function<void(bool saved)> then = {});
    // A save came back.
    void saved(const QStringList &members, bool saved, const QString &problem);
    // The notice that settings cannot be stored, once for each reason. `retentionOnly`: nothing but
    // a retention was to be stored.
    void sayNotSaved(const QString &problem, bool retentionOnly);
    // A new retention: at once when it deletes nothing more than the one in force, after a
    // question otherwise. `chosenWhileNotSaved`: picked while settings could not be saved.
    void requestRetention(qint64 days, bool chosenWhileNotSaved = false);
    // Stores a retention that needs no (more) question.
    void takeRetention(qint64 days);
    void retentionCounted(quint64 request, const std::optional<DatabaseService::OlderRows> &older);
    void finishTest(quint64 press, const Delivery &delivery);
    // A question put over the notice that settings which could not be read were kept: the notice
    // is shown again once the question is answered.
    void keepNoticeForLater();
    // The alert answered or dismissed: the notice kept for later, if any, comes back.
    void closeAlert();
    // Where the history is cleared while another Tesmar monitors it (DataSettingsPresenter).
    std::optional<QString> clearedElsewhere() const;

    AppState &state_;
    Options options_;
    AutostartEntry autostart_;
    TextDrafts drafts_;
    SettingsTab selectedTab_ = SettingsTab::general;
    QString dataFolder_;

    std::optional<SettingsAlertModel> alert_;
    std::optional<SettingsAlertModel> laterNotice_;
    bool clearing_ = false;
    std::optional<QString> shownClearedElsewhere_;
    // A retention being counted or asked about; the newest request alone is answered.
    struct PendingRetention {
        qint64 days = 0;
        bool chosenWhileNotSaved = false;
        quint64 request = 0;
    };
    std::optional<PendingRetention> pendingRetention_;
    quint64 retentionRequests_ = 0;
    // Why the settings could not be stored, as last said; empty once they were stored again.
    QString notSavedShown_;
    // Changed by the user but not stored (settings could not be saved): in force for this run, and
    // stored with the next save. The retention is not in force until it is stored.
    QStringList notSaved_;
    std::optional<qint64> retentionNotSaved_;

    // Redraws the Data page each second while a retention stored by hand waits to stand.
    QTimer waitTick_;

    NotificationTestStatus notificationStatus_;
    quint64 testPresses_ = 0;
    std::unique_ptr<DesktopNotifications> notifications_;
};

} // namespace tesmar
