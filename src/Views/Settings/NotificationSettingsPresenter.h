#pragma once

#include "Views/Settings/SettingsPageModel.h"

namespace tesmar {

// Where the last test notification got to. Idle shows the hint.
struct NotificationTestStatus {
    enum class Kind { idle, sent, noServer, failed };
    Kind kind = Kind::idle;
    QString error; // the bus's or server's message, when failed

    bool operator==(const NotificationTestStatus &) const = default;
};

// The Notifications tab: the master switch, the sound, one switch per kind of event, and the
// test notification with its status line.
class NotificationSettingsPresenter {
public:
    NotificationSettingsPresenter() = delete;

    static SettingsPageModel present(const AppSettings &settings, const NotificationTestStatus &status = {});

    // The status line: its text (plain text) and colour. The colour follows the outcome.
    static QString statusText(const NotificationTestStatus &status);
    static NamedColor statusColor(const NotificationTestStatus &status);

    static constexpr const char *testTitle = "Tesmar Test Notification";
    static QString testBody(); // "Notifications are working correctly! 🎉"
};

} // namespace tesmar
