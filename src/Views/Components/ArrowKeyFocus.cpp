#include "Views/Components/ArrowKeyFocus.h"

#include <algorithm>

#include <QKeyEvent>
#include <QScrollArea>
#include <QWidget>

#include "Views/Components/ScrollIntoView.h"

namespace tesmar {

ArrowKeyFocus::ArrowKeyFocus(QObject *parent) : QObject(parent) {}

void ArrowKeyFocus::add(QWidget *item)
{
    if (!item)
        return;
    items_.emplace_back(item);
    item->installEventFilter(this);
}

bool ArrowKeyFocus::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier))
        return QObject::eventFilter(watched, event);
    int direction = 0;
    switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Left:
        direction = -1;
        break;
    case Qt::Key_Down:
    case Qt::Key_Right:
        direction = 1;
        break;
    default:
        return QObject::eventFilter(watched, event);
    }
    const auto at = std::find(items_.begin(), items_.end(), watched);
    if (at == items_.end())
        return QObject::eventFilter(watched, event);
    const auto count = static_cast<std::ptrdiff_t>(items_.size());
    for (std::ptrdiff_t i = (at - items_.begin()) + direction; i >= 0 && i < count; i += direction) {
        QWidget *candidate = items_[static_cast<std::size_t>(i)];
        if (!candidate || !candidate->isVisible() || !candidate->isEnabled())
            continue;
        candidate->setFocus(direction > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        if (QScrollArea *area = ScrollIntoView::areaAround(*candidate))
            area->ensureWidgetVisible(candidate, 0, 8);
        break;
    }
    // At an end the key does nothing: the focus stays in the list.
    key->accept();
    return true;
}

} // namespace tesmar
