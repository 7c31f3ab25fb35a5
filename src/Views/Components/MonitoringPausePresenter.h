#pragma once

#include <optional>

#include <QString>

#include "Utilities/Date.h"

namespace tesmar {

// What the popover, the status card and the tray say while monitoring is paused. No check runs, so
// the last one is named by its clock time, which stays true however long the pause lasts.
class MonitoringPausePresenter {
public:
    MonitoringPausePresenter() = delete;

    // "Monitoring Paused".
    static QString title();
    // "Last check at 14:02:31" on the day of `now`, "Last check Mar 3, 14:02" before it; "No checks
    // yet" without a check.
    static QString lastCheckText(std::optional<Date> lastCheck, Date now);
    // The status card's sentence: that no check runs, and the last one.
    static QString sentence(std::optional<Date> lastCheck, Date now);
};

} // namespace tesmar
