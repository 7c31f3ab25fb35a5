#pragma once

#include "Views/Settings/SettingsPageModel.h"

namespace tesmar {

// The Thresholds tab: how long a failure lasts before a drop is declared, and how far and how
// long a measurement is off before a dip is.
class ThresholdSettingsPresenter {
public:
    ThresholdSettingsPresenter() = delete;

    static SettingsPageModel present(const AppSettings &settings);
};

} // namespace tesmar
