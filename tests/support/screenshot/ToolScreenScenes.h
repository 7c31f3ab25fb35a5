#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QString>
#include <QThreadPool>

#include "Core/Protocols/MockTimeProvider.h"

class QWidget;

namespace tesmar {

// The WiFi, Bandwidth and History screens in states this machine cannot show for real (a Wi-Fi
// link, nearby networks, a day of traffic, a log of roams), for review screenshots and the gallery.
// Each screen runs on services whose readers are scripted here: nothing reads the kernel, the
// system bus or the user's files (user defaults go to `scratchDir`).
class ToolScreenScenes {
public:
    struct Scene {
        QString name;                 // "wifi-signal", "bandwidth-live", ...
        std::function<QWidget *()> build; // a new screen, owned by the caller
        // True once what the scene shows has arrived (a scan, process rows, the first check).
        std::function<bool(QWidget *screen)> ready;
    };

    explicit ToolScreenScenes(QString scratchDir);
    ~ToolScreenScenes();

    const std::vector<Scene> &scenes() const { return scenes_; }

    // The size the dashboard gives a tool screen at its default window size.
    static constexpr int width = 760;
    static constexpr int height = 700;

private:
    void addWiFiScenes();
    void addBandwidthScenes();
    void addHistoryScenes();

    QString dir_;
    MockTimeProvider clock_;
    QThreadPool pool_;
    // A scan that runs until the scenes are done with it.
    std::mutex scanMutex_;
    std::condition_variable scanReleased_;
    bool releaseScan_ = false;
    std::vector<Scene> scenes_;
};

} // namespace tesmar
