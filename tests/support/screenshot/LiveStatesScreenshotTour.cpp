#include "support/screenshot/LiveStatesScreenshotTour.h"

#include <algorithm>

#include <QTextStream>
#include <QWidget>

#include "App/AppDelegate.h"
#include "App/StatusPopover.h"
#include "App/StatusTrayIcon.h"
#include "App/TesmarApp.h"
#include "Models/CurrentProblem.h"
#include "State/AppState.h"
#include "Views/Dashboard/DashboardView.h"
#include "Views/Dashboard/EventRowView.h"
#include "Views/Dashboard/EventTimelineView.h"
#include "Views/MenuBar/QuickStatusView.h"

namespace tesmar {

namespace {

void logTour(const QString &line) { QTextStream(stdout) << "[Screenshot] " << line << Qt::endl; }

} // namespace

LiveStatesScreenshotTour::LiveStatesScreenshotTour(TesmarApp &app, DashboardView &view, QWidget &window, int pauseMs,
    Save save, std::function<void()> done, QObject *parent)
    : QObject(parent), app_(app), view_(&view), window_(&window), pauseMs_(pauseMs), save_(std::move(save)),
      done_(std::move(done))
{
    poll_.setInterval(250);
    connect(&poll_, &QTimer::timeout, this, &LiveStatesScreenshotTour::awaitRouterLoss);
}

void LiveStatesScreenshotTour::start()
{
    logTour(QStringLiteral("Monitoring paused"));
    app_.appState().setMonitoring(false);
    if (view_)
        view_->selectTab(DashboardTab::overview);
    QTimer::singleShot(pauseMs_, this, &LiveStatesScreenshotTour::grabPaused);
}

void LiveStatesScreenshotTour::savePopover(const QString &name)
{
    AppDelegate &delegate = app_.appDelegate();
    if (QuickStatusView *quick = delegate.quickStatusView())
        quick->setDetailsShown(true);
    if (StatusPopover *popover = delegate.popover()) {
        popover->showAt(QRect());
        save_(popover, name);
        popover->hide();
    }
}

void LiveStatesScreenshotTour::logTray()
{
    if (StatusTrayIcon *tray = app_.appDelegate().statusItem())
        logTour(QStringLiteral("Tray tool tip: ") + QString(tray->toolTip()).replace(QLatin1Char('\n'), QStringLiteral(" | ")));
}

void LiveStatesScreenshotTour::grabPaused()
{
    savePopover(QStringLiteral("live-paused-popover"));
    save_(window_, QStringLiteral("live-paused-dashboard"));
    logTray();

    app_.appState().setMonitoring(true);
    logTour(QStringLiteral("Monitoring resumed"));
    logTour(QStringLiteral("Cut the router now"));
    waitedMs_ = 0;
    poll_.start();
}

void LiveStatesScreenshotTour::awaitRouterLoss()
{
    waitedMs_ += poll_.interval();
    const auto problem = CurrentProblem::worstOngoing(app_.appState().recentEvents());
    const bool lost = problem && problem->eventType == EventType::wifiDrop;
    if (!lost && waitedMs_ < lossWaitMs)
        return;
    poll_.stop();
    if (!lost)
        logTour(QStringLiteral("The router's loss was not seen in time"));
    QTimer::singleShot(settleMs, this, &LiveStatesScreenshotTour::grabRouterLost);
}

void LiveStatesScreenshotTour::grabRouterLost()
{
    savePopover(QStringLiteral("live-router-lost-popover"));
    if (view_)
        view_->selectTab(DashboardTab::overview);
    QTimer::singleShot(settleMs, this, [this] {
        save_(window_, QStringLiteral("live-router-lost-dashboard"));
        logTray();
        if (view_)
            view_->selectTab(DashboardTab::timeline);
        QTimer::singleShot(settleMs, this, &LiveStatesScreenshotTour::grabTimeline);
    });
}

void LiveStatesScreenshotTour::grabTimeline()
{
    // The router's loss, the newest of its kind, opens its details.
    const auto &events = app_.appState().recentEvents();
    const auto lost = std::find_if(events.begin(), events.end(),
        [](const NetworkEvent &e) { return e.eventType == EventType::wifiDrop; });
    auto *timeline = view_ ? qobject_cast<EventTimelineView *>(view_->currentScreen()) : nullptr;
    if (timeline && lost != events.end()) {
        for (EventRowView *row : timeline->rows()) {
            if (row->model().id == lost->id) {
                row->click();
                break;
            }
        }
    }
    QTimer::singleShot(settleMs, this, [this] {
        save_(window_, QStringLiteral("live-router-lost-timeline"));
        done_();
    });
}

} // namespace tesmar
