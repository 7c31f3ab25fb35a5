#include "support/screenshot/DashboardScreenshotTour.h"

#include <QImage>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>

#include "support/screenshot/DiagnosticsScreenshotTour.h"
#include "Views/Components/Theme.h"
#include "Views/Dashboard/DashboardView.h"
#include "Views/Dashboard/OverviewTabView.h"
#include "Views/Dashboard/StatusCardView.h"

namespace tesmar {

namespace {

QString slug(DashboardTab tab) { return text(tab).toLower().replace(QLatin1Char(' '), QLatin1Char('-')); }

// The whole scrolling content of the current tab on the window's background, or a null image when
// it fits the window.
QImage wholeScreen(DashboardView &view)
{
    QWidget *screen = view.currentScreen();
    QWidget *content = screen ? screen->parentWidget() : nullptr;
    QWidget *viewport = content ? content->parentWidget() : nullptr;
    // Only the monitoring screens scroll in the dashboard's own page; tool screens scroll inside.
    if (!content || !viewport || !qobject_cast<QScrollArea *>(viewport->parentWidget())
        || content->height() <= viewport->height())
        return {};
    const qreal ratio = view.devicePixelRatioF();
    QImage image(content->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Theme::backgroundPrimary());
    content->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

DashboardScreenshotTour::DashboardScreenshotTour(DashboardView &view, QWidget &window, Save save, SaveImage saveImage,
    std::function<void()> done, QObject *parent)
    : QObject(parent), view_(&view), window_(&window), save_(std::move(save)), saveImage_(std::move(saveImage)),
      done_(std::move(done))
{
}

void DashboardScreenshotTour::start()
{
    index_ = 0;
    if (view_)
        view_->selectTab(allCases<DashboardTab>()[0]);
    QTimer::singleShot(settleMs, this, &DashboardScreenshotTour::step);
}

void DashboardScreenshotTour::step()
{
    const auto &tabs = allCases<DashboardTab>();
    if (!view_ || !window_) {
        done_();
        return;
    }
    const int count = static_cast<int>(tabs.size());
    if (index_ < count) {
        const DashboardTab tab = tabs[static_cast<std::size_t>(index_)];
        save_(window_, QStringLiteral("dashboard-") + slug(tab));
        const QImage whole = wholeScreen(*view_);
        if (!whole.isNull())
            saveImage_(whole, QStringLiteral("dashboard-") + slug(tab) + QStringLiteral("-full"));
        ++index_;
        if (index_ < count) {
            view_->selectTab(tabs[static_cast<std::size_t>(index_)]);
        } else {
            view_->selectTab(DashboardTab::overview);
            if (auto *overview = qobject_cast<OverviewTabView *>(view_->currentScreen()))
                overview->statusCard()->setDetailsShown(true);
        }
        QTimer::singleShot(settleMs, this, &DashboardScreenshotTour::step);
        return;
    }
    save_(window_, QStringLiteral("dashboard-overview-details"));
    if (auto *overview = qobject_cast<OverviewTabView *>(view_->currentScreen()))
        overview->statusCard()->setDetailsShown(false);
    // The Diagnostics tab in its states, then the end.
    (new DiagnosticsScreenshotTour(*view_, *window_, save_, done_, this))->start();
}

} // namespace tesmar
