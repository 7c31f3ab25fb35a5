#include "support/screenshot/DevicesScreenshotTour.h"

#include <QScrollBar>
#include <QTextStream>
#include <QTimer>

#include "Views/Dashboard/DashboardView.h"
#include "Views/Devices/DeviceCard.h"
#include "Views/Devices/DeviceDetailPanel.h"
#include "Views/Devices/NetworkScannerHeader.h"
#include "Views/Devices/NetworkScannerView.h"
#include "Views/Devices/PaintedButton.h"

namespace tesmar {

DevicesScreenshotTour::DevicesScreenshotTour(DashboardView &view, QWidget &window, bool sweptNothing, Save save,
    std::function<void()> done, QObject *parent)
    : QObject(parent), view_(&view), window_(&window), sweptNothing_(sweptNothing), save_(std::move(save)), done_(std::move(done))
{
}

NetworkScannerView *DevicesScreenshotTour::screen() const
{
    return view_ ? qobject_cast<NetworkScannerView *>(view_->currentScreen()) : nullptr;
}

void DevicesScreenshotTour::start()
{
    if (!view_) {
        finish();
        return;
    }
    view_->selectTab(DashboardTab::devices);
    QTimer::singleShot(settleMs, this, [this] {
        NetworkScannerView *scanner = screen();
        if (!scanner) {
            QTextStream(stdout) << "[Screenshot] The Devices tab has no scanner screen" << Qt::endl;
            finish();
            return;
        }
        scanner->header()->scanButton()->click();
        waited_.start();
        if (sweptNothing_)
            waitForResults();
        else
            QTimer::singleShot(500, this, &DevicesScreenshotTour::scanning);
    });
}

void DevicesScreenshotTour::scanning()
{
    if (NetworkScannerView *scanner = screen(); scanner && scanner->scanner().isScanning())
        save_(window_, QStringLiteral("dashboard-devices-scanning"));
    waitForResults();
}

void DevicesScreenshotTour::waitForResults()
{
    NetworkScannerView *scanner = screen();
    if (!scanner) {
        finish();
        return;
    }
    if (scanner->scanner().isScanning() && waited_.elapsed() < scanLimitMs) {
        QTimer::singleShot(200, this, &DevicesScreenshotTour::waitForResults);
        return;
    }
    QTimer::singleShot(settleMs, this, &DevicesScreenshotTour::results);
}

void DevicesScreenshotTour::results()
{
    save_(window_, sweptNothing_ ? QStringLiteral("dashboard-devices-unswept") : QStringLiteral("dashboard-devices-results"));
    if (sweptNothing_) {
        finish();
        return;
    }
    NetworkScannerView *scanner = screen();
    DeviceCard *richest = nullptr;
    int most = -1;
    for (DeviceCard *card : scanner ? scanner->cards() : std::vector<DeviceCard *>{}) {
        const int ports = card->model().openPortCount.value_or(QStringLiteral("0")).toInt();
        if (ports > most) {
            most = ports;
            richest = card;
        }
    }
    if (!richest) {
        finish();
        return;
    }
    richest->click();
    QTimer::singleShot(settleMs, this, &DevicesScreenshotTour::detail);
}

void DevicesScreenshotTour::detail()
{
    save_(window_, QStringLiteral("dashboard-devices-detail"));
    // The rest of the panel: the open ports and the quick actions.
    NetworkScannerView *scanner = screen();
    if (!scanner) {
        finish();
        return;
    }
    QScrollBar *bar = scanner->detailPanel()->verticalScrollBar();
    bar->setValue(bar->maximum());
    QTimer::singleShot(settleMs, this, [this] {
        save_(window_, QStringLiteral("dashboard-devices-detail-actions"));
        finish();
    });
}

void DevicesScreenshotTour::finish()
{
    if (done_)
        done_();
}

} // namespace tesmar
