#include "support/FakeNotificationServer.h"

#include <QJsonArray>

namespace tesmar::test {

namespace {
const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

QJsonObject FakeNotificationServer::Notification::toJson() const
{
    return QJsonObject{
        {QStringLiteral("app_name"), appName},
        {QStringLiteral("replaces_id"), static_cast<qint64>(replacesId)},
        {QStringLiteral("app_icon"), appIcon},
        {QStringLiteral("summary"), summary},
        {QStringLiteral("body"), body},
        {QStringLiteral("actions"), QJsonArray::fromStringList(actions)},
        {QStringLiteral("hints"), QJsonObject::fromVariantMap(hints)},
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
        bus_.unregisterObject(objectPath);
        bus_.unregisterService(notificationsService);
    }
}

bool FakeNotificationServer::registerOn(QDBusConnection bus)
{
    bus_ = bus;
    if (!bus_.isConnected())
        return false;
    if (!bus_.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots))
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
    notifications_.push_back({app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout});
    emit notified(static_cast<int>(notifications_.size()) - 1);
    return nextId_++;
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

void FakeNotificationServer::CloseNotification(uint) {}

} // namespace tesmar::test
