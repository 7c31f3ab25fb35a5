#include "Views/Components/WheelGuard.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QWheelEvent>
#include <QWidget>

namespace tesmar {

namespace {

bool changesByWheel(const QWidget *w)
{
    // Scroll bars are the wheel's own place.
    return (qobject_cast<const QAbstractSlider *>(w) && !w->inherits("QScrollBar")) || qobject_cast<const QAbstractSpinBox *>(w)
        || qobject_cast<const QComboBox *>(w);
}

} // namespace

WheelGuard::WheelGuard(QObject *parent) : QObject(parent) { setObjectName(QStringLiteral("wheelGuard")); }

WheelGuard *WheelGuard::guardFor(QWidget *control)
{
    if (auto *existing = control->findChild<WheelGuard *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new WheelGuard(control);
}

void WheelGuard::protect(QWidget *page)
{
    if (!page)
        return;
    for (QWidget *w : page->findChildren<QWidget *>()) {
        if (changesByWheel(w))
            protectControl(w);
    }
}

void WheelGuard::protectControl(QWidget *control)
{
    if (!control)
        return;
    if (control->focusPolicy() == Qt::WheelFocus)
        control->setFocusPolicy(Qt::StrongFocus);
    WheelGuard *guard = guardFor(control);
    control->removeEventFilter(guard);
    control->installEventFilter(guard);
}

bool WheelGuard::forwardToPage(QWidget *control, const QWheelEvent &event)
{
    for (QWidget *w = control->parentWidget(); w; w = w->parentWidget()) {
        auto *area = qobject_cast<QAbstractScrollArea *>(w);
        if (!area || !area->viewport()->isAncestorOf(control))
            continue;
        QWidget *viewport = area->viewport();
        QWheelEvent copy(viewport->mapFromGlobal(event.globalPosition()), event.globalPosition(), event.pixelDelta(),
            event.angleDelta(), event.buttons(), event.modifiers(), event.phase(), event.inverted(), event.source(),
            event.pointingDevice());
        QCoreApplication::sendEvent(viewport, &copy);
        // A page already at its end leaves the wheel to the one around it.
        if (copy.isAccepted())
            return true;
    }
    return false;
}

bool WheelGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel && watched->isWidgetType()) {
        forwardToPage(static_cast<QWidget *>(watched), *static_cast<QWheelEvent *>(event));
        // Never the control's, also where no page scrolled.
        event->accept();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tesmar
