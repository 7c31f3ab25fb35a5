#pragma once

#include "Views/Settings/SettingsPageModel.h"

namespace tesmar {

// The Data tab: how long the history is kept, where it lives, and the button that deletes it.
class DataSettingsPresenter {
public:
    DataSettingsPresenter() = delete;

    // `dataFolder` is the store's folder; `clearing` while a clear runs (the button waits).
    static SettingsPageModel present(const AppSettings &settings, const QString &dataFolder, bool clearing = false);

    // The folder as the user knows it: the home folder written "~", with a trailing slash.
    static QString displayPath(const QString &folder, const QString &home);
};

} // namespace tesmar
