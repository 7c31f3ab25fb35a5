#pragma once

#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "Models/AppSettings.h"
#include "Models/RetentionInForce.h"
#include "Services/DatabaseService.h"
#include "Utilities/NamedColor.h"
#include "Views/Settings/SettingsTab.h"

namespace tesmar {

// The settings window's sidebar: the nine tabs with the selected one highlighted, and the reset
// button at its foot.
struct SettingsSidebarModel {
    struct Tab {
        SettingsTab tab;
        QString title;
        QString icon;
        NamedColor color;      // primary purple when selected, else secondary text
        NamedColor background; // primary purple at 10 % when selected, else clear
        bool selected = false;
        bool operator==(const Tab &) const = default;
    };
    std::vector<Tab> tabs;
    QString resetTitle; // "Reset to Defaults"
    QString resetIcon;  // "arrow.counterclockwise"
    bool operator==(const SettingsSidebarModel &) const = default;
};

// A message box the window shows.
struct SettingsAlertModel {
    enum class Kind { clearConfirmation, dataCleared, clearFailed, retentionConfirmation, notSaved, unreadableKept };
    Kind kind = Kind::clearConfirmation;
    QString title;
    QString message;
    QString confirmButton; // the destructive choice of the confirmation; empty for the others
    QString cancelButton;  // "Cancel", or "OK" for a plain notice
    bool operator==(const SettingsAlertModel &) const = default;
};

class SettingsWindowPresenter {
public:
    SettingsWindowPresenter() = delete;

    static SettingsSidebarModel sidebar(SettingsTab selected);
    static SettingsAlertModel alert(SettingsAlertModel::Kind kind);
    // Before a shorter retention deletes stored history: how much goes (nothing known when it
    // could not be counted).
    static SettingsAlertModel retentionConfirmation(qint64 retentionDays, const std::optional<DatabaseService::OlderRows> &older);
    // The same when no retention is in force (`why`: none stored, one that cannot be read, the
    // default a first run stored for another history), so that the history has been kept whole.
    static SettingsAlertModel keptHistoryConfirmation(qint64 retentionDays, const std::optional<DatabaseService::OlderRows> &older,
        RetentionInForce::Reason why);
    // The same for a retention chosen while the settings could not be saved, asked about once they
    // can be: a cancel keeps `inForce` (nothing: the history is kept as it is).
    static SettingsAlertModel unsavedRetentionConfirmation(qint64 retentionDays, const std::optional<DatabaseService::OlderRows> &older,
        std::optional<qint64> inForce);
    // A retention question asked where another Tesmar monitors the history (on the computer
    // `monitoredOn`; empty: in another session of this one): that one deletes, once the retention
    // has stood there a minute.
    static SettingsAlertModel prunedElsewhere(SettingsAlertModel question, const QString &monitoredOn);
    // The settings could not be stored in `file`: why (`problem`, as UserDefaults says it, the
    // file's path first), and what to do. `retentionOnly`: the change was a retention alone, which
    // is not in force until it is stored.
    static SettingsAlertModel notSaved(const QString &problem, const QString &file = {}, bool retentionOnly = false);
    // A save found settings it could not read in `file` (`why`: where its reader stopped and the
    // parser's words, or why the file could not be used, its path first) and saved the settings
    // shown instead, keeping the file as it was under `keptAs`: where it is, that nothing of it was
    // lost, and what is in that copy alone: a retention unless `retentionSaved`, and the values
    // `onlyKept` ("dataRetentionDays 365").
    static SettingsAlertModel unreadableKept(const QString &keptAs, const QString &why, const QString &file,
        const QStringList &onlyKept = {}, bool retentionSaved = false);
    // `path` with the home folder written "~".
    static QString shortPath(const QString &path, const QString &home);
    // What UserDefaults says of the settings file `file` ("/home/ann/.config/Tesmar/Tesmar.conf is a
    // FIFO"), without the path, as a clause of its own ("it is a FIFO", "its folder is a link to
    // nothing"); empty when `problem` does not begin with the path.
    static QString reasonOf(const QString &problem, const QString &file);
    // Another Tesmar monitors the history (on the computer `monitoredOn`; empty: in another session
    // of this one): it is cleared there. The reason, as the Data tab gives it beside its button, and
    // the notice of a clear that was asked for all the same.
    static QString clearedElsewhere(const QString &monitoredOn);
    static SettingsAlertModel clearRefused(const QString &monitoredOn);
};

} // namespace tesmar
