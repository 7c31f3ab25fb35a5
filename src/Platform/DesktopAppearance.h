#pragma once

#include <functional>

#include <QDBusConnection>
#include <QObject>

class QDBusMessage;

namespace tesmar {

class BusNameOwner;

// The desktop's light or dark preference, as the freedesktop settings portal states it: the value
// color-scheme of the group org.freedesktop.appearance, read from org.freedesktop.portal.Desktop
// (interface org.freedesktop.portal.Settings) and announced by its SettingChanged signal. Nothing
// here waits for the bus, and a portal that is not running is not started (starting one could hold
// up start-up).
//
// An object follows the portal on one bus: it asks for the preference once (preferenceRead) and
// then passes on the portal's changes (preferenceChanged), those of the portal only: anyone on the
// bus may send its signal. Lives on the thread that made it, which runs an event loop.
class DesktopAppearance : public QObject {
    Q_OBJECT
public:
    // The portal's values: 1 prefers dark, 2 prefers light, 0 (or anything else) states none.
    enum class Preference { none, dark, light };

    // Asks for the preference on `bus` without waiting: `done` gets it later on this thread
    // (unless `context` is destroyed first); none when no portal runs there, the bus is not
    // connected, or the portal states no preference.
    static void read(QDBusConnection bus, QObject *context, std::function<void(Preference)> done);

    // Starts following the portal on `bus` (a bus that is not connected: nothing is ever said).
    explicit DesktopAppearance(QDBusConnection bus, QObject *parent = nullptr);
    ~DesktopAppearance() override;

signals:
    // The portal's answer to the first question, when its owner gave one.
    void preferenceRead(tesmar::DesktopAppearance::Preference preference);
    // The portal announced a new preference.
    void preferenceChanged(tesmar::DesktopAppearance::Preference preference);

private slots:
    void onSettingChanged(const QDBusMessage &message);

private:
    QDBusConnection bus_;
    BusNameOwner *portal_ = nullptr; // who serves the portal
};

} // namespace tesmar
