#pragma once

#include <functional>

#include <QString>
#include <QUrl>

class QObject;

namespace tesmar {

struct DesktopLauncherOptions {
    // The opener; `xdg-open` from PATH when empty.
    QString program;
    // How long the opener may run before the address counts as opened.
    int settleMs = 5000;
    // Used when there is no opener (QDesktopServices::openUrl when absent).
    std::function<bool(const QUrl &)> fallback;
};

// Hands an address (a web page, an ssh:// address, a folder) to the desktop and learns whether an
// application took it. The desktop's own opener, `xdg-open`, is run with the address as its one
// argument (no shell); its exit status is the answer, as it is where it asks the desktop portal
// from inside a sandbox. An opener still running after a few seconds has started an application
// that keeps it waiting (a terminal, a browser started afresh): that counts as opened, and what it
// does later is no longer reported. Without `xdg-open` the address goes to QDesktopServices, whose
// answer is taken. Main thread only; `done` runs once, later, on the main thread.
class DesktopLauncher {
public:
    using Done = std::function<void(bool opened)>;

    using Options = DesktopLauncherOptions;

    static void open(const QUrl &url, Done done, Options options = {});
    static void open(const QUrl &url, Done done, QObject *context, Options options = {});

    // One line of the log about handing things to the desktop ("[Desktop] …").
    static void log(const QString &line);
};

} // namespace tesmar
