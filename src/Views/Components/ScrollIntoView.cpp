#include "Views/Components/ScrollIntoView.h"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>

#include "Views/Components/Theme.h"

namespace tesmar {

QScrollArea *ScrollIntoView::areaAround(const QWidget &target)
{
    for (QWidget *w = target.parentWidget(); w; w = w->parentWidget()) {
        auto *area = qobject_cast<QScrollArea *>(w);
        if (area && area->widget() && area->widget()->isAncestorOf(&target))
            return area;
    }
    return nullptr;
}

int ScrollIntoView::positionShowing(const QScrollArea &area, const QWidget &target, int margin, Qt::Orientation orientation)
{
    const bool vertical = orientation == Qt::Vertical;
    const QScrollBar *bar = vertical ? area.verticalScrollBar() : area.horizontalScrollBar();
    const int current = bar->value();
    const int view = vertical ? area.viewport()->height() : area.viewport()->width();
    const QPoint origin = target.mapTo(area.widget(), QPoint(0, 0));
    const int top = vertical ? origin.y() : origin.x();
    const int bottom = top + (vertical ? target.height() : target.width());
    int wanted = current;
    if (bottom - top + 2 * margin > view)
        wanted = top - std::min(margin, std::max(0, view - (bottom - top)) / 2);
    else if (top - margin < current)
        wanted = top - margin;
    else if (bottom + margin > current + view)
        wanted = bottom + margin - view;
    return std::clamp(wanted, bar->minimum(), bar->maximum());
}

namespace {
const QString glideName = QStringLiteral("scrollIntoViewGlide");
} // namespace

bool ScrollIntoView::isGliding(const QScrollArea &area)
{
    for (const auto *glide : area.findChildren<QVariantAnimation *>(glideName, Qt::FindDirectChildrenOnly))
        if (glide->state() == QAbstractAnimation::Running)
            return true;
    return false;
}

void ScrollIntoView::request(QWidget *target, int margin)
{
    if (!target)
        return;
    QPointer<QWidget> guarded(target);
    QTimer::singleShot(0, target, [guarded, margin] {
        // The target's appearance asks the layouts above it for room one level at a time; let them
        // all answer so the page has its new height.
        for (int round = 0; round < 8; ++round)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (!guarded || !guarded->isVisible())
            return;
        QScrollArea *area = areaAround(*guarded);
        if (!area)
            return;
        QScrollBar *bars[] = {area->verticalScrollBar(), area->horizontalScrollBar()};
        const int wanted[] = {positionShowing(*area, *guarded, margin, Qt::Vertical),
            positionShowing(*area, *guarded, margin, Qt::Horizontal)};
        const int from[] = {bars[0]->value(), bars[1]->value()};
        if (wanted[0] == from[0] && wanted[1] == from[1])
            return;
        // One glide at a time per scroll area.
        for (auto *running : area->findChildren<QVariantAnimation *>(glideName, Qt::FindDirectChildrenOnly)) {
            running->stop();
            running->deleteLater();
        }
        auto *glide = new QVariantAnimation(area);
        glide->setObjectName(glideName);
        Theme::apply(*glide, Theme::quickAnimation());
        glide->setStartValue(0.0);
        glide->setEndValue(1.0);
        QPointer<QScrollBar> verticalBar(bars[0]), horizontalBar(bars[1]);
        QObject::connect(glide, &QVariantAnimation::valueChanged, area,
            [verticalBar, horizontalBar, from0 = from[0], from1 = from[1], to0 = wanted[0], to1 = wanted[1]](const QVariant &v) {
                const double t = v.toDouble();
                if (verticalBar && from0 != to0)
                    verticalBar->setValue(static_cast<int>(std::lround(from0 + (to0 - from0) * t)));
                if (horizontalBar && from1 != to1)
                    horizontalBar->setValue(static_cast<int>(std::lround(from1 + (to1 - from1) * t)));
            });
        QObject::connect(glide, &QVariantAnimation::finished, glide, &QObject::deleteLater);
        glide->start();
    });
}

} // namespace tesmar
