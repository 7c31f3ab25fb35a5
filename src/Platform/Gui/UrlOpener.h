#pragma once

#include <functional>

#include <QString>
#include <QStringList>
#include <QUrl>

namespace tesmar {

// Hands an address to the desktop's URL handlers: web addresses to the browser, others (ssh://) to
// the application registered for their scheme. Where no application takes a scheme, nothing is
// launched and one line is logged, instead of a silent failure.
class UrlOpener {
public:
    using Open = std::function<bool(const QUrl &url)>;
    using HasHandler = std::function<bool(const QString &scheme)>;

    // QDesktopServices::openUrl and the XDG associations of the user's and the system's folders.
    UrlOpener();
    UrlOpener(Open open, HasHandler hasHandler);

    // True when the address was handed to an application.
    bool open(const QUrl &url) const;

    // Whether a desktop application is registered for `x-scheme-handler/<scheme>`: a default or
    // added association in a mimeapps.list whose desktop file is installed, or an installed
    // desktop file that declares the type (and is not hidden or removed from the associations).
    // `configDirs` and `dataDirs` are the XDG folders in order of precedence.
    static bool hasSchemeHandler(const QString &scheme, const QStringList &configDirs, const QStringList &dataDirs);
    // The same over $XDG_CONFIG_HOME, $XDG_CONFIG_DIRS, $XDG_DATA_HOME and $XDG_DATA_DIRS.
    static bool hasSchemeHandler(const QString &scheme);

private:
    Open open_;
    HasHandler hasHandler_;
};

} // namespace tesmar
