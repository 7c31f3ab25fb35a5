#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QWidget;

namespace tesmar {

class DashboardView;
class TesmarApp;

// For review screenshots of what the app says as things happen on the real lab. First monitoring
// is paused for a while ("live-paused-popover", "live-paused-dashboard", the tray's tool tip
// logged); then it is resumed, the script is told to cut the router ("[Screenshot] Cut the router
// now") and, once the router's loss is under way, the popover, the overview and the timeline with
// the event's details are saved ("live-router-lost-popover", "-dashboard", "-timeline").
class LiveStatesScreenshotTour : public QObject {
    Q_OBJECT
public:
    using Save = std::function<bool(QWidget *widget, const QString &name)>;

    LiveStatesScreenshotTour(TesmarApp &app, DashboardView &view, QWidget &window, int pauseMs, Save save,
        std::function<void()> done, QObject *parent = nullptr);

    void start();

    static constexpr int settleMs = 900;
    static constexpr int lossWaitMs = 90'000;

private:
    void grabPaused();
    void awaitRouterLoss();
    void grabRouterLost();
    void grabTimeline();
    void savePopover(const QString &name);
    void logTray();

    TesmarApp &app_;
    QPointer<DashboardView> view_;
    QPointer<QWidget> window_;
    int pauseMs_;
    Save save_;
    std::function<void()> done_;
    QTimer poll_;
    int waitedMs_ = 0;
};

} // namespace tesmar
