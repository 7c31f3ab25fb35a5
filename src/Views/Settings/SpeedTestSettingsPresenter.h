#pragma once

#include "Views/Settings/SettingsPageModel.h"

namespace tesmar {

// The Speed Test tab: the schedule and the test after a dip (recorded; every speed test is
// started by the user), and the two endpoints the measurement uses.
class SpeedTestSettingsPresenter {
public:
    SpeedTestSettingsPresenter() = delete;

    static SettingsPageModel present(const AppSettings &settings, const TextDrafts &drafts = {});

    // "55 min" up to 59 minutes, then whole hours: "1 hr" (60 to 119), "2 hr", ..., "24 hr".
    static QString intervalText(qint64 minutes);
};

} // namespace tesmar
