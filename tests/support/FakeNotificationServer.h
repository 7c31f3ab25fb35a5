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
// to answer Notify with a D-Bus error instead. A notification that replaces another keeps its id,
// as the protocol has it; the user's clicks and dismissals are played by invokeAction() and
// closeByUser(), which send the signals a real server sends.
class FakeNotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notification {
        uint id = 0; // the id the server gave it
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

    // The user clicked notification `id` (action "default" for the notification itself): the
    // activation token first when one is given, then ActionInvoked, to every client of the bus.
    void invokeAction(uint id, const QString &actionKey, const QString &activationToken = {});
    // The user dismissed notification `id`.
    void closeByUser(uint id);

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
    void emitSignal(const QString &name, const QVariantList &arguments);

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
