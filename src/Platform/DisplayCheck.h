#pragma once

#include <optional>

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace tesmar {

// Whether Qt will find a display to open. Qt ends the program (abort) when none of the windowing
// platforms it tries can open its display; Tesmar monitors without windows instead. Asked before
// the application object is made.
namespace DisplayCheck {

// Why Tesmar should run without windows, or nothing when Qt can be left to choose its platform:
//   - the command line names a platform (-platform): Qt does as it is told;
//   - QT_QPA_PLATFORM names platforms: without windows only when it names nothing but X11
//     ("xcb") and Wayland platforms and none of their displays can be opened;
//   - otherwise: without windows when neither DISPLAY nor WAYLAND_DISPLAY is set, or when no
//     display they name can be opened.
// An X display counts as openable when an X connection to it (authorisation included) succeeds;
// a Wayland display when its socket accepts a connection. `arguments` are the program's own,
// without its name (-display names the X display too).
std::optional<QString> reasonForNoWindows(const QProcessEnvironment &environment, const QStringList &arguments);

// Whether the X server `displayName` (DISPLAY's form; empty: DISPLAY) accepts a connection.
bool canOpenX11(const QString &displayName);
// Whether the Wayland compositor of `displayName` (WAYLAND_DISPLAY's form: a name in
// `runtimeDirectory`, or an absolute path) accepts a connection.
bool canOpenWayland(const QString &displayName, const QString &runtimeDirectory);

} // namespace DisplayCheck

} // namespace tesmar
