#include "support/FakeNotificationServer.h"

#include <QDBusMessage>
#include <QJsonArray>

namespace tesmar::test {

namespace {
const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");
// Hints as JSON; a byte (the urgency) as its number.
QJsonObject hintsJson(const QVariantMap &hints)
{
    QJsonObject out;
    for (auto it = hints.begin(); it != hints.end(); ++it) {
        if (it.value().metaType().id() == QMetaType::UChar)
            out.insert(it.key(), static_cast<int>(it.value().toUInt()));
        else
            out.insert(it.key(), QJsonValue::fromVariant(it.value()));
    }
    return out;
}

} // namespace

QJsonObject FakeNotificationServer::Notification::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), static_cast<qint64>(id)},
        {QStringLiteral("app_name"), appName},
        {QStringLiteral("replaces_id"), static_cast<qint64>(replacesId)},
        {QStringLiteral("app_icon"), appIcon},
        {QStringLiteral("summary"), summary},
        {QStringLiteral("body"), body},
        {QStringLiteral("actions"), QJsonArray::fromStringList(actions)},
        {QStringLiteral("hints"), hintsJson(hints)},
        {QStringLiteral("expire_timeout"), expireTimeout},
    };
}

FakeNotificationServer::FakeNotificationServer(bool bodyMarkup, QObject *parent)
    : QObject(parent), bodyMarkup_(bodyMarkup), bus_(QString())
{
}

FakeNotificationServer::~FakeNotificationServer()
{
    if (registered_) {
        bus_.unregisterObject(notificationsPath);
        bus_.unregisterService(notificationsService);
    }
}

bool FakeNotificationServer::registerOn(QDBusConnection bus)
{
    bus_ = bus;
    if (!bus_.isConnected())
        return false;
    if (!bus_.registerObject(notificationsPath, this, QDBusConnection::ExportScriptableSlots))
        return false;
    registered_ = true;
    return bus_.registerService(notificationsService);
}

uint FakeNotificationServer::Notify(const QString &app_name, uint replaces_id, const QString &app_icon,
    const QString &summary, const QString &body, const QStringList &actions, const QVariantMap &hints,
    int expire_timeout)
{
    if (!notifyErrorName_.isEmpty()) {
        sendErrorReply(notifyErrorName_, notifyErrorMessage_);
        return 0;
    }
    const uint id = replaces_id != 0 ? replaces_id : nextId_++;
    notifications_.push_back({id, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout});
    emit notified(static_cast<int>(notifications_.size()) - 1);
    return id;
}

QStringList FakeNotificationServer::GetCapabilities()
{
    QStringList capabilities{QStringLiteral("body"), QStringLiteral("sound")};
    if (bodyMarkup_)
        capabilities.append(QStringLiteral("body-markup"));
    return capabilities;
}

QString FakeNotificationServer::GetServerInformation(QString &vendor, QString &version, QString &spec_version)
{
    ++serverInformationRequests_;
    vendor = QStringLiteral("Tesmar tests");
    version = QStringLiteral("1.0");
    spec_version = QStringLiteral("1.2");
    return QStringLiteral("fake-notifications");
}

void FakeNotificationServer::CloseNotification(uint id) { emitSignal(QStringLiteral("NotificationClosed"), {id, 3u}); }

void FakeNotificationServer::invokeAction(uint id, const QString &actionKey, const QString &activationToken)
{
    if (!activationToken.isEmpty())
        emitSignal(QStringLiteral("ActivationToken"), {id, activationToken});
    emitSignal(QStringLiteral("ActionInvoked"), {id, actionKey});
}

void FakeNotificationServer::closeByUser(uint id) { emitSignal(QStringLiteral("NotificationClosed"), {id, 2u}); }

void FakeNotificationServer::emitSignal(const QString &name, const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createSignal(notificationsPath, notificationsService, name);
    message.setArguments(arguments);
    bus_.send(message);
}

} // namespace tesmar::test
