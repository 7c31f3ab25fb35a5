#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "Actions/ActionCall.h"

namespace tesmar {

// What Tesmar's command line asks for:
//   tesmar                              start (or bring the running Tesmar's dashboard forward)
//   tesmar --action <Action> [argument] have the running Tesmar run one action (the session bus
//                                       starts it if needed) and print its answer
//   tesmar --action ... --notify        the same, the answer told as a notification instead (the
//                                       launcher's actions)
//   tesmar --action ListActions         print the actions with their parameters, defaults and
//                                       phrases (needs no running Tesmar)
//   tesmar --help | -h                  the usage
//   tesmar --version                    the version
// `--bus-activated` is what the session bus adds when it starts Tesmar to deliver a call.
// Qt's own options (-platform, -style, -display, ...) are left to Qt. An option it does not know,
// or an argument it does not expect, refuses the whole line; so does anything but Qt's options
// beside --help or --version.
struct CommandLine {
    enum class Request {
        run,     // start, or hand over to the running Tesmar
        help,    // print the usage and end
        version, // print the version and end
        refused, // the line is wrong: say why, point at --help, and end
    };

    Request request = Request::run;
    std::optional<ActionCall> action;
    // With an action: its answer is told as a notification, not printed.
    bool notify = false;
    bool busActivated = false;
    QString error; // why, when refused

    // `arguments` without the program's own name, as the program was given them (Qt's options
    // still on the line: the line is read before Qt, or a display, is started). --help and
    // --version go alone (with Qt's options at most).
    static CommandLine parse(const QStringList &arguments);

    // Whether `argument` is one of the options Qt takes off the command line for itself, and
    // whether it takes the argument after it as its value.
    static bool isToolkitOption(const QString &argument, bool *takesValue = nullptr);

    static QString usage();
    // What a refused line prints (on standard error): why, and where the usage is.
    static QString refusalText(const QString &why);
    // "Tesmar <version> (<build>)".
    static QString versionText();

    // The exit code of a refused line.
    static constexpr int usageError = 2;
};

} // namespace tesmar
