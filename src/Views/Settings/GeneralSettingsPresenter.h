#pragma once

#include "Views/Settings/SettingsPageModel.h"

namespace tesmar {

// The General tab: launch at login, the check interval, the three probe targets, the two
// notification switches and the keyboard shortcuts of the application's commands.
class GeneralSettingsPresenter {
public:
    GeneralSettingsPresenter() = delete;

    static SettingsPageModel present(const AppSettings &settings, const TextDrafts &drafts = {});

    // The interval's caption: its whole seconds (truncated) and "s", e.g. "2s".
    static QString intervalText(double seconds);
};

} // namespace tesmar
