#include "Actions/ActionsAdaptor.h"

#include "Actions/ActionRegistry.h"
#include "Actions/ActionService.h"

namespace tesmar {

ActionsAdaptor::ActionsAdaptor(ActionService &service, QDBusConnection bus, QObject *exported)
    : QDBusAbstractAdaptor(exported), service_(&service), bus_(std::move(bus))
{
    setAutoRelaySignals(false);
}

void ActionsAdaptor::later(const char *method, const QVariantList &arguments, const QDBusMessage &message)
{
    message.setDelayedReply(true);
    if (!service_) {
        bus_.send(message.createErrorReply(QString::fromLatin1(ActionService::failedError), QStringLiteral("Tesmar is closing")));
        return;
    }
    service_->answer({QString::fromLatin1(method), arguments}, message, bus_);
}

QVariantMap ActionsAdaptor::RunSpeedTest(const QDBusMessage &message)
{
    later(ActionRegistry::runSpeedTest, {}, message);
    return {};
}

QVariantMap ActionsAdaptor::GetNetworkStatus(const QDBusMessage &message)
{
    later(ActionRegistry::getNetworkStatus, {}, message);
    return {};
}

QString ActionsAdaptor::ExportReport(const QString &reportType, const QDBusMessage &message)
{
    later(ActionRegistry::exportReport, {reportType}, message);
    return {};
}

bool ActionsAdaptor::ToggleMonitoring(const QDBusMessage &message)
{
    later(ActionRegistry::toggleMonitoring, {}, message);
    return false;
}

bool ActionsAdaptor::SetMonitoring(bool enable, const QDBusMessage &message)
{
    later(ActionRegistry::setMonitoring, {enable}, message);
    return false;
}

void ActionsAdaptor::OpenDashboard(const QDBusMessage &message) { later(ActionRegistry::openDashboard, {}, message); }

QString ActionsAdaptor::RunTraceroute(const QString &destination, const QDBusMessage &message)
{
    later(ActionRegistry::runTraceroute, {destination}, message);
    return {};
}

QString ActionsAdaptor::GetRecentEvents(int count, const QDBusMessage &message)
{
    later(ActionRegistry::getRecentEvents, {count}, message);
    return {};
}

QList<QVariantMap> ActionsAdaptor::ListActions() { return ActionService::actionList(); }

} // namespace tesmar
