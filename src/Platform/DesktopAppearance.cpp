#include "Platform/DesktopAppearance.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

#include "Platform/BusNameOwner.h"

namespace tesmar {

namespace {

const QString appearancePortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString appearancePortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString appearancePortalInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// The portal's colour-scheme value: 1 prefers dark, 2 prefers light, 0 has no preference.
DesktopAppearance::Preference preferenceOfPortalValue(QVariant value)
{
    // Read answers a variant inside a variant; the change signal a plain variant.
    for (int depth = 0; depth < 3 && value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>();
         ++depth)
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const uint preference = value.toUInt(&ok);
    if (!ok)
        return DesktopAppearance::Preference::none;
    if (preference == 1)
        return DesktopAppearance::Preference::dark;
    if (preference == 2)
        return DesktopAppearance::Preference::light;
    return DesktopAppearance::Preference::none;
}

DesktopAppearance::Preference preferenceOfReply(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return DesktopAppearance::Preference::none;
    return preferenceOfPortalValue(reply.arguments().constFirst());
}

// Asks the portal for its colour scheme; `answer` gets the reply later, on `context`'s thread.
void askPortalColorScheme(QDBusConnection bus, QObject *context, std::function<void(const QDBusMessage &reply)> answer)
{
    QDBusMessage read = QDBusMessage::createMethodCall(appearancePortalService, appearancePortalPath,
        appearancePortalInterface, QStringLiteral("Read"));
    read << appearanceGroup << colorSchemeKey;
    // Only a running portal answers: starting one could hold up start-up.
    read.setAutoStartService(false);
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 5000), context);
    const auto finished = [watcher, answer = std::move(answer)] {
        watcher->deleteLater();
        answer(watcher->reply());
    };
    if (watcher->isFinished()) // failed before it was sent: the watcher would never signal
        QMetaObject::invokeMethod(watcher, finished, Qt::QueuedConnection);
    else
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, finished);
}

} // namespace

void DesktopAppearance::read(QDBusConnection bus, QObject *context, std::function<void(Preference)> done)
{
    if (!bus.isConnected()) {
        QMetaObject::invokeMethod(context, [done = std::move(done)] { done(Preference::none); }, Qt::QueuedConnection);
        return;
    }
    askPortalColorScheme(bus, context, [done = std::move(done)](const QDBusMessage &reply) { done(preferenceOfReply(reply)); });
}

DesktopAppearance::DesktopAppearance(QDBusConnection bus, QObject *parent) : QObject(parent), bus_(std::move(bus))
{
    if (!bus_.isConnected())
        return;
    portal_ = new BusNameOwner(bus_, appearancePortalService, this);
    portal_->connectSignal(appearancePortalPath, appearancePortalInterface, QStringLiteral("SettingChanged"), this,
        SLOT(onSettingChanged(QDBusMessage)));
    askPortalColorScheme(bus_, this, [this](const QDBusMessage &reply) {
        if (portal_->learnFrom(reply))
            emit preferenceRead(preferenceOfReply(reply));
    });
}

DesktopAppearance::~DesktopAppearance()
{
    if (portal_)
        portal_->disconnectSignal(appearancePortalPath, appearancePortalInterface, QStringLiteral("SettingChanged"), this,
            SLOT(onSettingChanged(QDBusMessage)));
}

void DesktopAppearance::onSettingChanged(const QDBusMessage &message)
{
    // Anyone on the bus may send this signal; only the portal speaks for the desktop.
    if (!portal_ || !portal_->sentByOwner(message))
        return;
    // (group, key, value)
    const QList<QVariant> args = message.arguments();
    if (args.size() != 3 || args.at(0).toString() != appearanceGroup || args.at(1).toString() != colorSchemeKey)
        return;
    emit preferenceChanged(preferenceOfPortalValue(args.at(2)));
}

} // namespace tesmar
