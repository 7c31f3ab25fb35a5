#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QString>

class QImage;
class QWidget;

namespace tesmar {

class TesmarApp;

// A test hook for review screenshots: when TESMAR_SCREENSHOT_DIR is set, the application waits
// TESMAR_SCREENSHOT_DELAY seconds (default 6) for its first samples, opens both windows and the
// popover, writes each as a PNG into that folder ("dashboard-dark.png", "popover-light.png", ...,
// named after the appearance in force), writes the tray icons on a light and a dark panel, then
// every tab of the dashboard, then the tool screens in scripted states, and quits. Nothing happens
// without the variable.
class ScreenshotHook : public QObject {
    Q_OBJECT
public:
    ScreenshotHook(TesmarApp &app, QString directory, int delayMs, QObject *parent = nullptr);

    static std::unique_ptr<ScreenshotHook> fromEnvironment(TesmarApp &app);

    void arm();

private:
    void openEverything();
    void grabAll();
    void grabDetails();
    // Walks the dashboard through its tabs ("dashboard-overview-light.png", ...), then quits.
    void tourDashboard();
    // Then the WiFi, Bandwidth and History screens in their scripted states ("tool-wifi-signal-light.png", ...).
    void shootToolScenes(const std::function<bool(const QImage &, const QString &)> &saveImage);
    bool save(QWidget *widget, const QString &name);
    void saveTrayIcons();

    TesmarApp &app_;
    QString directory_;
    int delayMs_;
    QString scheme_;
    int failures_ = 0;
};

} // namespace tesmar
