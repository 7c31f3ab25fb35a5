#pragma once

#include <functional>

#include <QDBusConnection>
#include <QString>
#include <QUrl>

namespace tesmar {

// Shows a file to the user in the desktop's file manager. The file manager is asked over D-Bus to
// open the file's folder with the file selected (org.freedesktop.FileManager1.ShowItems, which
// Nautilus, Dolphin, Nemo, Caja, Thunar and others serve); when none answers, the folder itself is
// opened with the desktop's default handler. The request returns at once; `done`, when given, later
// learns whether anything took it (false: no file manager answered and no application opened the
// folder either, so the user saw nothing).
class FileRevealer {
public:
    using Done = std::function<void(bool shown)>;
    // Opens a folder and answers at once.
    using OpenUrl = std::function<bool(const QUrl &)>;
    // Opens a folder and answers later, once the desktop has told.
    using LaunchUrl = std::function<void(const QUrl &, Done)>;

    // The session bus and the desktop's opener (DesktopLauncher).
    FileRevealer();
    FileRevealer(QDBusConnection bus, OpenUrl openFolder);
    FileRevealer(QDBusConnection bus, LaunchUrl openFolder);

    void reveal(const QString &filePath, Done done = {}) const;

    static constexpr const char *service = "org.freedesktop.FileManager1";
    static constexpr const char *path = "/org/freedesktop/FileManager1";
    static constexpr const char *interface = "org.freedesktop.FileManager1";
    // How long to wait for the file manager before opening the folder instead.
    static constexpr int timeoutMs = 3000;

private:
    QDBusConnection bus_;
    LaunchUrl openFolder_;
};

} // namespace tesmar
