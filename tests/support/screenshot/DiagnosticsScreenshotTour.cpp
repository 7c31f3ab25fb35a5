#include "support/screenshot/DiagnosticsScreenshotTour.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

#include "Views/Components/PlainScrollArea.h"
#include "Views/Dashboard/DashboardView.h"
#include "Views/Diagnostics/NetworkDiagnosticsView.h"

namespace tesmar {

namespace {

constexpr int diagnosticsSettleMs = 600;
constexpr int diagnosticsPollMs = 100;
constexpr int maxPolls = 300; // 30 s: a trace of silent hops gives up well before

} // namespace

DiagnosticsScreenshotTour::DiagnosticsScreenshotTour(DashboardView &view, QWidget &window, Save save,
    std::function<void()> done, QObject *parent)
    : QObject(parent), view_(&view), window_(&window), save_(std::move(save)), done_(std::move(done))
{
    const auto scrollTo = [](NetworkDiagnosticsView &s, bool bottom) {
        QScrollBar *bar = s.scrollArea()->verticalScrollBar();
        bar->setValue(bottom ? bar->maximum() : 0);
    };
    const auto traceTo = [scrollTo](const QString &host) {
        return [host, scrollTo](NetworkDiagnosticsView &s) {
            scrollTo(s, false);
            s.selectTab(DiagnosticsTab::traceroute);
            s.setTargetHost(host);
            s.trace();
        };
    };
    const auto scan = [](const QString &host, const QString &ports) {
        return [host, ports](NetworkDiagnosticsView &s) {
            s.selectTab(DiagnosticsTab::portScan);
            s.setTargetHost(host);
            s.setCustomPorts(ports);
            s.scanPorts();
        };
    };
    steps_ = {
        {traceTo(QString::fromLatin1(farHost)), QStringLiteral("dashboard-diagnostics-traceroute")},
        {[scrollTo](NetworkDiagnosticsView &s) { scrollTo(s, true); }, QStringLiteral("dashboard-diagnostics-traceroute-route")},
        {traceTo(QString::fromLatin1(unroutedHost)), QStringLiteral("dashboard-diagnostics-traceroute-unreachable")},
        {scan(QString::fromLatin1(serverHost), QStringLiteral("22, 53, 80, 443, 8080, 70000")),
            QStringLiteral("dashboard-diagnostics-port-scanner")},
        {[](NetworkDiagnosticsView &s) { s.selectTab(DiagnosticsTab::report); }, QStringLiteral("dashboard-diagnostics-report")},
        {[](NetworkDiagnosticsView &s) { s.showExportSheet(); }, QStringLiteral("dashboard-diagnostics-export")},
        {[](NetworkDiagnosticsView &s) {
             if (DiagnosticsExportSheet *sheet = s.exportSheet())
                 sheet->reject();
         },
            QString()},
        // A typo that the resolver refuses outright: no query leaves the lab for it.
        {scan(QStringLiteral("printer..lan"), QString()), QStringLiteral("dashboard-diagnostics-port-scanner-failed")},
    };
}

NetworkDiagnosticsView *DiagnosticsScreenshotTour::screen() const
{
    return view_ ? qobject_cast<NetworkDiagnosticsView *>(view_->currentScreen()) : nullptr;
}

void DiagnosticsScreenshotTour::start()
{
    index_ = 0;
    if (!view_) {
        done_();
        return;
    }
    view_->selectTab(DashboardTab::diagnostics);
    QTimer::singleShot(diagnosticsSettleMs, this, &DiagnosticsScreenshotTour::next);
}

void DiagnosticsScreenshotTour::next()
{
    NetworkDiagnosticsView *s = screen();
    if (!s || !window_ || index_ >= steps_.size()) {
        done_();
        return;
    }
    steps_[index_].act(*s);
    waitForIdle(maxPolls);
}

void DiagnosticsScreenshotTour::waitForIdle(int attemptsLeft)
{
    NetworkDiagnosticsView *s = screen();
    if (!s) {
        done_();
        return;
    }
    const bool busy = s->service().isRunningTraceroute() || s->service().isRunningPortScan();
    if (busy && attemptsLeft > 0) {
        QTimer::singleShot(diagnosticsPollMs, this, [this, attemptsLeft] { waitForIdle(attemptsLeft - 1); });
        return;
    }
    QTimer::singleShot(diagnosticsSettleMs, this, [this] {
        NetworkDiagnosticsView *s = screen();
        const Step &step = steps_[index_];
        if (s && !step.name.isEmpty()) {
            QWidget *sheet = s->exportSheet();
            save_(sheet && sheet->isVisible() ? sheet : window_.data(), step.name);
        }
        ++index_;
        next();
    });
}

} // namespace tesmar
