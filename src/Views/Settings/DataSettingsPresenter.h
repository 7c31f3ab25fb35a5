#pragma once

#include <optional>

#include "Views/Settings/SettingsPageModel.h"

namespace tesmar {

// The Data tab: how long the history is kept, where it lives, and the button that deletes it.
class DataSettingsPresenter {
public:
    DataSettingsPresenter() = delete;

    // `dataFolder` is the store's folder; `clearing` while a clear runs (the button waits).
    // `retention` is the one in force (AppState::retentionInForce(); the settings' own when not
    // given): while there is none, the slider shows no value, and the row says in plain words that
    // nothing is deleted, why, and what to do. `notSaved`: a retention the user chose that could
    // not be saved, and so is not in force. `monitoredOn` while another Tesmar monitors the history,
    // which is cleared there (the other computer's name, or empty for another session of this one;
    // SettingsWindowPresenter::clearedElsewhere). `settingsProblem`: why the settings file cannot be
    // used, in words that follow "it" ("it is a FIFO": SettingsWindowPresenter::reasonOf()).
    // `waiting`: a retention stored outside the window that deletes more than the one in force, and
    // is in force once it has stood (HistoryRetention): the row says it is stored, and in force in
    // so many seconds.
    struct WaitingRetention {
        qint64 days = 0;
        qint64 secondsLeft = 0;
    };
    static SettingsPageModel present(const AppSettings &settings, const QString &dataFolder, bool clearing = false,
        const std::optional<RetentionInForce> &retention = std::nullopt, std::optional<qint64> notSaved = std::nullopt,
        const std::optional<QString> &monitoredOn = std::nullopt, const QString &settingsProblem = {},
        const std::optional<WaitingRetention> &waiting = std::nullopt);

    // The caption of the retention slider while no retention is in force.
    static constexpr const char *keptCaption = "All kept";

    // The folder as the user knows it: the home folder written "~", with a trailing slash.
    static QString displayPath(const QString &folder, const QString &home);
};

} // namespace tesmar
