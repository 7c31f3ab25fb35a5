#include "Views/Components/ScrollIntoView.h"

#include <algorithm>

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

int ScrollIntoView::positionShowing(const QScrollArea &area, const QWidget &target, int margin)
{
    const QScrollBar *bar = area.verticalScrollBar();
    const int current = bar->value();
    const int view = area.viewport()->height();
    const int top = target.mapTo(area.widget(), QPoint(0, 0)).y();
    const int bottom = top + target.height();
    int wanted = current;
    if (bottom - top + 2 * margin > view)
        wanted = top - std::min(margin, std::max(0, view - (bottom - top)) / 2);
    else if (top - margin < current)
        wanted = top - margin;
    else if (bottom + margin > current + view)
        wanted = bottom + margin - view;
    return std::clamp(wanted, bar->minimum(), bar->maximum());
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
        QScrollBar *bar = area->verticalScrollBar();
        const int wanted = positionShowing(*area, *guarded, margin);
        if (wanted == bar->value())
            return;
        // One glide at a time per scroll area.
        const QString name = QStringLiteral("scrollIntoViewGlide");
        for (auto *running : area->findChildren<QVariantAnimation *>(name, Qt::FindDirectChildrenOnly)) {
            running->stop();
            running->deleteLater();
        }
        auto *glide = new QVariantAnimation(area);
        glide->setObjectName(name);
        Theme::apply(*glide, Theme::quickAnimation());
        glide->setStartValue(bar->value());
        glide->setEndValue(wanted);
        QObject::connect(glide, &QVariantAnimation::valueChanged, bar, [bar](const QVariant &v) { bar->setValue(v.toInt()); });
        QObject::connect(glide, &QVariantAnimation::finished, glide, &QObject::deleteLater);
        glide->start();
    });
}

} // namespace tesmar
