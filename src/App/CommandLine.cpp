#include "App/CommandLine.h"

#include <algorithm>

#include "Actions/ActionRegistry.h"
#include "Views/Settings/AboutPresenter.h"

namespace tesmar {

namespace {

bool isOption(const QString &argument) { return argument.size() > 1 && argument.startsWith(QLatin1Char('-')); }

CommandLine refused(const QString &why)
{
    CommandLine line;
    line.request = CommandLine::Request::refused;
    line.error = why;
    return line;
}

} // namespace

bool CommandLine::isToolkitOption(const QString &argument, bool *takesValue)
{
    // What QGuiApplication, QApplication and the X11 platform take for themselves; each also with
    // two dashes.
    static const QStringList withValue = {QStringLiteral("platform"), QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"), QStringLiteral("plugin"), QStringLiteral("qwindowgeometry"),
        QStringLiteral("geometry"), QStringLiteral("qwindowtitle"), QStringLiteral("title"), QStringLiteral("qwindowicon"),
        QStringLiteral("icon"), QStringLiteral("style"), QStringLiteral("stylesheet"), QStringLiteral("session"),
        QStringLiteral("display"), QStringLiteral("name"), QStringLiteral("visual")};
    static const QStringList alone = {QStringLiteral("reverse"), QStringLiteral("widgetcount"), QStringLiteral("nograb"),
        QStringLiteral("dograb"), QStringLiteral("sync"), QStringLiteral("testability")};
    static const QStringList glued = {QStringLiteral("style="), QStringLiteral("stylesheet="), QStringLiteral("qmljsdebugger=")};
    if (!argument.startsWith(QLatin1Char('-')))
        return false;
    const QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    bool value = false;
    bool known = false;
    if (withValue.contains(name)) {
        known = value = true;
    } else if (alone.contains(name)) {
        known = true;
    } else {
        for (const QString &prefix : glued)
            known = known || (name.startsWith(prefix) && name.size() > prefix.size());
    }
    if (takesValue)
        *takesValue = value;
    return known;
}

CommandLine CommandLine::parse(const QStringList &arguments)
{
    const auto isHelp = [](const QString &a) { return a == QLatin1String("--help") || a == QLatin1String("-h"); };
    const auto isVersion = [](const QString &a) { return a == QLatin1String("--version"); };
    const auto alone = std::find_if(arguments.begin(), arguments.end(), [&](const QString &a) { return isHelp(a) || isVersion(a); });
    if (alone != arguments.end()) {
        // Nothing goes with them but Qt's own options: anything else is refused as on any line.
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            const QString &argument = arguments[i];
            bool takesValue = false;
            if (i == alone - arguments.begin())
                continue;
            if (isToolkitOption(argument, &takesValue)) {
                if (takesValue)
                    ++i;
                continue;
            }
            if (isHelp(argument) || isVersion(argument) || argument == QLatin1String("--action") ||
                argument == QLatin1String("--notify") || argument == QLatin1String("--bus-activated"))
                return refused(QStringLiteral("%1 goes alone").arg(*alone));
            if (isOption(argument))
                return refused(QStringLiteral("unknown option %1").arg(argument));
            return refused(QStringLiteral("unexpected argument \"%1\"").arg(argument));
        }
        CommandLine line;
        line.request = isHelp(*alone) ? Request::help : Request::version;
        return line;
    }

    CommandLine line;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        bool takesValue = false;
        if (isToolkitOption(argument, &takesValue)) {
            if (takesValue)
                ++i;
        } else if (argument == QLatin1String("--bus-activated")) {
            line.busActivated = true;
        } else if (argument == QLatin1String("--notify")) {
            line.notify = true;
        } else if (argument == QLatin1String("--action")) {
            if (line.action)
                return refused(QStringLiteral("--action may be given only once"));
            if (i + 1 >= arguments.size() || isOption(arguments[i + 1]))
                return refused(QStringLiteral("--action needs the name of an action"));
            const QString method = arguments[++i];
            // The action's arguments run up to the next option.
            QStringList values;
            while (i + 1 < arguments.size() && !arguments[i + 1].startsWith(QLatin1String("--")))
                values.append(arguments[++i]);
            QString error;
            if (method == QLatin1String(ActionRegistry::listActions)) {
                // Not an action to run but the list of them, which this process prints itself.
                if (!values.isEmpty())
                    return refused(QStringLiteral("%1 takes 0 argument(s)").arg(method));
                line.action = ActionCall{method, {}};
            } else {
                line.action = ActionRegistry::callFromText(method, values, &error);
            }
            if (!line.action)
                return refused(error);
        } else if (isOption(argument)) {
            return refused(QStringLiteral("unknown option %1").arg(argument));
        } else {
            return refused(QStringLiteral("unexpected argument \"%1\"").arg(argument));
        }
    }
    if (line.notify && !line.action)
        return refused(QStringLiteral("--notify goes with --action"));
    if (line.notify && line.action->method == QLatin1String(ActionRegistry::listActions))
        return refused(QStringLiteral("--notify does not go with ListActions: the list is printed"));
    return line;
}

QString CommandLine::usage()
{
    // The value an action's argument takes when it is left out.
    const auto byDefault = [](const char *method) {
        const ActionDefinition *action = ActionRegistry::find(QString::fromLatin1(method));
        return action && !action->parameters.empty() && action->parameters.front().defaultValue
            ? action->parameters.front().defaultValue->toString()
            : QString();
    };
    return QStringLiteral(
        "Usage: tesmar [--action ACTION [ARGUMENT] [--notify]]\n"
        "       tesmar --help | --version\n"
        "\n"
        "Tesmar watches the quality of your network connection from the system tray. Launched while\n"
        "it runs, it hands over to the running Tesmar, which brings its dashboard forward.\n"
        "\n"
        "Options:\n"
        "  --action ACTION [ARGUMENT]  have Tesmar run one action, print its answer and end: with 0\n"
        "                              when the action succeeded, else with 1 and the reason (the\n"
        "                              session bus starts Tesmar when it is not running). ACTION is\n"
        "                              one of (an argument in [ ] may be left out):\n"
        "                                RunSpeedTest\n"
        "                                GetNetworkStatus\n"
        "                                ExportReport [Summary | \"ISP Complaint\" | \"IT Support\"]\n"
        "                                                         (%1 when left out)\n"
        "                                ToggleMonitoring\n"
        "                                SetMonitoring on|off\n"
        "                                OpenDashboard\n"
        "                                RunTraceroute [HOST]     (%2 when left out)\n"
        "                                GetRecentEvents [COUNT]  (1 to 100; %3 when left out)\n"
        "                                ListActions              (prints every action with its\n"
        "                                                         parameters, defaults and phrases;\n"
        "                                                         needs no running Tesmar)\n"
        "  --notify                    with --action: tell the answer as a notification instead, and\n"
        "                              end as soon as Tesmar has the action (the launcher's actions)\n"
        "  -h, --help                  show this help and end\n"
        "  --version                   show the version and end\n"
        "\n"
        "Exit status:\n"
        "  0  done; with --action, the action succeeded\n"
        "  1  the action failed, or Tesmar could not be reached (the reason on standard error)\n"
        "  %4  a usage error: an option, action or argument the command line does not take\n")
        .arg(byDefault(ActionRegistry::exportReport), byDefault(ActionRegistry::runTraceroute),
            byDefault(ActionRegistry::getRecentEvents), QString::number(usageError));
}

QString CommandLine::refusalText(const QString &why)
{
    return QStringLiteral("tesmar: %1\nTry 'tesmar --help' for more information.\n").arg(why);
}

QString CommandLine::versionText()
{
    return QStringLiteral("Tesmar %1 (%2)").arg(AboutPresenter::buildVersion(), AboutPresenter::buildNumber());
}

} // namespace tesmar
