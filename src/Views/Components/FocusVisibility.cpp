#include "Views/Components/FocusVisibility.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

namespace tesmar {

FocusVisibility::FocusVisibility() : QObject(QCoreApplication::instance())
{
    setObjectName(QStringLiteral("focusVisibility"));
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

FocusVisibility &FocusVisibility::instance()
{
    // Owned by the application object; a new one with a new application.
    static QPointer<FocusVisibility> shared;
    if (!shared)
        shared = new FocusVisibility;
    return *shared;
}

bool FocusVisibility::showsRing(const QWidget &widget) { return widget.hasFocus() && instance().keyboardInUse(); }

void FocusVisibility::set(bool keyboardInUse)
{
    if (keyboardInUse == keyboardInUse_)
        return;
    keyboardInUse_ = keyboardInUse;
    if (QWidget *focused = QApplication::focusWidget())
        focused->update();
    emit changed();
}

bool FocusVisibility::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        set(false);
        break;
    case QEvent::KeyPress: {
        const auto *key = static_cast<const QKeyEvent *>(event);
        if (!(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) && key->key() != Qt::Key_unknown
            && !(key->key() >= Qt::Key_Shift && key->key() <= Qt::Key_Meta))
            set(true);
        break;
    }
    case QEvent::FocusOut:
        if (watched->isWidgetType())
            leaving_ = static_cast<QWidget *>(watched);
        break;
    case QEvent::FocusIn:
        switch (static_cast<const QFocusEvent *>(event)->reason()) {
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::ShortcutFocusReason: {
            // Not every "Tab" is a key the user pressed: a dialog coming up tells its first control
            // so without giving it the focus yet, and a control that is disabled or hidden (a
            // button busy after a click) passes its focus on to the next one.
            const bool passedOn = leaving_ && (!leaving_->isEnabled() || !leaving_->isVisible());
            if (watched->isWidgetType() && static_cast<const QWidget *>(watched)->hasFocus() && !passedOn)
                set(true);
            break;
        }
        case Qt::MouseFocusReason:
            set(false);
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tesmar
