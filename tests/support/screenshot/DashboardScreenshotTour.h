#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace tesmar {

class DashboardView;

// For review screenshots: walks the dashboard through its nine tabs, giving each a moment to load
// and settle, and hands the window to `save` under "dashboard-<tab>" ("dashboard-speed-test", ...).
// A screen taller than the window is also saved whole as "dashboard-<tab>-full". At the end the
// overview's status card is opened ("dashboard-overview-details") and the overview shown again;
// last the Diagnostics tab is driven through its states (DiagnosticsScreenshotTour).
class DashboardScreenshotTour : public QObject {
    Q_OBJECT
public:
    using Save = std::function<bool(QWidget *widget, const QString &name)>;
    using SaveImage = std::function<bool(const QImage &image, const QString &name)>;

    DashboardScreenshotTour(DashboardView &view, QWidget &window, Save save, SaveImage saveImage,
        std::function<void()> done, QObject *parent = nullptr);

    void start();

    static constexpr int settleMs = 900;

private:
    void step();

    QPointer<DashboardView> view_;
    QPointer<QWidget> window_;
    Save save_;
    SaveImage saveImage_;
    std::function<void()> done_;
    int index_ = 0;
};

} // namespace tesmar
