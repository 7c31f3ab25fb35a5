#include "support/FakeStatusNotifierWatcher.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusVariant>

namespace tesmar::test {

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString watcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

} // namespace

FakeStatusNotifierWatcher::FakeStatusNotifierWatcher(QObject *parent)
    : QDBusVirtualObject(parent), bus_(QStringLiteral("fake-watcher-unconnected"))
{
}

FakeStatusNotifierWatcher::~FakeStatusNotifierWatcher() { unregister(); }

bool FakeStatusNotifierWatcher::registerOn(QDBusConnection bus)
{
    bus_ = bus;
    registered_ = bus_.registerVirtualObject(watcherPath, this);
    return registered_ && bus_.registerService(watcherService);
}

void FakeStatusNotifierWatcher::unregister()
{
    if (!registered_)
        return;
    bus_.unregisterService(watcherService);
    bus_.unregisterObject(watcherPath);
    registered_ = false;
}

void FakeStatusNotifierWatcher::setHostRegistered(bool registered)
{
    {
        std::lock_guard lock(mutex_);
        host_ = registered;
    }
    if (!registered_)
        return;
    bus_.send(QDBusMessage::createSignal(watcherPath, watcherInterface,
        registered ? QStringLiteral("StatusNotifierHostRegistered") : QStringLiteral("StatusNotifierHostUnregistered")));
}

void FakeStatusNotifierWatcher::settle(const QDBusConnection &client)
{
    // Answers from one sender arrive in order: this one comes after the earlier ones.
    QDBusConnection(client).call(QDBusMessage::createMethodCall(watcherService, watcherPath,
                                     QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")),
        QDBus::Block, 10000);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

QStringList FakeStatusNotifierWatcher::items() const
{
    std::lock_guard lock(mutex_);
    return items_;
}

int FakeStatusNotifierWatcher::hostQuestions() const
{
    std::lock_guard lock(mutex_);
    return hostQuestions_;
}

QString FakeStatusNotifierWatcher::introspect(const QString &) const
{
    return QStringLiteral(
        "<interface name=\"org.kde.StatusNotifierWatcher\">"
        "<method name=\"RegisterStatusNotifierItem\"><arg name=\"service\" type=\"s\" direction=\"in\"/></method>"
        "<method name=\"RegisterStatusNotifierHost\"><arg name=\"service\" type=\"s\" direction=\"in\"/></method>"
        "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
        "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
        "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
        "<signal name=\"StatusNotifierHostRegistered\"/>"
        "<signal name=\"StatusNotifierHostUnregistered\"/>"
        "</interface>");
}

bool FakeStatusNotifierWatcher::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    std::lock_guard lock(mutex_);
    const QVariantList arguments = message.arguments();
    if (message.interface() == propertiesInterface && message.member() == QLatin1String("Get") && arguments.size() == 2) {
        const QString property = arguments[1].toString();
        QVariant value;
        if (property == QLatin1String("IsStatusNotifierHostRegistered")) {
            ++hostQuestions_;
            value = host_;
        } else if (property == QLatin1String("ProtocolVersion")) {
            value = 0;
        } else if (property == QLatin1String("RegisteredStatusNotifierItems")) {
            value = items_;
        } else {
            return false;
        }
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
        return true;
    }
    if (message.interface() == watcherInterface && message.member() == QLatin1String("RegisterStatusNotifierItem")
        && arguments.size() == 1) {
        items_ << arguments[0].toString();
        connection.send(message.createReply());
        return true;
    }
    if (message.interface() == watcherInterface && message.member() == QLatin1String("RegisterStatusNotifierHost")) {
        connection.send(message.createReply());
        return true;
    }
    return false;
}

} // namespace tesmar::test
