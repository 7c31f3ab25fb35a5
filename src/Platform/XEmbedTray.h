#pragma once

#include <QByteArray>

struct xcb_connection_t;

namespace tesmar {

// The XEmbed system tray of older X11 panels: whether one runs, read from the X server. A tray
// claims the selection _NET_SYSTEM_TRAY_S<screen> of the screen it serves and holds it while it runs.
namespace XEmbedTray {

// The X screen a display name (DISPLAY's form) names: ":0.1" is screen 1; 0 when it names none.
int screenOfDisplay(const QByteArray &display);

// Whether an XEmbed tray runs on `screen` of the X server `connection` talks to: its selection has
// an owner. False without a connection.
bool isPresent(xcb_connection_t *connection, int screen);

} // namespace XEmbedTray

} // namespace tesmar
