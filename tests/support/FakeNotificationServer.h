#pragma once

#include <vector>

#include <QDBusConnection>
#include <QDBusContext>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace tesmar::test {

// A stand-in for the desktop's notification server: serves org.freedesktop.Notifications on a
// bus connection and records every Notify call. It may advertise "body-markup", and it can be told
// to answer Notify with a D-Bus error instead.
class FakeNotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notification {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;

        QJsonObject toJson() const;
    };

    explicit FakeNotificationServer(bool bodyMarkup = false, QObject *parent = nullptr);
    ~FakeNotificationServer() override;

    // Exports the object and takes the service name on `bus`. False when either fails.
    bool registerOn(QDBusConnection bus);

    const std::vector<Notification> &notifications() const { return notifications_; }

    // From now on Notify answers with this error (name and message); an empty name answers again.
    void failNotify(const QString &errorName, const QString &message)
    {
        notifyErrorName_ = errorName;
        notifyErrorMessage_ = message;
    }
    int serverInformationRequests() const { return serverInformationRequests_; }

signals:
    void notified(int index);

public slots:
    Q_SCRIPTABLE uint Notify(const QString &app_name, uint replaces_id, const QString &app_icon,
        const QString &summary, const QString &body, const QStringList &actions, const QVariantMap &hints,
        int expire_timeout);
    Q_SCRIPTABLE QStringList GetCapabilities();
    Q_SCRIPTABLE QString GetServerInformation(QString &vendor, QString &version, QString &spec_version);
    Q_SCRIPTABLE void CloseNotification(uint id);

private:
    bool bodyMarkup_;
    QString notifyErrorName_;
    QString notifyErrorMessage_;
    std::vector<Notification> notifications_;
    int serverInformationRequests_ = 0;
    uint nextId_ = 1;
    QDBusConnection bus_;
    bool registered_ = false;
};

} // namespace tesmar::test
