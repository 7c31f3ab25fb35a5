#include "App/ActionClient.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QVariantMap>

#include "Actions/ActionRegistry.h"
#include "Actions/ActionService.h"
#include "Platform/SingleInstance.h"

namespace tesmar {

namespace {

constexpr int quickAnswerMs = 60'000;
constexpr int longAnswerMs = 600'000;
// How long a hand-over may take: Tesmar may have to be started for it.
constexpr int handOverMs = 60'000;

const QString applicationInterface = QStringLiteral("org.freedesktop.Application");

// The call as the caller knows it: its action's title, or for a method of one parameter's own
// (SetMonitoring), that method, which the action's title (Toggle Monitoring) does not name.
QString nameOf(const QString &method)
{
    const ActionDefinition *action = ActionRegistry::find(method);
    return action && action->method == method ? action->title : method;
}

ActionClient::Outcome failure(const QString &method, const QString &reason)
{
    return {1, QString(), QStringLiteral("tesmar: %1: %2\n").arg(nameOf(method), reason)};
}

// An answer that came: printed, and ending with 1 when it says the action failed.
ActionClient::Outcome answered(const ActionClient::Printed &shown)
{
    if (shown.failed)
        return {1, shown.text, shown.reason.isEmpty() ? QString() : QStringLiteral("tesmar: %1\n").arg(shown.reason)};
    return {0, shown.text, QString()};
}

ActionClient::Outcome handedOver(const QString &method, bool wasRunning)
{
    return {0,
        (wasRunning ? QStringLiteral("[Tesmar] Tesmar is already running: handed over to it (%1)\n")
                    : QStringLiteral("[Tesmar] The session bus started Tesmar: handed over to it (%1)\n"))
            .arg(method),
        QString()};
}

// Why a call on the bus came back with an error, in words for the caller.
QString reasonFor(const QDBusMessage &reply, int timeoutMs)
{
    const QString name = reply.errorName();
    if (name == QDBusError::errorString(QDBusError::ServiceUnknown))
        return QStringLiteral("Tesmar is not running, and the session bus cannot start it: it has no service file "
                              "for %1 (scripts/run installs one)")
            .arg(QString::fromLatin1(ActionService::serviceName));
    // The bus's own time limit for starting a service.
    if (name == QDBusError::errorString(QDBusError::TimedOut))
        return QStringLiteral("the session bus could not start Tesmar in time: ") + reply.errorMessage();
    if (name == QDBusError::errorString(QDBusError::NoReply) || name == QDBusError::errorString(QDBusError::Timeout)) {
        // The bus says the same when Tesmar ended before it answered.
        if (reply.errorMessage().contains(QLatin1String("disconnected")))
            return QStringLiteral("Tesmar ended before it answered");
        return QStringLiteral("Tesmar did not answer within %1 s").arg(timeoutMs / 1000);
    }
    if (name.startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn.")))
        return QStringLiteral("the session bus could not start Tesmar: ") + reply.errorMessage();
    return reply.errorMessage().isEmpty() ? name : reply.errorMessage();
}

QVariant plain(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    if (value.metaType() == QMetaType::fromType<std::nullptr_t>())
        return {};
    return value;
}

} // namespace

ActionClient::ActionClient(Options options) : options_(std::move(options)) {}

int ActionClient::answerTimeoutMs(const QString &method)
{
    using namespace ActionRegistry;
    for (const char *slow : {runSpeedTest, exportReport, runTraceroute, getRecentEvents})
        if (method == QLatin1String(slow))
            return longAnswerMs;
    return quickAnswerMs;
}

ActionClient::Printed ActionClient::printed(const QVariant &answer, const QString &method)
{
    const QVariant value = plain(answer);
    Printed result;
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        const QVariantMap entity = value.toMap();
        result.failed = entity.contains(QStringLiteral("success")) && !entity.value(QStringLiteral("success")).toBool();
        result.reason = entity.value(QStringLiteral("errorMessage")).toString();
        QString subtitle = entity.value(QStringLiteral("subtitle")).toString();
        // The reason of a failure goes to standard error alone: the subtitle's line that carries it
        // (a notification's words) is not printed as well.
        if (result.failed && !result.reason.isEmpty() && subtitle.endsWith(QLatin1Char('\n') + result.reason))
            subtitle.chop(result.reason.size() + 1);
        result.text = entity.value(QStringLiteral("title")).toString() + QLatin1Char('\n');
        if (!subtitle.isEmpty())
            result.text += subtitle + QLatin1Char('\n');
        break;
    }
    case QMetaType::Bool:
        // The new state of monitoring, in the words of its notification.
        result.text = value.toBool() ? QStringLiteral("Network monitoring resumed\n") : QStringLiteral("Network monitoring paused\n");
        break;
    case QMetaType::UnknownType:
        break;
    default:
        result.text = value.toString();
        // A trace refused by the rate limit, or that traced nothing, answers why in its text: the
        // reason, not an answer to print.
        if (method == QLatin1String(ActionRegistry::runTraceroute) && ActionService::isFailedTraceroute(result.text)) {
            result.failed = true;
            result.reason = result.text.trimmed();
            result.text.clear();
            break;
        }
        if (!result.text.isEmpty() && !result.text.endsWith(QLatin1Char('\n')))
            result.text += QLatin1Char('\n');
    }
    return result;
}

ActionClient::Outcome ActionClient::run(const ActionCall &call, bool notify)
{
    // The list is the registry's own: no Tesmar needs to run, or be started, to tell it.
    if (call.method == QLatin1String(ActionRegistry::listActions))
        return {0, actionListText(), QString()};

    QDBusConnection bus = options_.bus ? options_.bus() : QDBusConnection::sessionBus();
    const bool handOnly = notify || call.method == QLatin1String(ActionRegistry::openDashboard);
    const QString service = QString::fromLatin1(ActionService::serviceName);

    if (bus.isConnected() && bus.interface()->isServiceRegistered(service).value())
        return handOnly ? handOverOnBus(bus, call, true) : askOnBus(bus, call);

    SingleInstance::Options instanceOptions;
    instanceOptions.bus = [bus] { return bus; };
    instanceOptions.runtimeDirectory = options_.runtimeDirectory;
    SingleInstance instance(instanceOptions);
    if (instance.isRunningElsewhere()) {
        SingleInstance::Request request;
        request.action = call.method;
        request.parameters = call.arguments;
        request.platformData = SingleInstance::launchPlatformData();
        const int timeoutMs = handOnly ? handOverMs : answerTimeoutMs(call.method);
        const std::optional<SingleInstance::SocketAnswer> answer = instance.askOnSocket(request, timeoutMs, !handOnly);
        if (!answer)
            return failure(call.method, QStringLiteral("Tesmar did not answer within %1 s").arg(timeoutMs / 1000));
        if (!answer->ok)
            return failure(call.method, answer->error);
        if (handOnly || !answer->answered)
            return handedOver(call.method, true);
        return answered(printed(answer->value, call.method));
    }

    if (bus.isConnected())
        return handOnly ? handOverOnBus(bus, call, false) : askOnBus(bus, call);
    QString reason = QStringLiteral("Tesmar is not running, and without a session bus nothing can start it for an action: "
                                    "start Tesmar first");
    if (!instance.passedOver().isEmpty())
        reason += QStringLiteral(" (a socket that is not yours alone was not used: %1)")
                      .arg(instance.passedOver().join(QStringLiteral("; ")));
    return failure(call.method, reason);
}

QString ActionClient::actionListText()
{
    // An argument as the command line takes it: quoted when it holds a blank.
    const auto argument = [](const QVariant &value) {
        const QString text = value.typeId() == QMetaType::Bool ? (value.toBool() ? QStringLiteral("true") : QStringLiteral("false"))
                                                               : value.toString();
        return text.contains(QLatin1Char(' ')) ? QLatin1Char('"') + text + QLatin1Char('"') : text;
    };
    QString text;
    for (const ActionDefinition &action : ActionRegistry::actions()) {
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += action.method + QLatin1Char('\n');
        text += QStringLiteral("  title: %1\n").arg(action.title);
        for (const ActionDefinition::Parameter &p : action.parameters) {
            QStringList said;
            if (!p.allowedValues.isEmpty()) {
                QStringList values;
                for (const QString &value : p.allowedValues)
                    values << argument(value);
                said << values.join(QStringLiteral(" | "));
            }
            if (p.minimum && p.maximum)
                said << QStringLiteral("%1 to %2").arg(*p.minimum).arg(*p.maximum);
            if (p.defaultValue)
                said << QStringLiteral("%1 when left out").arg(argument(*p.defaultValue));
            else
                said << QStringLiteral("may be left unset");
            if (!p.methodWhenSet.isEmpty())
                said << QStringLiteral("set through %1").arg(p.methodWhenSet);
            text += QStringLiteral("  parameter %1 (%2, %3): %4\n").arg(p.name, p.title, p.signature, said.join(QStringLiteral("; ")));
        }
        text += QStringLiteral("  answer: %1\n").arg(action.resultSignature.isEmpty() ? QStringLiteral("none") : action.resultSignature);
        if (action.opensApplication)
            text += QStringLiteral("  opens Tesmar's window\n");
        if (!action.hasShortcut())
            continue;
        text += QStringLiteral("  shortcut: %1 (symbol %2)\n").arg(action.shortTitle, action.systemImageName);
        text += QStringLiteral("  phrases:\n");
        for (const ActionDefinition::Phrase &phrase : action.phrases) {
            QStringList call{phrase.call.method};
            for (const QVariant &value : phrase.call.arguments)
                call << argument(value);
            text += QStringLiteral("    \"%1\": %2\n").arg(phrase.text, call.join(QLatin1Char(' ')));
        }
    }
    return text;
}

ActionClient::Outcome ActionClient::askOnBus(QDBusConnection bus, const ActionCall &call)
{
    qDBusRegisterMetaType<QVariantMap>();
    QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(ActionService::serviceName),
        QString::fromLatin1(ActionService::objectPath), QString::fromLatin1(ActionService::interfaceName), call.method);
    message.setArguments(call.arguments);
    // The bus starts Tesmar for the call when nobody owns the name.
    message.setAutoStartService(true);
    const int timeoutMs = answerTimeoutMs(call.method);
    const QDBusMessage reply = bus.call(message, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return failure(call.method, reasonFor(reply, timeoutMs));
    return answered(printed(reply.arguments().value(0), call.method));
}

ActionClient::Outcome ActionClient::handOverOnBus(QDBusConnection bus, const ActionCall &call, bool running)
{
    QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(ActionService::serviceName),
        QString::fromLatin1(ActionService::objectPath), applicationInterface, QStringLiteral("ActivateAction"));
    message << call.method << QVariant::fromValue(call.arguments) << SingleInstance::launchPlatformData();
    message.setAutoStartService(true);
    const QDBusMessage reply = bus.call(message, QDBus::Block, handOverMs);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return failure(call.method, reasonFor(reply, handOverMs));
    return handedOver(call.method, running);
}

} // namespace tesmar
