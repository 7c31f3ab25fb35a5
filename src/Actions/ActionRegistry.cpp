#include "Actions/ActionRegistry.h"

#include <QDBusVariant>
#include <QHostAddress>
#include <QUrl>

#include "Insight/SystemTracerouteProvider.h"
#include "Models/AppSettings.h"
#include "Platform/NameResolver.h"

namespace tesmar::ActionRegistry {

namespace {

QString method(const char *name) { return QString::fromLatin1(name); }

ActionDefinition::Phrase phrase(const QString &literal, const char *name, QVariantList arguments = {})
{
    return {literal + QString::fromLatin1(applicationName), {method(name), std::move(arguments)}};
}

std::vector<ActionDefinition> makeActions()
{
    const QString summary = reportTypes().front();
    std::vector<ActionDefinition> list;

    ActionDefinition speed;
    speed.method = method(runSpeedTest);
    speed.title = QStringLiteral("Run Speed Test");
    speed.resultSignature = QStringLiteral("a{sv}");
    speed.shortTitle = QStringLiteral("Run Speed Test");
    speed.systemImageName = QStringLiteral("speedometer");
    speed.phrases = {phrase(QStringLiteral("Run a speed test with "), runSpeedTest),
        phrase(QStringLiteral("Test my internet speed with "), runSpeedTest),
        phrase(QStringLiteral("Check my connection speed with "), runSpeedTest)};
    list.push_back(speed);

    ActionDefinition status;
    status.method = method(getNetworkStatus);
    status.title = QStringLiteral("Get Network Status");
    status.resultSignature = QStringLiteral("a{sv}");
    status.shortTitle = QStringLiteral("Get Network Status");
    status.systemImageName = QStringLiteral("wifi");
    status.phrases = {phrase(QStringLiteral("Get network status from "), getNetworkStatus),
        phrase(QStringLiteral("How is my network doing with "), getNetworkStatus),
        phrase(QStringLiteral("Check my WiFi with "), getNetworkStatus)};
    list.push_back(status);

    ActionDefinition report;
    report.method = method(exportReport);
    report.title = QStringLiteral("Export Network Report");
    report.parameters = {{QStringLiteral("reportType"), QStringLiteral("Report Type"), QStringLiteral("s"),
        QVariant(summary), reportTypes(), std::nullopt, std::nullopt, QString()}};
    report.resultSignature = QStringLiteral("s");
    report.shortTitle = QStringLiteral("Export Report");
    report.systemImageName = QStringLiteral("doc.text");
    report.phrases = {phrase(QStringLiteral("Export a network report with "), exportReport, {summary}),
        phrase(QStringLiteral("Generate network report with "), exportReport, {summary}),
        phrase(QStringLiteral("Create ISP complaint report with "), exportReport, {reportTypes().at(1)})};
    list.push_back(report);

    ActionDefinition monitoring;
    monitoring.method = method(toggleMonitoring);
    monitoring.title = QStringLiteral("Toggle Monitoring");
    monitoring.parameters = {{QStringLiteral("enableMonitoring"), QStringLiteral("Enable Monitoring"),
        QStringLiteral("b"), std::nullopt, {}, std::nullopt, std::nullopt, method(setMonitoring)}};
    monitoring.resultSignature = QStringLiteral("b");
    monitoring.shortTitle = QStringLiteral("Toggle Monitoring");
    monitoring.systemImageName = QStringLiteral("pause.circle");
    monitoring.phrases = {phrase(QStringLiteral("Toggle monitoring in "), toggleMonitoring),
        phrase(QStringLiteral("Pause network monitoring in "), setMonitoring, {false}),
        phrase(QStringLiteral("Resume network monitoring in "), setMonitoring, {true})};
    list.push_back(monitoring);

    ActionDefinition dashboard;
    dashboard.method = method(openDashboard);
    dashboard.title = QStringLiteral("Open Dashboard");
    dashboard.opensApplication = true;
    dashboard.shortTitle = QStringLiteral("Open Dashboard");
    dashboard.systemImageName = QStringLiteral("chart.xyaxis.line");
    dashboard.phrases = {phrase(QStringLiteral("Open "), openDashboard),
        phrase(QStringLiteral("Show network dashboard in "), openDashboard),
        phrase(QStringLiteral("Open dashboard in "), openDashboard)};
    list.push_back(dashboard);

    ActionDefinition traceroute;
    traceroute.method = method(runTraceroute);
    traceroute.title = QStringLiteral("Run Traceroute");
    traceroute.parameters = {{QStringLiteral("destination"), QStringLiteral("Destination"), QStringLiteral("s"),
        QVariant(AppSettings::defaultPingTarget()), {}, std::nullopt, std::nullopt, QString()}};
    traceroute.resultSignature = QStringLiteral("s");
    list.push_back(traceroute);

    ActionDefinition events;
    events.method = method(getRecentEvents);
    events.title = QStringLiteral("Get Recent Network Events");
    events.parameters = {{QStringLiteral("count"), QStringLiteral("Number of Events"), QStringLiteral("i"),
        QVariant(defaultEventCount), {}, minimumEventCount, maximumEventCount, QString()}};
    events.resultSignature = QStringLiteral("s");
    list.push_back(events);

    return list;
}

// One argument from its text, as the parameter's type.
std::optional<QVariant> argumentFromText(const ActionDefinition::Parameter &parameter, const QString &text)
{
    if (parameter.signature == QLatin1String("s"))
        return QVariant(text);
    if (parameter.signature == QLatin1String("b")) {
        const QString t = text.trimmed().toLower();
        if (t == QLatin1String("true") || t == QLatin1String("yes") || t == QLatin1String("on") || t == QLatin1String("1"))
            return QVariant(true);
        if (t == QLatin1String("false") || t == QLatin1String("no") || t == QLatin1String("off") || t == QLatin1String("0"))
            return QVariant(false);
        return std::nullopt;
    }
    if (parameter.signature == QLatin1String("i")) {
        bool ok = false;
        const int value = text.trimmed().toInt(&ok);
        if (!ok)
            return std::nullopt;
        return QVariant(value);
    }
    return std::nullopt;
}

bool hasType(const QVariant &value, const QString &signature)
{
    if (signature == QLatin1String("s"))
        return value.typeId() == QMetaType::QString;
    if (signature == QLatin1String("b"))
        return value.typeId() == QMetaType::Bool;
    if (signature == QLatin1String("i"))
        return value.typeId() == QMetaType::Int;
    return false;
}

} // namespace

QStringList reportTypes()
{
    return {QStringLiteral("Summary"), QStringLiteral("ISP Complaint"), QStringLiteral("IT Support")};
}

const std::vector<ActionDefinition> &actions()
{
    static const std::vector<ActionDefinition> list = makeActions();
    return list;
}

const ActionDefinition *find(const QString &name)
{
    for (const ActionDefinition &action : actions()) {
        if (action.method == name)
            return &action;
        for (const ActionDefinition::Parameter &parameter : action.parameters)
            if (!parameter.methodWhenSet.isEmpty() && parameter.methodWhenSet == name)
                return &action;
    }
    return nullptr;
}

std::optional<ActionCall> callFromText(const QString &name, const QStringList &arguments, QString *error)
{
    const auto fail = [error](const QString &why) -> std::optional<ActionCall> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const ActionDefinition *action = find(name);
    if (!action)
        return fail(QStringLiteral("There is no action \"%1\"").arg(name));

    // The parameters this method takes: an action's own method takes those with a default; a
    // parameter's own method takes just that parameter.
    std::vector<ActionDefinition::Parameter> taken;
    for (const ActionDefinition::Parameter &parameter : action->parameters) {
        if (parameter.methodWhenSet == name)
            taken = {parameter};
        else if (action->method == name && parameter.defaultValue)
            taken.push_back(parameter);
    }
    if (arguments.size() > static_cast<qsizetype>(taken.size()))
        return fail(QStringLiteral("%1 takes %2 argument(s)").arg(name).arg(taken.size()));

    ActionCall call{name, {}};
    for (std::size_t i = 0; i < taken.size(); ++i) {
        const ActionDefinition::Parameter &parameter = taken[i];
        if (static_cast<qsizetype>(i) >= arguments.size()) {
            if (!parameter.defaultValue)
                return fail(QStringLiteral("%1 needs a value for \"%2\"").arg(name, parameter.title));
            call.arguments.append(*parameter.defaultValue);
            continue;
        }
        const std::optional<QVariant> value = argumentFromText(parameter, arguments[static_cast<qsizetype>(i)]);
        if (!value)
            return fail(QStringLiteral("\"%1\" is not a valid %2").arg(arguments[static_cast<qsizetype>(i)], parameter.title));
        call.arguments.append(*value);
    }
    if (const std::optional<QString> why = validate(call))
        return fail(*why);
    return call;
}

QStringList methods()
{
    QStringList names;
    for (const ActionDefinition &action : actions()) {
        names.append(action.method);
        for (const ActionDefinition::Parameter &parameter : action.parameters)
            if (!parameter.methodWhenSet.isEmpty() && !names.contains(parameter.methodWhenSet))
                names.append(parameter.methodWhenSet);
    }
    return names;
}

std::optional<ActionCall> callFromValues(const QString &name, const QVariantList &values, QString *error)
{
    QStringList texts;
    for (QVariant value : values) {
        if (value.metaType() == QMetaType::fromType<QDBusVariant>())
            value = value.value<QDBusVariant>().variant();
        switch (value.typeId()) {
        case QMetaType::QString:
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double: // what a number in JSON becomes
            texts.append(value.toString());
            break;
        default:
            if (error)
                *error = QStringLiteral("%1 takes texts, numbers or Booleans").arg(name);
            return std::nullopt;
        }
    }
    return callFromText(name, texts, error);
}

std::optional<QString> validate(const ActionCall &call)
{
    const ActionDefinition *action = find(call.method);
    if (!action)
        return QStringLiteral("There is no action \"%1\"").arg(call.method);
    std::vector<const ActionDefinition::Parameter *> taken;
    for (const ActionDefinition::Parameter &parameter : action->parameters) {
        if (parameter.methodWhenSet == call.method)
            taken = {&parameter};
        else if (action->method == call.method && parameter.defaultValue)
            taken.push_back(&parameter);
    }
    if (call.arguments.size() != static_cast<qsizetype>(taken.size()))
        return QStringLiteral("%1 takes %2 argument(s)").arg(call.method).arg(taken.size());
    for (std::size_t i = 0; i < taken.size(); ++i) {
        const ActionDefinition::Parameter &parameter = *taken[i];
        const QVariant &value = call.arguments[static_cast<qsizetype>(i)];
        if (!hasType(value, parameter.signature))
            return QStringLiteral("%1 must be of type %2").arg(parameter.title, parameter.signature);
        if (!parameter.allowedValues.isEmpty() && !parameter.allowedValues.contains(value.toString()))
            return QStringLiteral("Unknown %1 \"%2\": use %3")
                .arg(parameter.title, value.toString(), parameter.allowedValues.join(QStringLiteral(", ")));
        if ((parameter.minimum && value.toInt() < *parameter.minimum) || (parameter.maximum && value.toInt() > *parameter.maximum))
            return QStringLiteral("%1 must be between %2 and %3, not %4")
                .arg(parameter.title)
                .arg(parameter.minimum.value_or(0))
                .arg(parameter.maximum.value_or(0))
                .arg(value.toInt());
        if (parameter.name == QLatin1String("destination")) {
            if (std::optional<QString> why = destinationProblem(value.toString()))
                return why;
        }
    }
    return std::nullopt;
}

namespace {

bool isHostName(const QString &destination)
{
    // International names in their ASCII form; QUrl refuses what cannot be one.
    QString name = QString::fromLatin1(QUrl::toAce(destination, QUrl::AceProcessingOption::IgnoreIDNWhitelist));
    if (name.isEmpty())
        return false;
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    if (name.isEmpty() || name.size() > 253)
        return false;
    for (const QString &label : name.split(QLatin1Char('.'))) {
        if (label.isEmpty() || label.size() > 63 || label.startsWith(QLatin1Char('-')) || label.endsWith(QLatin1Char('-')))
            return false;
        for (const QChar c : label) {
            const char16_t u = c.unicode();
            const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-';
            if (!ok)
                return false;
        }
    }
    return true;
}

} // namespace

bool isValidDestination(const QString &destination) { return !destinationProblem(destination).has_value(); }

std::optional<QString> destinationProblem(const QString &destination)
{
    const auto neither = [&destination] {
        return QStringLiteral("\"%1\" is neither an address nor a host name").arg(destination);
    };
    if (destination.isEmpty())
        return neither();
    QHostAddress address;
    if (address.setAddress(destination)) {
        if (address.protocol() != QAbstractSocket::IPv4Protocol && address.protocol() != QAbstractSocket::IPv6Protocol)
            return neither();
        // The system's own reading of the text: an interface part on an address that takes none,
        // or naming no interface, is refused here, before anything is sent.
        const NameResolver::Answer numeric = NameResolver::numeric(destination);
        if (!numeric.ok())
            return QStringLiteral("\"%1\" cannot be traced: this system cannot use it as an address").arg(destination);
        if (const std::optional<QString> why = SystemTracerouteProvider::untraceable(numeric.addresses.front()))
            return QStringLiteral("\"%1\" cannot be traced: %2").arg(destination, *why);
        return std::nullopt;
    }
    return isHostName(destination) ? std::nullopt : std::optional<QString>(neither());
}

} // namespace tesmar::ActionRegistry
