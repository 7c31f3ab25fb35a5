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
// every tab of the dashboard, the Devices tab's scan states, every tab of the settings window and
// the WiFi, Bandwidth and History screens in scripted states, and quits. With
// TESMAR_SCREENSHOT_SCENE=live it shoots only the states the app lives through on the lab (a pause
// of TESMAR_SCREENSHOT_PAUSE seconds, then the router lost: LiveStatesScreenshotTour). Nothing
// happens without the variable.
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
    // Walks the dashboard through its tabs ("dashboard-overview-light.png", ...), then the
    // settings window through its tabs ("settings-general-light.png", ...).
    void tourDashboard();
    // The Devices tab in its states: a scan, its results and a device's details; with
    // `sweptNothing` (TESMAR_SCREENSHOT_DEVICES=unswept, where the route is a tunnel) only the
    // finished scan, and nothing else of the app.
    void tourDevices(bool sweptNothing);
    void tourSettings();
    void tourLiveStates();
    // Then the WiFi, Bandwidth and History screens in scripted states ("tool-wifi-signal-light.png", ...).
    void shootToolScenes();
    bool save(QWidget *widget, const QString &name);
    bool saveImage(const QImage &image, const QString &name);
    void saveTrayIcons();

    TesmarApp &app_;
    QString directory_;
    int delayMs_;
    QString scheme_;
    int failures_ = 0;
    bool devicesUnsweptOnly_ = false;
    bool liveStatesOnly_ = false;
    int pauseMs_ = 70'000;
};

} // namespace tesmar
