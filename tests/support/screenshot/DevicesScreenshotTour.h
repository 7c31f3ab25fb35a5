#pragma once

#include <functional>

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace tesmar {

class DashboardView;
class NetworkScannerView;

// For review screenshots of the Devices tab in its states: it chooses the tab and runs a real scan
// from its Scan button, saving "dashboard-devices-scanning" while the scan runs,
// "dashboard-devices-results" when it is done, "dashboard-devices-detail" with the device of most
// open ports selected and "dashboard-devices-detail-actions" with its panel scrolled to the end. In `sweptNothing` form it saves only the finished scan as
// "dashboard-devices-unswept" (run where the route is a tunnel).
class DevicesScreenshotTour : public QObject {
    Q_OBJECT
public:
    using Save = std::function<bool(QWidget *widget, const QString &name)>;

    DevicesScreenshotTour(DashboardView &view, QWidget &window, bool sweptNothing, Save save, std::function<void()> done,
        QObject *parent = nullptr);

    void start();

    static constexpr int settleMs = 700;
    static constexpr int scanLimitMs = 60000;

private:
    NetworkScannerView *screen() const;
    void scanning();
    void waitForResults();
    void results();
    void detail();
    void finish();

    QPointer<DashboardView> view_;
    QPointer<QWidget> window_;
    bool sweptNothing_;
    Save save_;
    std::function<void()> done_;
    QElapsedTimer waited_;
};

} // namespace tesmar
