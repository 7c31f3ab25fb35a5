#include "support/FakeSettingsPortal.h"

#include <QDBusMessage>

namespace tesmar::test {

QDBusVariant FakeSettingsPortal::Read(const QString &group, const QString &key)
{
    if (group != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme"))
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QString())));
    return QDBusVariant(QVariant::fromValue(QDBusVariant(colorScheme.load())));
}

SettingsPortalBus::~SettingsPortalBus()
{
    thread.quit();
    thread.wait();
}

bool SettingsPortalBus::start()
{
    portal.moveToThread(&thread);
    thread.start();
    return bus.isRunning()
        && service.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal, QDBusConnection::ExportAllSlots)
        && service.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
}

QDBusMessage SettingsPortalBus::changeSignal(uint value)
{
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
    signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme") << QVariant::fromValue(QDBusVariant(value));
    return signal;
}

void SettingsPortalBus::announce(uint value) { deliverSignal(service, changeSignal(value), client); }

} // namespace tesmar::test
