#include "Platform/DisplayCheck.h"

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <QFile>

namespace tesmar::DisplayCheck {

bool canOpenX11(const QString &displayName)
{
    const QByteArray name = displayName.toLocal8Bit();
    xcb_connection_t *connection = xcb_connect(name.isEmpty() ? nullptr : name.constData(), nullptr);
    const bool open = connection && xcb_connection_has_error(connection) == 0;
    if (connection)
        xcb_disconnect(connection);
    return open;
}

bool canOpenWayland(const QString &displayName, const QString &runtimeDirectory)
{
    const QString path = displayName.startsWith(QLatin1Char('/')) ? displayName : runtimeDirectory + QLatin1Char('/') + displayName;
    if (!displayName.startsWith(QLatin1Char('/')) && runtimeDirectory.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address {};
    if (static_cast<std::size_t>(native.size()) >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, native.constData(), static_cast<std::size_t>(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool open = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return open;
}

std::optional<QString> reasonForNoWindows(const QProcessEnvironment &environment, const QStringList &arguments)
{
    QString x11 = environment.value(QStringLiteral("DISPLAY"));
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == QLatin1String("-platform") || argument == QLatin1String("--platform"))
            return std::nullopt;
        if ((argument == QLatin1String("-display") || argument == QLatin1String("--display")) && i + 1 < arguments.size())
            x11 = arguments[i + 1];
    }
    const QString waylandName = environment.value(QStringLiteral("WAYLAND_DISPLAY"));
    // A compositor that started us may hand its connection over as an open descriptor.
    const bool waylandSocket = environment.contains(QStringLiteral("WAYLAND_SOCKET"));
    const QString runtime = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));

    const auto x11Opens = [&] { return !x11.isEmpty() && canOpenX11(x11); };
    const auto waylandOpens = [&] {
        return waylandSocket || canOpenWayland(waylandName.isEmpty() ? QStringLiteral("wayland-0") : waylandName, runtime);
    };
    const auto why = [&](bool askedX11, bool askedWayland) {
        QStringList parts;
        if (askedX11)
            parts << (x11.isEmpty() ? QStringLiteral("no X display is set") : QStringLiteral("the X display %1 cannot be opened").arg(x11));
        if (askedWayland)
            parts << QStringLiteral("the Wayland display %1 cannot be reached")
                         .arg(waylandName.isEmpty() ? QStringLiteral("wayland-0") : waylandName);
        return parts.join(QStringLiteral(", and "));
    };

    const QString requested = environment.value(QStringLiteral("QT_QPA_PLATFORM")).trimmed();
    if (!requested.isEmpty()) {
        bool asksX11 = false;
        bool asksWayland = false;
        for (const QString &entry : requested.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString platform = entry.section(QLatin1Char(':'), 0, 0).trimmed();
            if (platform == QLatin1String("xcb"))
                asksX11 = true;
            else if (platform.startsWith(QLatin1String("wayland")))
                asksWayland = true;
            else
                return std::nullopt; // offscreen, a framebuffer, VNC...: nothing to open beforehand
        }
        if ((asksX11 && x11Opens()) || (asksWayland && waylandOpens()))
            return std::nullopt;
        return why(asksX11, asksWayland);
    }

    const bool hasWayland = !waylandName.isEmpty() || waylandSocket;
    if (x11.isEmpty() && !hasWayland)
        return QString();
    if (x11Opens() || (hasWayland && waylandOpens()))
        return std::nullopt;
    return why(!x11.isEmpty(), hasWayland);
}

} // namespace tesmar::DisplayCheck
