#include "App/CommandLine.h"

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

CommandLine CommandLine::parse(const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            CommandLine line;
            line.request = Request::help;
            return line;
        }
        if (argument == QLatin1String("--version")) {
            CommandLine line;
            line.request = Request::version;
            return line;
        }
    }

    CommandLine line;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == QLatin1String("--bus-activated")) {
            line.busActivated = true;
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
            line.action = ActionRegistry::callFromText(method, values, &error);
            if (!line.action)
                return refused(error);
        } else if (isOption(argument)) {
            return refused(QStringLiteral("unknown option %1").arg(argument));
        } else {
            return refused(QStringLiteral("unexpected argument \"%1\"").arg(argument));
        }
    }
    return line;
}

QString CommandLine::usage()
{
    return QStringLiteral(
        "Usage: tesmar [--action ACTION [ARGUMENT]]\n"
        "       tesmar --help | --version\n"
        "\n"
        "Tesmar watches the quality of your network connection from the system tray. Launched while\n"
        "it runs, it hands over to the running Tesmar, which brings its dashboard forward.\n"
        "\n"
        "Options:\n"
        "  --action ACTION [ARGUMENT]  have Tesmar run one action and tell the answer as a notification\n"
        "                              (Tesmar starts when it is not running). ACTION is one of:\n"
        "                                RunSpeedTest\n"
        "                                GetNetworkStatus\n"
        "                                ExportReport [Summary | \"ISP Complaint\" | \"IT Support\"]\n"
        "                                ToggleMonitoring\n"
        "                                SetMonitoring on|off\n"
        "                                OpenDashboard\n"
        "                                RunTraceroute HOST\n"
        "                                GetRecentEvents [COUNT, 1 to 100]\n"
        "  -h, --help                  show this help and end\n"
        "  --version                   show the version and end\n");
}

QString CommandLine::versionText()
{
    return QStringLiteral("Tesmar %1 (%2)").arg(AboutPresenter::buildVersion(), AboutPresenter::buildNumber());
}

} // namespace tesmar
