#pragma once

#include <functional>

#include <QString>
#include <QStringList>
#include <QUrl>

namespace tesmar {

// Hands an address to the desktop's URL handlers: web addresses to the browser, others (ssh://) to
// the application registered for their scheme. Where no application takes a scheme, nothing is
// launched and one line is logged, instead of a silent failure; where the desktop could not open
// it either, the caller learns that too, so the screen can say so.
class UrlOpener {
public:
    using Done = std::function<void(bool opened)>;
    // Hands the address over and answers at once.
    using Open = std::function<bool(const QUrl &url)>;
    // Hands the address over and answers later, once the desktop has told.
    using Launch = std::function<void(const QUrl &url, Done done)>;
    using HasHandler = std::function<bool(const QString &scheme)>;

    // The desktop's opener (DesktopLauncher) and the XDG associations of the user's and the
    // system's folders.
    UrlOpener();
    UrlOpener(Open open, HasHandler hasHandler);
    UrlOpener(Launch launch, HasHandler hasHandler);

    // False when the address was refused at once (not a valid address, or no application takes
    // its scheme); true when it was handed to the desktop. `done` then learns whether an
    // application took it (false also after a refusal, before this returns).
    bool open(const QUrl &url, Done done = {}) const;

    // Whether a desktop application is registered for `x-scheme-handler/<scheme>`: a default or
    // added association in a mimeapps.list whose desktop file is installed, or an installed
    // desktop file that declares the type (and is not hidden or removed from the associations).
    // `configDirs` and `dataDirs` are the XDG folders in order of precedence.
    static bool hasSchemeHandler(const QString &scheme, const QStringList &configDirs, const QStringList &dataDirs);
    // The same over $XDG_CONFIG_HOME, $XDG_CONFIG_DIRS, $XDG_DATA_HOME and $XDG_DATA_DIRS.
    static bool hasSchemeHandler(const QString &scheme);

private:
    Launch launch_;
    HasHandler hasHandler_;
};

} // namespace tesmar
