#pragma once

#include <atomic>

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QThread>

#include "support/PrivateDBus.h"

namespace tesmar::test {

// The freedesktop settings portal's appearance, as org.freedesktop.portal.Desktop serves it: Read
// answers the colour scheme (0 none, 1 dark, 2 light), SettingChanged announces a new one.
class FakeSettingsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    std::atomic<uint> colorScheme = 0;

public slots:
    // The portal answers a variant that holds the value's variant.
    QDBusVariant Read(const QString &group, const QString &key);
};

// A private bus with the portal on it, answering from a thread of its own so that a blocking call
// of the main thread gets its reply as it would from another process; `client` is the
// application's connection.
struct SettingsPortalBus {
    PrivateDBus bus;
    QThread thread;
    FakeSettingsPortal portal;
    QDBusConnection service = bus.connect(QStringLiteral("portal"));
    QDBusConnection client = bus.connect(QStringLiteral("client"));

    ~SettingsPortalBus();
    // Runs the portal; false when the bus or its name could not be had.
    bool start();
    // The portal's SettingChanged for the colour scheme.
    static QDBusMessage changeSignal(uint value);
    // Sends it from the portal, and returns once the client has handled it.
    void announce(uint value);
};

} // namespace tesmar::test
