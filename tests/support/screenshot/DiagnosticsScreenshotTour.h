#pragma once

#include <functional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace tesmar {

class DashboardView;
class NetworkDiagnosticsView;

// For review screenshots: drives the Diagnostics tab through its states on the screenshot lab
// (scripts/screenshot) and hands the window to `save` after each: a route through the lab's
// routers (its table, then scrolled to its diagram), a route a router declares unreachable, a port scan, the report, the export sheet and a
// port scan of a host that does not resolve ("dashboard-diagnostics-<state>").
class DiagnosticsScreenshotTour : public QObject {
    Q_OBJECT
public:
    using Save = std::function<bool(QWidget *widget, const QString &name)>;

    DiagnosticsScreenshotTour(DashboardView &view, QWidget &window, Save save, std::function<void()> done,
        QObject *parent = nullptr);

    void start();

    // The lab's hosts (scripts/screenshot).
    static constexpr const char *farHost = "10.231.3.2";     // three hops away, listening on 80
    static constexpr const char *serverHost = "10.231.2.2";  // listening on 80 and 8080
    static constexpr const char *unroutedHost = "10.231.9.9"; // the router has no route to it

private:
    struct Step {
        std::function<void(NetworkDiagnosticsView &)> act;
        QString name; // saved once the screen's tools are idle; empty: nothing saved
    };

    NetworkDiagnosticsView *screen() const;
    void next();
    void waitForIdle(int attemptsLeft);

    QPointer<DashboardView> view_;
    QPointer<QWidget> window_;
    Save save_;
    std::function<void()> done_;
    std::vector<Step> steps_;
    size_t index_ = 0;
};

} // namespace tesmar
