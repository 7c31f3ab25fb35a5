#include "Views/Components/FocusFrame.h"

#include <QEvent>
#include <QPainter>

#include "Views/Components/FocusRing.h"
#include "Views/Components/FocusVisibility.h"
#include "Views/Components/Theme.h"

namespace tesmar {

FocusFrame::FocusFrame(QWidget *target, double radius) : QWidget(target), target_(target), radius_(radius)
{
    setObjectName(QStringLiteral("focusFrame"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    target->installEventFilter(this);
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
    connect(&FocusVisibility::instance(), &FocusVisibility::changed, this, &FocusFrame::follow);
    follow();
}

void FocusFrame::follow()
{
    if (!target_)
        return;
    setGeometry(target_->rect());
    setVisible(FocusRing::showsOn(*target_));
    raise();
}

bool FocusFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == target_) {
        switch (event->type()) {
        // A click into the page focuses it too; the ring is for focus from the keyboard.
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::Resize:
        case QEvent::ChildAdded:
            follow();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FocusFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    FocusRing::paint(painter, QRectF(rect()), radius_);
}

} // namespace tesmar
