#pragma once

#include <optional>

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

class QProcess;

struct xcb_connection_t;

namespace tesmar::test {

// A stand-in for an X11 system tray (the XEmbed tray protocol) on an X display: it owns the
// selection _NET_SYSTEM_TRAY_S<screen>, announces itself on the root window (MANAGER), and records
// the windows that ask to be docked. It does not embed them.
class FakeXEmbedTray {
public:
    // `display`: as DISPLAY names it (":7").
    explicit FakeXEmbedTray(const QString &display);
    ~FakeXEmbedTray();
    FakeXEmbedTray(const FakeXEmbedTray &) = delete;
    FakeXEmbedTray &operator=(const FakeXEmbedTray &) = delete;

    // Takes the selection and announces it; false when the display cannot be opened or another
    // tray owns the selection.
    bool start();
    // Reads what has arrived so far: the windows that asked to be docked, in order.
    QList<quint32> dockRequests();

private:
    xcb_connection_t *connection_ = nullptr;
    int screen_ = 0;
    quint32 window_ = 0;
    quint32 opcode_ = 0;
    QList<quint32> requests_;
};

// Starts Xvfb in `process` with one screen of `size`, on a display number it picks itself and
// reachable through its local socket only. The display's name (":7"), or nothing with `error` set.
std::optional<QString> startXvfb(QProcess &process, QSize size, QString *error);

// Where the mapped top-level window titled `title` is on the display (its own area, without a
// frame), or nothing when there is none.
std::optional<QRect> x11WindowGeometry(const QString &display, const QString &title);

} // namespace tesmar::test
