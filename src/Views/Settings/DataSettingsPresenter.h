#pragma once

#include <optional>

#include "Views/Settings/SettingsPageModel.h"

namespace tesmar {

// The Data tab: how long the history is kept, where it lives, and the button that deletes it.
class DataSettingsPresenter {
public:
    DataSettingsPresenter() = delete;

    // `dataFolder` is the store's folder; `clearing` while a clear runs (the button waits);
    // `monitoredOn` while another Tesmar monitors the history, which is cleared there (the other
    // computer's name, or empty for another session of this one; SettingsWindowPresenter::clearedElsewhere).
    static SettingsPageModel present(const AppSettings &settings, const QString &dataFolder, bool clearing = false,
        const std::optional<QString> &monitoredOn = std::nullopt);

    // The folder as the user knows it: the home folder written "~", with a trailing slash.
    static QString displayPath(const QString &folder, const QString &home);
};

} // namespace tesmar
