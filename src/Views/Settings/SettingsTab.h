#pragma once

#include <array>

#include <QString>

#include "Utilities/EnumText.h"

namespace tesmar {

// The nine tabs of the settings window, in sidebar order: six that edit the settings and three
// information pages. The text is the label in the sidebar; fromText<SettingsTab> takes exactly
// these texts.
enum class SettingsTab { general, thresholds, notifications, alerts, speedTest, data, usage, privacy, about };

template <> struct EnumCases<SettingsTab> {
    static constexpr std::array values{SettingsTab::general, SettingsTab::thresholds, SettingsTab::notifications,
        SettingsTab::alerts, SettingsTab::speedTest, SettingsTab::data, SettingsTab::usage, SettingsTab::privacy,
        SettingsTab::about};
};

// "General", "Thresholds", "Notifications", "Alerts", "Speed Test", "Data", "Usage", "Privacy", "About".
QString text(SettingsTab tab);
// The symbol beside the label.
QString icon(SettingsTab tab);
// Whether the tab edits the settings (the information pages do not).
bool isEditingTab(SettingsTab tab);

} // namespace tesmar
