#pragma once

#include "Views/Settings/SettingsPageModel.h"

namespace tesmar {

// The Alerts tab: the custom alerts with their own thresholds. They are recorded; nothing raises
// an alert from them.
class AlertSettingsPresenter {
public:
    AlertSettingsPresenter() = delete;

    static SettingsPageModel present(const AppSettings &settings);
};

} // namespace tesmar
