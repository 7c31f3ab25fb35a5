#pragma once

#include <functional>

#include <QDBusConnection>
#include <QString>
#include <QVariant>

#include "Actions/ActionCall.h"

namespace tesmar {

// `tesmar --action`: asks the running Tesmar for one action and tells the caller how it went. It
// never becomes a Tesmar itself and needs no display.
//
// The action goes, in this order of preference:
//   1. over the session bus to the Tesmar that owns org.tesmar.Tesmar;
//   2. over the instance socket to a Tesmar that runs without the bus name (started without a
//      session bus);
//   3. over the session bus with the bus's own start: the bus starts Tesmar through its service
//      file (org.tesmar.Tesmar.service) and delivers the call once it runs.
// With no session bus and no Tesmar running there is nobody to ask: that is an error. Only the
// user's own Tesmar is asked: a socket in a folder of another user's (or one others may enter), or
// whose listener runs as another user, is not used (see SingleInstance::isRunningElsewhere).
// ListActions is answered here, from the action registry: nothing needs to run for it.
//
// The answer is printed (the words Tesmar's notification would show: an entity's title and
// subtitle, a text as it is, a new monitoring state as a sentence) and the exit code is 0; an
// action that failed, a speed test that did not complete, a traceroute that was refused or traced
// nothing (its answer, a text that says why, is recognised here), or a Tesmar that could not be
// reached, started, or did not answer in time ends with 1 and the reason on standard error.
//
// With `notify` (the launcher's actions) the action is only handed over, the way a second launch
// hands over: the running Tesmar tells the answer as a notification, and this ends as soon as
// Tesmar has it. OpenDashboard always goes that way: it has no answer, and the hand-over carries
// the launch's permission to bring a window forward.
class ActionClient {
public:
    struct Options {
        // The session bus (the default); a disconnected connection means there is none.
        std::function<QDBusConnection()> bus;
        // The folder of the instance socket; the application's runtime folder when empty.
        QString runtimeDirectory;
    };

    struct Outcome {
        int exitCode = 0;
        QString output; // for standard output
        QString error;  // for standard error
    };

    explicit ActionClient(Options options = {});

    Outcome run(const ActionCall &call, bool notify);

    // How long a caller waits for this action's answer (the time Tesmar may need to start
    // included): a speed test, a report, a trace or the event list may take minutes.
    static int answerTimeoutMs(const QString &method);

    // What is printed for an answer of `method`, and whether the answer says it failed (a speed
    // test that did not complete, a traceroute refused or failed), with the reason when it gives
    // one. The reason of a failure is not in the printed text: it goes to standard error alone.
    struct Printed {
        QString text;
        bool failed = false;
        QString reason;
    };
    static Printed printed(const QVariant &value, const QString &method = {});

    // What ListActions prints: every action as the action service lists it, with its title, its
    // parameters (their values, ranges and defaults), its answer and its ready-made phrases, each
    // with the action and arguments it runs, in the command line's words.
    static QString actionListText();

private:
    Outcome askOnBus(QDBusConnection bus, const ActionCall &call);
    Outcome handOverOnBus(QDBusConnection bus, const ActionCall &call, bool running);

    Options options_;
};

} // namespace tesmar
