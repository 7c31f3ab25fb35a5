#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "Actions/ActionCall.h"

namespace tesmar {

// What Tesmar's command line asks for:
//   tesmar                              start (or bring the running Tesmar's dashboard forward)
//   tesmar --action <Action> [argument] run one action in the running Tesmar (starting it if needed)
//   tesmar --help | -h                  the usage
//   tesmar --version                    the version
// `--bus-activated` is what the session bus adds when it starts Tesmar to deliver a call.
// An option it does not know, or an argument it does not expect, refuses the whole line.
struct CommandLine {
    enum class Request {
        run,     // start, or hand over to the running Tesmar
        help,    // print the usage and end
        version, // print the version and end
        refused, // the line is wrong: say why, with the usage, and end
    };

    Request request = Request::run;
    std::optional<ActionCall> action;
    bool busActivated = false;
    QString error; // why, when refused

    // `arguments` without the program's own name. --help and --version win over anything else on
    // the line, so they answer even beside options that Qt would take for itself.
    static CommandLine parse(const QStringList &arguments);

    static QString usage();
    // "Tesmar <version> (<build>)".
    static QString versionText();

    // The exit code of a refused line.
    static constexpr int usageError = 2;
};

} // namespace tesmar
