#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantMap>

namespace tesmar {

class ActionService;

// The org.tesmar.Tesmar.Actions1 interface, attached to whatever object Tesmar exports at
// /org/tesmar/Tesmar: every method hands its call to the action service, which replies later (or,
// for a call that wants no reply, shows the answer as a notification).
class ActionsAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.tesmar.Tesmar.Actions1")
public:
    // `exported` is the object at the path on `bus`; the adaptor becomes its child.
    ActionsAdaptor(ActionService &service, QDBusConnection bus, QObject *exported);

public slots:
    QVariantMap RunSpeedTest(const QDBusMessage &message);
    QVariantMap GetNetworkStatus(const QDBusMessage &message);
    QString ExportReport(const QString &reportType, const QDBusMessage &message);
    bool ToggleMonitoring(const QDBusMessage &message);
    bool SetMonitoring(bool enable, const QDBusMessage &message);
    void OpenDashboard(const QDBusMessage &message);
    QString RunTraceroute(const QString &destination, const QDBusMessage &message);
    QString GetRecentEvents(int count, const QDBusMessage &message);
    QList<QVariantMap> ListActions();

private:
    void later(const char *method, const QVariantList &arguments, const QDBusMessage &message);

    // The exported object can outlive the service (it belongs to the single instance): a call that
    // comes after the service is gone is answered with an error.
    QPointer<ActionService> service_;
    QDBusConnection bus_;
};

} // namespace tesmar
